// SPDX-License-Identifier: MIT
#include "support/completion.h"

namespace kv38::test {

ProcessResult CompleteInBash(const TempDir& dir, std::string_view script, std::string_view function,
                             std::string_view words) {
  // The script stays out of `dir`, where it would be one more file name to complete.
  const TempDir scripts;
  WriteFile(scripts / "completion", script);
  const std::string run = "source '" + (scripts / "completion") + "'; COMP_WORDS=(" +
                          std::string(words) + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
                          std::string(function) +
                          "; if ((${#COMPREPLY[@]})); then printf '%s\\n' \"${COMPREPLY[@]}\"; fi"
                          " | LC_ALL=C sort | tr '\\n' ' '";
  return RunProcess({"/bin/bash", "-c", run}, dir.path());
}

}  // namespace kv38::test
