// SPDX-License-Identifier: MIT
// Files taken whole: read at once, told apart by their stamp, and put on the disk so that
// whatever ends the program, the name holds the old file or the whole new one.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace kv38 {

// A file's size and change time, enough to tell that it was not touched since.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Of an ordinary file, following links; nothing for anything else.
std::optional<FileStamp> StampOf(const std::string& name);

// Which file a name leads to, and when its inode last changed: a file replaced by another
// of the same size and time, or rewritten with its time set back, is told apart by these.
// Not part of the stamp, since a chmod or a new hard link changes them too.
struct FileOrigin {
  std::uint64_t inode = 0;
  std::int64_t ctime_ns = 0;

  friend bool operator==(const FileOrigin&, const FileOrigin&) = default;
};

// A file's stamp and origin, from one look at it.
struct FileState {
  FileStamp stamp;
  FileOrigin origin;

  friend bool operator==(const FileState&, const FileState&) = default;
};

// Of an ordinary file, following links; nothing for anything else.
std::optional<FileState> StateOf(const std::string& name);

// A file's bytes; nothing, with errno's value in `error`, when it cannot be read.
std::optional<std::string> ReadBytes(const std::string& name, int& error);
inline std::optional<std::string> ReadBytes(const std::string& name) {
  int error = 0;
  return ReadBytes(name, error);
}

// Writes what it can of `text`, leaving in it what is not written; the errno of the
// failing write, or 0 when it is all written.
int WriteAsFarAsItGoes(int fd, std::string_view& text);

// Writes all of `text`, raising the run-time's I/O error ("Disk full", ...) when it cannot.
void WriteAll(int fd, std::string_view text);

// A hidden name in `folder` (empty: the current one): `prefix` and six random letters.
std::string TempName(const std::string& folder, std::string_view prefix);

// Gives a new file a fresh TempName: make(name) makes it there and returns false, with errno
// set, when it cannot. A name that is taken (by another writer, or left by a killed
// process) is passed over for the next one. Returns the name, or nothing with errno set.
template <typename Make>
std::optional<std::string> MakeAtTempName(const std::string& folder, std::string_view prefix,
                                          Make make) {
  // Random names collide this often only when something else is wrong.
  constexpr int kMostTries = 100;
  for (int tries = 0; tries < kMostTries; ++tries) {
    std::string name = TempName(folder, prefix);
    if (make(name)) return name;
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

// The page's own new files, until they take the page's name.
inline constexpr std::string_view kTempPrefix = ".kv38-";

enum class Replace {
  kAllowed,     // an existing file may be replaced
  kCreateOnly,  // only a new file; one that appears meanwhile is left alone
};

// Closes a file whose text is in place at `name`. What fails now raises all the same, as a
// platform error whose PageInPlace() is true.
void CloseInPlace(Descriptor& file, const std::string& name);

// A new file in a folder that nobody sees until it is whole on the disk and takes its name:
// unnamed (O_TMPFILE) where the folder allows it, else at a temp name that the interrupt
// handlers remove. Until it has its name, Release (or the end of its scope) leaves the
// folder as it was. PutWholeFile's way to the disk, and the page store's way of replacing
// a page.
class NewFileBeside {
 public:
  explicit NewFileBeside(std::string_view temp_prefix) : temp_prefix_(temp_prefix) {}
  NewFileBeside(const NewFileBeside&) = delete;
  NewFileBeside& operator=(const NewFileBeside&) = delete;
  ~NewFileBeside() { Release(); }

  // Opens `folder` (ending with '/', or empty for the current one), to be flushed once a
  // name in it changed, raising what keeps it from being opened; then a new file in it,
  // with `mode` less the umask. Returns 0, or the errno that keeps the folder from taking
  // a new file, with the folder still held.
  int Open(const std::string& folder, mode_t mode);

  // The new file; -1 until Write when it could not be made unnamed.
  int Fd() const { return fd_.get(); }
  // Whether it is still nobody's to see, without even a temp name.
  bool Unnamed() const { return unnamed_; }

  // Writes all of `text`, giving the file a temp name first when it has no file yet.
  void Write(std::string_view text);

  // Links the unnamed file at `name`, where no file may stand: false, with errno EEXIST,
  // when one does; raises what else fails.
  bool LinkAt(const std::string& name);
  // Gives the unnamed file a temp name, from which MoveOnto can replace a file.
  void LinkAtTempName();
  // Moves the file at its temp name onto `name`, a link itself and not where it leads:
  // 0, or the errno of the move, which leaves both as they were.
  int MoveOnto(const std::string& name, Replace replace);
  // Flushes the folder once the file took `name`; raises, telling that it is in place.
  void FlushFolder(const std::string& name);
  // Closes the file that took `name`, as CloseInPlace does.
  void Close(const std::string& name) { CloseInPlace(fd_, name); }

  // Gives up the file, and its temp name, and the folder; nothing raises.
  void Release();

 private:
  // Makes a temp file with make(), its name held for the interrupt handlers if it was made.
  bool MadeHeld(const std::string& name, const std::function<bool()>& make);
  void DropTempName();

  std::string_view temp_prefix_;
  std::string folder_;
  mode_t mode_ = 0;
  Descriptor fd_;
  Descriptor folder_fd_;   // -1 when it may be written but not listed: flushed by its file system
  bool unnamed_ = false;   // fd_ is an O_TMPFILE file, not yet linked anywhere
  std::string temp_name_;  // a named new file, until it is moved onto its name
  int temp_hold_ = -1;     // temp_name_'s hold for the interrupt handlers
};

// Puts `content` at `name`, replacing the file there (a link itself, not where it leads),
// in one step: the bytes reach the disk in a file nobody can see, which then takes the
// name, and the folder is flushed. The file gets the mode a new file there gets. For files
// a program makes for itself, beside others being written at the same time (kv38-photos'
// copies and record), whose temp names start with `temp_prefix`; raises PlatformError and
// leaves any earlier file as it was.
void PutWholeFile(const std::string& name, std::string_view content, std::string_view temp_prefix);

// Moves `from`, a whole file already on the disk, onto `name` in the same folder (replacing
// the file there, a link itself) and flushes the folder; raises PlatformError, leaving both
// as they were when the move itself failed.
void MoveWholeFile(const std::string& from, const std::string& name);

}  // namespace kv38
