// SPDX-License-Identifier: MIT
#include "support/running_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kv38::test {

// Starts a program with its stderr on a pipe and hands out that output line by line while the
// program runs. NextLine gathers bytes in buffer_ until they hold a newline. End and Wait reap the
// child and set pid_ to -1, which tells the destructor that no process is left to kill.
RunningProcess::RunningProcess(std::vector<std::string> argv, const std::string& cwd) {
  int err[2];
  if (argv.empty() || ::pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(err[1], 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(err[1]);
  err_ = err[0];
}

RunningProcess::~RunningProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (err_ >= 0) ::close(err_);
}

std::optional<std::string> RunningProcess::NextLine(std::chrono::milliseconds within) {
  // One deadline covers every round, so output trickling in without a newline cannot prolong the
  // wait.
  const auto until = std::chrono::steady_clock::now() + within;
  for (;;) {
    // Looked at before the clock: when one read brought "a\nb\n", the next call returns "b" even
    // with a time of zero.
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{err_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::read(err_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

int RunningProcess::End(int signal_number, rusage* usage) {
  ::kill(pid_, signal_number);
  return Wait(usage);
}

int RunningProcess::Wait(rusage* usage) {
  int status = 0;
  rusage ignored{};
  ::wait4(pid_, &status, 0, usage != nullptr ? usage : &ignored);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kv38::test
