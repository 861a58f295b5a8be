// SPDX-License-Identifier: MIT
// The album script reader.
#pragma once

#include <string_view>

#include "generator/run_context.h"
#include "platform/short_text.h"

namespace kv38 {

// Loads working folder + source name into the host's script lines, checks the header
// and the last line (clearing RunOk on either fault, after its message), drops blank
// lines from the end and leaves CurLine, LineCount and RefWidth ready for the writer.
void ReadScript(GenerationRun& run);

// Drops leading spaces (code 32 only; a tab stays).
ShortText TrimLeadingSpaces(std::string_view text);

// Empty once its leading spaces are gone.
bool IsBlankLine(std::string_view text);

}  // namespace kv38
