// SPDX-License-Identifier: MIT
#include "platform/folder_index.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/short_text.h"

namespace kv38 {
namespace {

// One letter case and ".jpeg" read as ".jpg": names that are equal in this form are near
// misses of each other.
std::string Folded(std::string_view name) {
  std::string folded = UpperCase(name);
  if (folded.ends_with(".JPEG")) folded.erase(folded.size() - 2, 1);
  return folded;
}

}  // namespace

bool FolderIndex::IsPlainEntry(std::string_view name) const {
  // Only a plain name inside a folder that ends with a separator is an entry of the
  // listing; anything else takes the ordinary way.
  return !folder_.empty() && folder_.back() == '/' && !name.empty() &&
         name.find('/') == std::string_view::npos && name != "." && name != ".." &&
         folder_.size() + name.size() <= kMaxFileName;
}

std::optional<std::string> FolderIndex::NearMiss(std::string_view name) {
  if (!IsPlainEntry(name)) return std::nullopt;
  if (!loaded_) Load();
  if (!entries_) return std::nullopt;
  if (!folded_) {
    folded_.emplace();
    for (const auto& [entry, kind] : *entries_) {
      if (kind != Kind::kOther) (*folded_)[Folded(entry)].push_back(entry);
    }
    for (auto& [key, names] : *folded_) std::sort(names.begin(), names.end());
  }
  const auto candidates = folded_->find(Folded(name));
  if (candidates == folded_->end()) return std::nullopt;
  for (const std::string_view candidate : candidates->second) {
    if (candidate != name && FileExists(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

bool FolderIndex::FileExists(std::string_view name) {
  if (IsPlainEntry(name)) {
    if (!loaded_) Load();
    if (entries_) {
      const auto entry = entries_->find(name);
      if (entry == entries_->end()) return false;
      if (entry->second != Kind::kAsk) return entry->second == Kind::kFile;
    }
  }
  return kv38::FileExists(JoinFileName(folder_, name));
}

void FolderIndex::Load() {
  loaded_ = true;
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder_.c_str()));
  if (!dir) return;  // not listable (search permission only, say): look names up one by one
  std::vector<std::pair<std::size_t, Kind>> found;  // where each name ends in names_
  found.reserve(1024);
  names_.reserve(16 * 1024);
  while (const dirent* entry = ::readdir(dir.get())) {
    if (found.size() >= max_entries_) return;
    // A link counts as what it points to, and some file systems do not tell the kind.
    Kind kind = Kind::kOther;
    if (entry->d_type == DT_REG) kind = Kind::kFile;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) kind = Kind::kAsk;
    names_.append(entry->d_name);
    found.emplace_back(names_.size(), kind);
  }
  // Keys are made only now that the buffer no longer moves.
  std::unordered_map<std::string_view, Kind> entries;
  entries.reserve(found.size());
  std::size_t start = 0;
  for (const auto& [end, kind] : found) {
    entries.emplace(std::string_view(names_).substr(start, end - start), kind);
    start = end;
  }
  entries_ = std::move(entries);
}

}  // namespace kv38
