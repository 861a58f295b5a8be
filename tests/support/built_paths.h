// SPDX-License-Identifier: MIT
// Where a test finds the programs and source files it uses. The build bakes in their paths;
// `make test-unprivileged` runs copies from a folder the unprivileged user can reach and
// names them in the environment instead.
#pragma once

#include <cstdlib>

namespace kv38::test {

inline const char* BuiltPath(const char* variable, const char* built) {
  const char* named = std::getenv(variable);
  return named != nullptr && *named != '\0' ? named : built;
}

#ifdef KV38_CLI
inline const char* CliProgram() {
  return BuiltPath("KV38_CLI", KV38_CLI);
}
#endif
#ifdef KV38_SOURCE_DIR
inline const char* SourceFolder() {
  return BuiltPath("KV38_SOURCE_DIR", KV38_SOURCE_DIR);
}
#endif

}  // namespace kv38::test
