// SPDX-License-Identifier: MIT
// Puts a complete page on disk so that no byte of the previous one is lost: until the
// whole new text is safely written, every file stays exactly as it was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv38 {

// The folder part of a name, its separator included; empty for a bare name.
std::string FolderOf(const std::string& name);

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
  kAllowed,     // an existing page may be replaced
  kCreateOnly,  // only a new page; one that appears meanwhile is left alone
};

// Which file stands at a name: the name itself, a link not followed. The change time
// tells a file of a reused inode number, and one that was changed since, from the first.
struct PageIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const PageIdentity&) const = default;
};
std::optional<PageIdentity> IdentityAt(const std::string& name);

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

class PageStore {
 public:
  PageStore() = default;
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;
  ~PageStore();

  enum class Purpose {
    kWrite,
    kCheck,  // only what would stop a write is raised: a device is not even opened
  };

  // Finds out how `name` will be written, and raises now what would stop that: a missing
  // folder, a folder, a read-only page, a FIFO, a socket, a link that leads nowhere, or
  // one the kernel would not follow. Nothing on disk changes. With `only_replacing`, an
  // existing page is replaced only while it is still that file; a page that has gone is
  // made again only where none appears meanwhile.
  void Prepare(const std::string& name, Replace replace, Purpose purpose = Purpose::kWrite,
               const std::optional<PageIdentity>& only_replacing = std::nullopt);

  // Writes the whole text and puts it in place: an ordinary page (or the one a link leads
  // to) is replaced by a new file in the same folder in one step, keeping its owner and
  // group where allowed, its permission bits (0777 at most) and its extended attributes,
  // ACLs included; a new page gets the mode and ACL a new file there gets. A character
  // device is written through. On any error the previous page stays as it was.
  // `before_publishing` runs at most once, before any file that anyone could see changes:
  // before the page is written in place or a named new file is made, or else once the
  // unnamed new file holds the whole text on disk. A commit that fails before that point
  // never runs it. What it raises stops the commit, with every file as it was.
  // The page's data reaches the disk before it takes its name, and its folder right after.
  // What fails once the page is in place raises all the same, as a platform error whose
  // PageInPlace() is true when only closing the file failed.
  void Commit(std::string_view text, const std::function<void()>& before_publishing = {});

  // Gives up what Prepare opened; nothing raises.
  void Release();

 private:
  enum class Way {
    kNone,
    kReplace,  // a new file beside the page, moved onto its name
    kInPlace,  // the page itself, rewritten: the folder takes no new file
    kDevice,   // a character device, written through
  };

  friend void PutWholeFile(const std::string& name, std::string_view content,
                           std::string_view temp_prefix);

  void FindTarget(const std::string& name);
  void OpenFolder();
  void CommitInPlace(std::string_view text);
  void CommitByReplacing(std::string_view text, const std::function<void()>& before_publishing);
  // A new file in the page's folder, from O_TMPFILE where the folder supports it.
  void OpenNewFile();
  void KeepWhatThePageCarried();
  void CopyAttributes(bool with_acl);
  // False when the page cannot be replaced, being a mount point: then only rewriting it
  // in place reaches it.
  bool PutInPlace();
  void LinkAtTempName(const std::string& self);
  bool MoveOntoTarget();
  void FlushFolder();
  // Makes a temp file with make(), its name held for the interrupt handlers if it was made.
  bool MadeHeld(const std::string& name, const std::function<bool()>& make);
  void DropTempName();
  void CheckStillTheSamePage() const;
  [[noreturn]] void RefuseAppearedMeanwhile() const;
  [[noreturn]] void RefuseChangedMeanwhile() const;
  [[noreturn]] void RefuseKeeping(std::string_view what, int error) const;

  Way way_ = Way::kNone;
  Replace replace_ = Replace::kAllowed;
  std::string name_;    // the page's name as the caller gave it
  std::string target_;  // the file that gets the text: the page, or the file its link leads to
  std::string folder_;  // target_'s folder, ending with '/', or empty for the current one
  bool existed_ = false;
  bool own_file_ = false;  // PutWholeFile's: links are not followed, nothing is kept
  std::optional<PageIdentity> only_replacing_;
  struct stat old_ {};
  int fd_ = -1;            // the new file, or the device
  int folder_fd_ = -1;     // target_'s folder, flushed once a name in it changed
  bool unnamed_ = false;   // fd_ is an O_TMPFILE file, not yet linked anywhere
  std::string temp_name_;  // a named new file, until it is moved onto target_
  int temp_hold_ = -1;     // temp_name_'s hold for the interrupt handlers
  std::string_view temp_prefix_ = kTempPrefix;
};

}  // namespace kv38
