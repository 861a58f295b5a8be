// SPDX-License-Identifier: MIT
#include "photos/publish/copy_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <system_error>

#include "frontend/path_fields.h"
#include "photos/messages.h"
#include "platform/files.h"

namespace kv38::photos {
namespace {

namespace fs = std::filesystem;

// Decides which picture copies a publish has to make, and removes earlier ones that are no longer
// shown. Both planners group the blocks into one job per file, look at the source on disk, compare
// it and the settings with the manifest, and plan only jobs with an output to make. PlanCopies
// gives a picture one copy under its own name, PlanWebCopies one per distinct size in size
// folders. OwnershipOf serves planning and removal alike, telling files a publish wrote from
// changed or foreign ones. Folders are created here, but no copies.
std::string SettingsText(const std::vector<PictureBox>& boxes, const CopySettings& settings) {
  std::ostringstream text;
  for (const PictureBox& box : boxes) {
    text << (box.kind == PictureBox::Kind::kWidth    ? "w"
             : box.kind == PictureBox::Kind::kHeight ? "h"
                                                     : "own")
         << box.pixels << ' ';
  }
  // The text is compared whole with the recorded one, so another box, box order, density or
  // quality makes the copy stale. One block 320 wide at density 2 and quality 85, without all
  // metadata, gives "w320 x2 q85 credits".
  text << "x" << settings.density << " q" << settings.quality
       << (settings.keep_metadata ? " all" : " credits");
  return text.str();
}

// What a web copy is made with besides its size, which its name holds.
std::string WebSettingsText(const CopySettings& settings) {
  // Boxes and density are not in the text, since they act through the size: a copy that two
  // densities both need is reused.
  return "web q" + std::to_string(settings.quality) +
         (settings.keep_metadata ? " all" : " credits");
}

// A name the page asks for that would put its copy outside the folder.
bool LeavesFolder(std::string_view file) {
  const fs::path path{std::string(file)};
  // Only a whole ".." part counts: "a..b.jpg" passes, while "2024/../b.jpg" is refused even though
  // it would end up inside the folder.
  return path.is_absolute() ||
         std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

// One job per file, however many blocks show it, with every box it is shown in, in the
// order the page first shows each.
std::vector<CopyJob> JobsOf(const std::vector<AlbumBlock>& blocks) {
  std::vector<CopyJob> jobs;
  std::map<ShortText, std::size_t> job_of;
  for (const AlbumBlock& block : blocks) {
    // The job's index is the number of jobs so far, and is kept only when the file is new. Blocks
    // showing a, b, a give a index 0 and b index 1, and the third block adds its box to job 0.
    const auto [found, added] = job_of.try_emplace(block.file, jobs.size());
    if (added) {
      CopyJob job;
      job.file = block.file;
      job.name_line = block.name_line;
      jobs.push_back(std::move(job));
    }
    jobs[found->second].boxes.push_back(block.box);
  }
  return jobs;
}

// The job's picture as it is now; false for one that gets no copy: missing (the run has said
// so) or named outside the folder (said here).
bool LookAtSource(CopyJob& job, const PublishPlaces& places, CopyPlan& plan) {
  job.source = JoinFileName(places.folder, job.file);
  if (!NamesAFile(job.source)) return false;
  const auto source = StateOf(job.source);
  if (!source) return false;
  // Checked after the source is found, so that a missing picture is not reported a second time
  // here.
  if (LeavesFolder(job.file)) {
    Say({job.file + " would be copied outside " + places.target_dir + "; it gets no copy",
         job.name_line, Severity::kError},
        places.script);
    plan.whole = false;
    return false;
  }
  job.source_stamp = source->stamp;
  job.source_origin = source->origin;
  return true;
}

}  // namespace

// Uses lstat, so a link counts as a file even when it leads nowhere.
bool AnyFileAt(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

// An entry with a negative written size records no written file, so whatever stands at the name is
// foreign, just as without an entry. Otherwise the file is ours only while its stamp equals the
// one recorded when it was written.
Ownership OwnershipOf(const std::string& name, const ManifestEntry* entry) {
  if (!AnyFileAt(name)) return Ownership::kNone;
  if (entry == nullptr || entry->written.size < 0) return Ownership::kForeign;
  return StampOf(name) == entry->written ? Ownership::kOurs : Ownership::kChanged;
}

// Meant for kChanged and kForeign only; any other value would get the text for a foreign file.
std::string InTheWay(const std::string& name, Ownership ownership) {
  return name +
         (ownership == Ownership::kChanged ? " was changed since a publish wrote it"
                                           : " exists already and no publish wrote it") +
         "; use --overwrite to replace it";
}

CopyPlan PlanCopies(const std::vector<AlbumBlock>& blocks, const PublishPlaces& places,
                    const Manifest& manifest, const CopySettings& settings, bool overwrite) {
  CopyPlan plan;
  std::vector<CopyJob> jobs = JobsOf(blocks);
  // A missing picture's name too: the page asks for it.
  for (const CopyJob& job : jobs) plan.shown.insert(job.file);

  std::error_code error;
  for (CopyJob& job : jobs) {
    if (!LookAtSource(job, places, plan)) continue;
    CopyOutput output;
    output.file = job.file;
    output.target = places.dir + job.file;
    output.settings = SettingsText(job.boxes, settings);
    const ManifestEntry* entry = manifest.Find(job.file);
    // The settings belong to the test: a picture that failed is tried again once its source or its
    // settings differ from the record.
    const bool same_source = entry != nullptr &&
                             entry->SameSource(job.source_stamp, job.source_origin) &&
                             entry->settings == output.settings;
    if (same_source && !entry->failure.empty()) {
      // The same picture failed the same way before; decoding it again would only say so.
      Say({job.source + " gets no copy: " + entry->failure, job.name_line, Severity::kError},
          places.script);
      plan.whole = false;
      continue;
    }
    const Ownership ownership = OwnershipOf(output.target, entry);
    // Both halves are needed: an unchanged source with its copy deleted is made again, and an
    // intact copy of a changed source is replaced without needing overwrite.
    if (same_source && ownership == Ownership::kOurs) continue;  // up to date
    if (!overwrite && (ownership == Ownership::kForeign || ownership == Ownership::kChanged)) {
      output.in_the_way = ownership;
    }
    // The error code keeps a folder that cannot be made from throwing and ending the whole plan.
    fs::create_directories(fs::path(output.target).parent_path(), error);
    job.outputs.push_back(std::move(output));
    plan.to_make.push_back(std::move(job));
  }
  return plan;
}

PictureBox FittedCover(const PictureBox& cover, CopySize upright) {
  PictureBox fitted = cover;
  // A picture taller than 4:3 fits the box by its height, so that a portrait's cover stands
  // no higher than a landscape's beside it.
  if (cover.kind == PictureBox::Kind::kWidth &&
      std::int64_t{upright.height} * 4 > std::int64_t{upright.width} * 3) {
    // For a cover 320 wide, a 3000x4000 picture gets height 240 (320 * 3 / 4), while one of
    // exactly 4000x3000 keeps its width. The lower bound keeps a 1-pixel cover from becoming 0.
    fitted = {PictureBox::Kind::kHeight, std::max(1, cover.pixels * 3 / 4)};
  }
  const int own = fitted.kind == PictureBox::Kind::kHeight ? upright.height : upright.width;
  // A cover is not enlarged: a picture 200 wide in a 320-wide box is shown at its own size.
  if (fitted.kind != PictureBox::Kind::kOwnSize && fitted.pixels > own) return {};
  return fitted;
}

std::string WebCopyName(const std::string& picture, CopySize size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + "/" + picture;
}

// Reads the size back from the settings PlanWebCopies records: the prefix, then "4000x3000", then
// perhaps a space and the capture time. Nothing is returned for a failed picture's record, which
// holds the prefix alone, or for a size that is broken or not positive.
std::optional<CopySize> RecordedSize(const ManifestEntry& entry) {
  std::string_view text = entry.settings;
  if (!text.starts_with(kPictureSettings)) return std::nullopt;
  text.remove_prefix(kPictureSettings.size());
  CopySize size;
  const char* end = text.data() + text.size();
  const auto width = std::from_chars(text.data(), end, size.width);
  // The end is tested before the character is looked at, since the view may stop right after the
  // digits.
  if (width.ec != std::errc() || width.ptr == end || *width.ptr != 'x') return std::nullopt;
  const auto height = std::from_chars(width.ptr + 1, end, size.height);
  if (height.ec != std::errc() || (height.ptr != end && *height.ptr != ' ') || size.width <= 0 ||
      size.height <= 0) {
    return std::nullopt;
  }
  return size;
}

// Works out the box in page pixels, the copies to offer for it in rising size, and the large copy
// if one is set. The side the box leaves open follows the picture's shape: width 320 for a
// 4000x3000 picture gives 320x240, and the open side is at least 1.
BoxCopies CopiesForBox(CopySize upright, const PictureBox& box, const CopySettings& settings) {
  const auto scaled = [](int side, int other_of, int side_of) {
    return std::max(1,
                    static_cast<int>(std::lround(static_cast<double>(side) * other_of / side_of)));
  };
  BoxCopies copies;
  switch (box.kind) {
    case PictureBox::Kind::kWidth:
      copies.box = {box.pixels, scaled(box.pixels, upright.height, upright.width)};
      break;
    case PictureBox::Kind::kHeight:
      copies.box = {scaled(box.pixels, upright.width, upright.height), box.pixels};
      break;
    case PictureBox::Kind::kOwnSize:
      copies.box = upright;
      break;
  }
  std::vector<double> densities;
  // A density below 1 gives that one copy alone. From 1 up, each whole step is tried and then the
  // fraction: 2.5 gives 1, 2 and 2.5.
  if (settings.density < 1) {
    densities.push_back(settings.density);
  } else {
    for (int whole = 1; whole <= settings.density; ++whole) densities.push_back(whole);
    if (settings.density != std::floor(settings.density)) densities.push_back(settings.density);
  }
  for (const double density : densities) {
    const CopySize size = CopySizeFor(upright.width, upright.height, {box}, density);
    // A picture too small for a denser copy has had its densest one already.
    if (!copies.copies.empty() && size.width <= copies.copies.back().first.width) break;
    // The density is taken from the size the copy really has, measured along the side the box
    // fixes: a copy 500 wide in a 320-wide box counts as 1.5625. The other side was rounded and
    // would be less exact.
    const double real = box.kind == PictureBox::Kind::kHeight
                            ? static_cast<double>(size.height) / copies.box.height
                            : static_cast<double>(size.width) / copies.box.width;
    copies.copies.emplace_back(size, real);
  }
  if (settings.large > 0) {
    const int long_side = std::max(upright.width, upright.height);
    // The setting limits the longer side and does not enlarge: 1600 turns 4000x3000 into
    // 1600x1200, while an 800x600 picture stays 800x600.
    const int side = std::min(settings.large, long_side);
    copies.large = upright.width >= upright.height
                       ? CopySize{side, scaled(side, upright.height, upright.width)}
                       : CopySize{scaled(side, upright.width, upright.height), side};
    if (side == long_side) copies.large = upright;
  }
  return copies;
}

// Needs each picture's upright size before it can name any copy, so it takes that from the
// manifest or reads the file. New readings go into plan.facts and the sizes into plan.pictures,
// even when every copy is up to date and the job is not planned.
CopyPlan PlanWebCopies(const std::vector<AlbumBlock>& blocks, const PublishPlaces& places,
                       const Manifest& manifest, const CopySettings& settings, bool overwrite,
                       const std::function<void()>& start_libraries,
                       const std::optional<PictureBox>& cover) {
  CopyPlan plan;
  std::vector<CopyJob> jobs = JobsOf(blocks);
  const std::string copy_settings = WebSettingsText(settings);
  std::error_code error;
  for (CopyJob& job : jobs) {
    if (!LookAtSource(job, places, plan)) continue;
    // The record of the picture itself, where a plain page's copy stood before.
    plan.shown.insert(job.file);
    const ManifestEntry* facts = manifest.Find(job.file);
    // An entry without the picture prefix but with a written file is a copy under the picture's
    // own name. It is listed as replaced, because the picture's facts are recorded under that same
    // name.
    if (facts != nullptr && !facts->settings.starts_with(kPictureSettings) &&
        facts->written.size >= 0) {
      plan.replaced.push_back(job.file);
    }
    const bool same_source = facts != nullptr && facts->settings.starts_with(kPictureSettings) &&
                             facts->SameSource(job.source_stamp, job.source_origin);
    if (same_source && !facts->failure.empty()) {
      // The same picture failed the same way before; decoding it again would only say so.
      Say({job.source + " gets no copy: " + facts->failure, job.name_line, Severity::kError},
          places.script);
      plan.whole = false;
      continue;
    }
    std::optional<CopySize> upright;
    if (same_source) upright = RecordedSize(*facts);
    if (!upright) {
      // Called before each picture that has to be read, so it must bear repeated calls; it is not
      // called when every size comes from the manifest.
      start_libraries();
      ManifestEntry read{
          job.source_stamp, std::string(kPictureSettings), {}, {}, job.source_origin};
      try {
        const PictureFacts picture = ReadPictureFacts(job.source);
        upright = CopySize{picture.width, picture.height};
        read.settings += std::to_string(picture.width) + "x" + std::to_string(picture.height);
        if (!picture.capture_time.empty()) read.settings += " " + picture.capture_time;
      } catch (const PictureError& failure) {
        Say({job.source + " gets no copy: " + failure.what(), job.name_line, Severity::kError},
            places.script);
        plan.whole = false;
        // The failure is recorded with the source's stamp, which lets the next plan repeat the
        // message without reading an unchanged picture.
        read.failure = failure.what();
        plan.facts.emplace_back(job.file, std::move(read));
        continue;
      }
      plan.facts.emplace_back(job.file, std::move(read));
    }
    plan.pictures[job.file] = {*upright, true};
    job.upright = upright;

    std::vector<PictureBox> boxes = job.boxes;
    // The cover goes to the first picture whose size is known; missing or unreadable ones before
    // it are passed over. Its box joins the picture's own, so its copies are planned with the
    // rest.
    if (cover && !plan.cover) {
      plan.cover = job.file;
      boxes.push_back(FittedCover(*cover, *upright));
    }
    std::vector<CopySize> sizes;
    for (const PictureBox& box : boxes) {
      const BoxCopies copies = CopiesForBox(*upright, box, settings);
      for (const auto& [size, density] : copies.copies) sizes.push_back(size);
      if (copies.large) sizes.push_back(*copies.large);
    }
    // Boxes often need the same size, and unique drops only neighbours that are equal, so the
    // sizes are sorted first. Without this, one file would be planned twice.
    std::sort(sizes.begin(), sizes.end(), [](const CopySize& a, const CopySize& b) {
      return std::pair(a.width, a.height) < std::pair(b.width, b.height);
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (const CopySize& size : sizes) {
      CopyOutput output;
      output.file = WebCopyName(job.file, size);
      output.target = places.dir + output.file;
      output.size = size;
      output.settings = copy_settings;
      // Added before the up-to-date test, so that a copy needing no work still counts as shown.
      plan.shown.insert(output.file);
      const ManifestEntry* entry = manifest.Find(output.file);
      const Ownership ownership = OwnershipOf(output.target, entry);
      if (entry != nullptr && entry->SameSource(job.source_stamp, job.source_origin) &&
          entry->settings == output.settings && ownership == Ownership::kOurs) {
        continue;  // up to date
      }
      if (!overwrite && (ownership == Ownership::kForeign || ownership == Ownership::kChanged)) {
        output.in_the_way = ownership;
      }
      fs::create_directories(fs::path(output.target).parent_path(), error);
      job.outputs.push_back(std::move(output));
    }
    if (!job.outputs.empty()) plan.to_make.push_back(std::move(job));
  }
  return plan;
}

void RemoveUnshown(Manifest& manifest, const std::string& dir, const std::string& output,
                   const std::set<ShortText>& shown) {
  // The names are gathered first because removing entries while walking them would disturb the
  // walk. The page's own entries and the output stay, whatever is shown.
  std::vector<std::string> gone;
  for (const auto& [name, entry] : manifest.Entries()) {
    if (entry.settings == "page" || name == output) continue;
    if (shown.contains(ShortText(name))) continue;
    gone.push_back(name);
  }
  for (const std::string& name : gone) {
    // An entry is kept only when its file could not be deleted, so a later call can try again. A
    // changed file loses its entry and counts as foreign from then on.
    if (!RemoveOurs(dir + name, manifest.Find(name))) continue;
    manifest.Remove(name);
  }
}

// Deletes only a file that still matches its record. A changed one is left with a message, and a
// missing or foreign one is passed over silently. False means that the deletion itself failed. The
// rmdir relies on the system refusing a folder that is not empty.
bool RemoveOurs(const std::string& file, const ManifestEntry* entry) {
  const Ownership ownership = OwnershipOf(file, entry);
  if (ownership == Ownership::kOurs) {
    if (::unlink(file.c_str()) != 0) {
      Say("cannot remove " + file + ", which no block shows any more: " + std::strerror(errno));
      return false;
    }
    Say("removed " + file + ", which no block shows any more");
    // Its folder too, once nothing else is in it: a web copy's size folder.
    ::rmdir(fs::path(file).parent_path().c_str());
  } else if (ownership == Ownership::kChanged) {
    Say("left " + file + ", which no block shows any more but was changed since a publish " +
        "wrote it");
  }
  return true;
}

}  // namespace kv38::photos
