// SPDX-License-Identifier: MIT
#include "photos/site/album_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "frontend/path_fields.h"
#include "photos/messages.h"
#include "photos/publish/manifest.h"
#include "photos/site/site_record.h"
#include "platform/files.h"

namespace kv38::photos {
namespace {

struct Listing {
  std::vector<std::string> folders;  // no links, no names starting with "."
  std::vector<std::string> linked;   // links to folders, which the walk never follows
};

Listing ListSubfolders(DIR* dir) {
  Listing listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(".")) continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      continue;
    }
    struct stat own {};
    if (::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(own.st_mode)) {
      listing.folders.emplace_back(name);
      continue;
    }
    struct stat led {};
    if (S_ISLNK(own.st_mode) && ::fstatat(::dirfd(dir), entry->d_name, &led, 0) == 0 &&
        S_ISDIR(led.st_mode)) {
      listing.linked.emplace_back(name);
    }
  }
  // Byte order: the same every run, whatever the locale.
  std::sort(listing.folders.begin(), listing.folders.end());
  std::sort(listing.linked.begin(), listing.linked.end());
  return listing;
}

bool HoldsFile(int at, const std::string& name) {
  struct stat info {};
  return ::fstatat(at, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

bool HoldsAnyEntry(int at, const char* name) {
  struct stat info {};
  return ::fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

class Walker {
 public:
  explicit Walker(const TreeWalk& walk) : walk_(walk) {}

  AlbumTree Run() {
    const int fd = ::open(walk_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Say("cannot list the folder " + walk_.album_folder("") + ": " + std::strerror(errno));
      tree_.root_listed = false;
      return std::move(tree_);
    }
    // The root is taken whatever it holds, as publish takes the folder it is given.
    Visit(fd, "");
    return std::move(tree_);
  }

 private:
  // Takes `fd`, an open folder, and closes it.
  void Visit(int fd, const std::string& place) {
    struct stat self {};
    // A folder mounted inside itself is still only looked at once.
    if (::fstat(fd, &self) != 0 || !seen_.emplace(self.st_dev, self.st_ino).second) {
      ::close(fd);
      return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
      const int error = errno;
      ::close(fd);
      Unlisted(place, error);
      return;
    }
    const std::string folder = walk_.album_folder(place);
    // Nothing in or below a folder whose path leaves no room for the script's name can be
    // read by the page's run: the walk ends there, which also bounds how deep it goes.
    if (JoinFileName(folder, walk_.source).size() > kMaxFileName) {
      if (HoldsFile(::dirfd(dir.get()), walk_.source)) {
        Say("left out " + folder + ": its path is too long for the page to find its script");
      }
      return;
    }
    if (HoldsFile(::dirfd(dir.get()), walk_.source)) tree_.albums.push_back(place);
    const Listing listing = ListSubfolders(dir.get());
    for (const std::string& link : listing.linked) {
      // Said only where it hides an album: a link to any other folder is nobody's concern.
      if (HoldsFile(::dirfd(dir.get()), link + kPathSeparator + walk_.source)) {
        Say("left out " + walk_.album_folder(place + link + kPathSeparator) +
            ": a link to a folder, which site does not follow");
      }
    }
    for (const std::string& sub : listing.folders) {
      const std::string inner = place + sub + kPathSeparator;
      // Never through a link, even one put in the folder's place since it was listed.
      const int inner_fd = ::openat(::dirfd(dir.get()), sub.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner_fd < 0) {
        // Gone, or no folder any more: nothing of it to take.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
        Unlisted(inner, errno);
        continue;
      }
      if (Skipped(inner_fd)) {
        ::close(inner_fd);
        continue;
      }
      Visit(inner_fd, inner);
    }
  }

  // A folder a publish or a site wrote into holds only copies of pictures kept elsewhere.
  bool Skipped(int fd) const {
    if (HoldsAnyEntry(fd, kManifestName) || HoldsAnyEntry(fd, kSiteRecordName)) return true;
    struct stat self {};
    return walk_.skip && ::fstat(fd, &self) == 0 &&
           std::pair(self.st_dev, self.st_ino) == *walk_.skip;
  }

  void Unlisted(const std::string& place, int error) {
    Say("cannot list the folder " + walk_.album_folder(place) + ": " + std::strerror(error));
    tree_.unlisted.push_back(place);
  }

  const TreeWalk& walk_;
  AlbumTree tree_;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace

AlbumTree FindAlbums(const TreeWalk& walk) {
  return Walker(walk).Run();
}

}  // namespace kv38::photos
