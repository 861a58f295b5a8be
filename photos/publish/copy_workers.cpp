// SPDX-License-Identifier: MIT
#include "photos/publish/copy_workers.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "photos/messages.h"
#include "platform/platform_error.h"

namespace kv38::photos {
namespace {

class Progress {
 public:
  Progress(std::size_t total, const ProgressFn& told)
      : total_(total), told_(told), shown_(!told && ::isatty(2) == 1 && total > 0) {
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
    if (told_) told_(done, total_);
    if (shown_) std::fprintf(stderr, "\rkv38-photos: %zu of %zu pictures", done, total_);
  }
  std::mutex mutex_;
  std::size_t total_;
  const ProgressFn& told_;
  std::size_t done_ = 0;
  bool shown_;
};

// Puts one made copy in place, unless a file in the way holds another.
void PutCopy(const CopyJob& job, CopyOutput& output, const std::string& bytes, ManifestLog& log) {
  try {
    if (output.in_the_way != Ownership::kNone) {
      if (ReadBytes(output.target) != bytes) {
        output.refused = true;
        return;
      }
    } else {
      PutWholeFile(output.target, bytes, kPhotosTempPrefix);
    }
    if (const auto stamp = StampOf(output.target)) {
      output.written = *stamp;
      log.Add(output.file,
              {job.source_stamp, output.settings, output.written, {}, job.source_origin});
    }
  } catch (const PlatformError& failure) {
    output.problem = failure.Detail();
  }
}

// Makes the job's copies and puts them in place. The job ends here, whatever fails: its
// problems are said with the others.
void MakeCopy(CopyJob& job, const CopySettings& settings, ManifestLog& log) {
  job.problem.clear();
  job.warnings.clear();
  job.picture_failed = false;
  job.changed_while_read = false;
  for (CopyOutput& output : job.outputs) {
    output.refused = false;
    output.problem.clear();
  }
  try {
    std::vector<std::string> made;
    if (job.upright) {
      std::vector<CopySize> sizes;
      for (const CopyOutput& output : job.outputs) sizes.push_back(output.size);
      WebCopies copies = MakeWebCopies(job.source, sizes, settings, job.upright);
      job.warnings = std::move(copies.warnings);
      if (copies.other_picture) {
        job.changed_while_read = true;
        return;
      }
      made = std::move(copies.bytes);
    } else {
      WebCopy copy = MakeWebCopy(job.source, job.boxes, settings);
      job.warnings = std::move(copy.warnings);
      made.push_back(std::move(copy.bytes));
    }
    for (std::size_t i = 0; i < job.outputs.size(); ++i) {
      PutCopy(job, job.outputs[i], made[i], log);
    }
  } catch (const PictureError& failure) {
    job.problem = failure.what();
    job.picture_failed = true;
    // What was read of a picture that changed meanwhile is no picture of its own: half of
    // one still being saved, or another's header with this one's data.
    job.changed_while_read = StateOf(job.source) != FileState{job.source_stamp, job.source_origin};
  } catch (const PlatformError& failure) {
    job.problem = failure.Detail();
  }
}

}  // namespace

void RunJobs(std::vector<CopyJob>& jobs, const CopySettings& settings, ManifestLog& log,
             const ProgressFn& told) {
  Progress progress(jobs.size(), told);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs.size(); i = next++) {
      MakeCopy(jobs[i], settings, log);
      if (!jobs[i].picture_failed) progress.Step();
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
  for (CopyJob& job : jobs) {
    if (!job.picture_failed) continue;
    MakeCopy(job, settings, log);
    progress.Step();
  }
  progress.End();
}

bool RecordCopies(const std::vector<CopyJob>& jobs, Manifest& manifest, const std::string& script) {
  bool whole = true;
  for (const CopyJob& job : jobs) {
    for (const std::string& warning : job.warnings) {
      Say({job.source + ": libvips: " + warning, job.name_line, Severity::kWarning}, script);
    }
    if (job.changed_while_read) {
      // Read again whole by the next publish, as a preview's next round does on the save.
      Say({job.source + " changed while it was read; the next publish reads it again",
           job.name_line, Severity::kNote},
          script);
      whole = false;
      continue;
    }
    if (!job.problem.empty()) {
      Say({job.source + " gets no copy: " + job.problem, job.name_line, Severity::kError}, script);
      whole = false;
      // A disk that failed may not fail the next time: only the picture's own failure is
      // remembered.
      if (!job.picture_failed) continue;
      if (job.upright) {
        // The web page's copies stay as they are; the picture's record keeps the failure.
        const ManifestEntry* facts = manifest.Find(job.file);
        ManifestEntry failed{job.source_stamp,
                             facts != nullptr ? facts->settings : "",
                             {},
                             job.problem,
                             job.source_origin};
        if (!failed.settings.starts_with(kPictureSettings)) {
          failed.settings = std::string(kPictureSettings);
        }
        manifest.Set(job.file, failed);
        continue;
      }
      // Remembered with the picture's stamp; a copy an earlier publish made stays its own.
      const CopyOutput& output = job.outputs.front();
      ManifestEntry failed{job.source_stamp, output.settings, {}, job.problem, job.source_origin};
      if (const ManifestEntry* entry = manifest.Find(output.file);
          entry != nullptr && OwnershipOf(output.target, entry) == Ownership::kOurs) {
        failed.written = entry->written;
      }
      manifest.Set(output.file, failed);
      continue;
    }
    for (const CopyOutput& output : job.outputs) {
      if (output.refused) {
        Say({InTheWay(output.target, output.in_the_way), job.name_line, Severity::kError}, script);
        whole = false;
        continue;
      }
      if (!output.problem.empty()) {
        Say({job.source + " gets no copy: " + output.problem, job.name_line, Severity::kError},
            script);
        whole = false;
        continue;
      }
      manifest.Set(output.file,
                   {job.source_stamp, output.settings, output.written, {}, job.source_origin});
    }
  }
  return whole;
}

}  // namespace kv38::photos
