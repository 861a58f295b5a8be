// SPDX-License-Identifier: MIT
#include "platform/text_file.h"

#include <cerrno>

#include "platform/platform_error.h"

namespace kv38 {
// Words I/O failures as PlatformError texts and runs the states of a page being written: closed,
// open and discarding. An errno value goes through IoCodeFromErrno to a run-time code, which
// IoErrorText then puts into words. A file opened by Rewrite gathers its text in memory, and Close
// hands the whole of it to the page store. Each Rewrite call and each Close, failed or not, passes
// through Release, so no text carries over from one page to the next.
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
      // kFileNotOpen has no case above and reads "I/O error 103", while 65536 + 12 reads "I/O
      // error 12".
      return "I/O error " +
             std::to_string(code >= kErrnoWithoutCode ? code - kErrnoWithoutCode : code);
  }
}

int IoCodeFromErrno(int error) {
  switch (error) {
    // A page's own absence is no error: where the page store meets ENOENT, a folder on
    // the way is missing.
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    // A name the file system cannot hold (a ':' on vfat).
    case EINVAL:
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
      return kErrnoWithoutCode + error;
  }
}

std::string ErrnoText(int error) {
  return IoErrorText(IoCodeFromErrno(error));
}

void RaiseIoError(int code) {
  throw PlatformError(IoErrorText(code));
}

void RaiseErrno(int error) {
  throw PlatformError(ErrnoText(error));
}

void TextFile::Rewrite(const std::string& name, Replace replace,
                       const std::optional<PageIdentity>& only_replacing) {
  Release();
  store_.Prepare(name, replace, PageStore::Purpose::kWrite, only_replacing);
  // Set only once Prepare has returned: if it raises, the file is still closed and a later write
  // raises too.
  state_ = State::kOpen;
  text_.reserve(kExpectedSize);
}

void TextFile::RewriteChecking(const std::string& name, Replace replace) {
  Release();
  store_.Prepare(name, replace, PageStore::Purpose::kCheck);
  store_.Release();
  state_ = State::kDiscarding;
}

void TextFile::RewriteDiscarding() {
  Release();
  state_ = State::kDiscarding;
}

void TextFile::WriteNowhere() const {
  if (state_ == State::kClosed) RaiseIoError(kFileNotOpen);
}

void TextFile::Close(const std::function<void()>& before_publishing) {
  try {
    if (state_ == State::kOpen) {
      store_.Commit(text_, before_publishing);
    } else if (before_publishing) {
      // Nothing is committed here, yet the caller's step still runs.
      before_publishing();
    }
  } catch (...) {
    Release();
    throw;
  }
  Release();
}

void TextFile::Release() {
  store_.Release();
  text_.clear();
  state_ = State::kClosed;
}

}  // namespace kv38
