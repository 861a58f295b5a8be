// SPDX-License-Identifier: MIT
#include "platform/page_store.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"

namespace kv38 {
namespace {

[[noreturn]] void Refuse(const std::string& name, std::string_view why) {
  throw PlatformError(name + std::string(why));
}

constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// Attributes that only a privileged process may set (a security label, say) are left out
// when this one may not; the user's own attributes and the ACL always come along.
bool AnyoneMaySet(std::string_view attribute) {
  return attribute.starts_with("user.") || attribute == kAccessAcl;
}

// A file system that takes no such attribute at all: nothing of it can be kept, or lost.
bool NotSupported(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace

std::optional<PageIdentity> IdentityAt(const std::string& name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0) return std::nullopt;
  return PageIdentity{status.st_dev, status.st_ino, status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

PageStore::~PageStore() {
  Release();
}

void PageStore::Prepare(const std::string& name, Replace replace, Purpose purpose,
                        const std::optional<PageIdentity>& only_replacing) {
  Release();
  if (!NamesAFile(name)) RaiseIoError(kInvalidFilename);
  replace_ = replace;
  name_ = name;
  only_replacing_ = replace == Replace::kAllowed ? only_replacing : std::nullopt;
  FindTarget(name);
  if (only_replacing_) {
    const auto now = IdentityAt(name_);
    if (!now) {
      // The page has gone: made again, but never over one that appears meanwhile.
      replace_ = Replace::kCreateOnly;
      only_replacing_.reset();
    } else if (now != only_replacing_) {
      RefuseChangedMeanwhile();
    }
  }
  if (existed_) {
    if (S_ISFIFO(old_.st_mode)) Refuse(name, " is a FIFO, not a file; nothing is written to it");
    if (S_ISSOCK(old_.st_mode)) Refuse(name, " is a socket, not a file; nothing is written to it");
    if (S_ISBLK(old_.st_mode)) Refuse(name, " is a disk, not a file; nothing is written to it");
    if (S_ISDIR(old_.st_mode)) RaiseIoError(kFileAccessDenied);
    if (S_ISCHR(old_.st_mode)) {
      // Opening a device can do something (a tape rewinds): a check only asks.
      if (purpose == Purpose::kCheck) {
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) RaiseErrno(errno);
        return;
      }
      // O_NONBLOCK: should the name have become a FIFO since, open must not wait for a
      // reader; the check after it refuses that.
      fd_.reset(::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd_.get() < 0) RaiseErrno(errno);
      struct stat opened {};
      if (::fstat(fd_.get(), &opened) != 0 || !S_ISCHR(opened.st_mode)) {
        Release();
        Refuse(name, " changed while it was opened; nothing is written to it");
      }
      ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
      way_ = Way::kDevice;
      return;
    }
    // A page its owner made read-only stays refused, as writing it in place would be;
    // renaming a new file onto it would not ask.
    if (::access(target_.c_str(), W_OK) != 0) RaiseErrno(errno);
  }
  OpenNewFile();
}

void PageStore::FindTarget(const std::string& name) {
  target_ = name;
  struct stat link {};
  if (::lstat(name.c_str(), &link) != 0) {
    if (errno != ENOENT) RaiseErrno(errno);
    existed_ = false;
    return;
  }
  existed_ = true;
  if (!S_ISLNK(link.st_mode)) {
    old_ = link;
    return;
  }
  // The link is followed as open() follows it, so that the kernel's rules for links
  // (fs.protected_symlinks: none planted by another user in a sticky folder) hold; a
  // path walked by hand would pass them by.
  const Descriptor at(::open(name.c_str(), O_PATH | O_CLOEXEC));
  if (at.get() < 0) {
    // A link to nowhere would create a file the user never named, wherever it points.
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
      Refuse(name, " is a link that leads to no file; it is not followed");
    RaiseErrno(errno);
  }
  if (::fstat(at.get(), &old_) != 0) RaiseErrno(errno);
  char path[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(at.get());
  const ssize_t length = ::readlink(self.c_str(), path, sizeof path);
  if (length < 0) RaiseErrno(errno);
  if (static_cast<std::size_t>(length) >= sizeof path) RaiseErrno(ENAMETOOLONG);
  target_.assign(path, static_cast<std::size_t>(length));
}

void PageStore::OpenNewFile() {
  // Replacing a page, the new file is the writer's alone until it has the old page's
  // mode: others must not open it on the way, when the old page kept them out. A new
  // page gets the mode (and default ACL) any new file of this folder gets.
  const int error = new_file_.Open(FolderOf(target_), existed_ ? 0600 : 0666);
  if (error == 0) {
    way_ = Way::kReplace;
    return;
  }
  // A folder that takes no new file may still let an existing page be rewritten.
  if ((error == EACCES || error == EPERM || error == EROFS) && existed_) {
    way_ = Way::kInPlace;
    return;
  }
  RaiseErrno(error);
}

void PageStore::Commit(std::string_view text, const std::function<void()>& before_publishing) {
  try {
    switch (way_) {
      case Way::kNone:
        RaiseIoError(kFileNotOpen);
      case Way::kDevice:
        if (replace_ == Replace::kCreateOnly) RefuseAppearedMeanwhile();
        if (before_publishing) before_publishing();
        WriteAll(fd_.get(), text);
        // A device may still fail what it was given as it closes.
        if (fd_.Close() != 0 && errno != EINTR) RaiseErrno(errno);
        break;
      case Way::kInPlace:
        if (before_publishing) before_publishing();
        CommitInPlace(text);
        break;
      case Way::kReplace:
        CommitByReplacing(text, before_publishing);
        break;
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

void PageStore::CommitInPlace(std::string_view text) {
  if (replace_ == Replace::kCreateOnly) RefuseAppearedMeanwhile();
  CheckStillTheSamePage();
  fd_.reset(::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd_.get() < 0) RaiseErrno(errno);
  struct stat opened {};
  if (::fstat(fd_.get(), &opened) != 0) RaiseErrno(errno);
  // The room for the whole text is taken before a byte of the old page is touched, so
  // that a full disk or a file size limit stops the run with the old page still whole.
  // The page keeps its size meanwhile, so that a write that then fails at once leaves it
  // as it was, not with zeros after it; a size limit is then not met by fallocate.
  const auto length = static_cast<off_t>(text.size());
  rlimit size_limit{};
  if (::getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(length) > size_limit.rlim_cur)
    RaiseErrno(EFBIG);
  if (length > 0 && ::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, length) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    RaiseErrno(errno);
  // Kept to be written back should the rewrite fail halfway: then only a failing write-back
  // leaves the page part new and part old. A page this user may not read cannot be kept.
  const std::optional<std::string> old_page = ReadBytes(target_);
  const auto failed_halfway = [this, &old_page, &opened](int error) {
    std::string_view old = old_page ? std::string_view(*old_page) : std::string_view();
    int back = old_page ? 0 : EACCES;
    if (back == 0 && ::lseek(fd_.get(), 0, SEEK_SET) != 0) back = errno;
    if (back == 0) back = WriteAsFarAsItGoes(fd_.get(), old);
    if (back == 0 && ::ftruncate(fd_.get(), opened.st_size) != 0) back = errno;
    if (back == 0 && ::fdatasync(fd_.get()) != 0 && errno != EINVAL) back = errno;
    if (back == 0) {
      throw PlatformError(ErrnoText(error), target_ +
                                                " is the old page still: rewriting it in place "
                                                "failed (" +
                                                ErrnoText(error) +
                                                "), and the old page was written back");
    }
    throw PlatformError(ErrnoText(error), target_ +
                                              " is damaged, part new and part old: rewriting "
                                              "it in place failed (" +
                                              ErrnoText(error) +
                                              "), and so did writing the old page back (" +
                                              ErrnoText(back) + ")");
  };
  std::string_view rest = text;
  if (const int error = WriteAsFarAsItGoes(fd_.get(), rest); error != 0) {
    if (rest.size() == text.size()) RaiseErrno(error);  // not a byte of it changed
    failed_halfway(error);
  }
  // A longer old page keeps its tail past the new text until it is cut.
  if (length < opened.st_size && ::ftruncate(fd_.get(), length) != 0) failed_halfway(errno);
  if (::fdatasync(fd_.get()) != 0 && errno != EINVAL) {
    const int error = errno;
    throw PlatformError(ErrnoText(error), target_ +
                                              " may not be whole on the disk: it was rewritten "
                                              "in place and could not be flushed (" +
                                              ErrnoText(error) + ")");
  }
  CloseInPlace(fd_, name_);
}

void PageStore::CommitByReplacing(std::string_view text,
                                  const std::function<void()>& before_publishing) {
  // An unnamed file is nobody's to see until it is linked, so it can be written while the
  // caller finishes; a named one would show in the folder.
  if (before_publishing && !new_file_.Unnamed()) before_publishing();
  new_file_.Write(text);
  if (existed_) KeepWhatThePageCarried();
  // The owner, mode and attributes just set are the inode's, which fdatasync leaves.
  const int fd = new_file_.Fd();
  if ((existed_ ? ::fsync(fd) : ::fdatasync(fd)) != 0) RaiseErrno(errno);
  if (before_publishing && new_file_.Unnamed()) before_publishing();
  if (!PutInPlace()) {
    CommitInPlace(text);
    return;
  }
  new_file_.FlushFolder(name_);
  new_file_.Close(name_);
}

void PageStore::KeepWhatThePageCarried() {
  // Root replacing a user's page must leave it the user's; anyone else keeps what the
  // system lets them (EPERM; EINVAL for an owner this user namespace cannot name). Any
  // other failure would lose what the page had, so the old page stays instead.
  const auto not_allowed = [](int error) { return error == EPERM || error == EINVAL; };
  bool group_kept = true;
  if (::fchown(new_file_.Fd(), old_.st_uid, old_.st_gid) != 0) {
    if (!not_allowed(errno)) RefuseKeeping("owner and group", errno);
    if (::fchown(new_file_.Fd(), static_cast<uid_t>(-1), old_.st_gid) != 0) {
      if (!not_allowed(errno)) RefuseKeeping("group", errno);
      group_kept = false;
    }
  }
  // Never setuid, setgid or sticky: a page is no program.
  mode_t mode = old_.st_mode & 0777;
  if (!group_kept) {
    // The page now belongs to the writer's group, whose members were among the others
    // until now: they get what the others had, not what the old group had.
    mode = (mode & 0707) | ((mode & 07) << 3);
  }
  // An ACL grants its owning-group entry to whichever group owns the file, so it only
  // comes along with the group. The attributes are set while the file is still 0600, and
  // the mode after them: an ACL sets the mode's group bits from its mask, which the mode
  // then sets back to the same, so that at no moment may anyone do more than before.
  CopyAttributes(group_kept);
  if (::fchmod(new_file_.Fd(), mode) != 0) RefuseKeeping("permission bits", errno);
}

// Every extended attribute of the old page onto the new file: POSIX ACLs are attributes
// too, so they come along (unless `with_acl` is false). A page that had no ACL gets none
// from the folder's default ACL either.
void PageStore::CopyAttributes(bool with_acl) {
  std::vector<char> names;
  ssize_t got = 0;
  for (;;) {
    const ssize_t size = ::listxattr(target_.c_str(), nullptr, 0);
    if (size < 0 && NotSupported(errno)) break;
    if (size < 0) RefuseKeeping("extended attributes", errno);
    names.resize(static_cast<std::size_t>(size));
    got = size > 0 ? ::listxattr(target_.c_str(), names.data(), names.size()) : 0;
    if (got >= 0) break;
    // ERANGE: one was added since the size was asked.
    if (errno != ERANGE) RefuseKeeping("extended attributes", errno);
  }
  bool had_acl = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
    const char* attribute = names.data() + at;
    at += std::char_traits<char>::length(attribute) + 1;
    if (attribute == kAccessAcl) {
      had_acl = true;
      if (!with_acl) continue;
    }
    ssize_t read = -1;
    for (;;) {
      const ssize_t length = ::getxattr(target_.c_str(), attribute, nullptr, 0);
      if (length >= 0) {
        value.resize(static_cast<std::size_t>(length));
        read = ::getxattr(target_.c_str(), attribute, value.data(), value.size());
        if (read >= 0) break;
        if (errno == ERANGE) continue;  // it grew since its size was asked
      }
      // ENODATA: removed since the list was read, so nothing of it is lost.
      if (errno == ENODATA) break;
      RefuseKeeping("extended attributes", errno);
    }
    if (read < 0) continue;
    if (::fsetxattr(new_file_.Fd(), attribute, value.data(), static_cast<std::size_t>(read), 0) !=
        0) {
      if (NotSupported(errno)) continue;
      if ((errno == EPERM || errno == EACCES) && !AnyoneMaySet(attribute)) continue;
      RefuseKeeping(attribute == kAccessAcl ? "ACL" : "extended attributes", errno);
    }
  }
  if ((!had_acl || !with_acl) && ::fremovexattr(new_file_.Fd(), kAccessAcl.data()) != 0 &&
      errno != ENODATA && !NotSupported(errno))
    RefuseKeeping("ACL", errno);
}

bool PageStore::PutInPlace() {
  if (new_file_.Unnamed()) {
    if (replace_ == Replace::kCreateOnly) {
      if (new_file_.LinkAt(target_)) return true;
      RefuseAppearedMeanwhile();
    }
    new_file_.LinkAtTempName();
  }
  CheckStillTheSamePage();
  const int error = new_file_.MoveOnto(target_, replace_);
  if (error == 0) return true;
  if (error == EEXIST && replace_ == Replace::kCreateOnly) RefuseAppearedMeanwhile();
  if (error == EBUSY && existed_) {
    // A page that is a mount point cannot be replaced, only rewritten.
    Release();
    return false;
  }
  RaiseErrno(error);
}

void PageStore::CheckStillTheSamePage() const {
  if (only_replacing_ && IdentityAt(name_) != only_replacing_) RefuseChangedMeanwhile();
}

void PageStore::RefuseAppearedMeanwhile() const {
  Refuse(target_, " was made by someone else while the page was written; it is left as it is");
}

void PageStore::RefuseChangedMeanwhile() const {
  Refuse(name_, " was changed by someone else while the page was written; it is left as it is");
}

void PageStore::RefuseKeeping(std::string_view what, int error) const {
  throw PlatformError(ErrnoText(error), name_ + " cannot keep its " + std::string(what) + " (" +
                                            ErrnoText(error) + "); the old page is left as it is");
}

void PageStore::Release() {
  fd_.reset();
  new_file_.Release();
  way_ = Way::kNone;
}

}  // namespace kv38
