// SPDX-License-Identifier: MIT
// Puts a complete page on disk so that no byte of the previous one is lost: until the
// whole new text is safely written, every file stays exactly as it was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
#include "platform/whole_file.h"

namespace kv38 {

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

  void FindTarget(const std::string& name);
  void CommitInPlace(std::string_view text);
  void CommitByReplacing(std::string_view text, const std::function<void()>& before_publishing);
  // A new file in the page's folder, or else the way of rewriting the page in place.
  void OpenNewFile();
  void KeepWhatThePageCarried();
  void CopyAttributes(bool with_acl);
  // False when the page cannot be replaced, being a mount point: then only rewriting it
  // in place reaches it.
  bool PutInPlace();
  void CheckStillTheSamePage() const;
  [[noreturn]] void RefuseAppearedMeanwhile() const;
  [[noreturn]] void RefuseChangedMeanwhile() const;
  [[noreturn]] void RefuseKeeping(std::string_view what, int error) const;

  Way way_ = Way::kNone;
  Replace replace_ = Replace::kAllowed;
  std::string name_;    // the page's name as the caller gave it
  std::string target_;  // the file that gets the text: the page, or the file its link leads to
  bool existed_ = false;
  std::optional<PageIdentity> only_replacing_;
  struct stat old_ {};
  Descriptor fd_;                        // the device, or the page rewritten in place
  NewFileBeside new_file_{kTempPrefix};  // in target_'s folder, to be moved onto target_
};

}  // namespace kv38
