// SPDX-License-Identifier: MIT
// Writes what is made from kv38-photos' option and command tables: the man page's OPTIONS
// section, the README's table and the bash completion; a program of its own so that the
// installed kv38-photos has no option for it.
//   kv38-photos-docs man-options | readme-table | bash-completion

#include "frontend/options.h"
#include "photos/completion.h"
#include "photos/photo_options.h"

int main(int argc, char** argv) {
  return kv38::DocsToolMain(argc, argv, "kv38-photos-docs", kv38::photos::PhotoOptionTable(),
                            kv38::photos::PhotoBashCompletion);
}
