// SPDX-License-Identifier: MIT
// The script memo's line list: a whole text file held as lines, with the memo's loading
// rules and its forgiving reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_text.h"

namespace kv38 {

class ScriptLines {
 public:
  // Where one line stands in the loaded text.
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };

  // The memo holds at most this many bytes; a larger file is refused whole.
  static constexpr std::size_t kMaxTextSize = 32758;

  ScriptLines() = default;
  // Lines as they stand; their encoding is that of all of them together.
  explicit ScriptLines(std::vector<std::string> lines);

  // Replaces the lines with the file's text. Raises "Text greater than 32K" for a file
  // over kMaxTextSize and "Cannot open file NAME" for one that cannot be read; either
  // way the lines stay as they were. The limit is on the file's size, a byte-order mark
  // included. A UTF-8 byte-order mark at the very start is dropped, and the text after it
  // counts as UTF-8 when it is valid UTF-8 (plain ASCII included). The first NUL byte
  // ends the text; CR LF, LF and CR each end a line; a break at the very end starts no
  // further line.
  void LoadFromFile(const std::string& name);

  // The line cut to 255 bytes, on a whole character in a UTF-8 text (see CutLength); an
  // index outside the list reads as empty. The view lasts until the next load.
  std::string_view Get(int index) const;
  int Count() const { return static_cast<int>(spans_.size()); }
  // Deleting an index outside the list changes nothing.
  void Delete(int index);

  // The lines as the memo shows them, uncut.
  std::vector<std::string> Lines() const;
  // Of the text last loaded; every cut of a text taken from it follows this encoding.
  TextEncoding Encoding() const { return encoding_; }
  // Grows with every load and deletion, so a viewer can tell whether to refresh.
  unsigned Revision() const { return revision_; }

 private:
  std::string_view Line(std::size_t index) const {
    return std::string_view(text_).substr(spans_[index].offset, spans_[index].length);
  }

  // One buffer and the place of each line in it: a large script costs a few allocations,
  // not one string per line.
  std::string text_;
  std::vector<Span> spans_;
  TextEncoding encoding_ = TextEncoding::kAscii;
  unsigned revision_ = 0;
};

}  // namespace kv38
