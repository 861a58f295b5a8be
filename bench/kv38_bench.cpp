// SPDX-License-Identifier: MIT
// Reading and writing the largest album script kv38 accepts.
//   kv38_bench --write-album DIR   writes that album (script and pictures) into DIR
//   kv38_bench [benchmark flags]   times loading it and a whole run over it
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/fixed_host.h"
#include "generator/generation_run.h"
#include "platform/script_lines.h"
#include "support/largest_script.h"

namespace {

// Writes the largest album to disk and times work against it. Both benchmarks reach the album
// through BenchFolder, whose first call creates it under the temporary folder, and main removes
// that folder once the benchmarks have run. With --write-album main returns before any of this, so
// the album it wrote stays.
void WriteAlbum(const std::string& folder) {
  std::filesystem::create_directories(folder);
  int blocks = 0;
  const std::string script = kv38::test::LargestScript(&blocks);
  std::ofstream(folder + "/photo.txt", std::ios::binary) << script;
  // LargestScript has set the count by now. Each picture is an empty file, made by a temporary
  // stream that closes at once: 3 blocks give p0.jpg to p2.jpg.
  for (int i = 0; i < blocks; ++i) std::ofstream(folder + "/p" + std::to_string(i) + ".jpg");
  std::printf("%s: %zu bytes, %d blocks\n", (folder + "/photo.txt").c_str(), script.size(), blocks);
}

std::string BenchFolder() {
  // Built once, on the first call; the process id keeps two benchmark processes out of each
  // other's folder.
  static const std::string folder = [] {
    const std::string made = std::filesystem::temp_directory_path().string() + "/kv38-bench-" +
                             std::to_string(::getpid());
    WriteAlbum(made);
    return made + "/";
  }();
  return folder;
}

void BM_LoadLargestScript(benchmark::State& state) {
  // Fetched before the loop, so that writing the album is not timed.
  const std::string name = BenchFolder() + "photo.txt";
  kv38::ScriptLines lines;
  for (auto _ : state) {
    lines.LoadFromFile(name);
    benchmark::DoNotOptimize(lines.Count());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<long long>(kv38::ScriptLines::kMaxTextSize));
}
BENCHMARK(BM_LoadLargestScript);

void BM_RunLargestAlbum(benchmark::State& state) {
  kv38::FixedPathsHost host({BenchFolder(), "photo.txt", "photo.htm"});
  kv38::WriterFields fields;
  for (auto _ : state) {
    if (kv38::RunGeneration(host, fields) != kv38::RunOutcome::kWritten) {
      state.SkipWithError("the run stopped");
    }
  }
}
BENCHMARK(BM_RunLargestAlbum);

}  // namespace

int main(int argc, char** argv) {
  // Needs exactly one DIR; any other arguments go on to the benchmark library.
  if (argc == 3 && std::strcmp(argv[1], "--write-album") == 0) {
    WriteAlbum(argv[2]);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(BenchFolder());
  return 0;
}
