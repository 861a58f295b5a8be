// SPDX-License-Identifier: MIT
// A walk through a script's Image Display Blocks: a "!=" line, the picture's name line, its
// size line, caption lines up to one that starts with "!SP", then blank lines up to the next
// block. The writer, kv38-photos' copy plan and the watch all step through a script by it, so
// that they agree on which line is which.
#pragma once

#include <optional>
#include <string_view>

#include "platform/script_lines.h"
#include "platform/short_text.h"

namespace kv38 {

// The file a block's name line asks for: the line as typed, with ".jpg" after it.
ShortText PictureName(const ScriptLines& lines, int name_line);

class BlockCursor {
 public:
  // The line after the script's header, where the blocks are looked for from.
  static constexpr int kAfterHeader = 1;

  // Stands on the first block start at or after `from`. Nothing at or past `end` starts a
  // block or is read as a caption or a gap: a read script's "!ESF" line, or the line count of
  // a script that was only loaded.
  BlockCursor(const ScriptLines& lines, int end, int from = kAfterHeader);

  // Whether the cursor is at a block; once not, the walk is over.
  bool AtBlock() const;
  int Start() const { return start_; }
  // The two lines after the start, whatever they hold: a block cut short by `end` has them
  // there or past it.
  int NameLine() const { return start_ + 1; }
  int SizeLine() const { return start_ + 2; }

  // The block's next caption line; nothing at its "!SP" line, or at `end` when there is none.
  std::optional<std::string_view> NextCaption();
  // Whether the walk has come to `end`: captions that run into it end there, and the blocks
  // with them.
  bool AtEnd() const { return line_ >= end_; }
  // Over what is left of the block's captions, its "!SP" line and the blank lines after it.
  void Next();

  // The line the cursor stands on.
  int Line() const { return line_; }

 private:
  void StandAt(int line);

  const ScriptLines& lines_;
  int end_;
  int start_ = 0;
  int line_ = 0;
  bool captions_over_ = false;
};

}  // namespace kv38
