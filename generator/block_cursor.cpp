// SPDX-License-Identifier: MIT
#include "generator/block_cursor.h"

#include <algorithm>

#include "generator/album_script.h"

namespace kv38 {
namespace {

// The line that starts a block, exactly.
constexpr std::string_view kBlockStart = "!=";

// Whether a line ends the block's captions: it starts with "!SP" in any case.
bool StartsCaptionEnd(std::string_view line) {
  return line.size() >= 3 && line[0] == '!' && (line[1] == 'S' || line[1] == 's') &&
         (line[2] == 'P' || line[2] == 'p');
}

}  // namespace

ShortText PictureName(const ScriptLines& lines, int name_line) {
  return Join({lines.Get(name_line), ".jpg"}, lines.Encoding());
}

BlockCursor::BlockCursor(const ScriptLines& lines, int end, int from) : lines_(lines), end_(end) {
  int line = from;
  while (line < end_ && lines_.Get(line) != kBlockStart) ++line;
  StandAt(line);
}

bool BlockCursor::AtBlock() const {
  return start_ < end_ && lines_.Get(start_) == kBlockStart;
}

std::optional<std::string_view> BlockCursor::NextCaption() {
  if (captions_over_) return std::nullopt;
  // The first caption follows the size line.
  line_ = std::max(line_, SizeLine()) + 1;
  // Without the stop at `end`, a block whose captions have no "!SP" would take "!ESF" as a
  // caption and then read empty lines past the script for ever.
  if (AtEnd() || StartsCaptionEnd(lines_.Get(line_))) {
    captions_over_ = true;
    return std::nullopt;
  }
  return lines_.Get(line_);
}

void BlockCursor::Next() {
  while (NextCaption()) {
  }
  int line = AtEnd() ? line_ : line_ + 1;
  while (line < end_ && IsBlankLine(lines_.Get(line))) ++line;
  StandAt(line);
}

void BlockCursor::StandAt(int line) {
  start_ = line;
  line_ = line;
  captions_over_ = false;
}

}  // namespace kv38
