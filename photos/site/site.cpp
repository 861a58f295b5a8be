// SPDX-License-Identifier: MIT
// site: every album folder under a root published into the same place under TARGET, as
// publish publishes one, with an index page in every folder that holds albums.
#include "photos/site/site.h"

#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "frontend/messages.h"
#include "frontend/path_fields.h"
#include "generator/block_cursor.h"
#include "photos/messages.h"
#include "photos/publish/copy_plan.h"
#include "photos/publish/manifest.h"
#include "photos/publish/target_folder.h"
#include "photos/site/album_tree.h"
#include "photos/site/index_page.h"
#include "photos/site/site_record.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/script_lines.h"
#include "platform/whole_file.h"

namespace kv38::photos {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIndexName = "index.html";
constexpr int kCoverWidth = 320;

// A folder's name as a page shows it: the index page reads bytes that are not UTF-8 as the
// album pages do; a control byte, which no name shows, as "?".
std::string NameAsText(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

std::string WithoutSeparator(std::string_view path) {
  if (path.size() > 1 && path.back() == kPathSeparator) path.remove_suffix(1);
  return std::string(path);
}

// "2023/crete/" → "crete".
std::string LastPart(const std::string& place) {
  const std::string path = WithoutSeparator(place);
  return path.substr(path.rfind(kPathSeparator) + 1);
}

// "2023/crete/" → "2023/", "crete/" → "".
std::string ParentPlace(const std::string& place) {
  const std::string path = WithoutSeparator(place);
  const std::size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Ups(std::size_t folders) {
  std::string up;
  for (std::size_t i = 0; i < folders; ++i) up += "../";
  return up;
}

// A cover whose names are inside its album's folder, named from a folder `prefix` above it.
std::optional<WebPicture> CoverFrom(const std::optional<WebPicture>& cover,
                                    const std::string& prefix) {
  if (!cover) return std::nullopt;
  WebPicture moved = *cover;
  for (WebSource& copy : moved.copies) copy.file.name = prefix + copy.file.name;
  if (moved.large) moved.large->name = prefix + moved.large->name;
  return moved;
}

// The distinct pictures a script's blocks name, from its lines alone: no picture is read.
std::size_t CountPictures(const std::string& script) {
  ScriptLines lines;
  try {
    lines.LoadFromFile(script);
  } catch (const PlatformError&) {
    return 0;  // publish says why
  }
  // A script without its end line is refused whole, pictures and all.
  int end = lines.Count() - 1;
  while (end > 0 && UpperCase(lines.Get(end)) != "!ESF") --end;
  if (end <= 0) return 0;
  std::set<ShortText> names;
  for (BlockCursor block(lines, end); block.AtBlock(); block.Next()) {
    names.insert(PictureName(lines, block.NameLine()));
  }
  return names.size();
}

// One line across the whole site on a terminal, replaced in place; nothing in a pipe or a
// log. Told from the workers' threads as well as the site's own.
class SiteProgress {
 public:
  SiteProgress(bool shown, std::size_t albums, std::size_t pictures)
      : shown_(shown), albums_(albums), pictures_(pictures) {}

  bool Shown() const { return shown_; }

  void StartAlbum(std::size_t number, std::string name, std::size_t pictures) {
    const std::lock_guard lock(mutex_);
    album_ = number;
    name_ = std::move(name);
    album_pictures_ = pictures;
    in_album_ = 0;
    Draw();
  }

  // Publish's own count: copies of `done` of the `to_make` pictures that needed them are
  // made; the album's other pictures were up to date.
  void Told(std::size_t done, std::size_t to_make) {
    const std::lock_guard lock(mutex_);
    const std::size_t up_to_date = album_pictures_ > to_make ? album_pictures_ - to_make : 0;
    in_album_ = std::min(album_pictures_, up_to_date + done);
    Draw();
  }

  void EndAlbum() {
    const std::lock_guard lock(mutex_);
    done_ += album_pictures_;
    album_pictures_ = 0;
    in_album_ = 0;
  }

  void Clear() {
    const std::lock_guard lock(mutex_);
    if (!drawn_) return;
    WriteToStderr("\r\x1b[K");
    drawn_ = false;
  }

  void Redraw() {
    const std::lock_guard lock(mutex_);
    Draw();
  }

 private:
  void Draw() {
    if (!shown_) return;
    const std::size_t pictures = std::min(pictures_, done_ + in_album_);
    std::string line = "kv38-photos: " + std::to_string(album_) + " of " + std::to_string(albums_) +
                       " albums, " + std::to_string(pictures) + " of " + std::to_string(pictures_) +
                       " pictures, " + name_;
    // A line wider than the terminal would wrap, and "\r" go back to its last row only.
    winsize size{};
    if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
      std::size_t characters = 0;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (++characters == size.ws_col) {
          line.resize(i);
          break;
        }
      }
    }
    WriteToStderr("\r" + line + "\x1b[K");
    drawn_ = true;
  }

  std::mutex mutex_;
  const bool shown_;
  const std::size_t albums_;
  const std::size_t pictures_;
  std::size_t album_ = 0;
  std::string name_;
  std::size_t album_pictures_ = 0;
  std::size_t in_album_ = 0;
  std::size_t done_ = 0;  // the pictures of the albums done
  bool drawn_ = false;
};

struct Album {
  std::string place;  // below the root, and below TARGET: "" or "2023/crete/"
  PathFields fields;  // as publish is given them
  std::size_t pictures = 0;
  std::optional<AlbumSummary> shown;  // what the indexes show of it; nothing: not listed
};

class SiteRun {
 public:
  explicit SiteRun(const SiteRequest& request) : request_(request) {}
  ~SiteRun();

