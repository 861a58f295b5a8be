// SPDX-License-Identifier: MIT
// Writes what is made from kv38-photos' option and command tables at build time; a program
// of its own so that the installed kv38-photos has no option for it.
//   kv38-photos-docs bash-completion

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/messages.h"
#include "photos/completion.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "bash-completion") != 0) {
    std::fputs("usage: kv38-photos-docs bash-completion\n", stderr);
    return 2;
  }
  const std::string text = kv38::photos::PhotoBashCompletion();
  return kv38::WriteToStdout(text) ? 0 : 1;
}
