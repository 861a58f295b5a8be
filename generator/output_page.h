// SPDX-License-Identifier: MIT
// The page file of a run, opened before the head is written and closed after the tail
// (or after the head alone, when the script has no block).
#pragma once

#include "generator/run_context.h"

namespace kv38 {

// Opens working folder + output name as OutFile: what would stop the page being written is
// raised now, and the page reaches the disk whole at CloseOutput, or not at all.
void OpenOutput(GenerationRun& run);
void CloseOutput(GenerationRun& run);

}  // namespace kv38
