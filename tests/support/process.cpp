// SPDX-License-Identifier: MIT
#include "support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "support/temp_dir.h"

namespace kv38::test {

// Forks a child whose stdout and stderr go to two files in a temporary folder, runs argv[0] in it
// and waits for its end. Only then are the files read into the result.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd) {
  // Output goes to files rather than pipes, so a chatty child can never block.
  const TempDir capture;
  const std::string out_name = capture / "stdout";
  const std::string err_name = capture / "stderr";

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit runs no destructors, so the child's copy of `capture` does not remove the folder that
    // the parent still reads.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    // Done before execv, so a relative argv[0] is looked up from cwd.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  ProcessResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out_name);
  result.err = ReadFile(err_name);
  return result;
}

}  // namespace kv38::test
