// SPDX-License-Identifier: MIT
#include "platform/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>

namespace kv38 {
namespace {

// Written by the program, read by a signal handler: fixed buffers and flags, since a
// handler may call no allocator and take no lock. Slot 0 is SetFileToRemoveOnInterrupt's;
// the rest are held by whoever claims them first. A worker per core is the most there are.
constexpr int kSlots = 65;

enum State : int { kFree, kClaimed, kArmed };

struct Slot {
  char name[4096];
  std::atomic<int> state{kFree};
};

Slot g_slots[kSlots];

void RemoveAndReraise(int signal_number) {
  for (Slot& slot : g_slots) {
    // A name claimed on another thread is being made right now; that thread blocks the
    // signals, so it finishes. A second at most: a file system that hangs must not hold
    // Ctrl-C for ever.
    for (int waited = 0; slot.state.load() == kClaimed && waited < 1000; ++waited) {
      const timespec millisecond{0, 1000000};
      ::nanosleep(&millisecond, nullptr);
    }
    if (slot.state.load() == kArmed) ::unlink(slot.name);
  }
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
  Slot& slot = g_slots[0];
  slot.state.store(kFree);
  if (name == nullptr || std::strlen(name) >= sizeof slot.name) return;
  std::strcpy(slot.name, name);
  slot.state.store(kArmed);
}

int ClaimFileToRemoveOnInterrupt(const char* name) {
  if (name == nullptr || std::strlen(name) >= sizeof g_slots[0].name) return -1;
  for (int hold = 1; hold < kSlots; ++hold) {
    int expected = kFree;
    if (g_slots[hold].state.compare_exchange_strong(expected, kClaimed)) {
      std::strcpy(g_slots[hold].name, name);
      return hold;
    }
  }
  return -1;
}

void HoldClaimedFileToRemoveOnInterrupt(int hold) {
  if (hold > 0 && hold < kSlots) g_slots[hold].state.store(kArmed);
}

int HoldFileToRemoveOnInterrupt(const char* name) {
  const int hold = ClaimFileToRemoveOnInterrupt(name);
  HoldClaimedFileToRemoveOnInterrupt(hold);
  return hold;
}

void DropFileToRemoveOnInterrupt(int hold) {
  if (hold > 0 && hold < kSlots) g_slots[hold].state.store(kFree);
}

}  // namespace kv38
