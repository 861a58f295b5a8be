// SPDX-License-Identifier: MIT
// publish: the page and a web copy of each of its pictures, in a folder of their own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frontend/fixed_host.h"
#include "frontend/path_fields.h"
#include "generator/generation_run.h"
#include "photos/album_blocks.h"
#include "photos/commands.h"
#include "photos/manifest.h"
#include "photos/messages.h"
#include "photos/picture_files.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/whole_file.h"

namespace kv38::photos {
namespace {

namespace fs = std::filesystem;

// Where the run writes the page, beside the copies, until they are all in place.
constexpr const char* kPageTempName = ".kv38-photos.page";

// Whether the file at `name` is one a publish wrote and nobody changed since; says why not
// to whoever asks to replace it.
enum class Ownership { kNone, kOurs, kForeign, kChanged };

struct CopyJob {
  ShortText file;
  int name_line = 0;  // of the first block that shows it
  std::vector<PictureBox> boxes;
  std::string source;
  std::string target;
  std::string settings;
  FileStamp source_stamp;
  // A file in the way that is replaced only when it holds the very copy made now: then a
  // publish cut short between putting the copy in place and recording it wrote it.
  Ownership in_the_way = Ownership::kNone;
  // Filled in by the worker.
  std::string problem;
  // The picture itself cannot be made into a copy (not a writing error): the same picture
  // would fail the same way, so the failure is remembered with its stamp.
  bool picture_failed = false;
  std::vector<std::string> warnings;
  FileStamp written;
  bool refused = false;  // the file in the way is another
};

std::string SettingsText(const std::vector<PictureBox>& boxes, const CopySettings& settings) {
  std::ostringstream text;
  for (const PictureBox& box : boxes) {
    text << (box.kind == PictureBox::Kind::kWidth    ? "w"
             : box.kind == PictureBox::Kind::kHeight ? "h"
                                                     : "own")
         << box.pixels << ' ';
  }
  text << "x" << settings.density << " q" << settings.quality
       << (settings.keep_metadata ? " all" : " credits");
  return text.str();
}

// A name the page asks for that would put its copy outside the folder.
bool LeavesFolder(std::string_view file) {
  const fs::path path{std::string(file)};
  return path.is_absolute() ||
         std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool AnyFileAt(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

// The page's name as seen from the working folder, so that the run writes it into DIR;
// nothing when either folder cannot be found.
std::optional<std::string> PageNameFromFolder(const std::string& folder, const std::string& dir,
                                              const std::string& output) {
  std::error_code error;
  const fs::path from = fs::canonical(fs::path(folder), error);
  if (error) return std::nullopt;
  const fs::path to = fs::canonical(fs::path(dir), error);
  if (error) return std::nullopt;
  const fs::path relative = to.lexically_relative(from);
  if (relative.empty()) return std::nullopt;
  return CompleteFolder(relative.string()) + output;
}

// One publish at a time writes into a folder: another one beside it would take the first
// one's files for someone else's, and the first one's files being written for the leavings
// of a killed publish. Held on the folder itself until the run ends.
enum class Locked { kYes, kBusy, kCannot };

Locked LockTarget(const std::string& dir, bool wait, Descriptor& held) {
  held.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (held.get() < 0) return Locked::kCannot;
  int result = 0;
  while ((result = ::flock(held.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (result == 0) return Locked::kYes;
  return errno == EWOULDBLOCK ? Locked::kBusy : Locked::kCannot;
}

// What the page store and the whole-file writer leave when a publish is killed between
// making a file and giving it its name: a prefix and six letters or digits.
bool IsLeftTemp(std::string_view name) {
  if (name == kManifestName || name == kPageTempName) return name == kPageTempName;
  for (const std::string_view prefix : {kPhotosTempPrefix, kTempPrefix}) {
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    const std::string_view letters = name.substr(prefix.size());
    if (std::all_of(letters.begin(), letters.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
      return true;
    }
  }
  return false;
}

// Only while the folder is locked: then no publish is writing any of them.
void RemoveLeftTemps(const std::string& folder) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsLeftTemp(entry->d_name)) left.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : left) ::unlink((folder + name).c_str());
}

class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(::isatty(2) == 1 && total > 0) {
    Show(0);
  }
  void Step() {
    const std::lock_guard lock(mutex_);
    Show(++done_);
  }
  void End() {
    if (shown_) std::fputs("\n", stderr);
  }

 private:
  void Show(std::size_t done) {
    if (shown_) std::fprintf(stderr, "\rkv38-photos: %zu of %zu pictures", done, total_);
  }
  std::mutex mutex_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_;
};

// Makes the job's copy and puts it in place, unless a file in the way holds another.
void MakeCopy(CopyJob& job, const CopySettings& settings, ManifestLog& log) {
  job.problem.clear();
  job.warnings.clear();
  auto encoded = MakeWebCopy(job.source, job.boxes, settings, job.problem, &job.warnings);
  job.picture_failed = !encoded;
  if (!encoded) return;
  try {
    if (job.in_the_way != Ownership::kNone) {
      if (ReadBytes(job.target) != encoded) {
        job.refused = true;
        return;
      }
    } else {
      PutWholeFile(job.target, *encoded, kPhotosTempPrefix);
    }
    if (const auto stamp = StampOf(job.target)) {
      job.written = *stamp;
      log.Add(job.file, {job.source_stamp, job.settings, job.written});
    }
  } catch (const PlatformError& error) {
    job.problem = error.Detail();
  }
}

// Each copy is recorded as soon as it is in place, so that a publish cut short still knows
// the copies it made.
void RunJobs(std::vector<CopyJob>& jobs, const CopySettings& settings, ManifestLog& log) {
  Progress progress(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::size_t> failed;
  std::mutex failed_mutex;
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      MakeCopy(jobs[i], settings, log);
      if (jobs[i].picture_failed) {
        const std::lock_guard lock(failed_mutex);
        failed.push_back(i);
      } else {
        progress.Step();
      }
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min(cores, jobs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  // Side by side, a failing picture may have been given another's reason: alone, each is
  // told its own.
  std::sort(failed.begin(), failed.end());
  for (const std::size_t i : failed) {
    MakeCopy(jobs[i], settings, log);
    progress.Step();
  }
  progress.End();
}

bool SaveManifest(const Manifest& manifest, const std::string& dir) {
  bool saved = true;
  try {
    manifest.Save(dir);
  } catch (const PlatformError& failure) {
    Say("cannot record what was published in " + dir + kManifestName + ": " + failure.Text() + ".");
    saved = false;
  }
  return saved;
}

Ownership OwnershipOf(const std::string& name, const ManifestEntry* entry) {
  if (!AnyFileAt(name)) return Ownership::kNone;
  if (entry == nullptr || entry->written.size < 0) return Ownership::kForeign;
  return StampOf(name) == entry->written ? Ownership::kOurs : Ownership::kChanged;
}

std::string InTheWay(const std::string& name, Ownership ownership) {
  return name +
         (ownership == Ownership::kChanged ? " was changed since a publish wrote it"
                                           : " exists already and no publish wrote it") +
         "; use --overwrite to replace it";
}

// The page as the run left it in `temp`, beside `page`, moved onto it unless its bytes are
// there already: an unchanged page keeps its time, so that no upload tool sends it again,
// and a page a publish cut short put in place before recording it is known again. Returns
// whether it is in place.
bool PutPage(const std::string& temp, const std::string& page, const std::string& output,
             Manifest& manifest, ManifestLog* log) {
  if (const auto fresh = ReadBytes(temp); fresh && AnyFileAt(page) && ReadBytes(page) == fresh) {
    ::unlink(temp.c_str());
  } else {
    try {
      MoveWholeFile(temp, page);
    } catch (const PlatformError& failure) {
      ::unlink(temp.c_str());
      Say("cannot write " + page + ": " + failure.Text() + ".");
      return false;
    }
  }
  if (const auto stamp = StampOf(page)) {
    const ManifestEntry entry{.source = {}, .settings = "page", .written = *stamp};
    manifest.Set(output, entry);
    if (log != nullptr) log->Add(output, entry);
  }
  return true;
}

// Removes the copies a publish wrote that no block shows any more, as long as they are still
// what it wrote, and forgets them.
void RemoveUnshown(Manifest& manifest, const std::string& dir, const std::string& output,
                   const std::map<ShortText, std::size_t>& shown) {
  std::vector<std::string> gone;
  for (const auto& [name, entry] : manifest.Entries()) {
    if (entry.settings == "page" || name == output) continue;
    if (shown.contains(ShortText(name))) continue;
    gone.push_back(name);
  }
  for (const std::string& name : gone) {
    const std::string file = dir + name;
    const Ownership ownership = OwnershipOf(file, manifest.Find(name));
    if (ownership == Ownership::kOurs) {
      if (::unlink(file.c_str()) == 0) {
        Say("removed " + file + ", which no block shows any more");
      } else {
        Say("cannot remove " + file + ", which no block shows any more: " + std::strerror(errno));
        continue;
      }
    } else if (ownership == Ownership::kChanged) {
      Say("left " + file + ", which no block shows any more but was changed since a publish " +
          "wrote it");
    }
    manifest.Remove(name);
  }
}

}  // namespace

int RunPublish(const PhotoOptions& options, bool wait_for_others) {
  const auto fields = TidiedOptionFields(options);
  if (!fields) return kExitStopped;
  const ShortText& folder = fields->folder;
  const ShortText& output = fields->output;
  const std::string script = JoinFileName(folder, fields->source);
  const std::string dir = CompleteFolder(options.target_dir);

  std::error_code error;
  // Without a script the run only says so, as kv38-cli's does, and nothing is created.
  if (!FileExists(script)) {
    FixedPathsHost host(*fields, [&script](const RunMessage& message) { Say(message, script); });
    WriterFields writer;
    RunGeneration(host, writer, {.check_only = true});
    return kExitStopped;
  }
  fs::create_directories(options.target_dir, error);
  if (error || !fs::is_directory(options.target_dir)) {
    Say("cannot create the folder " + options.target_dir + ": " +
        (error ? error.message() : std::string("a file of that name is in the way")));
    return kExitStopped;
  }
  if (fs::equivalent(options.target_dir, folder, error)) {
    Say(options.target_dir + " is the working folder; publish into a folder of its own");
    return kExitStopped;
  }

  Descriptor lock;
  const Locked locked = LockTarget(dir.empty() ? "." : dir, wait_for_others, lock);
  if (locked == Locked::kBusy) {
    Say("another publish is writing " + options.target_dir + "; nothing published");
    return kExitStopped;
  }
  // A folder that takes no lock (some network file systems) is published as before, but
  // what a killed publish left there can no longer be told from what one is writing.
  const bool alone = locked == Locked::kYes;
  if (alone) RemoveLeftTemps(dir);

  std::string unreadable;
  auto loaded = Manifest::Read(dir, unreadable);
  if (!loaded) {
    // Without it no file in the folder can be told to be ours, and a new one would forget
    // them all.
    Say("cannot read " + dir + kManifestName + ": " + unreadable + "; nothing published");
    return kExitStopped;
  }
  Manifest& manifest = *loaded;
  const auto loaded_entries = manifest.Entries();
  bool complete = true;
  const std::string page = dir + output;

  // The run reads the script and finds the pictures in the working folder, as kv38-cli's
  // does, so its messages name the same files. Its page waits under a name of its own
  // until the copies it shows are in place.
  // Beside the page, so that it takes the page's name by a rename in its own folder.
  const std::string page_temp_name = FolderOf(output) + kPageTempName;
  const auto page_from_folder = PageNameFromFolder(folder, options.target_dir, page_temp_name);
  if (!page_from_folder) {
    Say("cannot tell where " + options.target_dir + " is seen from " + folder);
    return kExitStopped;
  }
  const std::string page_temp = dir + page_temp_name;
  std::set<std::string> swept{"", FolderOf(output)};
  if (alone && !FolderOf(output).empty()) RemoveLeftTemps(dir + FolderOf(output));
  FixedPathsHost host({folder, fields->source, *page_from_folder},
                      [&script](const RunMessage& message) { Say(message, script); });
  WriterFields writer;
  RunOutcome outcome = RunOutcome::kMissingScript;
  try {
    outcome = RunGeneration(host, writer);
  } catch (const PlatformError& failure) {
    ::unlink(page_temp.c_str());
    Say(failure, script);
    return kExitStopped;
  } catch (const std::exception& failure) {
    ::unlink(page_temp.c_str());
    Say(std::string(failure.what()) + ".");
    return kExitStopped;
  }
  // A run without a block still writes the page's head; that page is put in place too.
  const bool page_made = outcome == RunOutcome::kWritten || outcome == RunOutcome::kNoBlock;
  if (!page_made) {
    ::unlink(page_temp.c_str());
    return kExitStopped;
  }
  // Said before the pictures, as kv38-cli says the page's own trouble first; the page itself
  // goes in after them.
  const Ownership page_ownership = OwnershipOf(page, manifest.Find(output));
  bool page_refused = false;
  if (!options.overwrite &&
      (page_ownership == Ownership::kForeign || page_ownership == Ownership::kChanged) &&
      ReadBytes(page) != ReadBytes(page_temp)) {
    Say(InTheWay(page, page_ownership));
    page_refused = true;
    complete = false;
  }

  // One copy per file, however many blocks show it: as large as the largest of them.
  const CopySettings settings{options.density, options.quality, options.keep_metadata};
  std::vector<CopyJob> jobs;
  std::map<ShortText, std::size_t> job_of_file;
  if (outcome == RunOutcome::kWritten) {
    for (const AlbumBlock& block : PageBlocks(host.Script(), writer.RefWidth)) {
      const auto [found, added] = job_of_file.try_emplace(block.file, jobs.size());
      if (added) {
        CopyJob job;
        job.file = block.file;
        job.name_line = block.name_line;
        jobs.push_back(std::move(job));
      }
      jobs[found->second].boxes.push_back(block.box);
    }
  }

  std::vector<CopyJob> to_make;
  for (CopyJob& job : jobs) {
    job.source = JoinFileName(folder, job.file);
    // A missing picture: the run has said so.
    if (!NamesAFile(job.source)) continue;
    const auto source_stamp = StampOf(job.source);
    if (!source_stamp) continue;
    if (LeavesFolder(job.file)) {
      Say({job.file + " would be copied outside " + options.target_dir + "; it gets no copy",
           job.name_line, Severity::kError},
          script);
      complete = false;
      continue;
    }
    job.source_stamp = *source_stamp;
    job.target = dir + job.file;
    job.settings = SettingsText(job.boxes, settings);
    const ManifestEntry* entry = manifest.Find(job.file);
    const bool same_source =
        entry != nullptr && entry->source == job.source_stamp && entry->settings == job.settings;
    if (same_source && !entry->failure.empty()) {
      // The same picture failed the same way before; decoding it again would only say so.
      Say({job.source + " gets no copy: " + entry->failure, job.name_line, Severity::kError},
          script);
      complete = false;
      continue;
    }
    const Ownership ownership = OwnershipOf(job.target, entry);
    if (same_source && ownership == Ownership::kOurs) continue;  // up to date
    if (!options.overwrite &&
        (ownership == Ownership::kForeign || ownership == Ownership::kChanged)) {
      job.in_the_way = ownership;
    }
    fs::create_directories(fs::path(job.target).parent_path(), error);
    if (alone) {
      if (const std::string sub = FolderOf(job.file); !sub.empty() && swept.insert(sub).second) {
        RemoveLeftTemps(dir + sub);
      }
    }
    to_make.push_back(std::move(job));
  }

  std::optional<ManifestLog> log;
  if (!to_make.empty()) {
    // Starting libvips costs more than a whole publish with nothing to do.
    StartPictureLibraries("kv38-photos");
    log.emplace(manifest, dir);
    RunJobs(to_make, settings, *log);
  }

  for (const CopyJob& job : to_make) {
    for (const std::string& warning : job.warnings) {
      Say({job.source + ": libvips: " + warning, job.name_line, Severity::kWarning}, script);
    }
    if (job.refused) {
      Say({InTheWay(job.target, job.in_the_way), job.name_line, Severity::kError}, script);
      complete = false;
      continue;
    }
    if (!job.problem.empty()) {
      Say({job.source + " gets no copy: " + job.problem, job.name_line, Severity::kError}, script);
      complete = false;
      // A disk that failed may not fail the next time: only the picture's own failure is
      // remembered.
      if (!job.picture_failed) continue;
      // Remembered with the picture's stamp; a copy an earlier publish made stays its own.
      ManifestEntry failed{job.source_stamp, job.settings, {}, job.problem};
      if (const ManifestEntry* entry = manifest.Find(job.file);
          entry != nullptr && OwnershipOf(job.target, entry) == Ownership::kOurs) {
        failed.written = entry->written;
      }
      manifest.Set(job.file, failed);
      continue;
    }
    manifest.Set(job.file, {job.source_stamp, job.settings, job.written});
  }

  // The copies first, then the page that shows them, then what no page shows any more:
  // while an older page is in place, its pictures stay.
  bool page_in_place = false;
  if (page_refused) {
    ::unlink(page_temp.c_str());
  } else {
    page_in_place = PutPage(page_temp, page, output, manifest, log ? &*log : nullptr);
    if (!page_in_place) complete = false;
  }
  if (outcome == RunOutcome::kWritten && page_in_place) {
    RemoveUnshown(manifest, dir, output, job_of_file);
  }
  if (outcome != RunOutcome::kWritten) complete = false;

  // Whole once more, without the lines the log added on the way.
  if ((log || manifest.Untidy() || manifest.Entries() != loaded_entries) &&
      !SaveManifest(manifest, dir)) {
    complete = false;
  }
  return complete ? kExitWritten : kExitStopped;
}

}  // namespace kv38::photos
