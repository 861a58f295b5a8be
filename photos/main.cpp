// SPDX-License-Identifier: MIT
// kv38-photos: starts an album script from a folder of pictures, and publishes an album
// with web-sized copies of its pictures.
#include <malloc.h>

#include <string>
#include <vector>

#include "photos/commands.h"
#include "platform/interrupt_cleanup.h"

int main(int argc, char** argv) {
  // One arena per copy worker left each worker's freed buffers in its own, where no other
  // worker found them: a publish on 15 cores peaked at 720 MB in place of 500, no faster.
  // Two arenas keep the workers from queueing for one.
  ::mallopt(M_ARENA_MAX, 2);
  kv38::InstallInterruptCleanup();
  return kv38::photos::RunPhotos(std::vector<std::string>(argv + 1, argv + argc));
}
