// SPDX-License-Identifier: MIT
// publish: the page and a web copy of each of its pictures, in a folder of their own.
#include "photos/publish/publish.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/fixed_host.h"
#include "generator/generation_run.h"
#include "photos/messages.h"
#include "photos/publish/album_blocks.h"
#include "photos/publish/album_zip.h"
#include "photos/publish/copy_plan.h"
#include "photos/publish/copy_workers.h"
#include "photos/publish/manifest.h"
#include "photos/publish/target_folder.h"
#include "photos/publish/web_page.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"

namespace kv38::photos {
namespace {

namespace fs = std::filesystem;

// One publish, step by step. A step that returns false has said why the publish stops;
// the others say what they leave undone, and the publish is then not whole.
class PublishRun {
 public:
  explicit PublishRun(const PublishRequest& request)
      : request_(request),
        places_{request.fields.folder, JoinFileName(request.fields.folder, request.fields.source),
                request.target_dir, CompleteFolder(request.target_dir)},
        page_(places_.dir + request.fields.output) {}

  bool CheckScript();
  bool MakeTarget();
  bool LockTarget();
  bool ReadRecord();
  bool WritePage();
  void CheckPageInTheWay();
  void PlanCopies();
  void MakeCopies();
  void WriteZip();
  void WriteWebPage();
  void PutPage();
  void RemoveUnshown();
  void SaveRecord();
  bool Whole() const { return whole_; }
  Published Result() const;
  AlbumSummary Summary() const;

 private:
  const std::string& Output() const { return request_.fields.output; }
  bool Web() const { return !request_.plain_page; }
  void SweepSubfolders();
  std::optional<WebPicture> PictureOnPage(const WebBlock& block) const;
  const std::vector<WebBlock>& WebBlocksShown();
  // A name inside TARGET as the page links it, from the page's own folder.
  std::string FromPage(const std::string& name) const;

