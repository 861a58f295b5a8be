// Text-file output: the page file, written in lines ended by CR LF.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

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
// The code an errno value is reported as; an errno without its own code stands as itself.
int IoCodeFromErrno(int error);
[[noreturn]] void RaiseIoError(int code);

class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  // Opens the file for writing from its start. When the name is an ordinary file or names
  // nothing yet, the text goes to a new file beside it that Close moves into place in one
  // step, so the previous file stays whole until then; a link, a device or anything else
  // is written through, as it always was.
  void Rewrite(const std::string& name);
  // Opens a file that keeps nothing: every write succeeds and no file is touched.
  void RewriteDiscarding();

  // A page is thousands of short writes: the common case only appends to the buffer.
  void Write(std::string_view text) {
    if (state_ == State::kOpen && buffer_.size() + text.size() <= kBufferSize) {
      buffer_.append(text);
    } else {
      WriteSlowly(text);
    }
  }
  void EndLine() { Write("\r\n"); }
  void WriteLine(std::string_view text) {
    if (state_ == State::kOpen && buffer_.size() + text.size() + 2 <= kBufferSize) {
      buffer_.append(text).append("\r\n");
    } else {
      WriteSlowly(text);
      WriteSlowly("\r\n");
    }
  }

  // Writes out what is buffered, closes, and puts the new file in place; errors found
  // only now still raise, and then the previous file stays.
  void Close();
  bool IsOpen() const { return state_ != State::kClosed; }

  // Gives the file up after an error: what is still buffered is dropped, a new file that
  // was not put in place yet is removed, and nothing raises.
  void Abandon() { Release(); }

 private:
  enum class State { kClosed, kOpen, kDiscarding };

  // Large enough that a whole page of the largest script needs only a few writes.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void WriteSlowly(std::string_view text);
  void Flush();
  void Release();
  // A new file beside `name`, or -1 with errno set.
  int CreateReplacement(const std::string& name, mode_t mode);
  void DropReplacement();
  static mode_t NewFileMode();

  State state_ = State::kClosed;
  int fd_ = -1;
  std::string buffer_;
  std::string name_;       // the file asked for
  std::string temp_name_;  // the new file, until it is moved onto name_; empty when writing through
};

}  // namespace kv38
