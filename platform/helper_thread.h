// SPDX-License-Identifier: MIT
// A thread for work that goes on beside the caller's, such as reading a large folder.
#pragma once

#include <pthread.h>

#include <functional>
#include <optional>

namespace kv38 {

class HelperThread {
 public:
  HelperThread() = default;
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  ~HelperThread() { Join(); }

  // Runs `task`, which must not raise, on a new thread that takes no signal and keeps off
  // the caller's processor where there is another. False, with nothing started, where no
  // thread can be had (a process limit, say): the caller then does the work itself. A task
  // still running from an earlier Start is waited for first, so it must be able to end.
  bool Start(std::function<void()> task);

  // Waits for the task to end; at once when none runs.
  void Join();

  bool Running() const { return thread_.has_value(); }

 private:
  std::function<void()> task_;
  std::optional<pthread_t> thread_;
};

}  // namespace kv38
