// SPDX-License-Identifier: MIT
// init: an album script that starts from what the pictures already know.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frontend/path_fields.h"
#include "generator/album_script.h"
#include "generator/block_cursor.h"
#include "photos/commands.h"
#include "photos/messages.h"
#include "photos/publish/manifest.h"
#include "photos/publish/picture_files.h"
#include "photos/publish/publish.h"
#include "photos/text_rules.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/script_lines.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"

namespace kv38::photos {
namespace {

struct Candidate {
  std::string base;  // the picture-name line: the file name without ".jpg"
  PictureFacts facts;
  std::string description;  // the first of the picture's that says something, or empty
};

struct LeftOut {
  std::string name;
  std::string reason;
};

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         UpperCase(name.substr(name.size() - suffix.size())) == UpperCase(suffix);
}

// A file name as free text can show it: UTF-8, one line.
std::string Shown(std::string_view name) {
  std::string shown = AsUtf8(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

// Formats a camera, a phone or an editor leaves beside JPEG pictures, which the page cannot
// show. Raw files are not among them: they come with a JPEG of their own, and a line for each
// would bury the rest.
bool IsOtherPictureFormat(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kOthers = {
      ".heic", ".heif", ".avif", ".png", ".gif", ".webp", ".tif", ".tiff", ".bmp", ".jxl"};
  return std::any_of(kOthers.begin(), kOthers.end(),
                     [&](std::string_view suffix) { return EndsWithNoCase(name, suffix); });
}

bool IsJpegName(std::string_view name) {
  return EndsWithNoCase(name, ".jpg") || EndsWithNoCase(name, ".jpeg");
}

struct FolderListing {
  std::vector<std::string> jpegs;       // named as JPEG pictures, in any letter case
  std::vector<std::string> others;      // pictures the page cannot show
  std::vector<std::string> subfolders;  // ones that hold pictures of their own
};

std::unique_ptr<DIR, int (*)(DIR*)> OpenFolder(int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const opened = fd < 0 ? nullptr : ::fdopendir(fd);
  if (opened == nullptr && fd >= 0) ::close(fd);
  return {opened, &::closedir};
}

// Whether a sub-folder holds pictures itself. A folder publish wrote into holds only copies
// of the pictures beside it, and one whose name starts with "." is nobody's album.
bool HoldsPictures(int at, const char* name) {
  if (name[0] == '.') return false;
  const auto dir = OpenFolder(at, name);
  if (!dir) return false;
  struct stat info {};
  if (::fstatat(::dirfd(dir.get()), kManifestName, &info, AT_SYMLINK_NOFOLLOW) == 0) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view inner = entry->d_name;
    if (!IsJpegName(inner) && !IsOtherPictureFormat(inner)) continue;
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
      return true;
    }
  }
  return false;
}

// The folder's pictures and sub-folders; everything else (raw files, sidecars) is not even
// looked up. Nothing when the folder cannot be listed, with errno set.
std::optional<FolderListing> ListFolder(const std::string& folder) {
  FolderListing listing;
  const auto dir = OpenFolder(AT_FDCWD, folder.c_str());
  if (!dir) return std::nullopt;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const bool jpeg = IsJpegName(name);
    const bool other = !jpeg && IsOtherPictureFormat(name);
    if (!jpeg && !other && entry->d_type != DT_DIR && entry->d_type != DT_LNK &&
        entry->d_type != DT_UNKNOWN) {
      continue;
    }
    // Looked up beside the listing, not by folder and name together: a picture whose
    // whole name is too long for the page must still be found, to be said left out.
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) != 0) continue;
    if (S_ISREG(info.st_mode) && jpeg) listing.jpegs.emplace_back(name);
    if (S_ISREG(info.st_mode) && other) listing.others.emplace_back(name);
    if (S_ISDIR(info.st_mode) && HoldsPictures(::dirfd(dir.get()), entry->d_name)) {
      listing.subfolders.emplace_back(name);
    }
  }
  const auto by_name = [](const std::string& a, const std::string& b) { return NaturalLess(a, b); };
  std::sort(listing.jpegs.begin(), listing.jpegs.end(), by_name);
  std::sort(listing.others.begin(), listing.others.end(), by_name);
  std::sort(listing.subfolders.begin(), listing.subfolders.end(), by_name);
  return listing;
}

