// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes as the album script through a whole run, and checks what must
// hold for any script: the run ends, the page stays within a bound set by the script's
// size, and nothing but the page is created.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "generator/generation_run.h"
#include "platform/platform_error.h"
#include "support/recording_host.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "script_fuzzer: %s\n", what);
  std::abort();
}

std::string g_folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

// One folder for every input, in TMPDIR when it is set, gone when the program ends.
const std::string& Folder() {
  if (g_folder.empty()) {
    std::error_code error;
    std::string pattern =
        std::filesystem::temp_directory_path(error).string() + "/kv38-fuzz-XXXXXX";
    if (error || ::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    g_folder = pattern + "/";
    std::atexit(RemoveFolder);
    // One picture that exists, so that both answers of the existence test are taken.
    if (FILE* picture = std::fopen((g_folder + "a.jpg").c_str(), "wb")) std::fclose(picture);
  }
  return g_folder;
}

void WriteWhole(const std::string& name, const std::uint8_t* data, std::size_t size) {
  FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) Fail("cannot create the script");
  // An empty input may come without a buffer at all.
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) Fail("cannot write the script");
}

long long FileSize(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return -1;
  std::fseek(file, 0, SEEK_END);
  const long long size = std::ftell(file);
  std::fclose(file);
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& folder = Folder();
  ::unlink((folder + "photo.htm").c_str());
  WriteWhole(folder + "photo.txt", data, size);

  kv38::test::RecordingHost host(folder);
  kv38::WriterFields fields;
  try {
    kv38::RunGeneration(host, fields);
  } catch (const kv38::PlatformError&) {
    // Bad sizes and oversized scripts end a run with an error; that is an outcome too.
  }

  // A block of at least 11 script bytes writes at most about 70 page bytes, and a caption
  // line of n bytes and its break writes n + 2; the head and tail are under 512.
  const long long page = FileSize(folder + "photo.htm");
  if (page > 512 + 8 * static_cast<long long>(size)) Fail("page larger than the script allows");
  if (host.messages.size() > size + 3) Fail("more messages than script lines");
  if (fields.OutFile.IsOpen()) Fail("page left open");

  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) Fail("folder gone");
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "photo.txt" && name != "photo.htm" &&
        name != "a.jpg") {
      Fail("the run left a file other than the page");
    }
  }
  ::closedir(dir);
  return 0;
}
