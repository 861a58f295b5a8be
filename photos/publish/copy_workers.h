// SPDX-License-Identifier: MIT
// The workers that make a publish's web copies side by side, and what becomes of each copy.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "photos/publish/copy_plan.h"
#include "photos/publish/manifest.h"
#include "photos/publish/picture_files.h"

namespace kv38::photos {

// Makes every job's copy and puts it in place, unless a file in the way holds another; one
// worker per core, with their progress on a terminal. Each copy is recorded in `log` as
// soon as it is in place, so that a publish cut short still knows the copies it made. A
// picture that fails among others is made again alone after them, for its own reason.
// With `progress`, it is told (jobs done, jobs) in place of the terminal's line.
using ProgressFn = std::function<void(std::size_t, std::size_t)>;
void RunJobs(std::vector<CopyJob>& jobs, const CopySettings& settings, ManifestLog& log,
             const ProgressFn& progress = nullptr);

// Says what became of each job at its script line and records it in `manifest`, a
// picture's own failure with its stamp. Returns whether every copy is in place.
bool RecordCopies(const std::vector<CopyJob>& jobs, Manifest& manifest, const std::string& script);

}  // namespace kv38::photos
