// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kv38::test {

// Creates a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
// deletes the tree in the destructor. WriteFile and ReadFile work in binary mode, so the CR LF
// that WithCrLf makes and PageLines splits on stays as it is. A failed write or a wrong line break
// is recorded as a test failure, while a failed mkdtemp throws.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kv38-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take permissions away; give them back so that everything can go.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // The iterator enters a folder only when it advances, so one closed to its owner is opened
    // here first.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& name, std::string_view content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) ADD_FAILURE() << "cannot write " << name;
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& name) {
  struct stat info {};
  // lstat does not follow links, so a link that leads nowhere still counts as existing.
  return ::lstat(name.c_str(), &info) == 0;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> PageLines(const std::string& page) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For "a\r\n\r\n", start goes 0, 3, 5 and the lines are "a" and an empty one; an empty page has
  // none.
  while (start < page.size()) {
    const std::size_t end = page.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "page does not end with CR LF";
      break;
    }
    lines.push_back(page.substr(start, end - start));
    if (lines.back().find_first_of("\r\n") != std::string::npos)
      ADD_FAILURE() << "stray line break";
    start = end + 2;
  }
  return lines;
}

std::string WithCrLf(std::string_view text) {
  std::string page;
  for (const char c : text) {
    // A CR already in the text is kept, so "\r\n" would become "\r\r\n".
    if (c == '\n') page += '\r';
    page += c;
  }
  return page;
}

}  // namespace kv38::test
