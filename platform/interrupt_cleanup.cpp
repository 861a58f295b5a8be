// SPDX-License-Identifier: MIT
#include "platform/interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>

namespace kv38 {
namespace {

// Written by the program, read by a signal handler: fixed buffers and flags, since a
// handler may call no allocator and take no lock. The one name of SetFileToRemoveOnInterrupt
// has a buffer of its own; the holds, one per worker at most, get theirs when first claimed,
// so that a program that holds nothing carries no room for them (a large zeroed area costs
// every start of kv38-cli measurably).
char g_name[4096];
std::atomic<bool> g_armed{false};

constexpr int kHolds = 64;

enum State : int { kFree, kClaimed, kArmed };

struct Hold {
  std::atomic<int> state{kFree};
  std::atomic<char*> name{nullptr};
  std::size_t room = 0;  // changed only while claimed
};

Hold g_holds[kHolds];

void RemoveAndReraise(int signal_number) {
  if (g_armed.load()) ::unlink(g_name);
  for (Hold& hold : g_holds) {
    // A name claimed on another thread is being made right now; that thread blocks the
    // signals, so it finishes. A second at most: a file system that hangs must not hold
    // Ctrl-C for ever.
    for (int waited = 0; hold.state.load() == kClaimed && waited < 1000; ++waited) {
      const timespec millisecond{0, 1000000};
      ::nanosleep(&millisecond, nullptr);
    }
    if (hold.state.load() == kArmed) ::unlink(hold.name.load());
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
  g_armed.store(false);
  if (name == nullptr || std::strlen(name) >= sizeof g_name) return;
  std::strcpy(g_name, name);
  g_armed.store(true);
}

int ClaimFileToRemoveOnInterrupt(const char* name) {
  if (name == nullptr) return -1;
  const std::size_t length = std::strlen(name);
  for (int at = 0; at < kHolds; ++at) {
    Hold& hold = g_holds[at];
    int expected = kFree;
    if (!hold.state.compare_exchange_strong(expected, kClaimed)) continue;
    if (hold.room <= length) {
      // A handler may still be reading the old room on its way out, so it is never
      // given back; a hold grows seldom, to the longest folder name it meets.
      hold.room = std::max<std::size_t>(length + 1, 256);
      hold.name.store(new char[hold.room]);
    }
    std::memcpy(hold.name.load(), name, length + 1);
    return at;
  }
  return -1;
}

void HoldClaimedFileToRemoveOnInterrupt(int hold) {
  if (hold >= 0 && hold < kHolds) g_holds[hold].state.store(kArmed);
}

int HoldFileToRemoveOnInterrupt(const char* name) {
  const int hold = ClaimFileToRemoveOnInterrupt(name);
  HoldClaimedFileToRemoveOnInterrupt(hold);
  return hold;
}

void DropFileToRemoveOnInterrupt(int hold) {
  if (hold >= 0 && hold < kHolds) g_holds[hold].state.store(kFree);
}

}  // namespace kv38
