// SPDX-License-Identifier: MIT
#include "frontend/watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

#include "frontend/path_fields.h"
#include "generator/block_cursor.h"
#include "platform/files.h"
#include "platform/platform_error.h"

namespace kv38 {
namespace {

using Clock = std::chrono::steady_clock;

// Changes that come within this time of each other are one burst, and give one round:
// an editor's save is often a temp file, a rename and a backup.
constexpr auto kQuietTime = std::chrono::milliseconds(50);
// A folder that never stops changing still gets a round this often.
constexpr auto kLongestBurst = std::chrono::milliseconds(500);

constexpr std::uint32_t kExistenceEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kContentEvents = kExistenceEvents | IN_CLOSE_WRITE;
constexpr std::uint32_t kFolderMask =
    kContentEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::pair<std::string, std::string> SplitPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether a name that just appeared holds all it will hold: a link, a second name of a file
// that is there already, anything but a new ordinary file that its writer has yet to close.
bool AppearsWhole(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return true;  // gone again: that counts too
  return !S_ISREG(status.st_mode) || status.st_nlink > 1;
}

// Where a path leads, its links followed; as it stands where that cannot be told.
std::string Resolved(const std::string& path) {
  std::error_code error;
  const auto resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

// A path with its "." and ".." steps taken, without asking the file system: cheap enough
// for every picture of every round.
std::string Normal(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

std::vector<std::string> NamedPictures(const ScriptLines& lines) {
  std::vector<std::string> names;
  // A script that was only loaded has no "!ESF" line known to end it: the walk reads to its
  // last line.
  for (BlockCursor block(lines, lines.Count()); block.AtBlock(); block.Next()) {
    names.push_back(PictureName(lines, block.NameLine()));
  }
  return names;
}

Watcher::Watcher() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

std::vector<std::string> Watcher::Update(const std::vector<std::pair<std::string, bool>>& paths,
                                         const std::vector<std::string>& folders) {
  std::vector<std::string> problems;
  std::map<std::string, WatchedNames> wanted;
  for (const auto& [path, content] : paths) {
    auto [folder, name] = SplitPath(path);
    auto& names = wanted[folder];
    (content ? names.content : names.existence).insert(name);
  }
  for (std::string folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    wanted[folder.empty() ? "." : folder].folders = true;
  }
  std::map<int, WatchedNames> watches;
  for (const auto& [wanted_folder, wanted_names] : wanted) {
    std::string folder = wanted_folder;
    WatchedNames names = wanted_names;
    for (;;) {
      const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kFolderMask);
      if (wd >= 0) {
        auto& watched = watches[wd];
        watched.folder = folder;
        watched.content.merge(names.content);
        watched.existence.merge(names.existence);
        watched.folders = watched.folders || names.folders;
        break;
      }
      if (errno != ENOENT && errno != ENOTDIR) {
        std::string problem = "cannot watch " + folder + " for changes: " + std::strerror(errno);
        if (reported_.insert(problem).second) problems.push_back(std::move(problem));
        break;
      }
      if (folder == "/" || folder == ".") break;
      auto [parent, child] = SplitPath(folder);
      names = WatchedNames{};
      names.existence.insert(child);
      folder = parent;
    }
  }
  for (const auto& [wd, names] : watches_) {
    if (!watches.contains(wd)) ::inotify_rm_watch(fd_.get(), wd);
  }
  watches_ = std::move(watches);
  return problems;
}

bool Watcher::Drain() {
  bool relevant = false;
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
    if (got <= 0) return relevant;
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const std::string_view name(
          buffer + at + sizeof event,
          event.len == 0 ? 0 : ::strnlen(buffer + at + sizeof event, event.len));
      at += static_cast<ssize_t>(sizeof event + event.len);
      relevant = Counts(event, name) || relevant;
    }
  }
}

bool Watcher::Counts(const inotify_event& event, std::string_view name) {
  if (event.mask & IN_Q_OVERFLOW) {
    all_changed_ = true;
    return true;  // lost events: look again
  }
  const auto watch = watches_.find(event.wd);
  if (watch == watches_.end()) return false;
  if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
    // The folder itself went away or moved: the next round's update finds it again.
    all_changed_ = true;
    if (event.mask & IN_IGNORED) watches_.erase(watch);
    return true;
  }
  if (Starts(watch->second, event, name)) {
    changed_.insert(watch->second.folder);
    return true;
  }
  return false;
}

