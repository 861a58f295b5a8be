// SPDX-License-Identifier: MIT
// What earlier publishes wrote into a folder, kept in the folder itself: which files are
// kv38-photos' own to replace, and which copies are still up to date.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kv38::photos {

inline constexpr const char* kManifestName = ".kv38-photos";

// A file's size and change time, enough to tell that it was not touched since.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Of an ordinary file, following links; nothing for anything else.
std::optional<FileStamp> StampOf(const std::string& name);

struct ManifestEntry {
  FileStamp source;      // the picture the copy was made of; unset for the page
  std::string settings;  // sizes, density, quality and metadata the copy was made with
  FileStamp written;     // the file as it was put into the folder
};

class Manifest {
 public:
  // An unreadable or foreign manifest counts as empty: then nothing in the folder is ours.
  static Manifest Load(const std::string& folder);
  // Raises PlatformError when it cannot be written.
  void Save(const std::string& folder) const;

  // An entry is what makes a file in the folder kv38-photos' own to replace.
  const ManifestEntry* Find(const std::string& name) const;
  void Set(const std::string& name, ManifestEntry entry) { entries_[name] = std::move(entry); }

  std::size_t Size() const { return entries_.size(); }

 private:
  std::map<std::string, ManifestEntry> entries_;
};

}  // namespace kv38::photos
