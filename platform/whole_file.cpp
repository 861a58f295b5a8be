// SPDX-License-Identifier: MIT
#include "platform/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string FolderPath(const std::string& folder) {
  return folder.empty() ? std::string(".") : folder;
}

// A folder one may write but not list is flushed with the whole file system instead: -1.
int OpenToFlush(const std::string& folder) {
  const int fd = ::open(FolderPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno != EACCES) RaiseErrno(errno);
  return fd;
}

// Without this a new name is only in memory: a crash soon after would bring back the old
// page, or none. A folder that could not be opened is flushed with the file
// system of `file`, a descriptor of a file in it.
void FlushFolderOf(const std::string& name, int folder_fd, int file) {
  const int flushed = folder_fd >= 0 ? ::fsync(folder_fd) : ::syncfs(file);
  if (flushed == 0 || errno == EINVAL) return;
  const int error = errno;
  throw PlatformError(ErrnoText(error),
                      name + " is in place, but its folder could not be flushed to the disk (" +
                          ErrnoText(error) + "); after a crash it may be the old page again");
}

bool FolderSupportsNoTmpfile(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

namespace {

// An ordinary file's status, following links.
std::optional<struct stat> FileStatus(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info;
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& name) {
  const auto info = FileStatus(name);
  if (!info) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(info->st_size), Nanoseconds(info->st_mtim)};
}

std::optional<FileState> StateOf(const std::string& name) {
  const auto info = FileStatus(name);
  if (!info) return std::nullopt;
  return FileState{{static_cast<std::int64_t>(info->st_size), Nanoseconds(info->st_mtim)},
                   {static_cast<std::uint64_t>(info->st_ino), Nanoseconds(info->st_ctim)}};
}

std::optional<std::string> ReadBytes(const std::string& name, int& error) {
  const Descriptor fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      return std::nullopt;
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

int WriteAsFarAsItGoes(int fd, std::string_view& text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void WriteAll(int fd, std::string_view text) {
  if (const int error = WriteAsFarAsItGoes(fd, text); error != 0) RaiseErrno(error);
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

void CloseInPlace(Descriptor& file, const std::string& name) {
  if (file.Close() == 0 || errno == EINTR) return;
  const int error = errno;
  PlatformError late(ErrnoText(error),
                     name + " is in place, but closing it failed (" + ErrnoText(error) + ")");
  late.SetPageInPlace();
  throw late;
}

int NewFileBeside::Open(const std::string& folder, mode_t mode) {
  Release();
  folder_ = folder;
  mode_ = mode;
  folder_fd_.reset(OpenToFlush(folder));
  // An unnamed file leaves nothing behind, whatever ends the program.
  fd_.reset(::open(FolderPath(folder).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (fd_.get() >= 0) {
    unnamed_ = true;
    return 0;
  }
  const int error = errno;
  if (!FolderSupportsNoTmpfile(error)) return error;
  // The new file gets its name when the text is complete.
  return ::access(FolderPath(folder).c_str(), W_OK | X_OK) == 0 ? 0 : EACCES;
}

void NewFileBeside::Write(std::string_view text) {
  if (fd_.get() < 0) {
    const CatchableSignalsBlocked blocked;
    auto name = MakeAtTempName(folder_, temp_prefix_, [this](const std::string& candidate) {
      return MadeHeld(candidate, [&] {
        fd_.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_));
        return fd_.get() >= 0;
      });
    });
    if (!name) RaiseErrno(errno);
    temp_name_ = std::move(*name);
  }
  WriteAll(fd_.get(), text);
}

namespace {

std::string SelfOf(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

bool NewFileBeside::LinkAt(const std::string& name) {
  // link() never replaces: a file that appeared meanwhile stays as it is.
  if (::linkat(AT_FDCWD, SelfOf(fd_.get()).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) !=
      0) {
    if (errno != EEXIST) RaiseErrno(errno);
    return false;
  }
  unnamed_ = false;
  return true;
}

void NewFileBeside::LinkAtTempName() {
  const std::string self = SelfOf(fd_.get());
  const CatchableSignalsBlocked blocked;
  auto name = MakeAtTempName(folder_, temp_prefix_, [this, &self](const std::string& candidate) {
    return MadeHeld(candidate, [&] {
      return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
  });
  if (!name) RaiseErrno(errno);
  unnamed_ = false;
  temp_name_ = std::move(*name);
}

int NewFileBeside::MoveOnto(const std::string& name, Replace replace) {
  const int moved =
      replace == Replace::kCreateOnly
          ? ::renameat2(AT_FDCWD, temp_name_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE)
          : ::rename(temp_name_.c_str(), name.c_str());
  if (moved != 0) return errno;
  DropTempName();
  return 0;
}

void NewFileBeside::FlushFolder(const std::string& name) {
  FlushFolderOf(name, folder_fd_.get(), fd_.get());
}

bool NewFileBeside::MadeHeld(const std::string& name, const std::function<bool()>& make) {
  // Claimed before the file is made: a signal handled on another thread meanwhile waits
  // for the outcome. The callers block the catchable signals on this one.
  const int hold = ClaimFileToRemoveOnInterrupt(name.c_str());
  if (!make()) {
    const int error = errno;
    DropFileToRemoveOnInterrupt(hold);
    errno = error;
    return false;
  }
  HoldClaimedFileToRemoveOnInterrupt(hold);
  temp_hold_ = hold;
  return true;
}

void NewFileBeside::DropTempName() {
  const CatchableSignalsBlocked blocked;
  DropFileToRemoveOnInterrupt(temp_hold_);
  temp_hold_ = -1;
  temp_name_.clear();
}

void NewFileBeside::Release() {
  fd_.reset();
  unnamed_ = false;
  if (!temp_name_.empty()) {
    const CatchableSignalsBlocked blocked;
    ::unlink(temp_name_.c_str());
    DropTempName();
  }
  folder_fd_.reset();
}

void PutWholeFile(const std::string& name, std::string_view content, std::string_view temp_prefix) {
  if (!NamesAFile(name)) RaiseIoError(kInvalidFilename);
  // Whatever stands at the name is neither followed nor kept; only what keeps it from being
  // looked at stops the write, before anything is made.
  struct stat at {};
  if (::lstat(name.c_str(), &at) != 0 && errno != ENOENT) RaiseErrno(errno);
  NewFileBeside file(temp_prefix);
  if (const int error = file.Open(FolderOf(name), 0666); error != 0) RaiseErrno(error);
  file.Write(content);
  if (::fdatasync(file.Fd()) != 0) RaiseErrno(errno);
  // A file that is there already is replaced through a temp name.
  if (!file.Unnamed() || !file.LinkAt(name)) {
    if (file.Unnamed()) file.LinkAtTempName();
    if (const int error = file.MoveOnto(name, Replace::kAllowed); error != 0) RaiseErrno(error);
  }
  file.FlushFolder(name);
  file.Close(name);
}

void MoveWholeFile(const std::string& from, const std::string& name) {
  // Opened first, so that a folder that cannot be flushed is known before anything moves.
  const Descriptor folder_fd(OpenToFlush(FolderOf(name)));
  const Descriptor file(folder_fd.get() < 0 ? ::open(from.c_str(), O_RDONLY | O_CLOEXEC) : -1);
  if (::rename(from.c_str(), name.c_str()) != 0) RaiseErrno(errno);
  FlushFolderOf(name, folder_fd.get(), file.get());
}

}  // namespace kv38
