// SPDX-License-Identifier: MIT
// Writes what is made from kv38-cli's option table: the man page's OPTIONS section, the
// README's table and the bash completion.
//   kv38-cli-docs man-options | readme-table | bash-completion

#include <string>

#include "frontend/cli_options.h"
#include "frontend/options.h"

int main(int argc, char** argv) {
  return kv38::DocsToolMain(argc, argv, "kv38-cli-docs", kv38::CliOptionTable(), [] {
    return kv38::BashCompletion(kv38::kCliProgram, kv38::CliOptionTable());
  });
}
