// SPDX-License-Identifier: MIT
// The largest album script kv38 accepts, made by rule rather than kept as a file: the
// benchmark runs over it, and the fuzz replay checks it and the same with one byte more.
#pragma once

#include <string>

#include "platform/script_lines.h"

namespace kv38::test {

// As many blocks as fit: a block with a short picture name and no captions is about 16
// bytes, so the largest script holds about 2000 of them. A free-text line after the last
// block brings the script to exactly the largest size. The pictures are p0.jpg, p1.jpg...
inline std::string LargestScript(int* block_count = nullptr) {
  std::string script = "Data for KV38\r\n";
  const std::string end = "!ESF\r\n";
  const std::size_t limit = ScriptLines::kMaxTextSize;
  int blocks = 0;
  for (;; ++blocks) {
    const std::string block = "!=\r\np" + std::to_string(blocks) + "\r\nW5\r\n!SP\r\n";
    // Room is kept for a padding line of at least "x\r\n".
    if (script.size() + block.size() + 3 + end.size() > limit) break;
    script += block;
  }
  script += std::string(limit - script.size() - end.size() - 2, 'x') + "\r\n" + end;
  if (block_count != nullptr) *block_count = blocks;
  return script;
}

}  // namespace kv38::test
