// SPDX-License-Identifier: MIT
// Every test works in a folder of its own, removed when the test ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv38::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  // The folder, ending with '/', ready to be a working folder.
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

void WriteFile(const std::string& name, std::string_view content);
std::string ReadFile(const std::string& name);
bool Exists(const std::string& name);  // any kind of file
// The names in a folder, sorted: a temp file or a file made through a link shows among them.
std::vector<std::string> Entries(const std::string& folder);

// Splits on CR LF, failing the test on a line break of any other kind.
std::vector<std::string> PageLines(const std::string& page);

// A raw literal's lines, each ended by CR LF as a page's are.
std::string WithCrLf(std::string_view text);

}  // namespace kv38::test
