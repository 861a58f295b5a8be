// SPDX-License-Identifier: MIT
#include "photos/publish/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/descriptor.h"
#include "platform/percent_encoding.h"
#include "platform/platform_error.h"

namespace kv38::photos {
namespace {

// Version 2 adds the picture's inode and change time; a record of version 1 is still read.
constexpr std::string_view kHeader = "kv38-photos manifest 2";
constexpr std::string_view kOldHeader = "kv38-photos manifest 1";

// Names come from script lines and may hold tabs; %, tab and line breaks are escaped.
std::string Escape(std::string_view text) {
  static constexpr ByteSet kStays = ByteSet::Where([](unsigned char byte) {
    return byte != '%' && byte != '\t' && byte != '\n' && byte != '\r';
  });
  // "%" must be escaped too: a name that really holds "%09" is written as "%2509", and would
  // otherwise be read back with a tab in it.
  return PercentEncoded(text, kStays);
}

// Empty fields are kept, so a line with n tabs gives n + 1 fields and an entry without settings
// still has its full count. The views point into the caller's line and end with it.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The whole field must be the number: "12x" and an empty field both fail.
template <typename Int>
bool ToInt(std::string_view text, Int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// A file's bytes, or nothing when there is no file of that name; raises PlatformError when
// one is there and cannot be read.
std::optional<std::string> BytesIfAny(const std::string& name) {
  int error = 0;
  auto bytes = ReadBytes(name, error);
  if (!bytes && error != ENOENT) throw PlatformError(std::strerror(error));
  return bytes;
}

// Save and ManifestLog::Add both write this form. The failure field is "." for none and "!" plus
// the text otherwise, so a failure whose text is "." is stored as "!." and stays distinct. The
// origin comes last, which leaves the first seven fields as version 1 has them.
std::string EntryLine(const std::string& name, const ManifestEntry& entry) {
  std::ostringstream out;
  out << Escape(name) << '\t' << entry.source.size << '\t' << entry.source.mtime_ns << '\t'
      << Escape(entry.settings) << '\t' << entry.written.size << '\t' << entry.written.mtime_ns
      << '\t' << (entry.failure.empty() ? std::string(".") : "!" + Escape(entry.failure)) << '\t'
      << entry.origin.inode << '\t' << entry.origin.ctime_ns << '\n';
  return out.str();
}

}  // namespace

Manifest Manifest::Read(const std::string& folder) {
  Manifest manifest;
  const auto read = BytesIfAny(folder + kManifestName);
  if (!read) return manifest;
  const std::string& text = *read;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || (line != kHeader && line != kOldHeader)) return manifest;
  const std::size_t field_count = line == kHeader ? 9 : 7;
  while (std::getline(lines, line)) {
    // A line a crash cut short is one no file was recorded by yet.
    if (lines.eof() && !text.ends_with('\n')) {
      manifest.untidy_ = true;
      break;
    }
    const auto fields = SplitTabs(line);
    // One malformed line drops the entries read so far as well; the empty manifest returned has
    // on_disk_ unset, so ManifestLog writes a new file before it appends.
    if (fields.size() != field_count) return Manifest{};
    ManifestEntry entry;
    const auto entry_name = PercentDecoded(fields[0]);
    const auto settings = PercentDecoded(fields[3]);
    // Empty means no failure was recorded; nullopt marks a field that is neither "." nor a
    // decodable "!" text, and rejects the record below.
    std::optional<std::string> failure = std::string();
    if (fields[6].starts_with('!')) {
      failure = PercentDecoded(fields[6].substr(1));
    } else if (fields[6] != ".") {
      failure.reset();
    }
    if (!entry_name || !settings || !failure || !ToInt(fields[1], entry.source.size) ||
        !ToInt(fields[2], entry.source.mtime_ns) || !ToInt(fields[4], entry.written.size) ||
        !ToInt(fields[5], entry.written.mtime_ns)) {
      return Manifest{};
    }
    if (field_count == 9 &&
        (!ToInt(fields[7], entry.origin.inode) || !ToInt(fields[8], entry.origin.ctime_ns))) {
      return Manifest{};
    }
    entry.settings = *settings;
    entry.failure = *failure;
    // The log appends and never replaces, so a name may come up twice and its later line wins. The
    // count has to be taken before the assignment adds the name.
    manifest.untidy_ |= manifest.entries_.count(*entry_name) != 0;
    manifest.entries_[*entry_name] = std::move(entry);
  }
  manifest.on_disk_ = true;
  return manifest;
}

// Unlike BytesIfAny, a missing file raises here as well.
std::string BytesOf(const std::string& name) {
  auto bytes = BytesIfAny(name);
  if (!bytes) throw PlatformError(std::strerror(ENOENT));
  return std::move(*bytes);
}

// A record that cannot be read counts as empty here, where Read lets the error through.
Manifest Manifest::Load(const std::string& folder) {
  try {
    return Read(folder);
  } catch (const PlatformError&) {
    return Manifest{};
  }
}

void Manifest::Save(const std::string& folder) const {
  std::string out(kHeader);
  out += '\n';
  for (const auto& [name, entry] : entries_) out += EntryLine(name, entry);
  PutWholeFile(folder + kManifestName, out, kPhotosTempPrefix);
}

ManifestLog::ManifestLog(Manifest& manifest, std::string folder) {
  // Appending needs a file that already starts with a header, as the open below does not create
  // one.
  if (!manifest.on_disk_) {
    try {
      manifest.Save(folder);
      manifest.on_disk_ = true;
    } catch (const PlatformError&) {
      return;
    }
  }
  fd_.reset(::open((folder + kManifestName).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd_.get() < 0) failure_ = errno;
}

ManifestLog::~ManifestLog() = default;

// Workers call this at the same time through PutCopy. It touches only the file, never the
// Manifest, which RecordCopies fills in after the workers have ended.
void ManifestLog::Add(const std::string& name, const ManifestEntry& entry) {
  if (fd_.get() < 0) return;
  const std::string line = EntryLine(name, entry);
  // Takes the mutex itself, so it may be called only after the block below has released it. The
  // first error is the one kept.
  const auto failed = [this](int error) {
    const std::lock_guard lock(mutex_);
    if (failure_ == 0) failure_ = error == 0 ? EIO : error;
  };
  {
    // One write per line, so that lines from several threads never mix.
    const std::lock_guard lock(mutex_);
    // A short write leaves errno alone, so a zero afterwards tells it from a failed call and is
    // reported as ENOSPC.
    errno = 0;
    if (::write(fd_.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      const int error = errno;
      if (failure_ == 0) failure_ = error == 0 ? ENOSPC : error;
      return;
    }
  }
  // The copy it is about has reached the disk already; the line must not lag behind a crash.
  if (::fdatasync(fd_.get()) != 0) failed(errno);
}

int ManifestLog::Failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

// The pointer leads into entries_ and is good only while that entry stays; null means the name has
// no record.
const ManifestEntry* Manifest::Find(const std::string& name) const {
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace kv38::photos
