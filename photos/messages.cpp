// SPDX-License-Identifier: MIT
#include "photos/messages.h"

#include <cstdio>
#include <string>

#include "platform/conversions.h"

namespace kv38::photos {

ShortText FormatMessage(std::string_view text, std::string_view script, int line,
                        Severity severity) {
  std::string formatted;
  if (line < 0) {
    formatted.append("kv38-photos: ").append(text);
  } else {
    formatted.append(script).append(":").append(IntToStr(line + 1)).append(": ");
    formatted.append(severity == Severity::kError ? "error: " : "warning: ").append(text);
  }
  return formatted;
}

void Say(std::string_view text, std::string_view script, int line, Severity severity) {
  std::string formatted = FormatMessage(text, script, line, severity);
  formatted += '\n';
  std::fwrite(formatted.data(), 1, formatted.size(), stderr);
}

}  // namespace kv38::photos
