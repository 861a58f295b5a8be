// The script memo's line list: a whole text file held as lines, with the memo's loading
// rules and its forgiving reads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/short_text.h"

namespace kv38 {

enum class TextEncoding {
  kAscii,       // no byte above 127
  kUtf8,        // bytes above 127, all forming valid UTF-8
  kSingleByte,  // bytes above 127 that are not UTF-8: one character per byte
};

TextEncoding ClassifyEncoding(std::string_view text);

class ScriptLines {
 public:
  // The memo holds at most this many bytes; a larger file is refused whole.
  static constexpr std::size_t kMaxTextSize = 32758;

  ScriptLines() = default;
  explicit ScriptLines(std::vector<std::string> lines);

  // Replaces the lines with the file's text. Raises "Text greater than 32K" for a file
  // over kMaxTextSize and "Cannot open file NAME" for one that cannot be read; either
  // way the lines stay as they were. The first NUL byte ends the text; CR LF, LF and CR
  // each end a line; a break at the very end starts no further line.
  void LoadFromFile(const std::string& name);

  // The line cut to 255 bytes; an index outside the list reads as empty.
  ShortText Get(int index) const;
  int Count() const { return static_cast<int>(lines_.size()); }
  // Deleting an index outside the list changes nothing.
  void Delete(int index);

  // The lines as the memo shows them, uncut.
  const std::vector<std::string>& Lines() const { return lines_; }
  // Of the text last loaded.
  TextEncoding Encoding() const { return encoding_; }
  // Grows with every load and deletion, so a viewer can tell whether to refresh.
  unsigned Revision() const { return revision_; }

 private:
  std::vector<std::string> lines_;
  TextEncoding encoding_ = TextEncoding::kAscii;
  unsigned revision_ = 0;
};

}  // namespace kv38
