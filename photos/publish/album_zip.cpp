// SPDX-License-Identifier: MIT
#include "photos/publish/album_zip.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "photos/publish/manifest.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/short_text.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"

namespace kv38::photos {
namespace {

// A libzip error of a source's own, kept for ZIP_SOURCE_ERROR.
class SourceError {
 public:
  SourceError() { zip_error_init(&error_); }
  ~SourceError() { zip_error_fini(&error_); }
  SourceError(const SourceError&) = delete;
  SourceError& operator=(const SourceError&) = delete;

  zip_error_t* get() { return &error_; }
  // Returns -1, as a failing source command does.
  zip_int64_t Set(int zip_code, int system_code) {
    zip_error_set(&error_, zip_code, system_code);
    return -1;
  }
  zip_int64_t ToData(void* data, zip_uint64_t length) {
    return zip_error_to_data(&error_, data, length);
  }

 private:
  zip_error_t error_{};
};

// The ZIP goes straight into the new file. libzip's own way to a named archive writes it
// under a temp name of libzip's, which neither the interrupt handlers nor the next
// publish's sweep of left temps would know, and never flushes it.
class ArchiveSink {
 public:
  explicit ArchiveSink(int fd) : fd_(fd) {}

  static zip_int64_t Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<ArchiveSink*>(self)->Handle(data, length, command);
  }
  // The errno of the write that failed, or 0.
  int Failure() const { return failure_; }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t Write(const void* data, zip_uint64_t length);

  int fd_;
  zip_uint64_t offset_ = 0;
  zip_uint64_t end_ = 0;
  int failure_ = 0;
  SourceError error_;
};

zip_int64_t ArchiveSink::Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT:
      // Nothing to read: the archive is a new one, whatever stands at its name.
      return error_.Set(ZIP_ER_READ, ENOENT);
    case ZIP_SOURCE_ERROR:
      return error_.ToData(data, length);
    case ZIP_SOURCE_BEGIN_WRITE:
      offset_ = end_ = 0;
      return 0;
    case ZIP_SOURCE_WRITE:
      return Write(data, length);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to =
          zip_source_seek_compute_offset(offset_, end_, data, length, error_.get());
      if (to < 0) return -1;
      offset_ = static_cast<zip_uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(offset_);
    // The file is flushed, or given up whole, by whoever made it.
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      return error_.Set(ZIP_ER_OPNOTSUPP, 0);
  }
}

zip_int64_t ArchiveSink::Write(const void* data, zip_uint64_t length) {
  const char* bytes = static_cast<const char*>(data);
  zip_uint64_t done = 0;
  while (done < length) {
    const ssize_t written =
        ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset_ + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failure_ = written < 0 ? errno : ENOSPC;
      return error_.Set(ZIP_ER_WRITE, failure_);
    }
    done += static_cast<zip_uint64_t>(written);
  }
  offset_ += length;
  if (offset_ > end_) end_ = offset_;
  return static_cast<zip_int64_t>(length);
}

// A member's bytes, read from its file only while libzip copies it into the ZIP: one file
// open at a time, however many pictures the album has. Its own source rather than
// zip_source_file, so that a file that cannot be read is known by name.
class MemberReader {
 public:
  explicit MemberReader(std::string file) : file_(std::move(file)) {}

  static zip_int64_t Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<MemberReader*>(self)->Handle(data, length, command);
  }
  const std::string& File() const { return file_; }
  // The errno that kept the file from being read, or 0.
  int Failure() const { return failure_; }

 private:
  zip_int64_t Handle(void* data, zip_uint64_t length, zip_source_cmd_t command);
  zip_int64_t Stat(void* data, zip_uint64_t length);
  zip_int64_t Read(void* data, zip_uint64_t length);
  zip_int64_t Fail(int error) {
    failure_ = error;
    return error_.Set(ZIP_ER_READ, error);
  }

  std::string file_;
  Descriptor fd_;
  int failure_ = 0;
  SourceError error_;
};

