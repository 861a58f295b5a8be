// SPDX-License-Identifier: MIT
#include "photos/site/site_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <vector>

#include "platform/percent_encoding.h"

namespace kv38::photos {
namespace {

// A text whose first line is not exactly this reads as a record with no entries.
constexpr std::string_view kHeader = "kv38-photos site 1";

// Folder names and titles may hold tabs and line breaks, and a cover's names spaces, which
// part its fields; those and % are escaped.
std::string Escape(std::string_view text) {
  // The escaped bytes are the ones that part lines, fields and cover words, so the text can be
  // split first and each piece decoded afterwards. The % has to be among them, or a folder named
  // "a%20b" would come back as "a b".
  static constexpr ByteSet kStays = ByteSet::Where([](unsigned char byte) {
    return byte != '%' && byte != '\t' && byte != '\n' && byte != '\r' && byte != ' ';
  });
  return PercentEncoded(text, kStays);
}

// Gives one field more than there are separators: "a\t\tb" has an empty middle field, and an empty
// line still gives one. The fields are views, so the text behind the line must outlive them.
std::vector<std::string_view> Split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

// The whole text has to be the number: "12x" and "" are refused. After a refusal the value may
// already have been changed.
template <typename Number>
bool ToNumber(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Writes the shortest form that reads back as the same double, whatever the locale.
std::string Number(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("1");
}

// "W H COUNT (NAME W H DENSITY)... LARGE", LARGE "-" or "NAME W H"; "-" for no cover.
std::string CoverText(const std::optional<WebPicture>& cover) {
  if (!cover) return "-";
  std::string text = std::to_string(cover->width) + " " + std::to_string(cover->height) + " " +
                     std::to_string(cover->copies.size());
  for (const WebSource& copy : cover->copies) {
    text += " " + Escape(copy.file.name) + " " + std::to_string(copy.file.width) + " " +
            std::to_string(copy.file.height) + " " + Number(copy.density);
  }
  if (cover->large) {
    text += " " + Escape(cover->large->name) + " " + std::to_string(cover->large->width) + " " +
            std::to_string(cover->large->height);
  } else {
    text += " -";
  }
  return text;
}

// The caller has checked that words at, at + 1 and at + 2 exist.
bool ReadFile(const std::vector<std::string_view>& words, std::size_t at, WebFile& file) {
  const auto name = PercentDecoded(words[at]);
  if (!name) return false;
  file.name = *name;
  return ToNumber(words[at + 1], file.width) && ToNumber(words[at + 2], file.height);
}

bool ReadCover(std::string_view text, std::optional<WebPicture>& cover) {
  if (text == "-") {
    cover.reset();
    return true;
  }
  const auto words = Split(text, ' ');
  WebPicture picture;
  std::size_t count = 0;
  if (words.size() < 4 || !ToNumber(words[0], picture.width) ||
      !ToNumber(words[1], picture.height) || !ToNumber(words[2], count)) {
    return false;
  }
  // The last word is either "-" or the large picture's height, so it alone tells which form this
  // is.
  const bool large = words.back() != "-";
  // The count comes from the text, so it is held to the number of words before it is multiplied,
  // which keeps 4 * count from wrapping round. Two copies and a large picture need 3 + 8 + 3 = 14
  // words. Once this holds, the indexes below are in range.
  if (count > words.size() || words.size() != 3 + 4 * count + (large ? 3 : 1)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    WebSource copy;
    if (!ReadFile(words, 3 + 4 * i, copy.file) || !ToNumber(words[6 + 4 * i], copy.density)) {
      return false;
    }
    picture.copies.push_back(std::move(copy));
  }
  if (large) {
    WebFile file;
    if (!ReadFile(words, 3 + 4 * count, file)) return false;
    picture.large = std::move(file);
  }
  cover = std::move(picture);
  return true;
}

// "album PLACE -" or "album PLACE + TITLE PICTURES FIRST LAST COVER", TITLE "-" or "+TEXT".
std::string AlbumLine(const std::string& place, const std::optional<AlbumSummary>& summary) {
  std::string line = "album\t" + Escape(place);
  if (!summary) return line + "\t-\n";
  line += "\t+\t";
  // The "+" keeps an album titled "-", or with an empty title, apart from one without a title.
  line += summary->title ? "+" + Escape(*summary->title) : std::string("-");
  line += "\t" + std::to_string(summary->pictures) + "\t" + Escape(summary->first_time) + "\t" +
          Escape(summary->last_time) + "\t" + CoverText(summary->cover) + "\n";
  return line;
}

// Needs at least two fields. The record is changed only once the whole line has been read; a later
// good line for the same place replaces the earlier one.
bool ReadAlbum(const std::vector<std::string_view>& fields, SiteRecord& record) {
  const auto place = PercentDecoded(fields[1]);
  if (!place || (!place->empty() && (!place->ends_with('/') || !StaysInside(*place)))) {
    return false;
  }
  if (fields.size() == 3 && fields[2] == "-") {
    // The place stays in the record without a summary, which differs from a place that is not
    // there.
    record.albums[*place] = std::nullopt;
    return true;
  }
  if (fields.size() != 8 || fields[2] != "+") return false;
  AlbumSummary summary;
  if (fields[3] != "-") {
    if (!fields[3].starts_with('+')) return false;
    const auto title = PercentDecoded(fields[3].substr(1));
    if (!title) return false;
    summary.title = *title;
  }
  const auto first = PercentDecoded(fields[5]);
  const auto last = PercentDecoded(fields[6]);
  if (!first || !last || !ToNumber(fields[4], summary.pictures) ||
      !ReadCover(fields[7], summary.cover)) {
    return false;
  }
  summary.first_time = *first;
  summary.last_time = *last;
  record.albums[*place] = std::move(summary);
  return true;
}

bool ReadIndex(const std::vector<std::string_view>& fields, SiteRecord& record) {
  if (fields.size() != 4) return false;
  const auto name = PercentDecoded(fields[1]);
  FileStamp stamp;
  // StaysInside lets one closing slash pass, as album places need; an index is a file, so it is
  // refused here.
  if (!name || !StaysInside(*name) || name->ends_with('/') || !ToNumber(fields[2], stamp.size) ||
      !ToNumber(fields[3], stamp.mtime_ns)) {
    return false;
  }
  record.indexes[*name] = stamp;
  return true;
}

}  // namespace

// Judges the text alone, without looking at the disk. "2023/crete/" passes; "", "/a", "a//b" and
// "a/../b" do not.
bool StaysInside(std::string_view name) {
  if (name.empty() || name.starts_with('/')) return false;
  if (name.ends_with('/')) name.remove_suffix(1);
  for (const std::string_view part : Split(name, '/')) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

SiteRecord ParseSiteRecord(std::string_view text) {
  SiteRecord record;
  const auto lines = Split(text, '\n');
  // The empty file that LockSiteRecord may create ends here too, as a record with no entries.
  if (lines.empty() || lines.front() != kHeader) return record;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The last one is what follows the last line break: nothing in a whole record.
    if (i + 1 == lines.size()) break;
    const auto fields = Split(lines[i], '\t');
    if (fields.size() < 2) continue;
    if (fields[0] == "album") {
      // The result is not looked at: a line that cannot be read loses just its own entry.
      ReadAlbum(fields, record);
    } else if (fields[0] == "index") {
      ReadIndex(fields, record);
    }
  }
  return record;
}

std::string SiteRecordText(const SiteRecord& record) {
  std::string text(kHeader);
  text += '\n';
  for (const auto& [place, summary] : record.albums) text += AlbumLine(place, summary);
  for (const auto& [name, stamp] : record.indexes) {
    text += "index\t" + Escape(name) + "\t" + std::to_string(stamp.size) + "\t" +
            std::to_string(stamp.mtime_ns) + "\n";
  }
  return text;
}

// Does not wait: a lock held elsewhere gives kBusy. On kYes the lock lasts as long as the
// descriptor in held stays open.
Locked LockSiteRecord(const std::string& dir, Descriptor& held, bool& made) {
  const std::string name = dir + kSiteRecordName;
  made = false;
  // The record is replaced whole, by another file taking its name: a lock taken on the one
  // that was there holds only while that one still has the name.
  constexpr int kMostTries = 100;
  for (int tries = 0; tries < kMostTries; ++tries) {
    // O_EXCL tells a file created here from one found, and a symbolic link under the name is not
    // followed.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const bool created = fd >= 0;
    // Reading access is enough, as flock does not ask for a writable descriptor.
    if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Locked::kCannot;
    held.reset(fd);
    // Stays true over later rounds, even if the file created here has been replaced since.
    made = made || created;
    int result = 0;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) return errno == EWOULDBLOCK ? Locked::kBusy : Locked::kCannot;
    struct stat locked {};
    struct stat named {};
    // If another run renames a new file over the name between the open and the lock, the lock is
    // on the old inode and guards nothing. The device and inode numbers then differ, and the next
    // round opens the new file.
    if (::fstat(fd, &locked) == 0 && ::lstat(name.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      return Locked::kYes;
    }
  }
  held.reset();
  return Locked::kCannot;
}

}  // namespace kv38::photos
