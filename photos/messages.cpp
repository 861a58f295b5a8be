// SPDX-License-Identifier: MIT
#include "photos/messages.h"

#include <cstdio>
#include <string>

#include "frontend/messages.h"

namespace kv38::photos {
namespace {

void Write(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

void Say(std::string_view text) {
  Write(FormatProgramLine(kProgram, text));
}

void Say(const RunMessage& message, std::string_view script) {
  Write(FormatMessage(kProgram, script, message));
}

void Say(const PlatformError& error, std::string_view script) {
  Write(FormatError(kProgram, script, error));
}

}  // namespace kv38::photos