  bool Prepare();
  bool Walk();
  void RemoveGoneAlbums();
  void PublishAlbums();
  void WriteIndexes();
  void RemoveUnneededIndexes();
  void SaveRecord();
  bool Whole() const { return whole_; }

 private:
  // The album folder as publish is given it, and as its messages name it.
  std::string AlbumFolder(const std::string& place) const;
  PathFields FieldsOf(const std::string& place) const;
  // TARGET and the place, as messages name the album's published folder.
  std::string TargetOf(const std::string& place) const;
  std::optional<std::string> IndexLinkOf(const std::string& place) const;
  bool RemoveGoneAlbum(const std::string& place);
  const Album* ListedAlbum(const std::string& place) const;
  IndexEntry AlbumEntry(const Album& album, const std::string& prefix,
                        const std::string& name) const;
  std::optional<IndexEntry> FolderEntry(const std::string& inner, const std::string& name) const;
  void WriteIndex(const std::string& name, const std::string& page);
  std::string RootName() const;

  const SiteRequest& request_;
  std::optional<PathFields> root_fields_;
  std::string root_given_;  // the root as the user gave it, completed; empty when none was
  std::string dir_;         // TARGET completed, to put names after
  Descriptor lock_;
  bool record_made_ = false;
  bool record_saved_ = false;
  SiteRecord old_;
  SiteRecord new_;
  AlbumTree tree_;
  std::vector<Album> albums_;
  std::map<std::string, std::size_t> album_at_;  // albums_ by place
  // Every place that holds albums below it, with the names of its sub-folders that are
  // albums or hold albums: an index page each.
  std::map<std::string, std::set<std::string>> indexes_;
  bool whole_ = true;
};

SiteRun::~SiteRun() {
  // A record made only to take the lock, with nothing written into it, is no record at all.
  if (record_made_ && !record_saved_) {
    const std::string name = dir_ + kSiteRecordName;
    if (const auto stamp = StampOf(name); stamp && stamp->size == 0) ::unlink(name.c_str());
  }
}

std::string SiteRun::AlbumFolder(const std::string& place) const {
  if (place.empty()) return root_fields_->folder;
  return root_given_ + place;
}

PathFields SiteRun::FieldsOf(const std::string& place) const {
  if (place.empty()) return *root_fields_;
  return TidiedFields(AlbumFolder(place), request_.source, request_.output);
}

std::string SiteRun::TargetOf(const std::string& place) const {
  if (place.empty()) return request_.target_dir;
  return CompleteFolder(request_.target_dir) + WithoutSeparator(place);
}

// The index of the album folder's parent, from the page's own folder; the album at the top
// is listed first by the index beside it, when there is one.
std::optional<std::string> SiteRun::IndexLinkOf(const std::string& place) const {
  const std::string& output = root_fields_->output;
  const auto down =
      static_cast<std::size_t>(std::count(output.begin(), output.end(), kPathSeparator));
  if (!place.empty()) return Ups(down + 1) + std::string(kIndexName);
  if (!indexes_.contains("")) return std::nullopt;
  return Ups(down) + std::string(kIndexName);
}

std::string SiteRun::RootName() const {
  const std::string given = LastPart(root_fields_->folder);
  if (!given.empty() && given != "." && given != "..") return given;
  std::error_code error;
  const fs::path real = fs::canonical(std::string(root_fields_->folder), error);
  return error ? std::string() : real.filename().string();
}

bool SiteRun::Prepare() {
  root_fields_ =
      OptionFields(request_.root.empty() ? std::nullopt : std::optional<std::string>(request_.root),
                   request_.source, request_.output);
  if (!root_fields_) {
    Say(kNoCurrentFolder);
    return false;
  }
  if (!request_.root.empty()) root_given_ = CompleteFolder(request_.root);
  std::error_code error;
  const fs::path root = fs::canonical(std::string(root_fields_->folder), error);
  if (error || !fs::is_directory(root)) {
    Say("cannot list the folder " + AlbumFolder("") + ": " +
        (error ? error.message() : std::string("it is no folder")));
    return false;
  }
  const std::string& target = request_.target_dir;
  fs::create_directories(target, error);
  if (error || !fs::is_directory(target)) {
    Say("cannot create the folder " + target + ": " +
        (error ? error.message() : std::string("a file of that name is in the way")));
    return false;
  }
  dir_ = CompleteFolder(target);
  const fs::path into = fs::canonical(target, error);
  if (error) {
    Say("cannot tell where " + target + " is: " + error.message());
    return false;
  }
  // The albums would be published into their own tree, and their copies taken for albums.
  if (into == root) {
    Say(target + " is the working folder; publish the site into a folder of its own");
    return false;
  }
  if (std::mismatch(into.begin(), into.end(), root.begin(), root.end()).first == into.end()) {
    Say(target + " holds the working folder; publish the site into a folder of its own");
    return false;
  }
  const Locked locked = LockSiteRecord(dir_, lock_, record_made_);
  if (locked == Locked::kBusy) {
    Say("another site is being published into " + target + "; nothing published");
    return false;
  }
  // A folder that takes no lock (some network file systems) is published as before.
  int failure = 0;
  const auto text = ReadBytes(dir_ + kSiteRecordName, failure);
  if (!text && failure != ENOENT) {
    // Without it no index page can be told to be the site's own, nor any album gone.
    Say("cannot read " + dir_ + kSiteRecordName + ": " + std::strerror(failure) +
        "; nothing published");
    return false;
  }
  if (text) old_ = ParseSiteRecord(*text);
  return true;
}

bool SiteRun::Walk() {
  TreeWalk walk{root_fields_->folder, request_.source,
                [this](const std::string& place) { return AlbumFolder(place); }, std::nullopt};
  struct stat target {};
  if (::stat(dir_.c_str(), &target) == 0) walk.skip = std::pair(target.st_dev, target.st_ino);
  tree_ = FindAlbums(walk);
  if (!tree_.root_listed) return false;
  if (!tree_.unlisted.empty()) whole_ = false;
  if (tree_.albums.empty()) {
    // Nothing is cleared either: a tree without a single album is more likely the wrong one.
    Say(WithoutSeparator(AlbumFolder("")) + " holds no album: no folder in it or below it has " +
        request_.source + "; nothing published");
    return false;
  }
  for (const std::string& place : tree_.albums) {
    album_at_[place] = albums_.size();
    albums_.push_back({place, FieldsOf(place), 0, std::nullopt});
    // Every folder above an album holds it, and lists the sub-folder it is in.
    for (std::string inner = place; !inner.empty();) {
      const std::string parent = ParentPlace(inner);
      indexes_[parent].insert(LastPart(inner));
      inner = parent;
    }
  }
  return true;
}

void SiteRun::RemoveGoneAlbums() {
  for (const auto& [place, summary] : old_.albums) {
    if (album_at_.contains(place)) continue;
    // What could not be looked into may still hold it.
    const bool unknown =
        std::any_of(tree_.unlisted.begin(), tree_.unlisted.end(),
                    [&](const std::string& unlisted) { return place.starts_with(unlisted); });
    if (unknown || !RemoveGoneAlbum(place)) {
      new_.albums[place] = summary;
      if (!unknown) whole_ = false;
    }
  }
}

// Only what a publish wrote there and nobody changed since: the record's own files, then the
// record, then the folders left empty. False when some of it is still to go.
bool SiteRun::RemoveGoneAlbum(const std::string& place) {
  const std::string dir = dir_ + place;
  const std::string shown = TargetOf(place);
  const std::string from = WithoutSeparator(AlbumFolder(place));
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(WithoutSeparator(dir), error))) return true;
  // Without a record nothing in the folder is a publish's own.
  if (!AnyFileAt(dir + kManifestName)) return true;
  Descriptor lock;
  const Locked locked = LockTarget(dir, false, lock);
  if (locked == Locked::kBusy) {
    Say("another publish is writing " + shown + "; what the album gone from " + from +
        " left there is cleared on a later run");
    return false;
  }
  Manifest manifest;
  try {
    manifest = Manifest::Read(dir);
  } catch (const PlatformError& failure) {
    Say("cannot read " + dir + kManifestName + ": " + failure.Text() +
        "; what the album gone from " + from + " left there stays");
    return false;
  }
  std::set<std::string> folders;  // inside `dir`, that files were removed from
  for (const auto& [name, entry] : manifest.Entries()) {
    if (const std::string folder = FolderOf(name); !folder.empty() && StaysInside(folder)) {
      folders.insert(folder);
    }
  }
  if (locked == Locked::kYes) {
    RemoveLeftTemps(dir);
    for (const std::string& folder : folders) RemoveLeftTemps(dir + folder);
  }
  // RemoveOurs says each file it removes; the album's one line tells of them all. What else
  // it says (a file changed since, one that cannot go) is said as it is.
  bool all_gone = true;
  std::string held;
  std::set<std::string> quiet;
  {
    KeptMessages keep([&](const SaidLine& line) { held += line.text; });
    HeldMessages hold;
    for (const auto& [name, entry] : manifest.Entries()) {
      // A record is a file like any other: none of its names leads out of the folder.
      if (!StaysInside(name)) continue;
      const std::string file = dir + name;
      const bool ours = OwnershipOf(file, &entry) == Ownership::kOurs;
      if (!RemoveOurs(file, &entry)) {
        all_gone = false;
      } else if (ours) {
        quiet.insert(
            FormatProgramLine(kProgram, "removed " + file + ", which no block shows any more"));
      }
    }
  }
  std::string said;
  for (std::size_t at = 0; at < held.size();) {
    const std::size_t end = std::min(held.find('\n', at), held.size() - 1) + 1;
    const std::string line = held.substr(at, end - at);
    if (!quiet.contains(line)) said += line;
    at = end;
  }
  WriteHeld(said);
  if (!all_gone) return false;
  if (::unlink((dir + kManifestName).c_str()) != 0 && errno != ENOENT) {
    Say("cannot remove " + dir + kManifestName + ": " + std::strerror(errno));
    return false;
  }
  // The deepest first, each up to the album's folder, then that and those above it.
  std::vector<std::string> emptied;
  for (const std::string& folder : folders) {
    for (std::string inner = folder; !inner.empty(); inner = ParentPlace(inner)) {
      emptied.push_back(dir + WithoutSeparator(inner));
    }
  }
  std::sort(emptied.begin(), emptied.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : emptied) ::rmdir(folder.c_str());
  bool folder_gone = false;
  for (std::string inner = place; !inner.empty(); inner = ParentPlace(inner)) {
    if (::rmdir((dir_ + WithoutSeparator(inner)).c_str()) != 0) break;
    folder_gone = inner == place || folder_gone;
  }
  Say((folder_gone ? "removed " + shown : "removed the album's own files from " + shown) +
      ": its album is gone from " + from);
  return true;
}

