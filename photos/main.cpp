// SPDX-License-Identifier: MIT
// kv38-photos: starts an album script from a folder of pictures, and publishes an album
// with web-sized copies of its pictures.
#include <string>
#include <vector>

#include "photos/commands.h"
#include "platform/interrupt_cleanup.h"

int main(int argc, char** argv) {
  kv38::InstallInterruptCleanup();
  return kv38::photos::RunPhotos(std::vector<std::string>(argv + 1, argv + argc));
}
