// SPDX-License-Identifier: MIT
// kv38-cli --watch: a run, then another whenever the script or its pictures change.
#pragma once

#include <functional>

#include "frontend/cli_options.h"

namespace kv38 {

// One run of kv38-cli with these options; returns its exit status.
using CliRun = std::function<int(const CliOptions&)>;

// Runs `run` once, then again after each change of the script (written in place, or a new
// file renamed over it, or deleted and written again) and each picture the script names
// that appears or disappears, until SIGINT, SIGTERM or SIGHUP; returns 0 then. Waits on
// inotify, so an idle watch costs no CPU. A burst of changes gives one round.
int WatchAndRun(const CliOptions& options, const CliRun& run);

}  // namespace kv38
