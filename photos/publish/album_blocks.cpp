// SPDX-License-Identifier: MIT
#include "photos/publish/album_blocks.h"

#include <charconv>

#include "generator/block_cursor.h"
#include "generator/html_writer.h"
#include "platform/platform_error.h"

namespace kv38::photos {

// Walks a script block by block, has SizeAttribute work out the size text for each block, and
// parses that text into the box stored beside the block's file name and line.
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
  // Parsing stops at the first character that is no part of a number, so the end is checked as
  // well: "320" passes, while "320px", an empty value or a number too big for an int gives the
  // own-size box.
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pixels);
  // A negative size is one the browser drops, and shows the picture as it is.
  if (error != std::errc() || end != number.data() + number.size() || pixels <= 0) return {};
  box.pixels = pixels;
  return box;
}

std::vector<AlbumBlock> PageBlocks(const ScriptLines& lines, std::int16_t ref_width) {
  std::vector<AlbumBlock> blocks;
  for (BlockCursor block(lines, lines.Count() - 1); block.AtBlock(); block.Next()) {
    PictureBox box;
    try {
      box = BoxOfAttribute(SizeAttribute(lines.Get(block.SizeLine()), ref_width));
    } catch (const PlatformError&) {
      break;
    }
    blocks.push_back({block.NameLine(), PictureName(lines, block.NameLine()), box});
  }
  return blocks;
}

}  // namespace kv38::photos