  const PublishRequest& request_;
  const PublishPlaces places_;
  const std::string page_;
  Descriptor lock_;
  bool alone_ = false;  // the lock is held: what a killed publish left may go
  Manifest manifest_;
  std::map<std::string, ManifestEntry> loaded_entries_;
  std::optional<FixedPathsHost> host_;
  WriterFields writer_;
  RunOutcome outcome_ = RunOutcome::kMissingScript;
  std::string page_temp_;
  bool page_refused_ = false;
  bool page_in_place_ = false;
  std::size_t blocks_ = 0;
  CopyPlan plan_;
  std::set<ShortText> unread_;  // pictures no copy could be made of in this publish
  std::optional<WebDownload> download_;
  std::optional<ShortText> title_;
  std::optional<std::vector<WebBlock>> web_blocks_;
  std::optional<ManifestLog> log_;
  bool whole_ = true;
};

// Without a script the run only says so, as kv38-cli's does, and nothing is created.
bool PublishRun::CheckScript() {
  if (FileExists(places_.script)) return true;
  FixedPathsHost host(request_.fields,
                      [this](const RunMessage& message) { Say(message, places_.script); });
  WriterFields writer;
  RunGeneration(host, writer, {.check_only = true});
  Say("note: kv38-photos init writes a first script for a folder of pictures");
  return false;
}

bool PublishRun::MakeTarget() {
  const std::string& target = request_.target_dir;
  std::error_code error;
  fs::create_directories(target, error);
  if (error || !fs::is_directory(target)) {
    Say("cannot create the folder " + target + ": " +
        (error ? error.message() : std::string("a file of that name is in the way")));
    return false;
  }
  if (fs::equivalent(target, places_.folder, error)) {
    Say(target + " is the working folder; publish into a folder of its own");
    return false;
  }
  return true;
}

bool PublishRun::LockTarget() {
  const std::string& dir = places_.dir;
  const Locked locked =
      kv38::photos::LockTarget(dir.empty() ? "." : dir, request_.wait_for_others, lock_);
  if (locked == Locked::kBusy) {
    Say("another publish is writing " + request_.target_dir + "; nothing published");
    return false;
  }
  // A folder that takes no lock (some network file systems) is published as before, but
  // what a killed publish left there can no longer be told from what one is writing.
  alone_ = locked == Locked::kYes;
  if (alone_) RemoveLeftTemps(dir);
  return true;
}

bool PublishRun::ReadRecord() {
  try {
    manifest_ = Manifest::Read(places_.dir);
  } catch (const PlatformError& failure) {
    // Without it no file in the folder can be told to be ours, and a new one would forget
    // them all.
    Say("cannot read " + places_.dir + kManifestName + ": " + failure.Text() +
        "; nothing published");
    return false;
  }
  loaded_entries_ = manifest_.Entries();
  return true;
}

// The run reads the script and finds the pictures in the working folder, as kv38-cli's
// does, so its messages name the same files. Its page waits under a name of its own until
// the copies it shows are in place: beside the page, so that it takes the page's name by a
// rename in its own folder.
bool PublishRun::WritePage() {
  // A name of this run's own, so that nothing another run left can be taken for it.
  const std::string page_temp_name = TempName(FolderOf(Output()), kPhotosTempPrefix);
  const auto page_from_folder =
      PageNameFromFolder(places_.folder, request_.target_dir, page_temp_name);
  if (!page_from_folder) {
    Say("cannot tell where " + request_.target_dir + " is seen from " + places_.folder);
    return false;
  }
  page_temp_ = places_.dir + page_temp_name;
  if (alone_ && !FolderOf(Output()).empty()) RemoveLeftTemps(places_.dir + FolderOf(Output()));
  host_.emplace(PathFields{places_.folder, request_.fields.source, *page_from_folder},
                [this](const RunMessage& message) { Say(message, places_.script); });
  try {
    outcome_ = RunGeneration(*host_, writer_);
  } catch (const PlatformError& failure) {
    ::unlink(page_temp_.c_str());
    Say(failure, places_.script);
    return false;
  } catch (const std::exception& failure) {
    ::unlink(page_temp_.c_str());
    Say(std::string(failure.what()) + ".");
    return false;
  }
  // A run without a block still writes the page's head; that page is put in place too.
  if (outcome_ != RunOutcome::kWritten && outcome_ != RunOutcome::kNoBlock) {
    ::unlink(page_temp_.c_str());
    return false;
  }
  if (outcome_ != RunOutcome::kWritten) whole_ = false;
  return true;
}

// Said before the pictures, as kv38-cli says the page's own trouble first; the page itself
// goes in after them.
void PublishRun::CheckPageInTheWay() {
  if (page_refused_) return;
  const Ownership ownership = OwnershipOf(page_, manifest_.Find(Output()));
  if (!request_.overwrite &&
      (ownership == Ownership::kForeign || ownership == Ownership::kChanged) &&
      ReadBytes(page_) != ReadBytes(page_temp_)) {
    Say(InTheWay(page_, ownership));
    page_refused_ = true;
    whole_ = false;
  }
}

void PublishRun::PlanCopies() {
  std::vector<AlbumBlock> blocks;
  if (outcome_ == RunOutcome::kWritten) blocks = PageBlocks(host_->Script(), writer_.RefWidth);
  blocks_ = blocks.size();
  if (Web()) {
    plan_ = PlanWebCopies(
        blocks, places_, manifest_, request_.copies, request_.overwrite,
        [] { StartPictureLibraries("kv38-photos", SayLibvipsWarning); }, request_.cover_box);
    for (const auto& [name, entry] : plan_.facts) manifest_.Set(name, entry);
  } else {
    plan_ =
        kv38::photos::PlanCopies(blocks, places_, manifest_, request_.copies, request_.overwrite);
  }
  if (!plan_.whole) whole_ = false;
  SweepSubfolders();
}

// Each subfolder a copy goes into, once.
void PublishRun::SweepSubfolders() {
  if (!alone_) return;
  std::set<std::string> swept{"", FolderOf(Output())};
  for (const CopyJob& job : plan_.to_make) {
    for (const CopyOutput& output : job.outputs) {
      if (const std::string sub = FolderOf(output.file); swept.insert(sub).second) {
        RemoveLeftTemps(places_.dir + sub);
      }
    }
  }
}

void PublishRun::MakeCopies() {
  if (!plan_.to_make.empty()) {
    // Starting libvips costs more than a whole publish with nothing to do.
    StartPictureLibraries("kv38-photos", SayLibvipsWarning);
    log_.emplace(manifest_, places_.dir);
    RunJobs(plan_.to_make, request_.copies, *log_, request_.progress);
  }
  if (!RecordCopies(plan_.to_make, manifest_, places_.script)) whole_ = false;
  for (const CopyJob& job : plan_.to_make) {
    if (!job.problem.empty() || job.changed_while_read) unread_.insert(job.file);
  }
}

std::string PublishRun::FromPage(const std::string& name) const {
  std::string up;
  for (const char c : FolderOf(Output())) {
    if (c == '/') up += "../";
  }
  return up + name;
}

// The large copies, in the order the page first shows their pictures; rewritten only when
// one of them is not the one it holds.
void PublishRun::WriteZip() {
  if (!Web() || !request_.zip || request_.copies.large <= 0 || outcome_ != RunOutcome::kWritten) {
    return;
  }
  const std::string folder = FolderOf(Output());
  const std::string name = folder + fs::path(Output()).stem().string() + ".zip";
  std::vector<ZipMember> members;
  std::string settings = "zip";
  std::set<ShortText> added;
  for (const WebBlock& block : WebBlocksShown()) {
    const auto& picture = block.picture;
    if (!picture || !picture->large || !added.insert(block.file).second) continue;
    const std::string copy =
        WebCopyName(block.file, {picture->large->width, picture->large->height});
    const ManifestEntry* entry = manifest_.Find(copy);
    if (entry == nullptr || OwnershipOf(places_.dir + copy, entry) != Ownership::kOurs) continue;
    members.push_back({block.file, places_.dir + copy});
    settings += "\n" + copy + " " + std::to_string(entry->written.size) + " " +
                std::to_string(entry->written.mtime_ns);
  }
  if (members.empty()) return;
  const std::string file = places_.dir + name;
  plan_.shown.insert(ShortText(name));
  const ManifestEntry* entry = manifest_.Find(name);
  const Ownership ownership = OwnershipOf(file, entry);
  if (!request_.overwrite &&
      (ownership == Ownership::kForeign || ownership == Ownership::kChanged)) {
    Say(InTheWay(file, ownership));
    whole_ = false;
    return;
  }
  if (ownership != Ownership::kOurs || entry->settings != settings) {
    try {
      WriteAlbumZip(file, members);
    } catch (const PlatformError& failure) {
      Say("cannot write " + file + ": " + failure.Text() + ".");
      whole_ = false;
      return;
    }
    const auto stamp = StampOf(file);
    if (!stamp) return;
    const ManifestEntry written{.source = {}, .settings = settings, .written = *stamp};
    manifest_.Set(name, written);
    if (log_) log_->Add(name, written);
    entry = manifest_.Find(name);
  }
  // Beside the page, so linked by its own name.
  download_ = WebDownload{fs::path(name).filename().string(), members.size(),
                          static_cast<std::uint64_t>(entry->written.size)};
}

// The page's blocks, each found picture with its copies, once the copies are made: the ZIP
// and the page show the same.
const std::vector<WebBlock>& PublishRun::WebBlocksShown() {
  if (!web_blocks_) {
    web_blocks_ = WebBlocks(host_->Script(), writer_.RefWidth);
    for (WebBlock& block : *web_blocks_) block.picture = PictureOnPage(block);
  }
  return *web_blocks_;
}

std::optional<WebPicture> PublishRun::PictureOnPage(const WebBlock& block) const {
  const auto found = plan_.pictures.find(block.file);
  if (found == plan_.pictures.end() || !found->second.readable || unread_.contains(block.file)) {
    return std::nullopt;
  }
  const CopySize upright = found->second.upright;
  const BoxCopies copies =
      CopiesForBox(upright, BoxOfAttribute(block.size_attribute), request_.copies);
  WebPicture picture;
  picture.width = copies.box.width;
  picture.height = copies.box.height;
  for (const auto& [size, density] : copies.copies) {
    picture.copies.push_back(
        {{FromPage(WebCopyName(block.file, size)), size.width, size.height}, density});
  }
  if (copies.large) {
    picture.large = WebFile{FromPage(WebCopyName(block.file, *copies.large)), copies.large->width,
                            copies.large->height};
  }
  return picture;
}

// The web page over the run's own in the temp file, once the copies it shows are known.
void PublishRun::WriteWebPage() {
  if (!Web()) return;
  if (outcome_ != RunOutcome::kWritten) {
    // A page of only its head, as the run left it.
    CheckPageInTheWay();
    return;
  }
  const ScriptLines& script = host_->Script();
  WebPageContent content;
  content.encoding = script.Encoding();
  content.title = TitleLine(script);
  title_ = content.title;
  content.blocks = WebBlocksShown();
  content.download = download_;
  content.index_link = request_.index_link;
  try {
    PutWholeFile(page_temp_, WebPage(content), kPhotosTempPrefix);
  } catch (const PlatformError& failure) {
    Say("cannot write " + page_ + ": " + failure.Text() + ".");
    page_refused_ = true;
    whole_ = false;
    return;
  }
  CheckPageInTheWay();
}

// The page as the run left it, beside the page, moved onto it unless its bytes are there
// already: an unchanged page keeps its time, so that no upload tool sends it again, and a
// page a publish cut short put in place before recording it is known again.
void PublishRun::PutPage() {
  if (page_refused_) {
    ::unlink(page_temp_.c_str());
    return;
  }
  if (const auto fresh = ReadBytes(page_temp_);
      fresh && AnyFileAt(page_) && ReadBytes(page_) == fresh) {
    ::unlink(page_temp_.c_str());
  } else {
    try {
      MoveWholeFile(page_temp_, page_);
    } catch (const PlatformError& failure) {
      ::unlink(page_temp_.c_str());
      Say("cannot write " + page_ + ": " + failure.Text() + ".");
      whole_ = false;
      return;
    }
  }
  page_in_place_ = true;
  if (const auto stamp = StampOf(page_)) {
    const ManifestEntry entry{.source = {}, .settings = "page", .written = *stamp};
    manifest_.Set(Output(), entry);
    if (log_) log_->Add(Output(), entry);
  }
}

// While an older page is in place, its pictures stay.
void PublishRun::RemoveUnshown() {
  if (outcome_ == RunOutcome::kWritten && page_in_place_) {
    kv38::photos::RemoveUnshown(manifest_, places_.dir, Output(), plan_.shown);
    for (const std::string& name : plan_.replaced) {
      const ManifestEntry* entry = manifest_.Find(name);
      if (entry != nullptr && entry->settings.starts_with(kPictureSettings)) {
        // The plain page's copy under the picture's name, which the record no longer knows.
        const ManifestEntry* before =
            loaded_entries_.contains(name) ? &loaded_entries_.at(name) : nullptr;
        RemoveOurs(places_.dir + name, before);
      }
    }
  }
}

// Whole once more, without the lines the log added on the way.
void PublishRun::SaveRecord() {
  if (!log_ && !manifest_.Untidy() && manifest_.Entries() == loaded_entries_) return;
  if (log_ && log_->Failure() != 0) {
    Say("cannot record what was published in " + places_.dir + kManifestName +
        " as it was written: " + ErrnoText(log_->Failure()) + ".");
    whole_ = false;
  }
  try {
    manifest_.Save(places_.dir);
  } catch (const PlatformError& failure) {
    Say("cannot record what was published in " + places_.dir + kManifestName + ": " +
        failure.Text() + ".");
    whole_ = false;
  }
}

// What an index shows of the album: from the record, so that an album whose pictures are
// all up to date is told of without reading one of them.
AlbumSummary PublishRun::Summary() const {
  AlbumSummary album;
  if (outcome_ != RunOutcome::kWritten || !host_) return album;
  album.title = title_;
  for (const auto& [name, shown] : plan_.pictures) {
    if (!shown.readable || unread_.contains(name)) continue;
    ++album.pictures;
    const ManifestEntry* facts = manifest_.Find(name);
    if (facts == nullptr) continue;
    // "picture WxH YYYY:MM:DD HH:MM:SS"
    const std::string_view settings = facts->settings;
    const auto space = settings.find(' ', kPictureSettings.size());
    if (space == std::string_view::npos) continue;
    const std::string time(settings.substr(space + 1));
    if (album.first_time.empty() || time < album.first_time) album.first_time = time;
    if (album.last_time.empty() || time > album.last_time) album.last_time = time;
  }
  if (request_.cover_box && plan_.cover && !unread_.contains(*plan_.cover)) {
    const CopySize upright = plan_.pictures.at(*plan_.cover).upright;
    const BoxCopies copies =
        CopiesForBox(upright, FittedCover(*request_.cover_box, upright), request_.copies);
    WebPicture cover;
    cover.width = copies.box.width;
    cover.height = copies.box.height;
    for (const auto& [size, density] : copies.copies) {
      cover.copies.push_back({{WebCopyName(*plan_.cover, size), size.width, size.height}, density});
    }
    album.cover = std::move(cover);
  }
  return album;
}

Published PublishRun::Result() const {
  Published result{.finish = whole_ ? Finish::kWhole : Finish::kStopped,
                   .page_in_place = page_in_place_,
                   .blocks = blocks_,
                   .copies_made = 0,
                   .pictures = Web() ? plan_.pictures.size() : plan_.shown.size(),
                   .album = Summary()};
  for (const CopyJob& job : plan_.to_make) {
    if (!job.problem.empty() || job.changed_while_read) continue;
    for (const CopyOutput& output : job.outputs) {
      if (output.problem.empty() && !output.refused) ++result.copies_made;
    }
  }
  return result;
}

}  // namespace

// Said as a warning, so that whoever keeps the lines sees it as one.
void SayLibvipsWarning(std::string_view text) {
  Say(RunMessage{"libvips: " + std::string(text), RunMessage::kNoLine, Severity::kWarning}, {});
}

// The copies first, then the page that shows them, then what no page shows any more.
Published Publish(const PublishRequest& request, const MessageSink& sink) {
  std::optional<KeptMessages> kept;
  if (sink) kept.emplace(sink);
  PublishRun run(request);
  if (!run.CheckScript() || !run.MakeTarget() || !run.LockTarget() || !run.ReadRecord() ||
      !run.WritePage()) {
    return {};
  }
  // kv38-cli's page is known whole before the pictures, and said first as kv38-cli says it;
  // the web page only once its copies are.
  if (request.plain_page) run.CheckPageInTheWay();
  run.PlanCopies();
  run.MakeCopies();
  run.WriteZip();
  run.WriteWebPage();
  run.PutPage();
  run.RemoveUnshown();
  run.SaveRecord();
  return run.Result();
}

}  // namespace kv38::photos
