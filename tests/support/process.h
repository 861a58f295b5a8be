// SPDX-License-Identifier: MIT
// Runs a program as a whole process and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace kv38::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& cwd = {});

}  // namespace kv38::test
