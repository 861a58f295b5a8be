// SPDX-License-Identifier: MIT
#include "photos/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/conversions.h"
#include "platform/descriptor.h"
#include "platform/page_store.h"
#include "platform/text_file.h"

namespace kv38::photos {
namespace {

[[noreturn]] void RaiseErrno(int error) {
  RaiseIoError(IoCodeFromErrno(error));
}

void WriteAndSync(int fd, std::string_view content) {
  WriteAll(fd, content);
  if (::fsync(fd) != 0) RaiseErrno(errno);
}

// What open() is asked for; the kernel applies the umask, or the folder's default ACL in
// its place, as for any new file.
constexpr mode_t kNewFileMode = 0666;

// Names beside the target, apart from the page's own temp names.
constexpr std::string_view kPhotosTempPrefix = ".kv38-photos-";

}  // namespace

void WriteWholeFile(const std::string& name, std::string_view content) {
  const std::string folder = FolderOf(name);
  const std::string open_folder = folder.empty() ? std::string(".") : folder;
  // Unnamed until complete: an interrupted write leaves nothing behind.
  Descriptor unnamed(::open(open_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode));
  if (unnamed.get() >= 0) {
    WriteAndSync(unnamed.get(), content);
    const std::string proc = "/proc/self/fd/" + IntToStr(unnamed.get());
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    if (errno != EEXIST) RaiseErrno(errno);
    // A name could be taken, by another writer or by a file a killed process left: the
    // next name then.
    const auto made =
        MakeAtTempName(folder, kPhotosTempPrefix, [&proc](const std::string& candidate) {
          return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) ==
                 0;
        });
    if (!made) RaiseErrno(errno);
    const std::string& temp = *made;
    if (::rename(temp.c_str(), name.c_str()) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      RaiseErrno(error);
    }
    return;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) RaiseErrno(errno);

  // A file system without unnamed files: a named one beside the target, removed on error.
  Descriptor named;
  const auto made =
      MakeAtTempName(folder, kPhotosTempPrefix, [&named](const std::string& candidate) {
        named.reset(
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode));
        return named.get() >= 0;
      });
  if (!made) RaiseErrno(errno);
  const std::string& temp = *made;
  try {
    WriteAndSync(named.get(), content);
    if (::rename(temp.c_str(), name.c_str()) != 0) RaiseErrno(errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace kv38::photos
