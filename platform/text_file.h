// SPDX-License-Identifier: MIT
// Text-file output: the page file, written in lines ended by CR LF.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/page_store.h"

namespace kv38 {

// The run-time's I/O error codes that have texts of their own.
enum IoCode : int {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kInvalidDrive = 15,
  kReadBeyondEnd = 100,
  kDiskFull = 101,
  kFileNotOpen = 103,
  kInvalidNumericInput = 106,
};

// "Disk full", "Invalid filename", ... or "I/O error N" for a code without a text.
std::string IoErrorText(int code);
[[noreturn]] void RaiseIoError(int code);

// Codes from here on stand for an errno value that means none of the codes above: the
// codes are the run-time's own, not errno numbers (EIO is 5, but no "File access denied").
inline constexpr int kErrnoWithoutCode = 1 << 16;

// The code whose meaning an errno value has; for one without, kErrnoWithoutCode plus the
// errno value, which IoErrorText says as "I/O error N" with N the errno value itself.
int IoCodeFromErrno(int error);
std::string ErrnoText(int error);  // IoErrorText(IoCodeFromErrno(error))
[[noreturn]] void RaiseErrno(int error);

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile() = default;

  // Opens the file for writing from its start. The text is held until Close, which puts
  // it on disk whole (see PageStore); what would stop that is raised now.
  // With `only_replacing`, an existing page is replaced only while it is still that file.
  void Rewrite(const std::string& name, Replace replace = Replace::kAllowed,
               const std::optional<PageIdentity>& only_replacing = std::nullopt);
  // Raises what Rewrite would, then keeps nothing: every write succeeds and no file is
  // touched, not even opened where opening does something (a device).
  void RewriteChecking(const std::string& name, Replace replace = Replace::kAllowed);
  // Keeps nothing, and asks nothing of any file.
  void RewriteDiscarding();

  // A page is thousands of short writes: each only appends to the text held.
  void Write(std::string_view text) {
    if (state_ == State::kOpen) {
      text_.append(text);
    } else {
      WriteNowhere();
    }
  }
  void EndLine() { Write("\r\n"); }
  void WriteLine(std::string_view text) {
    if (state_ == State::kOpen) {
      text_.append(text).append("\r\n");
    } else {
      WriteNowhere();
    }
  }

  // Puts the whole text on disk and closes; an error raises, and then every file stays
  // as it was. `before_publishing` runs at most once, before the page on disk changes (see
  // PageStore::Commit); on a file that keeps nothing, at once.
  void Close(const std::function<void()>& before_publishing = {});
  bool IsOpen() const { return state_ != State::kClosed; }

  // Gives the file up after an error: the text held is dropped, nothing on disk changes,
  // and nothing raises.
  void Abandon() { Release(); }

 private:
  enum class State { kClosed, kOpen, kDiscarding };

  // The page of the largest script is about 120 KB; one allocation covers it.
  static constexpr std::size_t kExpectedSize = 256 * 1024;

  // A write while nothing is held: refused on a closed file, dropped when discarding.
  void WriteNowhere() const;
  void Release();

  State state_ = State::kClosed;
  std::string text_;
  PageStore store_;
};

}  // namespace kv38
