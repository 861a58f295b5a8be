// SPDX-License-Identifier: MIT
#include "platform/folder_index.h"

#include <dirent.h>

#include <cerrno>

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

bool FolderIndex::Listed() {
  if (!loaded_) ReadListing();
  return listed_;
}

bool FolderIndex::IsPlainEntry(std::string_view name) const {
  // Only a plain name inside a folder that ends with a separator is an entry of the
  // listing; anything else takes the ordinary way.
  return !folder_.empty() && folder_.back() == '/' && !name.empty() &&
         name.find('/') == std::string_view::npos && name != "." && name != ".." &&
         folder_.size() + name.size() <= kMaxFileName;
}

std::optional<std::string> FolderIndex::NearMiss(std::string_view name) {
  if (!IsPlainEntry(name) || !Listed()) return std::nullopt;
  if (!folded_) {
    folded_.emplace();
    for (const Entry& entry : entries_) {
      if (entry.kind != Kind::kOther) (*folded_)[Folded(NameOf(entry))].push_back(NameOf(entry));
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
  if (IsPlainEntry(name) && Listed()) {
    const Entry* entry = Find(name);
    if (entry == nullptr) return false;
    if (entry->kind != Kind::kAsk) return entry->kind == Kind::kFile;
  }
  return kv38::FileExists(JoinFileName(folder_, name));
}

const FolderIndex::Entry* FolderIndex::Find(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = FirstSlot(name); slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    if (NameOf(entry) == name) return &entry;
  }
  return nullptr;
}

void FolderIndex::ReadListing(const std::atomic<bool>* stop) {
  if (loaded_) return;
  loaded_ = true;
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder_.c_str()));
  if (!dir) return;  // not listable (search permission only, say): look names up one by one
  names_.reserve(16 * 1024);
  entries_.reserve(1024);
  const auto give_up = [this] {
    names_ = {};
    entries_ = {};
  };
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    if (entries_.size() >= max_entries_ ||
        (stop != nullptr && stop->load(std::memory_order_relaxed))) {
      give_up();
      return;
    }
    // A link counts as what it points to, and some file systems do not tell the kind.
    Kind kind = Kind::kOther;
    if (entry->d_type == DT_REG) kind = Kind::kFile;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) kind = Kind::kAsk;
    const std::string_view name = entry->d_name;
    entries_.push_back(
        {static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()), kind});
    names_.append(name);
  }
  // A listing cut short by a read error would report the rest of the folder missing.
  if (errno != 0) {
    give_up();
    return;
  }
  std::size_t size = 2;
  while (size < 2 * entries_.size()) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t number = 0; number < entries_.size(); ++number) {
    std::size_t slot = FirstSlot(NameOf(entries_[number]));
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = static_cast<std::uint32_t>(number + 1);
  }
  listed_ = true;
}

}  // namespace kv38
