// SPDX-License-Identifier: MIT
// The page file of a run, opened before the head is written and closed after the tail
// (or after the head alone, when the script has no block).
#pragma once

#include "generator/run_context.h"

namespace kv38 {

// Creates (or empties) working folder + output name and opens it as OutFile.
void OpenOutput(GenerationRun& run);
void CloseOutput(GenerationRun& run);

}  // namespace kv38
