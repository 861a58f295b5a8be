// SPDX-License-Identifier: MIT
// How kv38-photos says things on stderr: one line each, in kv38-cli's form.
#pragma once

#include <string_view>

#include "platform/short_text.h"

namespace kv38::photos {

enum class Severity { kWarning, kError };

// "kv38-photos: TEXT" for a message about no particular line; "SCRIPT:LINE: error: TEXT"
// for one about a script line (`line` 0-based), the form compilers and editors read.
ShortText FormatMessage(std::string_view text, std::string_view script = {}, int line = -1,
                        Severity severity = Severity::kWarning);

// Writes one formatted message and its line break to stderr in one write.
void Say(std::string_view text, std::string_view script = {}, int line = -1,
         Severity severity = Severity::kWarning);

}  // namespace kv38::photos
