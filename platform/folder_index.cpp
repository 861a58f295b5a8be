#include "platform/folder_index.h"

#include <dirent.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace kv38 {

bool FolderIndex::FileExists(std::string_view name) {
  // Only a plain name inside a folder that ends with a separator is an entry of the
  // listing; anything else takes the ordinary way.
  const bool plain_entry = !folder_.empty() && folder_.back() == '/' && !name.empty() &&
                           name.find('/') == std::string_view::npos && name != "." &&
                           name != ".." && folder_.size() + name.size() <= kMaxFileName;
  if (plain_entry) {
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
