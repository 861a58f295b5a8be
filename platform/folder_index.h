// SPDX-License-Identifier: MIT
// The file existence test for many names in one folder, answered from one listing of the
// folder instead of one lookup of a full path per name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kv38 {

class FolderIndex {
 public:
  // Folders with more entries than this are not held in memory; names are looked up one
  // by one instead.
  static constexpr std::size_t kMaxEntries = 50000;

  // Answers for names joined to this folder text; nothing is read until the first question.
  explicit FolderIndex(std::string folder, std::size_t max_entries = kMaxEntries)
      : folder_(std::move(folder)), max_entries_(max_entries) {}

  // Exactly FileExists(JoinFileName(folder, name)).
  bool FileExists(std::string_view name);

  // For a name that does not exist: a file of the folder whose name differs from it only
  // in letter case (a-z against A-Z) or in the extension ".jpeg" against ".jpg", the
  // usual reasons why a picture copied from a disk that ignores case is not found. The
  // first such name in byte order; none when the folder's listing is not held.
  std::optional<std::string> NearMiss(std::string_view name);

 private:
  enum class Kind : std::uint8_t { kFile, kOther, kAsk };

  bool IsPlainEntry(std::string_view name) const;
  void Load();

  std::string folder_;
  std::size_t max_entries_;
  bool loaded_ = false;
  // The names live in one buffer that the map's keys point into.
  std::string names_;
  std::optional<std::unordered_map<std::string_view, Kind>> entries_;
  // The same names by their folded form; made from the listing on the first near miss.
  std::optional<std::unordered_map<std::string, std::vector<std::string_view>>> folded_;
};

}  // namespace kv38
