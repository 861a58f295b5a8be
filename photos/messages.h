// SPDX-License-Identifier: MIT
// How kv38-photos says things on stderr: one line each, in kv38-cli's form.
#pragma once

#include <string>
#include <string_view>

#include "generator/run_host.h"

namespace kv38::photos {

// kv38-cli says a run's messages without their line so far; once it names the line, this
// turns on and both say the same again.
inline constexpr bool kRunMessagesLocated = false;

// "kv38-photos: TEXT" for a message about no line; "SCRIPT:LINE: warning: TEXT" or
// "SCRIPT:LINE: error: TEXT" (1-based) for one about a script line, the form compilers use
// and editors read.
std::string FormatMessage(const RunMessage& message, std::string_view script);

// Each writes one formatted line to stderr in one write.
void Say(std::string_view text);
void Say(const RunMessage& message, std::string_view script);

}  // namespace kv38::photos
