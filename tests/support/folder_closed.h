// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kv38::test {

// Keeps new entries out of a folder while its files stay writable: for others by taking
// away the write bit, for root (who ignores it) with the immutable flag where the file
// system has one.
class FolderClosedToNewFiles {
 public:
  explicit FolderClosedToNewFiles(const std::string& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      closed_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      closed_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
  ~FolderClosedToNewFiles() {
    if (fd_ >= 0) {
      int flags = 0;
      if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd_);
    } else {
      ::chmod(folder_.c_str(), 0755);
    }
  }
  bool closed() const { return closed_; }

 private:
  std::string folder_;
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace kv38::test
