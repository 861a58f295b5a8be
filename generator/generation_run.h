// SPDX-License-Identifier: MIT
// The generation run: loads the script, checks it and writes the page.
#pragma once

#include "generator/run_context.h"

namespace kv38 {

enum class RunOutcome {
  kWritten,        // the page was written to its end (missing pictures allowed)
  kMissingScript,  // no script of that name: nothing was read or written
  kBadScript,      // a wrong first or last line: nothing was written
  kNoBlock,        // no "!=" line: the page holds only its head
};

// Whether working folder + source name is a script a run can start on.
bool ScriptExists(const RunHost& host);

// One whole run over the host's fields. Platform errors are not caught: they end the run
// and reach the caller as PlatformError.
RunOutcome RunGeneration(RunHost& host, WriterFields& fields, RunOptions options = {});

}  // namespace kv38