// Why the page cannot show this file as a block names it, or empty when it can.
std::string ReasonNotNamed(const std::string& folder, const std::string& name) {
  if (!name.ends_with(".jpg")) {
    const std::size_t dot = name.rfind('.');
    return "the page names only pictures ending in .jpg; renamed to " + Shown(name.substr(0, dot)) +
           ".jpg it would be shown";
  }
  const std::string_view base = std::string_view(name).substr(0, name.size() - 4);
  if (base.find_first_of("\r\n") != std::string_view::npos) {
    return "its name holds a line break, which no script line can";
  }
  if (!IsValidUtf8(name)) return "its name is not UTF-8, which the script is written in";
  if (name.size() > kMaxShortText || JoinFileName(folder, name).size() > kMaxFileName) {
    return "its name is too long for the page to find it";
  }
  return {};
}

// A picture's block and the blank line after it.
std::vector<std::string> BlockOf(const Candidate& picture) {
  std::vector<std::string> lines = {"!=", picture.base,
                                    picture.facts.height > picture.facts.width ? "H75" : "W100"};
  for (std::string& caption : CaptionLines(picture.description))
    lines.push_back(std::move(caption));
  lines.push_back("!SP");
  lines.push_back("");
  return lines;
}

std::vector<std::string> ScriptOf(const std::vector<Candidate>& pictures,
                                  const std::vector<LeftOut>& left_out, Order order) {
  std::vector<std::string> lines = {"Data for KV38"};
  lines.push_back(order == Order::kTime
                      ? "Written by kv38-photos init: one block per picture, by capture time."
                      : "Written by kv38-photos init: one block per picture, by name.");
  if (!left_out.empty()) {
    lines.push_back("Pictures left out, since the page cannot name them as they are:");
    for (const LeftOut& picture : left_out) {
      lines.push_back("  " + Shown(picture.name) + ": " + picture.reason);
    }
  }
  lines.push_back("");
  for (const Candidate& picture : pictures) {
    for (std::string& line : BlockOf(picture)) lines.push_back(std::move(line));
  }
  lines.push_back("!ESF");
  return lines;
}

// A path as the user gave it: the folder as typed, joined with the name; the name alone when
// no folder was typed.
std::string Given(const PhotoOptions& options, std::string_view name) {
  return (options.folder ? std::string(CompleteFolder(*options.folder)) : std::string()) +
         Shown(name);
}

// The blocks' order. By time, pictures without one go after all the others, in name order.
bool GoesBefore(Order order, const Candidate& a, const Candidate& b) {
  if (order == Order::kTime) {
    const std::string& at = a.facts.capture_time;
    const std::string& bt = b.facts.capture_time;
    if (at.empty() != bt.empty()) return bt.empty();
    if (at != bt) return at < bt;
  }
  return NaturalLess(a.base, b.base);
}

struct Gathered {
  std::vector<Candidate> pictures;  // in the order the blocks go
  std::vector<LeftOut> unnamed;     // pictures the page cannot name as they are
};

