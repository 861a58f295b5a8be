// SPDX-License-Identifier: MIT
// Tests that run a program under strace, which fails its system calls on demand.
#pragma once

#include <unistd.h>

#include <optional>
#include <string>

#include "support/process.h"

namespace kv38::test {

inline constexpr char kStrace[] = "/usr/bin/strace";

// Why such a test cannot run here, or nothing when it can.
inline std::optional<std::string> WhyNoStrace() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // LeakSanitizer refuses to run under ptrace, and the sanitizers' own calls would be
  // failed in the program's place.
  return "the program under strace is built with a sanitizer";
#else
  if (::access(kStrace, X_OK) != 0) return "no strace (make test installs it)";
  const auto probe = RunProcess({kStrace, "-qq", "-o", "/dev/null", "/bin/true"});
  if (probe.exit_code != 0) return "strace cannot trace here: " + probe.err;
  return std::nullopt;
#endif
}

}  // namespace kv38::test
