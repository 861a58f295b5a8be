// SPDX-License-Identifier: MIT
// A program left running while a test talks to it, its stderr read line by line as it
// comes; killed at the end of the test if it is still running.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kv38::test {

class RunningProcess {
 public:
  // argv[0] is the program's path; an empty cwd keeps the test's.
  explicit RunningProcess(std::vector<std::string> argv, const std::string& cwd = {});
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // The next stderr line, or none when nothing comes within the time or stderr closes.
  std::optional<std::string> NextLine(std::chrono::milliseconds within);

  // Sends the signal and returns the exit status (-1 unless it exited), with the process's
  // use of resources when asked.
  int End(int signal_number, rusage* usage = nullptr);
  // Waits for it to end by itself.
  int Wait(rusage* usage = nullptr);

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string buffer_;
};

}  // namespace kv38::test
