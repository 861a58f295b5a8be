// SPDX-License-Identifier: MIT
// Writes what is made from kv38-photos' option and command tables: the man page's OPTIONS
// section, the README's table and the bash completion; a program of its own so that the
// installed kv38-photos has no option for it.
//   kv38-photos-docs man-options | readme-table | bash-completion

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/messages.h"
#include "frontend/options.h"
#include "photos/completion.h"
#include "photos/photo_options.h"

int main(int argc, char** argv) {
  const auto table = kv38::photos::PhotoOptionTable();
  std::string text;
  if (argc == 2 && std::strcmp(argv[1], "man-options") == 0) {
    text = kv38::ManOptionsSection(table);
  } else if (argc == 2 && std::strcmp(argv[1], "readme-table") == 0) {
    text = kv38::MarkdownOptionTable(table);
  } else if (argc == 2 && std::strcmp(argv[1], "bash-completion") == 0) {
    text = kv38::photos::PhotoBashCompletion();
  } else {
    std::fputs("usage: kv38-photos-docs man-options|readme-table|bash-completion\n", stderr);
    return 2;
  }
  return kv38::WriteToStdout(text) ? 0 : 1;
}
