// SPDX-License-Identifier: MIT
// Runs a bash completion as bash does on <TAB>, in a test's own folder.
#pragma once

#include <string>
#include <string_view>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kv38::test {

// Sources `script` and calls, in `dir`, `function` with the command line `words` (bash
// words, the last one being completed; '' for an empty one). The replies come sorted in
// `out`, each followed by a space; none, an empty `out`.
ProcessResult CompleteInBash(const TempDir& dir, std::string_view script, std::string_view function,
                             std::string_view words);

}  // namespace kv38::test
