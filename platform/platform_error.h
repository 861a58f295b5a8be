// SPDX-License-Identifier: MIT
// The one error type of the platform layer. Whoever started a handler or a run shows
// its text (the error box, or kv38-cli's stderr); nothing in between catches it.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/short_text.h"

namespace kv38 {

class PlatformError : public std::runtime_error {
 public:
  // The text is a short text like every other, so it is cut to 255 bytes. Who raises it
  // seldom knows the script's encoding, and whoever shows it reads it as UTF-8 when it is
  // valid UTF-8: so a text that is valid UTF-8 keeps whole characters.
  explicit PlatformError(std::string_view text)
      : std::runtime_error(Cut(text, ClassifyEncoding(text))) {}

  // The window shows `text`, one of the run-time's own; the batch programs can say more
  // about what became of the page, and show `detail`.
  PlatformError(std::string_view text, std::string_view detail)
      : std::runtime_error(Cut(text, ClassifyEncoding(text))),
        detail_(Cut(detail, ClassifyEncoding(detail))) {}

  std::string Text() const { return what(); }
  std::string Detail() const { return detail_.empty() ? Text() : detail_; }

  // The script line the error is about (0 for the header), for those raised while a
  // line was being read; kNoLine otherwise. Set by whoever knows the line, on the way up.
  static constexpr int kNoLine = -1;
  int Line() const { return line_; }
  void SetLine(int line) { line_ = line; }

  // Raised once the whole new page was in place and on the disk: what failed after that
  // (closing the file) changed nothing of it, so a batch program may say it as a warning.
  bool PageInPlace() const { return page_in_place_; }
  void SetPageInPlace() { page_in_place_ = true; }

 private:
  std::string detail_;
  int line_ = kNoLine;
  bool page_in_place_ = false;
};

}  // namespace kv38