zip_int64_t MemberReader::Handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    case ZIP_SOURCE_STAT:
      return Stat(data, length);
    case ZIP_SOURCE_OPEN:
      fd_.reset(OpenForReading(file_));
      return fd_.get() >= 0 ? 0 : Fail(errno);
    case ZIP_SOURCE_READ:
      return Read(data, length);
    case ZIP_SOURCE_CLOSE:
      fd_.reset();
      return 0;
    case ZIP_SOURCE_ERROR:
      return error_.ToData(data, length);
    case ZIP_SOURCE_FREE:
      return 0;
    default:
      return error_.Set(ZIP_ER_OPNOTSUPP, 0);
  }
}

zip_int64_t MemberReader::Stat(void* data, zip_uint64_t length) {
  auto* const stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, error_.get());
  if (stat == nullptr) return -1;
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0) return Fail(errno);
  // Anything else would be opened (a FIFO waits for a writer) or read as nothing a
  // picture is.
  if (!S_ISREG(info.st_mode)) return Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  zip_stat_init(stat);
  stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
  stat->size = static_cast<zip_uint64_t>(info.st_size);
  stat->mtime = info.st_mtime;
  return sizeof(zip_stat_t);
}

zip_int64_t MemberReader::Read(void* data, zip_uint64_t length) {
  for (;;) {
    const ssize_t got = ::read(fd_.get(), data, length);
    if (got >= 0) return got;
    if (errno != EINTR) return Fail(errno);
  }
}

// Unpacked, such a name would land outside the folder it is unpacked into, or be a folder.
bool UnpacksInPlace(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) {
    return false;
  }
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// unzip and Python take a name marked as UTF-8 for UTF-8 and decode it strictly, so only a
// valid one is marked; any other keeps its bytes unmarked, as CP437 would be.
zip_flags_t NameEncoding(std::string_view name) {
  return ClassifyEncoding(name) == TextEncoding::kSingleByte ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
}

// Unpacked, a member is an ordinary file everyone may read, as a page's pictures are.
constexpr zip_uint32_t kMemberAttributes = static_cast<zip_uint32_t>(S_IFREG | 0644) << 16;

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

[[noreturn]] void CannotWrite(const std::string& zip_name, std::string_view reason) {
  throw PlatformError("cannot write " + zip_name + ": " + std::string(reason));
}

[[noreturn]] void CannotWrite(const std::string& zip_name, zip_t* archive) {
  CannotWrite(zip_name, zip_error_strerror(zip_get_error(archive)));
}

// The whole-file writer's steps raise the run-time's bare text; here it is said of the ZIP.
template <typename Step>
void OfTheZip(const std::string& zip_name, Step step) {
  try {
    step();
  } catch (const PlatformError& failure) {
    CannotWrite(zip_name, failure.Text());
  }
}

void CheckNames(const std::string& zip_name, const std::vector<ZipMember>& members) {
  if (members.empty()) CannotWrite(zip_name, "it would hold no picture");
  std::set<std::string_view> names;
  for (const ZipMember& member : members) {
    if (!UnpacksInPlace(member.name)) {
      CannotWrite(zip_name, "\"" + member.name + "\" is no name for a file in a ZIP");
    }
    if (!names.insert(member.name).second) {
      CannotWrite(zip_name, member.name + " is named twice");
    }
  }
}

