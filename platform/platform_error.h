// The one error type of the platform layer. Whoever started a handler or a run shows
// its text (the error box, or kv38-cli's stderr); nothing in between catches it.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/short_text.h"

namespace kv38 {

class PlatformError : public std::runtime_error {
 public:
  // The text is a short text like every other, so it is cut to 255 bytes.
  explicit PlatformError(std::string_view text) : std::runtime_error(Cut(text)) {}

  std::string Text() const { return what(); }
};

}  // namespace kv38
