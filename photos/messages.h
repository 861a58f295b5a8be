// SPDX-License-Identifier: MIT
// How kv38-photos says things on stderr: one line each, in kv38-cli's form.
#pragma once

#include <string_view>

#include "generator/run_host.h"
#include "platform/platform_error.h"

namespace kv38::photos {

inline constexpr std::string_view kProgram = "kv38-photos";

// Each writes one formatted line to stderr in one write: "kv38-photos: TEXT" for a text about
// no line, "SCRIPT:LINE: warning: TEXT" (or error, note) for one about a script line, the
// form compilers use and editors read. `script` is the joined folder and source name.
void Say(std::string_view text);
void Say(const RunMessage& message, std::string_view script);
void Say(const PlatformError& error, std::string_view script);

}  // namespace kv38::photos
