// SPDX-License-Identifier: MIT
// kv38-cli --watch: a run, then another whenever the script or its pictures change.
#pragma once

#include <functional>

#include "frontend/cli_options.h"

namespace kv38 {

struct RoundResult {
  int status = 0;             // kv38-cli's exit status for the run
  bool page_written = false;  // the run itself put a page at the output's name
};

// One run of kv38-cli with these options.
using CliRun = std::function<RoundResult(const CliOptions&)>;

// Runs `run` once, then again after each change of the script (written in place, or a new
// file renamed over it, or deleted and written again) and each picture the script names
// that appears or disappears, until SIGINT, SIGTERM or SIGHUP; returns 0 then. Waits on
// inotify, so an idle watch costs no CPU; what changes while a round runs starts the next.
// A burst of changes gives one round.
int WatchAndRun(const CliOptions& options, const CliRun& run);

}  // namespace kv38
