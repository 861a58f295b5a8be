// SPDX-License-Identifier: MIT
#include "platform/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kv38 {
namespace {

// Written by the program, read by a signal handler: a fixed buffer and a flag, since a
// handler may call no allocator and take no lock.
char g_name[4096];
std::atomic<bool> g_armed{false};

void RemoveAndReraise(int signal_number) {
  if (g_armed.load()) ::unlink(g_name);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = RemoveAndReraise;
  sigemptyset(&action.sa_mask);
  // A reader of the messages that quits early must not end the run: the page is still
  // finished, only messages are lost. A page past the file-size limit is "Disk full",
  // not a silent end.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    // A signal the caller chose to ignore (nohup, say) stays ignored.
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(signal_number, &action, nullptr);
  }
}

void SetFileToRemoveOnInterrupt(const char* name) {
  g_armed.store(false);
  if (name == nullptr || std::strlen(name) >= sizeof g_name) return;
  std::strcpy(g_name, name);
  g_armed.store(true);
}

}  // namespace kv38