void SiteRun::PublishAlbums() {
  const bool shown = ::isatty(2) == 1;
  std::size_t pictures = 0;
  if (shown) {
    for (Album& album : albums_) {
      album.pictures = CountPictures(JoinFileName(album.fields.folder, album.fields.source));
      pictures += album.pictures;
    }
  }
  SiteProgress progress(shown, albums_.size(), pictures);
  for (std::size_t i = 0; i < albums_.size(); ++i) {
    Album& album = albums_[i];
    if (request_.only && !request_.only->contains(album.place)) {
      // Nothing of it changed since the last run, which listed it: listed as it was.
      const auto before = old_.albums.find(album.place);
      if (before != old_.albums.end() && AnyFileAt(dir_ + album.place + album.fields.output)) {
        album.shown = before->second;
        new_.albums[album.place] = album.shown;
        continue;
      }
    }
    progress.StartAlbum(
        i + 1, NameAsText(album.place.empty() ? RootName() : WithoutSeparator(album.place)),
        album.pictures);
    PublishRequest publish{
        .fields = album.fields,
        .target_dir = TargetOf(album.place),
        .overwrite = request_.overwrite,
        .copies = request_.copies,
        .plain_page = false,
        .zip = request_.zip,
        .wait_for_others = false,
        .cover_box = PictureBox{PictureBox::Kind::kWidth, kCoverWidth},
        .index_link = IndexLinkOf(album.place),
        // Always: publish's own line would count one album's pictures as if they were all.
        .progress = [&progress](std::size_t done, std::size_t to_make) {
          progress.Told(done, to_make);
        }};
    Published published;
    std::string held;
    {
      // On a terminal the album's lines wait for its end, so as not to land inside the line.
      std::optional<KeptMessages> keep;
      std::optional<HeldMessages> hold;
      if (progress.Shown()) {
        keep.emplace([&held](const SaidLine& line) { held += line.text; });
        hold.emplace();
      }
      try {
        published = Publish(publish);
      } catch (const std::exception& failure) {
        Say(AlbumFolder(album.place) + ": " + failure.what());
      }
    }
    // An album's workers leave their buffers in glibc's arenas; given back now, the site
    // stays the size one album makes it.
    ::malloc_trim(0);
    progress.Clear();
    WriteHeld(held);
    progress.EndAlbum();
    progress.Redraw();
    if (published.finish != Finish::kWhole) whole_ = false;
    if (published.page_in_place) {
      album.shown = published.album;
    } else if (const auto before = old_.albums.find(album.place);
               before != old_.albums.end() && before->second &&
               AnyFileAt(dir_ + album.place + album.fields.output)) {
      // The page an earlier run wrote is still there: listed as that run listed it.
      album.shown = before->second;
    }
    new_.albums[album.place] = album.shown;
  }
  progress.Clear();
}

