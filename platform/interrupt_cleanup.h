// SPDX-License-Identifier: MIT
// A page being written may go to a named new file beside the old one until it is in place.
// When the program is interrupted (Ctrl-C, a terminal closed, kill) that file must not
// stay behind; these handlers remove it and then let the signal end the program as usual.
#pragma once

namespace kv38 {

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT, and ignores SIGPIPE and
// SIGXFSZ, whose failures then reach the program as errors of the write. Call once, early
// in main.
void InstallInterruptCleanup();

// The file the handlers remove; nullptr when there is none. Only one at a time.
void SetFileToRemoveOnInterrupt(const char* name);

// For writers that work side by side (kv38-photos' workers): each holds a name of its own
// until it drops it. Returns the hold, or -1 when every one is taken; then the name is
// not removed.
int HoldFileToRemoveOnInterrupt(const char* name);
void DropFileToRemoveOnInterrupt(int hold);  // -1: nothing

// The same in two steps, for a name that is claimed before its file is made and held only
// once it is: a handler that runs on another thread meanwhile waits for the outcome, so
// that a file made just then cannot stay. The claiming thread blocks the signals.
int ClaimFileToRemoveOnInterrupt(const char* name);
void HoldClaimedFileToRemoveOnInterrupt(int hold);

}  // namespace kv38