bool Watcher::Starts(const WatchedNames& watched, const inotify_event& event,
                     std::string_view name) const {
  if (watched.folders && (event.mask & IN_ISDIR) && (event.mask & kExistenceEvents)) return true;
  const std::string key(name);
  if (watched.content.contains(key)) {
    // A file being written is read once its writer closes it or renames it in: read on
    // its creation, a picture still being copied is half a picture, a script half a script.
    if (event.mask & kContentEvents & ~std::uint32_t{IN_CREATE}) return true;
    return (event.mask & IN_CREATE) && AppearsWhole(JoinPath(watched.folder, key));
  }
  return (event.mask & kExistenceEvents) && watched.existence.contains(key);
}

std::optional<std::set<std::string>> Watcher::TakeChangedFolders() {
  std::optional<std::set<std::string>> changed;
  if (!all_changed_) changed = std::move(changed_);
  changed_.clear();
  all_changed_ = false;
  return changed;
}

EndSignals::EndSignals() {
  sigemptyset(&set_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set_, signal);
  }
  ::pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  fd_.reset(::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC));
}

EndSignals::~EndSignals() {
  fd_.reset();
  // What was caught stays caught: the watch ends with 0 however it was asked to.
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

Wait WaitForChange(Watcher& watcher, const EndSignals& signals) {
  std::optional<Clock::time_point> first;
  std::optional<Clock::time_point> quiet_at;
  for (;;) {
    int timeout = -1;
    if (quiet_at) {
      const auto until = std::min(*quiet_at, *first + kLongestBurst);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return Wait::kChange;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[] = {{watcher.Fd(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return Wait::kEnd;
    if (fds[1].revents) {
      // Taken, so that it does not end the program once the mask is restored.
      signalfd_siginfo info{};
      while (::read(signals.Fd(), &info, sizeof info) == sizeof info) {
      }
      return Wait::kEnd;
    }
    if ((fds[0].revents & POLLIN) && watcher.Drain()) {
      const auto now = Clock::now();
      if (!first) first = now;
      quiet_at = now + kQuietTime;
    }
  }
}

std::vector<std::string> AddAlbumPaths(const std::string& folder, const std::string& script,
                                       const std::string& page, PictureChanges changes,
                                       std::vector<std::pair<std::string, bool>>& watched) {
  watched.emplace_back(script, true);
  struct stat link {};
  if (::lstat(script.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    watched.emplace_back(Resolved(script), true);  // where the link leads is edited too
  }
  std::vector<std::string> pictures;
  try {
    ScriptLines lines;
    if (FileExists(script)) lines.LoadFromFile(script);
    pictures = NamedPictures(lines);
  } catch (const PlatformError&) {
    // The round says what is wrong with the script; its pictures are not known.
  }
  const std::string page_normal = Normal(page);
  for (const std::string& picture : pictures) {
    const std::string path = JoinFileName(folder, picture);
    // The page changes every round; watched as a picture it would start the next one.
    if (Normal(path) != page_normal)
      watched.emplace_back(path, changes == PictureChanges::kContent);
  }
  return pictures;
}

std::vector<std::string> WatchAlbum(Watcher& watcher, const std::string& folder,
                                    const std::string& script, const std::string& page,
                                    PictureChanges changes, std::vector<std::string>& problems) {
  std::vector<std::pair<std::string, bool>> watched;
  std::vector<std::string> pictures = AddAlbumPaths(folder, script, page, changes, watched);
  problems = watcher.Update(watched);
  return pictures;
}

}  // namespace kv38
