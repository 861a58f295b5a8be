// SPDX-License-Identifier: MIT
// The picture blocks of a loaded script as the page shows them: which file, at which size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script_lines.h"
#include "platform/short_text.h"

namespace kv38::photos {

// How the browser lays a picture out: by the width or height attribute, or at its own
// size when the tag has none or one the browser ignores.
struct PictureBox {
  enum class Kind { kOwnSize, kWidth, kHeight };
  Kind kind = Kind::kOwnSize;
  int pixels = 0;  // of the page, for kWidth and kHeight; always positive then

  friend bool operator==(const PictureBox&, const PictureBox&) = default;
};

struct AlbumBlock {
  int name_line = 0;  // 0-based index of the picture-name line
  ShortText file;     // the name the page's src asks for, ".jpg" included
  PictureBox box;
};

// What the browser makes of the attribute the writer puts after src="..." (" width=320",
// " height=160", "error320" or nothing).
PictureBox BoxOfAttribute(std::string_view attribute);

// Every block the writer writes, in page order, from script lines that a run has read
// and found sound (the "!ESF" line last), with the reference width the run scaled sizes
// against. Stops before a block whose size line the writer could not convert, since the
// page ends there too.
std::vector<AlbumBlock> PageBlocks(const ScriptLines& lines, std::int16_t ref_width);

}  // namespace kv38::photos
