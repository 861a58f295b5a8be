// SPDX-License-Identifier: MIT
// init: an album script that starts from what the pictures already know.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "frontend/path_fields.h"
#include "generator/album_script.h"
#include "generator/block_cursor.h"
#include "photos/commands.h"
#include "photos/messages.h"
#include "photos/publish/capture_facts.h"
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
  std::string description;           // the first of the picture's that says something, or empty
  std::vector<std::string> capture;  // --captions exif: how it was taken, as plain text
};

// A folder init writes a script for: where its files are opened, and how the user names it.
struct Place {
  std::string folder;  // ending with a separator, joined with a name to open the file
  std::string shown;   // the folder as the user gave it, ending with a separator; empty for
                       // the working folder when none was given
  // The folder as a message names it on its own.
  const std::string& Named() const { return shown.empty() ? folder : shown; }
};

// One folder, or every folder below it with --tree.
enum class Walk { kOne, kTree };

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
  std::vector<std::string> jpegs;   // named as JPEG pictures, in any letter case
  std::vector<std::string> others;  // pictures the page cannot show
  // One folder: the sub-folders that hold pictures of their own. A tree: every sub-folder
  // that is no link and whose name does not start with ".", to be looked into in turn.
  std::vector<std::string> subfolders;
  std::vector<std::string> linked_folders;  // a tree: links to folders, which it never follows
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

// The open folder's pictures and sub-folders; everything else (raw files, sidecars) is not
// even looked up.
FolderListing ListFolder(DIR* dir, Walk walk) {
  FolderListing listing;
  while (const dirent* entry = ::readdir(dir)) {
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
    if (::fstatat(::dirfd(dir), entry->d_name, &info, 0) != 0) continue;
    if (S_ISREG(info.st_mode) && jpeg) listing.jpegs.emplace_back(name);
    if (S_ISREG(info.st_mode) && other) listing.others.emplace_back(name);
    if (!S_ISDIR(info.st_mode)) continue;
    if (walk == Walk::kOne) {
      if (HoldsPictures(::dirfd(dir), entry->d_name)) listing.subfolders.emplace_back(name);
      continue;
    }
    if (name.starts_with(".")) continue;
    struct stat own {};
    const bool link = entry->d_type == DT_LNK ||
                      (entry->d_type != DT_DIR &&
                       ::fstatat(::dirfd(dir), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISLNK(own.st_mode));
    (link ? listing.linked_folders : listing.subfolders).emplace_back(name);
  }
  const auto by_name = [](const std::string& a, const std::string& b) { return NaturalLess(a, b); };
  for (auto* names :
       {&listing.jpegs, &listing.others, &listing.subfolders, &listing.linked_folders}) {
    std::sort(names->begin(), names->end(), by_name);
  }
  return listing;
}

// The folder's listing, for one folder; nothing when it cannot be listed, after saying so.
std::optional<FolderListing> ListOneFolder(const std::string& folder) {
  const auto dir = OpenFolder(AT_FDCWD, folder.c_str());
  if (!dir) {
    Say("cannot list the folder " + folder + ": " + std::strerror(errno));
    return std::nullopt;
  }
  return ListFolder(dir.get(), Walk::kOne);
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
  // Each through the caption rules, which escape what HTML would read and keep a line from
  // starting with "!": a lens named "!SP..." would end the captions.
  for (const std::string& fact : picture.capture) {
    for (std::string& caption : CaptionLines(fact)) lines.push_back(std::move(caption));
  }
  lines.push_back("!SP");
  lines.push_back("");
  return lines;
}

// The folder's own name as the album's title line, the first line after the header that is
// not blank; nothing for a name the reader would take for a command or a blank line, since
// the title is free text.
std::optional<std::string> TitleLine(std::string_view name) {
  // The page shows the line as the author's HTML, as it shows a caption: a folder's name is
  // text, so its & < > are written as such.
  const std::vector<std::string> lines = CaptionLines(Shown(name));
  if (lines.empty()) return std::nullopt;
  const std::string& title = lines.front();
  const std::string upper = UpperCase(title);
  if (IsBlankLine(title) || title == "!=" || upper.starts_with("!SP") ||
      upper.starts_with("!ESF")) {
    return std::nullopt;
  }
  return title;
}

// The name of the folder a working folder stands for: its last part as given, or, for one
// such as "." or "album/..", the last part of the folder it leads to.
std::string FolderName(const std::string& folder) {
  std::string_view path = folder;
  while (path.size() > 1 && path.back() == kPathSeparator) path.remove_suffix(1);
  std::string_view name = path.substr(path.rfind(kPathSeparator) + 1);
  if (name != "." && name != ".." && !name.empty()) return std::string(name);
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                         &std::free);
  if (!real) return {};
  const std::string_view resolved = real.get();
  return std::string(resolved.substr(resolved.rfind(kPathSeparator) + 1));
}

