// SPDX-License-Identifier: MIT
// A file descriptor that is closed when it goes out of scope, whichever way that happens.
#pragma once

#include <unistd.h>

namespace kv38 {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Lets the descriptor go without closing it: it stays open for the rest of the program.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes it now, for a caller that must know whether the file took what was written:
  // close's result, with errno set when it failed; 0 when none was held.
  int Close() {
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace kv38
