// SPDX-License-Identifier: MIT
#include "photos/messages.h"

#include <cstdio>

#include "platform/conversions.h"

namespace kv38::photos {

std::string FormatMessage(const RunMessage& message, std::string_view script) {
  std::string formatted;
  if (message.line == RunMessage::kNoLine) {
    formatted.append("kv38-photos: ").append(message.text);
  } else {
    formatted.append(script).append(":").append(IntToStr(message.line + 1)).append(": ");
    formatted.append(message.severity == Severity::kError ? "error: " : "warning: ");
    formatted.append(message.text);
  }
  return formatted;
}

void Say(const RunMessage& message, std::string_view script) {
  std::string formatted = FormatMessage(message, script);
  formatted += '\n';
  std::fwrite(formatted.data(), 1, formatted.size(), stderr);
}

void Say(std::string_view text) {
  Say(RunMessage{ShortText(text)}, {});
}

}  // namespace kv38::photos
