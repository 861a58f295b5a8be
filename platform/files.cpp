// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace kv38 {
namespace {

// Joins and splits file names, tests whether one is an ordinary file, and opens files through a
// replaceable function. OpenForReading goes through g_open_for_reading, which SetOpenForReading
// never leaves null, so the call needs no check.
int RealOpenForReading(const char* name) {
  return ::open(name, O_RDONLY | O_CLOEXEC);
}

OpenForReadingFn g_open_for_reading = RealOpenForReading;

}  // namespace

std::string JoinFileName(std::string_view folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + name.size());
  joined.append(folder).append(name);
  return joined;
}

std::string FolderOf(const std::string& name) {
  // The slash stays, so JoinFileName can put a name straight after the result: "a/b.txt" gives
  // "a/".
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool NamesAFile(std::string_view name) {
  return !name.empty() && name.size() <= kMaxFileName;
}

bool FileExists(const std::string& name) {
  if (!NamesAFile(name)) return false;
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void SetOpenForReading(OpenForReadingFn open_fn) {
  g_open_for_reading = open_fn != nullptr ? open_fn : RealOpenForReading;
}

int OpenForReading(const std::string& name) {
  return g_open_for_reading(name.c_str());
}

}  // namespace kv38
