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

ShortText PictureName(const ScriptLines& lines, int name_line) {
  return Join({lines.Get(name_line), ".jpg"}, lines.Encoding());
}

void PictureChecks::StartListing(const ShortText& folder) {
  folder_ = folder;
  pictures_.emplace(folder);
  pictures_->StartListing();
}

void PictureChecks::Begin(const ShortText& folder) {
  if (pictures_ && folder == folder_) return;
  Report();
  folder_ = folder;
  pictures_.emplace(folder);
}

void PictureChecks::Report() {
  if (waiting_.empty()) return;
  // Taken off first: when showing a message raises, the rest is not said after the error.
  const std::vector<int> name_lines = std::exchange(waiting_, {});
  const ScriptLines& lines = host_.Script();
  const TextEncoding encoding = lines.Encoding();
  for (const int name_line : name_lines) {
    const ShortText picture = PictureName(lines, name_line);
    if (pictures_->FileExists(picture)) continue;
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
