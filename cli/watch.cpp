// SPDX-License-Identifier: MIT
#include "cli/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frontend/messages.h"
#include "frontend/output_policy.h"
#include "frontend/path_fields.h"
#include "generator/album_script.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/folder_index.h"
#include "platform/platform_error.h"
#include "platform/script_lines.h"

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

void Say(std::string_view text) {
  WriteToStderr(FormatProgramLine(kCliProgram, text));
}

std::pair<std::string, std::string> SplitPath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// A page as this watch left it. The change time tells a file of a reused inode number, and
// one that someone else changed since, from the page a round wrote.
struct Identity {
  dev_t device;
  ino_t inode;
  std::int64_t changed_s;
  std::int64_t changed_ns;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const std::string& name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0) return std::nullopt;
  return Identity{status.st_dev, status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

// The picture names of the script's blocks, walked as the writer walks them but without
// its checks: a name too many only costs a round that changes nothing.
std::vector<std::string> NamedPictures(const ScriptLines& lines) {
  std::vector<std::string> names;
  const int count = lines.Count();
  int line = 1;
  while (line < count && lines.Get(line) != kBlockStart) ++line;
  while (line < count && lines.Get(line) == kBlockStart) {
    names.push_back(Join({lines.Get(line + 1), ".jpg"}, lines.Encoding()));
    line += 3;
    while (line < count) {
      const std::string_view caption = lines.Get(line);
      ++line;
      if (StartsCaptionEnd(caption)) break;
    }
    while (line < count && IsBlankLine(lines.Get(line))) ++line;
  }
  return names;
}

// The names whose changes start a round, by the folder they are entries of.
struct WatchedNames {
  std::set<std::string> content;    // any change counts (the script)
  std::set<std::string> existence;  // only appearing and disappearing count (pictures)
};

class Watcher {
 public:
  Watcher() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

  int Fd() const { return fd_.get(); }

  // Watches the folders of these paths. A folder that does not exist (yet) is waited for
  // in the nearest one that does. Returns what could not be watched, each said once.
  std::vector<std::string> Update(const std::vector<std::pair<std::string, bool>>& paths) {
    std::vector<std::string> problems;
    std::map<std::string, WatchedNames> wanted;
    for (const auto& [path, content] : paths) {
      auto [folder, name] = SplitPath(path);
      auto& names = wanted[folder];
      (content ? names.content : names.existence).insert(name);
    }
    std::map<int, WatchedNames> watches;
    for (const auto& [wanted_folder, wanted_names] : wanted) {
      std::string folder = wanted_folder;
      WatchedNames names = wanted_names;
      for (;;) {
        const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kFolderMask);
        if (wd >= 0) {
          auto& watched = watches[wd];
          watched.content.merge(names.content);
          watched.existence.merge(names.existence);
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

  // Reads what is queued; true when a change among it starts a round.
  bool Drain() {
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

 private:
  bool Counts(const inotify_event& event, std::string_view name) {
    if (event.mask & IN_Q_OVERFLOW) return true;  // lost events: look again
    const auto watch = watches_.find(event.wd);
    if (watch == watches_.end()) return false;
    if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
      // The folder itself went away or moved: the next round's update finds it again.
      if (event.mask & IN_IGNORED) watches_.erase(watch);
      return true;
    }
    const std::string key(name);
    if ((event.mask & kContentEvents) && watch->second.content.contains(key)) return true;
    return (event.mask & kExistenceEvents) && watch->second.existence.contains(key);
  }

  Descriptor fd_;
  std::map<int, WatchedNames> watches_;
  std::set<std::string> reported_;
};

// The signals that end a watch, read from a descriptor instead of handled: a round is never
// cut short, so no temp file stays. A signal ignored at start (nohup) stays ignored.
class EndSignals {
 public:
  EndSignals() {
    sigemptyset(&set_);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      sigaddset(&set_, signal);
    }
    ::sigprocmask(SIG_BLOCK, &set_, &previous_);
    fd_.reset(::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC));
  }
  ~EndSignals() {
    fd_.reset();
    // What was caught stays caught: the watch ends with 0 however it was asked to.
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }

  int Fd() const { return fd_.get(); }

 private:
  sigset_t set_{};
  sigset_t previous_{};
  Descriptor fd_;
};

enum class Wait { kChange, kEnd };

// Sleeps until a change starts a round (after the burst is over) or a signal ends the watch.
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

std::string Plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace

int WatchAndRun(const CliOptions& options, const CliRun& run) {
  const auto tidied = OptionFields(options.folder, options.source, options.output);
  if (!tidied) return run(options).status;  // which says why
  const PathFields& fields = *tidied;
  // A run that is refused now would be refused in every round: say so once and stop. Only
  // a page this watch wrote may later be replaced without --overwrite.
  const OutputPolicy policy = DecideOutput(fields, options.overwrite);
  if (policy == OutputPolicy::kRefuseIsScript ||
      (policy == OutputPolicy::kRefuseExisting && !options.check))
    return run(options).status;
  const EndSignals signals;
  Watcher watcher;
  if (watcher.Fd() < 0 || signals.Fd() < 0) {
    Say(std::string("cannot watch for changes: ") + std::strerror(errno));
    return 1;
  }

  const std::string script = JoinFileName(fields.folder, fields.source);
  const std::string page = JoinFileName(fields.folder, fields.output);
  std::optional<Identity> own_page;
  Descriptor own_page_file;
  CliOptions round_options = options;
  round_options.folder = fields.folder;
  const std::string page_normal = Normal(page);
  for (int round = 1;; ++round) {
    // The names are watched before the round reads them, so that a change while it runs
    // starts the next one.
    std::vector<std::pair<std::string, bool>> watched{{script, true}};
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
    for (const std::string& picture : pictures) {
      const std::string path = JoinFileName(fields.folder, picture);
      // The page changes every round; watched as a picture it would start the next one.
      if (Normal(path) != page_normal) watched.emplace_back(path, false);
    }
    for (const std::string& problem : watcher.Update(watched)) Say(problem);

    const auto before = IdentityOf(page);
    round_options.overwrite = options.overwrite || (own_page && before == own_page);
    // Until the last moment: another program may replace the page while the round runs.
    round_options.only_replacing.reset();
    if (!options.overwrite && own_page && before == own_page)
      round_options.only_replacing = PageIdentity{own_page->device, own_page->inode,
                                                  own_page->changed_s, own_page->changed_ns};
    const auto [status, page_written] = run(round_options);
    // Only a page this round wrote is the watch's own: one that someone else put there
    // while a round wrote nothing still needs --overwrite.
    if (const auto after = IdentityOf(page); page_written && after && after != before) {
      own_page = after;
      // Held open, so that its inode number cannot come back as another file's.
      own_page_file.reset(::open(page.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }

    std::string summary = "round " + std::to_string(round) + ": ";
    if (status == 0) {
      std::size_t missing = 0;
      FolderIndex index(fields.folder);
      for (const std::string& picture : pictures) {
        if (!index.FileExists(picture)) ++missing;
      }
      summary += options.check ? "checked" : "page written";
      summary +=
          ", " + Plural(pictures.size(), "block") + ", " + Plural(missing, "missing picture");
    } else {
      summary += "stopped";
    }
    Say(summary + "; watching " + script + " (Ctrl-C ends)");
    if (WaitForChange(watcher, signals) == Wait::kEnd) return 0;
  }
}

}  // namespace kv38
