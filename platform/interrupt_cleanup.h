// A page being written goes to a new file beside the old one until it is complete. When
// the program is interrupted (Ctrl-C, a terminal closed, kill, a closed pipe) that file must not
// stay behind; these handlers remove it and then let the signal end the program as usual.
#pragma once

namespace kv38 {

// Installs handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE. Call once, early
// in main.
void InstallInterruptCleanup();

// The file the handlers remove; nullptr when there is none. Only one at a time.
void SetFileToRemoveOnInterrupt(const char* name);

}  // namespace kv38
