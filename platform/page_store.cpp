// SPDX-License-Identifier: MIT
#include "platform/page_store.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/interrupt_cleanup.h"
#include "platform/platform_error.h"
#include "platform/text_file.h"

namespace kv38 {
namespace {

// While a new file's name is made and recorded for the interrupt handlers (or the record
// is dropped), a signal must not land in between: the file would stay behind.
class CatchableSignalsBlocked {
 public:
  CatchableSignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&block, s);
    ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
  }
  ~CatchableSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  CatchableSignalsBlocked(const CatchableSignalsBlocked&) = delete;
  CatchableSignalsBlocked& operator=(const CatchableSignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

[[noreturn]] void Refuse(const std::string& name, std::string_view why) {
  throw PlatformError(name + std::string(why));
}

// The file a link leads to, through any number of links; empty when it leads nowhere.
std::string Resolved(const std::string& name) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// Every extended attribute of the old page onto the new file: POSIX ACLs are attributes
// too, so they come along (unless `with_acl` is false), and since the mode is set before
// them, the ACL's mask stays the old one. An attribute this process may not set (a
// security label, say) is left out. A page that had no ACL gets none from the folder's
// default ACL either.
void CopyAttributes(const std::string& from, int to, bool with_acl) {
  bool had_acl = false;
  const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  std::vector<char> names(size > 0 ? static_cast<std::size_t>(size) : 0);
  const ssize_t got = size > 0 ? ::listxattr(from.c_str(), names.data(), names.size()) : 0;
  std::vector<char> value;
  for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
    const char* attribute = names.data() + at;
    at += std::char_traits<char>::length(attribute) + 1;
    if (attribute == kAccessAcl) {
      had_acl = true;
      if (!with_acl) continue;
    }
    const ssize_t length = ::getxattr(from.c_str(), attribute, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t read = ::getxattr(from.c_str(), attribute, value.data(), value.size());
    if (read < 0) continue;
    ::fsetxattr(to, attribute, value.data(), static_cast<std::size_t>(read), 0);
  }
  if (!had_acl || !with_acl) ::fremovexattr(to, kAccessAcl.data());
}

}  // namespace

std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) RaiseIoError(IoCodeFromErrno(errno));
    if (written == 0) RaiseIoError(kDiskFull);
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string TempName(const std::string& folder, std::string_view prefix) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = folder + std::string(prefix);
  unsigned long long bits = 0;
  if (::getentropy(&bits, sizeof bits) != 0) bits = static_cast<unsigned long long>(::getpid());
  for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
  return name;
}

