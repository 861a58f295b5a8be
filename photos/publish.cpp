// SPDX-License-Identifier: MIT
// publish: the page and a web copy of each of its pictures, in a folder of their own.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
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
#include "photos/durable_file.h"
#include "photos/manifest.h"
#include "photos/messages.h"
#include "photos/picture_files.h"
#include "platform/files.h"
#include "platform/platform_error.h"

namespace kv38::photos {
namespace {

namespace fs = std::filesystem;

struct CopyJob {
  ShortText file;
  int name_line = 0;  // of the first block that shows it
  std::vector<PictureBox> boxes;
  std::string source;
  std::string target;
  std::string settings;
  FileStamp source_stamp;
  // Filled in by the worker.
  std::string problem;
  FileStamp written;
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

void RunJobs(std::vector<CopyJob>& jobs, const CopySettings& settings) {
  Progress progress(jobs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      CopyJob& job = jobs[i];
      if (auto encoded = MakeWebCopy(job.source, job.boxes, settings, job.problem)) {
        try {
          WriteWholeFile(job.target, *encoded);
          if (const auto stamp = StampOf(job.target)) job.written = *stamp;
        } catch (const PlatformError& error) {
          job.problem = error.Text();
        }
      }
      progress.Step();
    }
  };
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t workers = std::min(cores, jobs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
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

}  // namespace

int RunPublish(const PhotoOptions& options) {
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

  Manifest manifest = Manifest::Load(dir);
  bool complete = true;
  const std::string page = dir + output;
  const bool page_refused = !options.overwrite && AnyFileAt(page) && !manifest.Find(output);
  if (page_refused) {
    Say(page + " exists already and no publish wrote it; use --overwrite to replace it");
    complete = false;
  }

  // The run reads the script and finds the pictures in the working folder, as kv38-cli's
  // does, so its messages name the same files; only the page goes elsewhere.
  const auto page_from_folder = PageNameFromFolder(folder, options.target_dir, output);
  if (!page_from_folder) {
    Say("cannot tell where " + options.target_dir + " is seen from " + folder);
    return kExitStopped;
  }
  FixedPathsHost host({folder, fields->source, *page_from_folder},
                      [&script](const RunMessage& message) { Say(message, script); });
  WriterFields writer;
  RunOutcome outcome = RunOutcome::kMissingScript;
  try {
    outcome = RunGeneration(host, writer, {.check_only = page_refused});
  } catch (const PlatformError& failure) {
    Say(failure, script);
    return kExitStopped;
  } catch (const std::exception& failure) {
    Say(std::string(failure.what()) + ".");
    return kExitStopped;
  }
  // A run without a block still writes the page's head; that page is ours to replace too.
  const bool page_written =
      !page_refused && (outcome == RunOutcome::kWritten || outcome == RunOutcome::kNoBlock);
  bool manifest_changed = false;
  if (page_written) {
    if (const auto stamp = StampOf(page)) {
      manifest.Set(output, {.source = {}, .settings = "page", .written = *stamp});
      manifest_changed = true;
    }
  }
  if (outcome != RunOutcome::kWritten) {
    if (manifest_changed) SaveManifest(manifest, dir);
    return kExitStopped;
  }

  // One copy per file, however many blocks show it: as large as the largest of them.
  const CopySettings settings{options.density, options.quality, options.keep_metadata};
  std::vector<CopyJob> jobs;
  std::map<ShortText, std::size_t> job_of_file;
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
    if (entry == nullptr && AnyFileAt(job.target) && !options.overwrite) {
      Say({job.target + " exists already and no publish wrote it; use --overwrite to replace it",
           job.name_line, Severity::kError},
          script);
      complete = false;
      continue;
    }
    if (entry != nullptr && entry->source == job.source_stamp && entry->settings == job.settings &&
        StampOf(job.target) == entry->written) {
      continue;  // up to date
    }
    fs::create_directories(fs::path(job.target).parent_path(), error);
    to_make.push_back(std::move(job));
  }

  // Starting libvips costs more than a whole publish with nothing to do.
  if (!to_make.empty()) StartPictureLibraries("kv38-photos");
  RunJobs(to_make, settings);

  for (const CopyJob& job : to_make) {
    if (!job.problem.empty()) {
      Say({job.source + " gets no copy: " + job.problem, job.name_line, Severity::kError}, script);
      complete = false;
      continue;
    }
    manifest.Set(job.file,
                 {.source = job.source_stamp, .settings = job.settings, .written = job.written});
    manifest_changed = true;
  }
  if (manifest_changed && !SaveManifest(manifest, dir)) complete = false;
  return complete ? kExitWritten : kExitStopped;
}

}  // namespace kv38::photos