// The folder's pictures as blocks show them, in `order`; what is left out is said, and why.
std::optional<Gathered> Gather(const PhotoOptions& options, const std::string& folder) {
  const auto listed = ListFolder(folder);
  if (!listed) {
    Say("cannot list the folder " + folder + ": " + std::strerror(errno));
    return std::nullopt;
  }
  Gathered gathered;
  std::vector<Candidate>& pictures = gathered.pictures;
  for (const std::string& name : listed->jpegs) {
    if (std::string reason = ReasonNotNamed(folder, name); !reason.empty()) {
      Say("left out " + Given(options, name) + ": " + reason);
      gathered.unnamed.push_back({name, std::move(reason)});
      continue;
    }
    Candidate picture{name.substr(0, name.size() - 4), {}, {}};
    try {
      picture.facts = ReadPictureFacts(JoinFileName(folder, name));
    } catch (const PictureError&) {
      // What libvips says of it is about its own loaders, not this file.
      Say("warning: " + Given(options, name) +
          " cannot be read as a JPEG picture; no block for it");
      continue;
    }
    const auto& descriptions = picture.facts.descriptions;
    if (const auto says =
            std::find_if_not(descriptions.begin(), descriptions.end(), IsCameraPlaceholder);
        says != descriptions.end()) {
      picture.description = *says;
    }
    pictures.push_back(std::move(picture));
  }
  for (const std::string& name : listed->others) {
    Say("left out " + Given(options, name) + ": the page shows JPEG pictures only");
  }
  for (const std::string& name : listed->subfolders) {
    Say("left out " + Given(options, name) +
        "/: init takes the folder's own pictures, not those of its sub-folders");
  }
  // Listed in name order already: by time, that is the order among equal times.
  std::stable_sort(pictures.begin(), pictures.end(), [&](const Candidate& a, const Candidate& b) {
    return GoesBefore(options.order, a, b);
  });
  return gathered;
}

// Whole or not at all: a script the reader would refuse is never written.
bool WriteScript(const std::string& script, const std::string& text, std::size_t blocks) {
  if (text.size() > ScriptLines::kMaxTextSize) {
    Say("the script for " + std::to_string(blocks) + " pictures would have " +
        std::to_string(text.size()) + " bytes, more than the " +
        std::to_string(ScriptLines::kMaxTextSize) + " an album script may have; nothing written");
    return false;
  }
  try {
    TextFile file;
    file.Rewrite(script);
    file.Write(text);
    file.Close();
  } catch (const PlatformError& error) {
    Say(error.Text() + ".");
    return false;
  }
  return true;
}

// The script's lines as they stand in its bytes: where each starts, as ScriptLines counts
// them (a UTF-8 mark before the first, CR LF, LF or CR ending each, the first NUL ending the
// text), and the break the script ends its first line with.
struct RawLines {
  std::vector<std::size_t> starts;
  std::string line_break = "\n";
};

RawLines SplitLines(std::string_view bytes) {
  RawLines raw;
  const std::size_t end = std::min(bytes.find('\0'), bytes.size());
  std::size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < end) {
    raw.starts.push_back(at);
    const std::size_t stop = bytes.find_first_of("\r\n", at);
    if (stop >= end) break;
    const std::size_t next = bytes.substr(stop, 2) == "\r\n" ? stop + 2 : stop + 1;
    if (raw.starts.size() == 1) raw.line_break = std::string(bytes.substr(stop, next - stop));
    at = next;
  }
  return raw;
}

struct ScriptBlock {
  int start;
  std::string name;  // the name line, as the page reads it
};

