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

  std::string Text() const { return what(); }

  // The script line the error is about (0 for the header), for those raised while a
  // line was being read; kNoLine otherwise. Set by whoever knows the line, on the way up.
  static constexpr int kNoLine = -1;
  int Line() const { return line_; }
  void SetLine(int line) { line_ = line; }

 private:
  int line_ = kNoLine;
};

}  // namespace kv38
