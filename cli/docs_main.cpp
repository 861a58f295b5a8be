// SPDX-License-Identifier: MIT
// Writes what is made from kv38-cli's option table: the man page's OPTIONS section, the
// README's table and the bash completion.
//   kv38-cli-docs man-options | readme-table | bash-completion

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/cli_options.h"
#include "frontend/messages.h"

int main(int argc, char** argv) {
  const auto table = kv38::CliOptionTable();
  std::string text;
  if (argc == 2 && std::strcmp(argv[1], "man-options") == 0) {
    text = kv38::ManOptionsSection(table);
  } else if (argc == 2 && std::strcmp(argv[1], "readme-table") == 0) {
    text = kv38::MarkdownOptionTable(table);
  } else if (argc == 2 && std::strcmp(argv[1], "bash-completion") == 0) {
    text = kv38::BashCompletion(kv38::kCliProgram, table);
  } else {
    std::fputs("usage: kv38-cli-docs man-options|readme-table|bash-completion\n", stderr);
    return 2;
  }
  return kv38::WriteToStdout(text) ? 0 : 1;
}
