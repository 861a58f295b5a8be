#include "platform/text_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/interrupt_cleanup.h"
#include "platform/platform_error.h"

namespace kv38 {
std::string IoErrorText(int code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kFileAccessDenied:
      return "File access denied";
    case kInvalidDrive:
      return "Invalid drive";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    case kInvalidNumericInput:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int IoCodeFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kInvalidFilename;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kFileAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      return error;
  }
}

void RaiseIoError(int code) {
  throw PlatformError(IoErrorText(code));
}

TextFile::~TextFile() {
  Release();
}

void TextFile::Rewrite(const std::string& name) {
  Release();
  if (!NamesAFile(name)) RaiseIoError(kInvalidFilename);

  struct stat existing {};
  const bool exists = ::lstat(name.c_str(), &existing) == 0;
  // A page its owner made read-only stays refused, as writing it in place would be;
  // renaming a new file onto it would not ask.
  const bool replaceable =
      !exists || (S_ISREG(existing.st_mode) && ::access(name.c_str(), W_OK) == 0);
  if (replaceable) {
    const mode_t mode = exists ? existing.st_mode & 07777 : NewFileMode();
    const int fd = CreateReplacement(name, mode);
    if (fd >= 0) {
      fd_ = fd;
    } else if (errno != EACCES && errno != EPERM) {
      RaiseIoError(IoCodeFromErrno(errno));
    }
    // A folder that takes no new file may still let an existing one be rewritten, so
    // permission problems fall through to writing in place, which reports its own error.
  }
  if (fd_ < 0) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) RaiseIoError(IoCodeFromErrno(errno));
    fd_ = fd;
  }
  name_ = name;
  state_ = State::kOpen;
  buffer_.reserve(kBufferSize);
}

int TextFile::CreateReplacement(const std::string& name, mode_t mode) {
  const std::size_t slash = name.rfind('/');
  // A short name of its own, so that a name already near the system's limit still fits.
  std::string temp =
      (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + ".kv38-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  temp_name_ = temp;
  SetFileToRemoveOnInterrupt(temp_name_.c_str());
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    DropReplacement();
    errno = error;
    return -1;
  }
  return fd;
}

void TextFile::DropReplacement() {
  if (temp_name_.empty()) return;
  SetFileToRemoveOnInterrupt(nullptr);
  ::unlink(temp_name_.c_str());
  temp_name_.clear();
}

void TextFile::RewriteDiscarding() {
  Release();
  state_ = State::kDiscarding;
}

void TextFile::WriteSlowly(std::string_view text) {
  switch (state_) {
    case State::kClosed:
      RaiseIoError(kFileNotOpen);
    case State::kDiscarding:
      return;
    case State::kOpen:
      break;
  }
  if (buffer_.size() + text.size() > kBufferSize) Flush();
  buffer_.append(text);
}

void TextFile::Flush() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd_, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) RaiseIoError(IoCodeFromErrno(errno));
    if (written == 0) RaiseIoError(kDiskFull);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  buffer_.clear();
}

void TextFile::Close() {
  if (state_ == State::kOpen) {
    try {
      Flush();
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0 && errno != EINTR) RaiseIoError(IoCodeFromErrno(errno));
      if (!temp_name_.empty()) {
        if (::rename(temp_name_.c_str(), name_.c_str()) != 0) RaiseIoError(IoCodeFromErrno(errno));
        SetFileToRemoveOnInterrupt(nullptr);
        temp_name_.clear();
      }
    } catch (...) {
      Release();
      throw;
    }
  }
  Release();
}

void TextFile::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  DropReplacement();
  buffer_.clear();
  name_.clear();
  state_ = State::kClosed;
}

mode_t TextFile::NewFileMode() {
  // The mode open() would give a new file; reading the mask means setting it for a moment.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace kv38
