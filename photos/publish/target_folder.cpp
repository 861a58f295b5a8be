// SPDX-License-Identifier: MIT
#include "photos/publish/target_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "frontend/path_fields.h"
#include "photos/publish/manifest.h"
#include "platform/whole_file.h"

namespace kv38::photos {
namespace {

namespace fs = std::filesystem;

// A prefix and six letters or digits, or an earlier version's page temp.
bool IsLeftTemp(std::string_view name) {
  if (name == kOldPageTempName) return true;
  if (name == kManifestName) return false;  // ".kv38-" and six letters, but the record
  for (const std::string_view prefix : {kPhotosTempPrefix, kTempPrefix}) {
    // The length must match exactly, so a longer name that merely begins with a prefix is kept.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const std::string_view letters = name.substr(prefix.size());
    if (std::all_of(letters.begin(), letters.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

Locked LockTarget(const std::string& dir, bool wait, Descriptor& held) {
  // The lock belongs to this open folder and lasts until it is closed. O_CLOEXEC keeps a program
  // started meanwhile from inheriting it and holding the lock longer.
  held.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (held.get() < 0) return Locked::kCannot;
  int result = 0;
  // A signal can interrupt the wait, which then starts again. Without `wait`, LOCK_NB makes a lock
  // held elsewhere fail at once with EWOULDBLOCK, told below as kBusy.
  while ((result = ::flock(held.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (result == 0) return Locked::kYes;
  return errno == EWOULDBLOCK ? Locked::kBusy : Locked::kCannot;
}

void RemoveLeftTemps(const std::string& folder) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  // Names are gathered first and removed after the listing is closed, so the folder doesn't change
  // while it is being read.
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsLeftTemp(entry->d_name)) left.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : left) ::unlink((folder + name).c_str());
}

std::optional<std::string> PageNameFromFolder(const std::string& folder, const std::string& dir,
                                              const std::string& output) {
  std::error_code error;
  // Links are resolved in both paths because the comparison below is of text alone, and a ".."
  // past a link could lead elsewhere.
  const fs::path from = fs::canonical(fs::path(folder), error);
  if (error) return std::nullopt;
  const fs::path to = fs::canonical(fs::path(dir), error);
  if (error) return std::nullopt;
  // From /a/photos to /a/web this gives "../web".
  const fs::path relative = to.lexically_relative(from);
  if (relative.empty()) return std::nullopt;
  return CompleteFolder(relative.string()) + output;
}

}  // namespace kv38::photos
