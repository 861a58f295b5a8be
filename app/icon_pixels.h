// SPDX-License-Identifier: MIT
// kv38's icon as pixels drawn at build time (premultiplied ARGB, one 32-bit word a pixel).
#pragma once

#include <cstddef>
#include <cstdint>

struct IconPixels {
  int size;  // width and height
  const std::uint32_t* pixels;
};

extern const IconPixels kIconPixels[];
extern const std::size_t kIconPixelsCount;
