// SPDX-License-Identifier: MIT
#include "platform/helper_thread.h"

#include <sched.h>
#include <signal.h>

#include <cstddef>
#include <utility>

namespace kv38 {

bool HelperThread::Start(std::function<void()> task) {
  Join();
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  // A new thread is often queued behind its creator on the creator's processor, and then
  // runs only once the creator waits for it.
  cpu_set_t others;
  if (::sched_getaffinity(0, sizeof others, &others) == 0 && CPU_COUNT(&others) > 1) {
    if (const int here = ::sched_getcpu(); here >= 0) {
      CPU_CLR(static_cast<std::size_t>(here), &others);
      ::pthread_attr_setaffinity_np(&attributes, sizeof others, &others);
    }
  }
  task_ = std::move(task);
  const auto run = [](void* self) -> void* {
    static_cast<HelperThread*>(self)->task_();
    return nullptr;
  };
  // The run blocks the signals that end it while it names a temp file and records it for
  // removal; taken on a thread that left them open, one could fall in that gap and leave
  // the file behind. A thread starts with its creator's mask, and setting it cannot fail.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  const bool started = ::pthread_create(&thread, &attributes, run, this) == 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::pthread_attr_destroy(&attributes);
  if (started) thread_ = thread;
  return started;
}

void HelperThread::Join() {
  if (!thread_) return;
  ::pthread_join(*thread_, nullptr);
  thread_.reset();
  task_ = nullptr;
}

}  // namespace kv38
