#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/platform_error.h"

namespace kv38 {
namespace {

// Large enough that a whole page of the largest script needs only a few writes.
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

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
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseIoError(IoCodeFromErrno(errno));
  fd_ = fd;
  state_ = State::kOpen;
  buffer_.reserve(kBufferSize);
}

void TextFile::RewriteDiscarding() {
  Release();
  state_ = State::kDiscarding;
}

void TextFile::Write(std::string_view text) {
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
    Flush();
    const int fd = fd_;
    fd_ = -1;
    state_ = State::kClosed;
    if (::close(fd) != 0 && errno != EINTR) RaiseIoError(IoCodeFromErrno(errno));
  }
  state_ = State::kClosed;
}

void TextFile::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  state_ = State::kClosed;
}

}  // namespace kv38
