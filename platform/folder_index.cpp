#include "platform/folder_index.h"

#include <dirent.h>

#include <memory>

#include "platform/files.h"

namespace kv38 {

bool FolderIndex::FileExists(const std::string& name) {
  const std::string joined = JoinFileName(folder_, name);
  // Only a plain name inside a folder that ends with a separator is an entry of the
  // listing; anything else takes the ordinary way.
  const bool plain_entry = !folder_.empty() && folder_.back() == '/' &&
                           name.find('/') == std::string::npos && name != "." && name != "..";
  if (!plain_entry || !NamesAFile(joined)) return kv38::FileExists(joined);

  if (!loaded_) Load();
  if (!entries_) return kv38::FileExists(joined);
  const auto entry = entries_->find(name);
  if (entry == entries_->end()) return false;
  switch (entry->second) {
    case Kind::kFile:
      return true;
    case Kind::kOther:
      return false;
    case Kind::kAsk:
      break;
  }
  return kv38::FileExists(joined);
}

void FolderIndex::Load() {
  loaded_ = true;
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  const std::unique_ptr<DIR, CloseDir> dir(::opendir(folder_.c_str()));
  if (!dir) return;  // not listable (search permission only, say): look names up one by one
  std::unordered_map<std::string, Kind> entries;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entries.size() >= kMaxEntries) return;
    // A link counts as what it points to, and some file systems do not tell the kind.
    Kind kind = Kind::kOther;
    if (entry->d_type == DT_REG) kind = Kind::kFile;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) kind = Kind::kAsk;
    entries.emplace(entry->d_name, kind);
  }
  entries_ = std::move(entries);
}

}  // namespace kv38
