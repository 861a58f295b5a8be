// The generation run: what pressing "Do it" does.
#pragma once

#include "generator/run_context.h"

namespace kv38 {

// One whole run over the host's fields. Returns true when the page was written to its
// end; false when the run stopped (missing script, bad script, no block). Platform
// errors are not caught: they end the run and reach the caller as PlatformError.
bool buDoItClick(RunHost& host, WriterFields& fields, RunOptions options = {});

// Creates (or empties) working folder + output name and opens it as OutFile.
void OpenOutput(GenerationRun& run);
void CloseOutput(GenerationRun& run);

}  // namespace kv38
