// SPDX-License-Identifier: MIT
#include "frontend/messages.h"

#include <cstdio>

#include "platform/percent_encoding.h"

namespace kv38 {
namespace {

// Turns run messages, platform errors and plain text into lines for the terminal. The Say
// overloads each format and then call WriteToStderr; FormatError builds on FormatMessage, which
// falls back to FormatProgramLine when a message has no script line. Names and texts are escaped
// on the way, so a newline inside one cannot split a message in two. WriteToStdout stands apart:
// it writes its text unescaped and reports failure.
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
  std::string escaped;
  escaped.reserve(text.size());
  const auto escape = [&escaped](unsigned char byte) {
    escaped += "\\x";
    AppendHexDigits(escaped, byte);
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Unsigned, because a plain char may be signed, and bytes from 0x80 up would then be negative
    // and pass the test for below 32.
    const auto byte = static_cast<unsigned char>(text[at]);
    // Zero past the end, so a lone 0xC2 as the last byte is copied as it is.
    const unsigned char next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    if (byte < 32 || byte == 127) {
      escape(byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // U+0080 to U+009F in UTF-8: the C1 controls, CSI among them, which a UTF-8
      // terminal obeys as it obeys ESC.
      escape(byte);
      escape(next);
      // The second byte is already written: C2 9B gives \xC2\x9B, and without this step the raw 9B
      // would follow.
      ++at;
    } else {
      escaped += text[at];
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
      .append(message.batch_warning ? "warning" : SeverityWord(message.severity))
      .append(": ")
      .append(EscapeControlBytes(message.text))
      .append("\n");
  return line;
}

std::string FormatError(std::string_view program, std::string_view script_name,
                        const PlatformError& error) {
  return FormatMessage(program, script_name,
                       {error.Detail() + ".", error.Line(), Severity::kError});
}

void WriteToStderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Say(std::string_view program, std::string_view text) {
  WriteToStderr(FormatProgramLine(program, text));
}

void Say(std::string_view program, std::string_view script_name, const RunMessage& message) {
  WriteToStderr(FormatMessage(program, script_name, message));
}

void Say(std::string_view program, std::string_view script_name, const PlatformError& error) {
  WriteToStderr(FormatError(program, script_name, error));
}

bool WriteToStdout(std::string_view text) {
  // A short write fails at once. Otherwise the flush decides, since buffered text may meet a full
  // disk only there.
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0;
}

}  // namespace kv38