const Album* SiteRun::ListedAlbum(const std::string& place) const {
  const auto found = album_at_.find(place);
  if (found == album_at_.end() || !albums_[found->second].shown) return nullptr;
  return &albums_[found->second];
}

IndexEntry SiteRun::AlbumEntry(const Album& album, const std::string& prefix,
                               const std::string& name) const {
  const AlbumSummary& summary = *album.shown;
  IndexEntry entry;
  entry.link = prefix + album.fields.output;
  if (summary.title) entry.title = *summary.title;
  entry.folder_name = NameAsText(name);
  entry.pictures = summary.pictures;
  entry.first_time = summary.first_time;
  entry.last_time = summary.last_time;
  entry.cover = CoverFrom(summary.cover, prefix);
  return entry;
}

// A sub-folder of albums: all its albums' pictures and dates, and the cover of the newest
// that has one.
std::optional<IndexEntry> SiteRun::FolderEntry(const std::string& inner,
                                               const std::string& name) const {
  IndexEntry entry;
  entry.link = name + kPathSeparator + std::string(kIndexName);
  entry.folder_name = NameAsText(name);
  entry.folder = true;
  bool any = false;
  const Album* newest = nullptr;
  for (auto at = album_at_.lower_bound(inner);
       at != album_at_.end() && at->first.starts_with(inner); ++at) {
    const Album& album = albums_[at->second];
    if (!album.shown) continue;
    any = true;
    const AlbumSummary& summary = *album.shown;
    entry.pictures += summary.pictures;
    if (!summary.first_time.empty() &&
        (entry.first_time.empty() || summary.first_time < entry.first_time)) {
      entry.first_time = summary.first_time;
    }
    if (summary.last_time > entry.last_time) entry.last_time = summary.last_time;
    if (summary.cover && (newest == nullptr || summary.last_time > newest->shown->last_time)) {
      newest = &album;
    }
  }
  if (!any) return std::nullopt;
  if (newest != nullptr) {
    entry.cover =
        CoverFrom(newest->shown->cover, name + kPathSeparator + newest->place.substr(inner.size()));
  }
  return entry;
}