namespace {

bool FolderSupportsNoTmpfile(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

PageStore::~PageStore() {
  Release();
}

void PageStore::Prepare(const std::string& name, Replace replace) {
  Release();
  if (!NamesAFile(name)) RaiseIoError(kInvalidFilename);
  replace_ = replace;
  target_ = name;

  struct stat link {};
  if (::lstat(name.c_str(), &link) != 0) {
    if (errno != ENOENT) RaiseIoError(IoCodeFromErrno(errno));
    existed_ = false;
  } else if (S_ISLNK(link.st_mode)) {
    target_ = Resolved(name);
    // A link to nowhere would create a file the user never named, wherever it points.
    if (target_.empty()) Refuse(name, " is a link that leads to no file; it is not followed");
    existed_ = ::stat(target_.c_str(), &old_) == 0;
  } else {
    old_ = link;
    existed_ = true;
  }
  if (existed_) {
    if (S_ISFIFO(old_.st_mode)) Refuse(name, " is a FIFO, not a file; nothing is written to it");
    if (S_ISSOCK(old_.st_mode)) Refuse(name, " is a socket, not a file; nothing is written to it");
    if (S_ISBLK(old_.st_mode)) Refuse(name, " is a disk, not a file; nothing is written to it");
    if (S_ISDIR(old_.st_mode)) RaiseIoError(kFileAccessDenied);
    if (S_ISCHR(old_.st_mode)) {
      // O_NONBLOCK: should the name have become a FIFO since, open must not wait for a
      // reader; the check after it refuses that.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) RaiseIoError(IoCodeFromErrno(errno));
      struct stat opened {};
      if (::fstat(fd_, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
        Release();
        Refuse(name, " changed while it was opened; nothing is written to it");
      }
      ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
      way_ = Way::kDevice;
      return;
    }
    // A page its owner made read-only stays refused, as writing it in place would be;
    // renaming a new file onto it would not ask.
    if (::access(target_.c_str(), W_OK) != 0) RaiseIoError(kFileAccessDenied);
  }
  folder_ = FolderOf(target_);
  OpenNewFile();
}

void PageStore::OpenNewFile() {
  const std::string folder = folder_.empty() ? std::string(".") : folder_;
  // An unnamed file leaves nothing behind, whatever ends the program; it gets the mode
  // (and default ACL) any new file of this folder gets.
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    unnamed_ = true;
    way_ = Way::kReplace;
    return;
  }
  const int error = errno;
  if (FolderSupportsNoTmpfile(error)) {
    // The new file gets its name when the text is complete.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) {
      way_ = Way::kReplace;
      return;
    }
  }
  // A folder that takes no new file may still let an existing page be rewritten.
  if ((error == EACCES || error == EPERM || error == EROFS || FolderSupportsNoTmpfile(error)) &&
      existed_) {
    way_ = Way::kInPlace;
    return;
  }
  RaiseIoError(IoCodeFromErrno(FolderSupportsNoTmpfile(error) ? EACCES : error));
}

void PageStore::Commit(std::string_view text, const std::function<void()>& before_publishing) {
  try {
    switch (way_) {
      case Way::kNone:
        RaiseIoError(kFileNotOpen);
      case Way::kDevice:
        if (replace_ == Replace::kCreateOnly) RefuseAppearedMeanwhile();
        if (before_publishing) before_publishing();
        WriteAll(fd_, text);
        break;
      case Way::kInPlace:
        if (before_publishing) before_publishing();
        CommitInPlace(text);
        break;
      case Way::kReplace:
        CommitByReplacing(text, before_publishing);
        break;
    }
    if (fd_ >= 0) {
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0 && errno != EINTR) RaiseIoError(IoCodeFromErrno(errno));
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

void PageStore::CommitInPlace(std::string_view text) {
  if (replace_ == Replace::kCreateOnly) RefuseAppearedMeanwhile();
  fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) RaiseIoError(IoCodeFromErrno(errno));
  // The room for the whole text is taken before a byte of the old page is touched, so
  // that a full disk or a file size limit stops the run with the old page still whole.
  const auto length = static_cast<off_t>(text.size());
  if (length > 0 && ::fallocate(fd_, 0, 0, length) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    RaiseIoError(IoCodeFromErrno(errno));
  WriteAll(fd_, text);
  if (::ftruncate(fd_, length) != 0) RaiseIoError(IoCodeFromErrno(errno));
  if (::fdatasync(fd_) != 0 && errno != EINVAL) RaiseIoError(IoCodeFromErrno(errno));
}

void PageStore::CommitByReplacing(std::string_view text,
                                  const std::function<void()>& before_publishing) {
  // An unnamed file is nobody's to see until it is linked, so it can be written while the
  // caller finishes; a named one would show in the folder.
  if (before_publishing && !unnamed_) before_publishing();
  if (fd_ < 0) {
    CatchableSignalsBlocked blocked;
    auto name = MakeAtTempName(folder_, kTempPrefix, [this](const std::string& candidate) {
      // Replacing a page, the new file is the writer's alone until it has the old page's
      // mode: others must not open it on the way, when the old page kept them out.
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   existed_ ? 0600 : 0666);
      return fd_ >= 0;
    });
    if (!name) RaiseIoError(IoCodeFromErrno(errno));
    temp_name_ = std::move(*name);
    SetFileToRemoveOnInterrupt(temp_name_.c_str());
  }
  WriteAll(fd_, text);
  if (existed_) KeepWhatThePageCarried();
  if (::fdatasync(fd_) != 0) RaiseIoError(IoCodeFromErrno(errno));
  if (before_publishing && unnamed_) before_publishing();
  if (!PutInPlace()) CommitInPlace(text);
}

void PageStore::KeepWhatThePageCarried() {
  // Root replacing a user's page must leave it the user's; anyone else keeps what the
  // system lets them.
  const bool group_kept = ::fchown(fd_, old_.st_uid, old_.st_gid) == 0 ||
                          ::fchown(fd_, static_cast<uid_t>(-1), old_.st_gid) == 0;
  // Never setuid, setgid or sticky: a page is no program.
  mode_t mode = old_.st_mode & 0777;
  if (!group_kept) {
    // The page now belongs to the writer's group, whose members were among the others
    // until now: they get what the others had, not what the old group had.
    mode = (mode & 0707) | ((mode & 07) << 3);
  }
  ::fchmod(fd_, mode);
  // An ACL grants its owning-group entry to whichever group owns the file, so it only
  // comes along with the group.
  CopyAttributes(target_, fd_, group_kept);
}

bool PageStore::PutInPlace() {
  if (unnamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (replace_ == Replace::kCreateOnly) {
      // link() never replaces: a page that appeared meanwhile stays as it is.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) RefuseAppearedMeanwhile();
        RaiseIoError(IoCodeFromErrno(errno));
      }
      unnamed_ = false;
      return true;
    }
    CatchableSignalsBlocked blocked;
    auto name = MakeAtTempName(folder_, kTempPrefix, [&self](const std::string& candidate) {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (!name) RaiseIoError(IoCodeFromErrno(errno));
    temp_name_ = std::move(*name);
    unnamed_ = false;
    SetFileToRemoveOnInterrupt(temp_name_.c_str());
  }

  int moved = 0;
  if (replace_ == Replace::kCreateOnly) {
    moved = ::renameat2(AT_FDCWD, temp_name_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EEXIST) RefuseAppearedMeanwhile();
  } else {
    moved = ::rename(temp_name_.c_str(), target_.c_str());
  }
  if (moved != 0) {
    const int error = errno;
    if (error == EBUSY && existed_) {
      // A page that is a mount point cannot be replaced, only rewritten.
      Release();
      return false;
    }
    RaiseIoError(IoCodeFromErrno(error));
  }
  CatchableSignalsBlocked blocked;
  SetFileToRemoveOnInterrupt(nullptr);
  temp_name_.clear();
  return true;
}

void PageStore::RefuseAppearedMeanwhile() const {
  Refuse(target_, " was made by someone else while the page was written; it is left as it is");
}

void PageStore::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  unnamed_ = false;
  if (!temp_name_.empty()) {
    CatchableSignalsBlocked blocked;
    SetFileToRemoveOnInterrupt(nullptr);
    ::unlink(temp_name_.c_str());
    temp_name_.clear();
  }
  way_ = Way::kNone;
}

}  // namespace kv38