int RunUpdate(const PhotoOptions& options, const PathFields& fields, const std::string& script) {
  const std::string given = Given(options, fields.source);
  struct stat info {};
  // Nothing to add to: a script written now might be one under a mistyped name.
  if (::lstat(script.c_str(), &info) != 0) {
    Say(given + " does not exist; kv38-photos init without --update writes it");
    return kExitStopped;
  }
  ScriptLines lines;
  std::optional<std::string> bytes;
  try {
    lines.LoadFromFile(script);
    int error = 0;
    bytes = ReadBytes(script, error);
    if (!bytes) RaiseErrno(error);
  } catch (const PlatformError& error) {
    Say(error.Text() + ".");
    return kExitStopped;
  }
  int end = lines.Count() - 1;
  while (end > 0 && IsBlankLine(lines.Get(end))) --end;
  if (UpperCase(lines.Get(0)) != "DATA FOR KV38" || end < 1 ||
      UpperCase(lines.Get(end)) != "!ESF") {
    Say(given + " is no script to add to: it must begin with \"Data for KV38\" and end with " +
        "\"!ESF\"; nothing written");
    return kExitStopped;
  }
  std::vector<ScriptBlock> blocks;
  std::set<std::string> named;
  for (BlockCursor cursor(lines, end); cursor.AtBlock(); cursor.Next()) {
    blocks.push_back({cursor.Start(), std::string(lines.Get(cursor.NameLine()))});
    named.insert(blocks.back().name);
    const std::string file = JoinFileName(fields.folder, PictureName(lines, cursor.NameLine()));
    if (!FileExists(file)) {
      Say(Given(options, blocks.back().name + ".jpg") + " is gone from the folder; its block in " +
          given + " stays");
    }
  }

  StartPictureLibraries("kv38-photos");
  const auto gathered = Gather(options, fields.folder);
  if (!gathered) return kExitStopped;
  std::map<std::string, const Candidate*> present;
  for (const Candidate& picture : gathered->pictures) present.emplace(picture.base, &picture);

  // Each new picture goes right after the block of the picture that comes just before it in
  // the order, so that a script put in an order of its own keeps it around the new ones;
  // one that comes first goes before the block of the picture after it.
  std::map<int, std::vector<const Candidate*>> inserted;  // by the line they go before
  std::size_t added = 0;
  for (const Candidate& picture : gathered->pictures) {
    if (named.contains(picture.base)) continue;
    std::optional<std::size_t> before;
    std::optional<std::size_t> after;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const auto known = present.find(blocks[i].name);
      if (known == present.end()) continue;  // gone, or not a picture of its own folder
      const Candidate& other = *known->second;
      if (GoesBefore(options.order, other, picture)) {
        if (!before || GoesBefore(options.order, *present.at(blocks[*before].name), other)) {
          before = i;
        }
      } else if (!after || GoesBefore(options.order, other, *present.at(blocks[*after].name))) {
        after = i;
      }
    }
    int line = end;
    if (before) {
      line = *before + 1 < blocks.size() ? blocks[*before + 1].start : end;
    } else if (after) {
      line = blocks[*after].start;
    }
    inserted[line].push_back(&picture);
    ++added;
  }
  if (added == 0) {
    Say("no new pictures for " + given + "; nothing written");
    return kExitWritten;
  }

  const RawLines raw = SplitLines(*bytes);
  std::string text;
  std::size_t from = 0;
  for (const auto& [line, pictures] : inserted) {
    const std::size_t at = raw.starts.at(static_cast<std::size_t>(line));
    text.append(*bytes, from, at - from);
    for (const Candidate* picture : pictures) {
      for (const std::string& block_line : BlockOf(*picture)) text += block_line + raw.line_break;
    }
    from = at;
  }
  text.append(*bytes, from);
  if (!WriteScript(script, text, blocks.size() + added)) return kExitStopped;
  Say("wrote " + given + ": " + std::to_string(added) + (added == 1 ? " block" : " blocks") +
      " added, " + std::to_string(blocks.size() + added) + " in all");
  return kExitWritten;
}

}  // namespace

int RunInit(const PhotoOptions& options) {
  const auto fields = TidiedOptionFields(options);
  if (!fields) return kExitStopped;
  const ShortText& folder = fields->folder;
  const std::string script = JoinFileName(folder, fields->source);
  if (options.update) return RunUpdate(options, *fields, script);
  struct stat info {};
  if (!options.overwrite && ::lstat(script.c_str(), &info) == 0) {
    Say(script + " exists already; use --overwrite to replace it");
    return kExitStopped;
  }

  StartPictureLibraries("kv38-photos");
  const auto gathered = Gather(options, folder);
  if (!gathered) return kExitStopped;
  const std::vector<Candidate>& pictures = gathered->pictures;
  // A script without a block would only stop the run that reads it.
  if (pictures.empty()) {
    Say(folder + " holds no picture the page can name as NAME.jpg; nothing written");
    return kExitStopped;
  }

  std::string text;
  // Scripts on this platform end their lines with LF; the reader takes CR LF as well.
  for (const std::string& line : ScriptOf(pictures, gathered->unnamed, options.order)) {
    text += line + "\n";
  }
  if (!WriteScript(script, text, pictures.size())) return kExitStopped;
  Say("wrote " + Given(options, fields->source) + ": " + std::to_string(pictures.size()) +
      (pictures.size() == 1 ? " block" : " blocks"));
  return kExitWritten;
}

}  // namespace kv38::photos