// Writes the ZIP into `fd`, a new empty file.
void WriteArchive(const std::string& zip_name, const std::vector<ZipMember>& members, int fd) {
  ArchiveSink sink(fd);
  std::vector<std::unique_ptr<MemberReader>> readers;  // outlive the archive that reads them
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* sink_source = zip_source_function_create(&ArchiveSink::Call, &sink, &error);
  zip_t* opened = sink_source == nullptr
                      ? nullptr
                      : zip_open_from_source(sink_source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (opened == nullptr) {
    if (sink_source != nullptr) zip_source_free(sink_source);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    CannotWrite(zip_name, reason);
  }
  zip_error_fini(&error);
  Archive archive(opened);

  for (const ZipMember& member : members) {
    MemberReader& reader = *readers.emplace_back(std::make_unique<MemberReader>(member.file));
    zip_source_t* source = zip_source_function_create(&MemberReader::Call, &reader, nullptr);
    if (source == nullptr) CannotWrite(zip_name, std::strerror(ENOMEM));
    const zip_flags_t encoding = NameEncoding(member.name);
    const zip_int64_t index = zip_file_add(archive.get(), member.name.c_str(), source, encoding);
    if (index < 0) {
      zip_source_free(source);
      // libzip takes a name shaped like UTF-8 for UTF-8, overlong forms and surrogates
      // included, and keeps no such name unmarked; marked, Python would open no ZIP of it.
      if (encoding == ZIP_FL_ENC_CP437 &&
          zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_INVAL) {
        CannotWrite(zip_name, "\"" + member.name + "\" is not UTF-8, but too like it for libzip");
      }
      CannotWrite(zip_name, archive.get());
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX, kMemberAttributes) !=
            0) {
      CannotWrite(zip_name, archive.get());
    }
  }

  // The members are read now, one after another.
  if (zip_close(archive.get()) != 0) {
    for (const auto& reader : readers) {
      if (reader->Failure() != 0) {
        throw PlatformError("cannot read " + reader->File() + ": " +
                            std::strerror(reader->Failure()));
      }
    }
    if (sink.Failure() != 0) CannotWrite(zip_name, std::strerror(sink.Failure()));
    CannotWrite(zip_name, archive.get());
  }
  archive.release();  // closed, and freed with it
}

}  // namespace

void WriteAlbumZip(const std::string& zip_name, const std::vector<ZipMember>& members) {
  if (!NamesAFile(zip_name)) CannotWrite(zip_name, IoErrorText(kInvalidFilename));
  CheckNames(zip_name, members);
  // Whatever stands at the name is neither followed nor kept; only what keeps it from being
  // looked at stops the write, before anything is made.
  struct stat at {};
  if (::lstat(zip_name.c_str(), &at) != 0 && errno != ENOENT) {
    CannotWrite(zip_name, std::strerror(errno));
  }

  // Said with the system's reason; the whole-file writer would say a missing folder as the
  // run-time does, "Invalid filename".
  const std::string folder = FolderOf(zip_name);
  struct stat in {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &in) != 0) {
    CannotWrite(zip_name, std::strerror(errno));
  }
  if (!S_ISDIR(in.st_mode)) CannotWrite(zip_name, std::strerror(ENOTDIR));

  NewFileBeside file(kPhotosTempPrefix);
  int error = 0;
  OfTheZip(zip_name, [&] { error = file.Open(folder, 0666); });
  if (error != 0) CannotWrite(zip_name, std::strerror(error));
  // Where the folder takes no unnamed file, the temp is made now.
  OfTheZip(zip_name, [&] { file.Write({}); });
  WriteArchive(zip_name, members, file.Fd());
  if (::fdatasync(file.Fd()) != 0) CannotWrite(zip_name, std::strerror(errno));
  // A file that is there already is replaced through a temp name.
  bool linked = false;
  OfTheZip(zip_name, [&] { linked = file.Unnamed() && file.LinkAt(zip_name); });
  if (!linked) {
    if (file.Unnamed()) OfTheZip(zip_name, [&] { file.LinkAtTempName(); });
    error = file.MoveOnto(zip_name, Replace::kAllowed);
    if (error != 0) CannotWrite(zip_name, std::strerror(error));
  }
  file.FlushFolder(zip_name);
  file.Close(zip_name);
}

}  // namespace kv38::photos
