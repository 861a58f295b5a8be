// SPDX-License-Identifier: MIT
// The file existence test for many names in one folder, answered from one listing of the
// folder instead of one lookup of a full path per name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

  // Answers for names joined to this folder text; nothing is read until the first question
  // or ReadListing.
  explicit FolderIndex(std::string folder, std::size_t max_entries = kMaxEntries)
      : folder_(std::move(folder)), max_entries_(max_entries) {}
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;

  // Reads the listing now rather than at the first question. It may run on another
  // thread, as long as nothing else is asked of the index until it returns. Once `stop`
  // is set it gives up between two reads of the folder, and then names are looked up one
  // by one, as for a folder that cannot be listed.
  void ReadListing(const std::atomic<bool>* stop = nullptr);

  // Exactly FileExists(JoinFileName(folder, name)).
  bool FileExists(std::string_view name);

  // For a name that does not exist: a file of the folder whose name differs from it only
  // in letter case (a-z against A-Z) or in the extension ".jpeg" against ".jpg", the
  // usual reasons why a picture copied from a disk that ignores case is not found. The
  // first such name in byte order; none when the folder's listing is not held.
  std::optional<std::string> NearMiss(std::string_view name);

 private:
  enum class Kind : std::uint8_t { kFile, kOther, kAsk };
  struct Entry {
    std::uint32_t offset;  // into names_
    std::uint32_t length;
    Kind kind;
  };

  bool IsPlainEntry(std::string_view name) const;
  // Whether the listing is held, once it has been read.
  bool Listed();
  std::string_view NameOf(const Entry& entry) const {
    return std::string_view(names_).substr(entry.offset, entry.length);
  }
  const Entry* Find(std::string_view name) const;
  // Where the probe for a name starts in slots_.
  std::size_t FirstSlot(std::string_view name) const {
    return std::hash<std::string_view>{}(name) & (slots_.size() - 1);
  }

  std::string folder_;
  std::size_t max_entries_;
  bool loaded_ = false;
  // The listing in a few flat blocks rather than a node per name: a large folder's
  // listing is read on every run, and each new page of memory costs a fault.
  std::string names_;  // every name, one after another
  std::vector<Entry> entries_;
  bool listed_ = false;
  // An open-addressed table of entry numbers plus one (0: free), a power of two in size
  // and at most half full, so that a probe ends soon.
  std::vector<std::uint32_t> slots_;
  // The same names by their folded form; made from the listing on the first near miss.
  std::optional<std::unordered_map<std::string, std::vector<std::string_view>>> folded_;
};

}  // namespace kv38
