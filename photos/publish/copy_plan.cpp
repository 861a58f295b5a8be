// SPDX-License-Identifier: MIT
#include "photos/publish/copy_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "frontend/path_fields.h"
#include "photos/messages.h"
#include "platform/files.h"

namespace kv38::photos {
namespace {

namespace fs = std::filesystem;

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

}  // namespace

bool AnyFileAt(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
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

CopyPlan PlanCopies(const std::vector<AlbumBlock>& blocks, const PublishPlaces& places,
                    const Manifest& manifest, const CopySettings& settings, bool overwrite) {
  CopyPlan plan;
  std::vector<CopyJob> jobs;
  for (const AlbumBlock& block : blocks) {
    const auto [found, added] = plan.shown.try_emplace(block.file, jobs.size());
    if (added) {
      CopyJob job;
      job.file = block.file;
      job.name_line = block.name_line;
      jobs.push_back(std::move(job));
    }
    jobs[found->second].boxes.push_back(block.box);
  }

  std::error_code error;
  for (CopyJob& job : jobs) {
    job.source = JoinFileName(places.folder, job.file);
    // A missing picture: the run has said so.
    if (!NamesAFile(job.source)) continue;
    const auto source = StateOf(job.source);
    if (!source) continue;
    if (LeavesFolder(job.file)) {
      Say({job.file + " would be copied outside " + places.target_dir + "; it gets no copy",
           job.name_line, Severity::kError},
          places.script);
      plan.whole = false;
      continue;
    }
    job.source_stamp = source->stamp;
    job.source_origin = source->origin;
    job.target = places.dir + job.file;
    job.settings = SettingsText(job.boxes, settings);
    const ManifestEntry* entry = manifest.Find(job.file);
    const bool same_source = entry != nullptr &&
                             entry->SameSource(job.source_stamp, job.source_origin) &&
                             entry->settings == job.settings;
    if (same_source && !entry->failure.empty()) {
      // The same picture failed the same way before; decoding it again would only say so.
      Say({job.source + " gets no copy: " + entry->failure, job.name_line, Severity::kError},
          places.script);
      plan.whole = false;
      continue;
    }
    const Ownership ownership = OwnershipOf(job.target, entry);
    if (same_source && ownership == Ownership::kOurs) continue;  // up to date
    if (!overwrite && (ownership == Ownership::kForeign || ownership == Ownership::kChanged)) {
      job.in_the_way = ownership;
    }
    fs::create_directories(fs::path(job.target).parent_path(), error);
    plan.to_make.push_back(std::move(job));
  }
  return plan;
}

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

}  // namespace kv38::photos
