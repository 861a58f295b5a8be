// SPDX-License-Identifier: MIT
#include "photos/messages.h"

#include <string>

#include "frontend/messages.h"

namespace kv38::photos {
void Say(std::string_view text) {
  kv38::Say(kProgram, text);
}

void Say(const RunMessage& message, std::string_view script) {
  kv38::Say(kProgram, script, message);
}

void Say(const PlatformError& error, std::string_view script) {
  kv38::Say(kProgram, script, error);
}

}  // namespace kv38::photos
