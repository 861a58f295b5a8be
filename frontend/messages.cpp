// SPDX-License-Identifier: MIT
#include "frontend/messages.h"

namespace kv38 {
namespace {

std::string_view SeverityWord(Severity severity) {
  switch (severity) {
    case Severity::kWarning:
      return "warning";
    case Severity::kError:
      return "error";
    case Severity::kNote:
      return "note";
  }
  return "error";
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string FormatProgramLine(std::string_view program, std::string_view text) {
  std::string line = EscapeControlBytes(program);
  line.append(": ").append(EscapeControlBytes(text)).append("\n");
  return line;
}

std::string FormatMessage(std::string_view program, std::string_view script_name,
                          const RunMessage& message) {
  if (message.line < 0) return FormatProgramLine(program, message.text);
  std::string line = EscapeControlBytes(script_name);
  line.append(":")
      .append(std::to_string(message.line + 1))
      .append(": ")
      .append(SeverityWord(message.severity))
      .append(": ")
      .append(EscapeControlBytes(message.text))
      .append("\n");
  return line;
}

std::string FormatError(std::string_view program, std::string_view script_name,
                        const PlatformError& error) {
  return FormatMessage(program, script_name, {error.Text() + ".", error.Line(), Severity::kError});
}

}  // namespace kv38
