// SPDX-License-Identifier: MIT
#include "photos/publish/album_blocks.h"

#include <charconv>

#include "generator/album_script.h"
#include "generator/html_writer.h"
#include "platform/platform_error.h"

namespace kv38::photos {

PictureBox BoxOfAttribute(std::string_view attribute) {
  PictureBox box;
  std::string_view number;
  if (attribute.starts_with(" width=")) {
    box.kind = PictureBox::Kind::kWidth;
    number = attribute.substr(7);
  } else if (attribute.starts_with(" height=")) {
    box.kind = PictureBox::Kind::kHeight;
    number = attribute.substr(8);
  } else {
    return {};
  }
  int pixels = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pixels);
  // A negative size is one the browser drops, and shows the picture as it is.
  if (error != std::errc() || end != number.data() + number.size() || pixels <= 0) return {};
  box.pixels = pixels;
  return box;
}

std::vector<AlbumBlock> PageBlocks(const ScriptLines& lines, std::int16_t ref_width) {
  std::vector<AlbumBlock> blocks;
  const int count = lines.Count();
  const int esf_line = count - 1;
  int line = 1;
  while (lines.Get(line) != kBlockStart && line < count) ++line;
  while (line < count && lines.Get(line) == kBlockStart) {
    AlbumBlock block;
    block.name_line = ++line;
    block.file = Join({lines.Get(line), ".jpg"}, lines.Encoding());
    try {
      block.box = BoxOfAttribute(SizeAttribute(lines.Get(++line), ref_width));
    } catch (const PlatformError&) {
      return blocks;
    }
    blocks.push_back(std::move(block));
    for (;;) {
      if (++line >= esf_line) return blocks;
      if (StartsCaptionEnd(lines.Get(line))) break;
    }
    ++line;
    while (line < esf_line && IsBlankLine(lines.Get(line))) ++line;
  }
  return blocks;
}

}  // namespace kv38::photos
