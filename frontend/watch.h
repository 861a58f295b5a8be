// SPDX-License-Identifier: MIT
// Waiting for an album to change: the script and the pictures it names, on inotify, until
// SIGINT, SIGTERM or SIGHUP. kv38-cli --watch and kv38-photos preview both run on it.
#pragma once

#include <signal.h>
#include <sys/inotify.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/descriptor.h"
#include "platform/script_lines.h"

namespace kv38 {

// The picture names of the script's blocks, walked as the writer walks them but without
// its checks: a name too many only costs a round that changes nothing.
std::vector<std::string> NamedPictures(const ScriptLines& lines);

// The names whose changes start a round, by the folder they are entries of.
struct WatchedNames {
  std::string folder;               // as the watch was added for it
  std::set<std::string> content;    // any change counts (the script)
  std::set<std::string> existence;  // only appearing and disappearing count (pictures)
  bool folders = false;             // a sub-folder appearing or going counts (a site's tree)
};

class Watcher {
 public:
  Watcher();

  int Fd() const { return fd_.get(); }

  // Watches the folders of these paths (true: its content counts, false: only whether it
  // is there), and `folders` themselves for sub-folders that appear or go. A folder that
  // does not exist (yet) is waited for in the nearest one that does. Returns what could not
  // be watched, each said once.
  std::vector<std::string> Update(const std::vector<std::pair<std::string, bool>>& paths,
                                  const std::vector<std::string>& folders = {});

  // Reads what is queued; true when a change among it starts a round.
  bool Drain();

  // The folders (as watched) whose changes started rounds since the last call; nothing when
  // that cannot be told (events were lost, a watched folder itself went or moved).
  std::optional<std::set<std::string>> TakeChangedFolders();

 private:
  bool Counts(const inotify_event& event, std::string_view name);
  bool Starts(const WatchedNames& watched, const inotify_event& event, std::string_view name) const;

  Descriptor fd_;
  std::map<int, WatchedNames> watches_;
  std::set<std::string> reported_;
  std::set<std::string> changed_;
  bool all_changed_ = false;
};

// The signals that end a watch, read from a descriptor instead of handled: a round is never
// cut short, so no temp file stays. A signal ignored at start (nohup) stays ignored. Blocked
// in the thread that makes it, so threads started after it leave the signals to it too.
class EndSignals {
 public:
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  int Fd() const { return fd_.get(); }

 private:
  sigset_t set_{};
  sigset_t previous_{};
  Descriptor fd_;
};

enum class Wait { kChange, kEnd };

// Sleeps until a change starts a round (after the burst is over) or a signal ends the watch.
Wait WaitForChange(Watcher& watcher, const EndSignals& signals);

// What of a picture starts a round: a page only names it, so only its coming and going
// counts; its copy is made of its content.
enum class PictureChanges { kExistence, kContent };

// Watches the script at `script` (and where it leads, when it is a link) and each picture
// it names now in `folder`, leaving out `page`, which a round writes. Done before the round
// reads them, so that a change while it runs starts the next one. Returns the names of the
// pictures; what cannot be watched goes to `problems`.
std::vector<std::string> WatchAlbum(Watcher& watcher, const std::string& folder,
                                    const std::string& script, const std::string& page,
                                    PictureChanges changes, std::vector<std::string>& problems);

// What WatchAlbum watches of one album, for a watch over several: the paths as Update takes
// them, added to `paths`; returns the names of the pictures.
std::vector<std::string> AddAlbumPaths(const std::string& folder, const std::string& script,
                                       const std::string& page, PictureChanges changes,
                                       std::vector<std::pair<std::string, bool>>& paths);

}  // namespace kv38