void SiteRun::WriteIndexes() {
  for (const auto& [place, subfolders] : indexes_) {
    IndexContent content;
    content.title = place.empty() ? std::string("Albums") : NameAsText(LastPart(place));
    if (!place.empty()) content.up_link = "../" + std::string(kIndexName);
    std::vector<IndexEntry> entries;
    for (const std::string& name : subfolders) {
      const std::string inner = place + name + kPathSeparator;
      if (indexes_.contains(inner)) {
        if (auto entry = FolderEntry(inner, name)) entries.push_back(std::move(*entry));
      } else if (const Album* album = ListedAlbum(inner)) {
        entries.push_back(AlbumEntry(*album, name + kPathSeparator, name));
      }
    }
    // A folder that is an album itself lists it first, above what is inside it.
    if (const Album* album = ListedAlbum(place)) {
      content.own = AlbumEntry(*album, "", place.empty() ? RootName() : LastPart(place));
    }
    content.entries = std::move(entries);
    const std::string folder = dir_ + place;
    if (!album_at_.contains(place)) {
      // No publish writes here: what a site killed while writing the page left goes now.
      Descriptor held;
      if (LockTarget(folder, false, held) == Locked::kYes) RemoveLeftTemps(folder);
    }
    WriteIndex(place + std::string(kIndexName), IndexPage(content));
  }
}

