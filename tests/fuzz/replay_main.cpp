// SPDX-License-Identifier: MIT
// Replays a fuzzing corpus through the fuzz target without libFuzzer, so that every input
// ever found interesting is checked again by the ordinary test run. --largest-scripts adds
// the largest script accepted and the same with one byte more, made here rather than kept.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "support/largest_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Replay(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  std::size_t made = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--largest-scripts") {
      const std::string largest = kv38::test::LargestScript();
      Replay(largest);
      Replay(largest + "x");
      made += 2;
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      Replay(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
      ++replayed;
    }
  }
  std::printf("replayed %zu inputs and %zu made here\n", replayed, made);
  // A corpus folder that yields nothing is a mistake in the test, not a pass.
  return replayed > 0 ? 0 : 1;
}
