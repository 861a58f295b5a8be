// SPDX-License-Identifier: MIT
// What earlier publishes wrote into a folder, kept in the folder itself: which files are
// kv38-photos' own to replace, and which copies are still up to date.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/whole_file.h"

#include "platform/descriptor.h"

namespace kv38::photos {

inline constexpr const char* kManifestName = ".kv38-photos";
// The temp names of the copies and the manifest (PutWholeFile's), apart from the page's.
inline constexpr std::string_view kPhotosTempPrefix = ".kv38-photos-";

// A file's bytes. Raises PlatformError with the run-time's text when it cannot be read.
std::string BytesOf(const std::string& name);

struct ManifestEntry {
  FileStamp source;      // the picture the copy was made of; unset for the page
  std::string settings;  // sizes, density, quality and metadata the copy was made with
  FileStamp written;     // the file as it was put into the folder; unset when there is none
  // Why no copy could be made of that source with those settings, or empty: a picture that
  // cannot be decoded is not decoded again until it changes.
  std::string failure = {};
  FileOrigin origin = {};  // the picture's inode and change time; unset in an older record

  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
  // Whether it was made of the picture that is there now, as far as the record tells.
  bool SameSource(const FileStamp& stamp, const FileOrigin& now) const {
    return source == stamp && (origin == FileOrigin{} || origin == now);
  }
};

class Manifest {
 public:
  // An unreadable or foreign manifest counts as empty: then nothing in the folder is ours.
  static Manifest Load(const std::string& folder);
  // As Load, but raises PlatformError with the run-time's text when a manifest is there and
  // cannot be read: then it cannot be told which files are ours.
  static Manifest Read(const std::string& folder);
  // Raises PlatformError when it cannot be written.
  void Save(const std::string& folder) const;

  // An entry is what makes a file in the folder kv38-photos' own to replace.
  const ManifestEntry* Find(const std::string& name) const;
  void Set(const std::string& name, ManifestEntry entry) { entries_[name] = std::move(entry); }
  void Remove(const std::string& name) { entries_.erase(name); }
  const std::map<std::string, ManifestEntry>& Entries() const { return entries_; }

  std::size_t Size() const { return entries_.size(); }
  // Whether the folder holds it as lines added on the way by a publish cut short (a later
  // line about a name, or a line the cut left unfinished), which a whole save tidies.
  bool Untidy() const { return untidy_; }

 private:
  friend class ManifestLog;
  std::map<std::string, ManifestEntry> entries_;
  // Whether the folder holds it as it was loaded or saved, which lines can be added to.
  bool on_disk_ = false;
  bool untidy_ = false;
};

// Adds entries to a folder's manifest as the files they are about are written, so that a
// publish cut short still knows them; a later line about a name replaces an earlier one.
// Safe to use from several threads. A line that cannot be added, or not flushed, is kept
// as the log's failure: the whole manifest is saved at the end all the same, but a crash
// before then would forget the copy, so the run that met it has not published whole.
class ManifestLog {
 public:
  // Saves `manifest` first when the folder does not hold it yet.
  ManifestLog(Manifest& manifest, std::string folder);
  ~ManifestLog();
  ManifestLog(const ManifestLog&) = delete;
  ManifestLog& operator=(const ManifestLog&) = delete;

  void Add(const std::string& name, const ManifestEntry& entry);
  // The errno of the first line that could not be added or flushed, or 0.
  int Failure() const;

 private:
  mutable std::mutex mutex_;
  Descriptor fd_;
  int failure_ = 0;
};

}  // namespace kv38::photos