// Written only when its bytes change, and never over a file the site did not write, or
// that was changed since, unless asked to.
void SiteRun::WriteIndex(const std::string& name, const std::string& page) {
  const std::string file = dir_ + name;
  const auto recorded = old_.indexes.find(name);
  Ownership ownership = Ownership::kNone;
  if (AnyFileAt(file)) {
    if (recorded == old_.indexes.end()) {
      ownership = Ownership::kForeign;
    } else {
      ownership = StampOf(file) == recorded->second ? Ownership::kOurs : Ownership::kChanged;
    }
  }
  if (ownership != Ownership::kNone && ReadBytes(file) == page) {
    // Untouched, so that no upload tool sends it again.
    if (const auto stamp = StampOf(file)) new_.indexes[name] = *stamp;
    return;
  }
  if (!request_.overwrite &&
      (ownership == Ownership::kForeign || ownership == Ownership::kChanged)) {
    Say(InTheWay(file, ownership));
    whole_ = false;
    // Still the site's to take back once it is as the site wrote it.
    if (ownership == Ownership::kChanged) new_.indexes[name] = recorded->second;
    return;
  }
  std::error_code error;
  fs::create_directories(fs::path(file).parent_path(), error);
  try {
    PutWholeFile(file, page, kPhotosTempPrefix);
  } catch (const PlatformError& failure) {
    Say("cannot write " + file + ": " + failure.Text() + ".");
    whole_ = false;
    if (ownership == Ownership::kOurs) new_.indexes[name] = recorded->second;
    return;
  }
  if (const auto stamp = StampOf(file)) new_.indexes[name] = *stamp;
}

void SiteRun::RemoveUnneededIndexes() {
  for (const auto& [name, stamp] : old_.indexes) {
    if (new_.indexes.contains(name) || indexes_.contains(FolderOf(name))) continue;
    // What could not be looked into may still hold the albums it lists.
    if (std::any_of(tree_.unlisted.begin(), tree_.unlisted.end(),
                    [&](const std::string& unlisted) { return name.starts_with(unlisted); })) {
      new_.indexes[name] = stamp;
      continue;
    }
    const std::string file = dir_ + name;
    if (!AnyFileAt(file)) continue;
    if (StampOf(file) != stamp) {
      Say("left " + file + ", which lists no albums any more but was changed since the site " +
          "wrote it");
      continue;
    }
    if (::unlink(file.c_str()) != 0) {
      Say("cannot remove " + file + ", which lists no albums any more: " + std::strerror(errno));
      new_.indexes[name] = stamp;
      whole_ = false;
      continue;
    }
    Say("removed " + file + ", which lists no albums any more");
    for (std::string inner = FolderOf(name); !inner.empty(); inner = ParentPlace(inner)) {
      if (::rmdir((dir_ + WithoutSeparator(inner)).c_str()) != 0) break;
    }
  }
}

void SiteRun::SaveRecord() {
  const std::string name = dir_ + kSiteRecordName;
  const std::string text = SiteRecordText(new_);
  if (ReadBytes(name) == text) {
    record_saved_ = true;
    return;
  }
  try {
    PutWholeFile(name, text, kPhotosTempPrefix);
    record_saved_ = true;
  } catch (const PlatformError& failure) {
    Say("cannot record what the site wrote in " + name + ": " + failure.Text() + ".");
    whole_ = false;
  }
}

}  // namespace

// The albums gone since the last run are cleared first, so that a tree moved within the
// root does not need both places' copies at once.
Finish PublishSite(const SiteRequest& request) {
  SiteRun run(request);
  if (!run.Prepare() || !run.Walk()) return Finish::kStopped;
  run.RemoveGoneAlbums();
  run.PublishAlbums();
  run.WriteIndexes();
  run.RemoveUnneededIndexes();
  run.SaveRecord();
  return run.Whole() ? Finish::kWhole : Finish::kStopped;
}

}  // namespace kv38::photos