std::vector<std::string> ScriptOf(const std::vector<Candidate>& pictures,
                                  const std::vector<LeftOut>& left_out, Order order,
                                  const std::optional<std::string>& title) {
  std::vector<std::string> lines = {"Data for KV38"};
  if (title) lines.push_back(*title);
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
std::string Given(const Place& place, std::string_view name) {
  return place.shown + Shown(name);
}

// The working folder as init names it in its messages, and where it opens its files.
Place PlaceOf(const PhotoOptions& options, const PathFields& fields) {
  return {fields.folder,
          options.folder ? std::string(CompleteFolder(*options.folder)) : std::string()};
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

// The listed folder's pictures as blocks show them, in `order`; what is left out is said,
// and why. Over a tree, the sub-folders get scripts of their own.
Gathered Gather(const PhotoOptions& options, const Place& place, const FolderListing& listed,
                Walk walk) {
  Gathered gathered;
  std::vector<Candidate>& pictures = gathered.pictures;
  for (const std::string& name : listed.jpegs) {
    if (std::string reason = ReasonNotNamed(place.folder, name); !reason.empty()) {
      Say("left out " + Given(place, name) + ": " + reason);
      gathered.unnamed.push_back({name, std::move(reason)});
      continue;
    }
    Candidate picture{name.substr(0, name.size() - 4), {}, {}, {}};
    const std::string file = JoinFileName(place.folder, name);
    try {
      picture.facts = ReadPictureFacts(file);
    } catch (const PictureError&) {
      // What libvips says of it is about its own loaders, not this file.
      Say("warning: " + Given(place, name) + " cannot be read as a JPEG picture; no block for it");
      continue;
    }
    const auto& descriptions = picture.facts.descriptions;
    if (const auto says =
            std::find_if_not(descriptions.begin(), descriptions.end(), IsCameraPlaceholder);
        says != descriptions.end()) {
      picture.description = *says;
    }
    if (options.exif_captions) picture.capture = CaptureLines(file);
    pictures.push_back(std::move(picture));
  }
  for (const std::string& name : listed.others) {
    Say("left out " + Given(place, name) + ": the page shows JPEG pictures only");
  }
  if (walk == Walk::kOne) {
    for (const std::string& name : listed.subfolders) {
      Say("left out " + Given(place, name) +
          "/: init takes the folder's own pictures, not those of its sub-folders");
    }
  }
  // Listed in name order already: by time, that is the order among equal times.
  std::stable_sort(pictures.begin(), pictures.end(), [&](const Candidate& a, const Candidate& b) {
    return GoesBefore(options.order, a, b);
  });
  return gathered;
}

// Whole or not at all: a script the reader would refuse is never written. `named` names the
// script in what is said, where more than one may be written; empty for the only one.
bool WriteScript(const std::string& script, const std::string& text, std::size_t blocks,
                 Replace replace, const std::string& named = {}) {
  const std::string about = named.empty() ? std::string() : named + ": ";
  if (text.size() > ScriptLines::kMaxTextSize) {
    Say(about + "the script for " + std::to_string(blocks) + " pictures would have " +
        std::to_string(text.size()) + " bytes, more than the " +
        std::to_string(ScriptLines::kMaxTextSize) + " an album script may have; nothing written");
    return false;
  }
  try {
    TextFile file;
    file.Rewrite(script, replace);
    file.Write(text);
    file.Close();
  } catch (const PlatformError& error) {
    Say(about + error.Text() + ".");
    return false;
  }
  return true;
}

// A new script for the listed folder, with every block init writes; false when none was
// written, after saying why.
bool WriteNewScript(const PhotoOptions& options, const Place& place, const std::string& source,
                    const FolderListing& listed, Walk walk,
                    const std::optional<std::string>& title) {
  StartPictureLibraries("kv38-photos");
  const Gathered gathered = Gather(options, place, listed, walk);
  const std::vector<Candidate>& pictures = gathered.pictures;
  // A script without a block would only stop the run that reads it.
  if (pictures.empty()) {
    Say(place.Named() + " holds no picture the page can name as NAME.jpg; nothing written");
    return false;
  }
  std::string text;
  // Scripts on this platform end their lines with LF; the reader takes CR LF as well.
  for (const std::string& line : ScriptOf(pictures, gathered.unnamed, options.order, title)) {
    text += line + "\n";
  }
  // Never over a script that appeared since it was looked for, unless asked to.
  const Replace replace = options.overwrite ? Replace::kAllowed : Replace::kCreateOnly;
  const std::string given = Given(place, source);
  if (!WriteScript(JoinFileName(place.folder, source), text, pictures.size(), replace,
                   walk == Walk::kTree ? given : std::string())) {
    return false;
  }
  Say("wrote " + given + ": " + std::to_string(pictures.size()) +
      (pictures.size() == 1 ? " block" : " blocks"));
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
  const Place place = PlaceOf(options, fields);
  const std::string given = Given(place, fields.source);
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
      Say(Given(place, blocks.back().name + ".jpg") + " is gone from the folder; its block in " +
          given + " stays");
    }
  }

  const auto listed = ListOneFolder(fields.folder);
  if (!listed) return kExitStopped;
  StartPictureLibraries("kv38-photos");
  const Gathered gathered = Gather(options, place, *listed, Walk::kOne);
  std::map<std::string, const Candidate*> present;
  for (const Candidate& picture : gathered.pictures) present.emplace(picture.base, &picture);

  // Each new picture goes right after the block of the picture that comes just before it in
  // the order, so that a script put in an order of its own keeps it around the new ones;
  // one that comes first goes before the block of the picture after it.
  std::map<int, std::vector<const Candidate*>> inserted;  // by the line they go before
  std::size_t added = 0;
  for (const Candidate& picture : gathered.pictures) {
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
  if (!WriteScript(script, text, blocks.size() + added, Replace::kAllowed)) return kExitStopped;
  Say("wrote " + given + ": " + std::to_string(added) + (added == 1 ? " block" : " blocks") +
      " added, " + std::to_string(blocks.size() + added) + " in all");
  return kExitWritten;
}

// init over a tree: a new script in every folder below the working folder that holds
// pictures the page can name, each as init writes it for that folder alone.
class TreeInit {
 public:
  TreeInit(const PhotoOptions& options, const PathFields& fields)
      : options_(options), fields_(fields) {}

  int Run() {
    const Place root = PlaceOf(options_, fields_);
    const int fd = ::open(root.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Say("cannot list the folder " + root.folder + ": " + std::strerror(errno));
      return kExitStopped;
    }
    // The working folder is taken whatever it is named, as init takes it: the user named it.
    Visit(fd, root, FolderName(root.folder));
    if (!any_pictures_) {
      Say(root.Named() + " holds no folder with pictures the page can name; nothing written");
      return kExitStopped;
    }
    return failed_ ? kExitStopped : kExitWritten;
  }

 private:
  // Takes `fd`, an open folder, and closes it.
  void Visit(int fd, const Place& place, const std::string& name) {
    struct stat self {};
    // A folder mounted inside itself is still only looked at once.
    if (::fstat(fd, &self) != 0 || !seen_.emplace(self.st_dev, self.st_ino).second) {
      ::close(fd);
      return;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
    if (!dir) {
      const int error = errno;
      ::close(fd);
      Say("cannot list the folder " + place.Named() + ": " + std::strerror(error));
      failed_ = true;
      return;
    }
    const FolderListing listed = ListFolder(dir.get(), Walk::kTree);
    // Nothing below a folder whose path leaves no room for a picture's name is found by the
    // page either: the walk ends there, which also bounds how deep it goes.
    const bool room = JoinFileName(place.folder, "x.jpg").size() <= kMaxFileName;
    const bool nameable = std::any_of(
        listed.jpegs.begin(), listed.jpegs.end(),
        [&](const std::string& picture) { return ReasonNotNamed(place.folder, picture).empty(); });
    if (nameable) {
      TakeFolder(place, listed, name);
    } else if (!listed.jpegs.empty() || !listed.others.empty()) {
      Say("left out " + place.Named() +
          (room ? ": the page can name none of its pictures as NAME.jpg"
                : ": its path is too long for the page to find a picture in it or below it"));
    }
    for (const std::string& link : listed.linked_folders) {
      Say("left out " + Given(place, link) + "/: a link to a folder, which --tree does not follow");
    }
    if (!room) return;
    for (const std::string& sub : listed.subfolders) {
      const Place inner{place.folder + sub + kPathSeparator,
                        place.shown + Shown(sub) + kPathSeparator};
      // Never through a link, even one put in the folder's place since it was listed.
      const int inner_fd = ::openat(::dirfd(dir.get()), sub.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner_fd < 0) {
        // Gone, or no folder any more: nothing of it to take.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
        Say("cannot list the folder " + inner.Named() + ": " + std::strerror(errno));
        failed_ = true;
        continue;
      }
      // A folder a publish wrote into holds only copies of pictures kept elsewhere.
      struct stat record {};
      if (::fstatat(inner_fd, kManifestName, &record, AT_SYMLINK_NOFOLLOW) == 0) {
        ::close(inner_fd);
        continue;
      }
      Visit(inner_fd, inner, sub);
    }
  }

  void TakeFolder(const Place& place, const FolderListing& listed, const std::string& name) {
    any_pictures_ = true;
    const std::string script = JoinFileName(place.folder, fields_.source);
    struct stat info {};
    if (!options_.overwrite && ::lstat(script.c_str(), &info) == 0) {
      Say(Given(place, fields_.source) + " exists already; left as it is");
      return;
    }
    if (!WriteNewScript(options_, place, fields_.source, listed, Walk::kTree, TitleLine(name))) {
      failed_ = true;
    }
  }

  const PhotoOptions& options_;
  const PathFields& fields_;
  std::set<std::pair<dev_t, ino_t>> seen_;
  bool any_pictures_ = false;  // a folder held pictures the page can name
  bool failed_ = false;        // a script meant to be written was not, or a folder not looked in
};

}  // namespace

int RunInit(const PhotoOptions& options) {
  const auto fields = TidiedOptionFields(options);
  if (!fields) return kExitStopped;
  const ShortText& folder = fields->folder;
  const std::string script = JoinFileName(folder, fields->source);
  if (options.update) return RunUpdate(options, *fields, script);
  if (options.tree) return TreeInit(options, *fields).Run();
  struct stat info {};
  if (!options.overwrite && ::lstat(script.c_str(), &info) == 0) {
    Say(script + " exists already; use --overwrite to replace it");
    return kExitStopped;
  }
  const auto listed = ListOneFolder(folder);
  if (!listed) return kExitStopped;
  const Place place = PlaceOf(options, *fields);
  return WriteNewScript(options, place, fields->source, *listed, Walk::kOne,
                        TitleLine(FolderName(folder)))
             ? kExitWritten
             : kExitStopped;
}

}  // namespace kv38::photos
