// SPDX-License-Identifier: MIT
#include "generator/picture_checks.h"

#include <utility>

namespace kv38 {
namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return UpperCase(a) == UpperCase(b);
}

// Why `found`, a file beside the `wanted` one ("NAME.jpg") that was not found, does not
// count: its letter case, its extension (".jpeg", any case), or both.
ShortText NearMissNote(std::string_view folder, std::string_view wanted, std::string_view found,
                       TextEncoding encoding) {
  constexpr std::string_view kJpg = ".jpg";
  const std::string_view wanted_stem = wanted.substr(0, wanted.size() - kJpg.size());
  const std::size_t dot = found.rfind('.');
  const std::string_view found_stem = found.substr(0, dot);
  const std::string_view found_extension =
      dot == std::string_view::npos ? std::string_view() : found.substr(dot);
  const bool other_extension = !EqualIgnoringCase(found_extension, kJpg);
  const bool other_case =
      found_stem != wanted_stem || (!other_extension && found_extension != kJpg);
  const std::string_view why =
      !other_extension ? " is there, but its name differs in letter case; names must match exactly"
      : !other_case
          ? " is there, but its extension is not \".jpg\", which the script's names get"
          : " is there, but its name differs in letter case and its extension is not \".jpg\"; "
            "names must match exactly, with the \".jpg\" the script's names get";
  return Join({folder, found, why}, encoding);
}

}  // namespace

PictureChecks::~PictureChecks() {
  stop_listing_ = true;
  Seal();
  helper_.Join();
}

void PictureChecks::StartListing(const ShortText& folder) {
  Report();
  folder_ = folder;
  pictures_.emplace(folder);
  sealed_ = false;
  checked_ = false;
  stop_listing_ = false;
  // Without a helper the listing is read at the first question.
  helper_.Start([this] { ListAndCheck(); });
}

void PictureChecks::Begin(const ShortText& folder) {
  // A block takes four lines at least.
  waiting_.reserve(static_cast<std::size_t>(host_.Script().Count() / 4 + 1));
  if (pictures_ && folder == folder_) return;
  Report();
  folder_ = folder;
  pictures_.emplace(folder);
}

void PictureChecks::ListAndCheck() {
  try {
    pictures_->ReadListing(&stop_listing_);
  } catch (...) {
    // Short of memory: the index looks names up one by one.
  }
  {
    // What was handed over stays as it is until the caller has waited for this thread.
    std::unique_lock lock(mutex_);
    sealed_changed_.wait(lock, [this] { return sealed_; });
  }
  try {
    for (const int name_line : handed_) {
      if (!Exists(*handed_script_, name_line)) missing_.push_back(name_line);
    }
    checked_ = true;
  } catch (...) {
    missing_.clear();  // the caller checks them itself
  }
}

void PictureChecks::Seal() {
  if (!helper_.Running() || sealed_) return;
  {
    const std::lock_guard lock(mutex_);
    handed_ = std::exchange(waiting_, {});
    handed_script_ = &host_.Script();
    sealed_ = true;
  }
  sealed_changed_.notify_one();
}

bool PictureChecks::Exists(const ScriptLines& lines, int name_line) {
  return pictures_->FileExists(PictureName(lines, name_line));
}

void PictureChecks::Report() {
  // A run that stops before its blocks, or has none, need not wait for a large folder.
  if ((sealed_ ? handed_ : waiting_).empty()) stop_listing_ = true;
  Seal();
  helper_.Join();
  const ScriptLines& lines = host_.Script();
  // All are known before the first is said: when showing a message raises, the rest is
  // not said after the error.
  std::vector<int> missing = std::exchange(missing_, {});
  if (!checked_) {
    for (const int name_line : handed_) {
      if (!Exists(lines, name_line)) missing.push_back(name_line);
    }
  }
  handed_.clear();
  checked_ = false;
  for (const int name_line : std::exchange(waiting_, {})) {
    if (!Exists(lines, name_line)) missing.push_back(name_line);
  }
  const TextEncoding encoding = lines.Encoding();
  for (const int name_line : missing) {
    const ShortText picture = PictureName(lines, name_line);
    host_.ShowMessage({Join({"Script asks for ", folder_, picture, " but it wasn't found. ",
                             "HTML will be assembled with ref to it anyway."},
                            encoding),
                       name_line, Severity::kWarning});
    if (const auto near_miss = pictures_->NearMiss(picture)) {
      host_.ShowMessage(
          {NearMissNote(folder_, picture, *near_miss, encoding), name_line, Severity::kNote});
    }
  }
}

}  // namespace kv38
