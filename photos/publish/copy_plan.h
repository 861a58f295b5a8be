// SPDX-License-Identifier: MIT
// Which web copies a publish makes, whose the files in their way are, and which copies it
// wrote before that no block shows any more.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "photos/publish/album_blocks.h"
#include "photos/publish/manifest.h"
#include "photos/publish/picture_files.h"
#include "platform/short_text.h"

namespace kv38::photos {

// Where a publish reads and writes, as its steps name them.
struct PublishPlaces {
  ShortText folder;        // the working folder
  std::string script;      // the folder and source joined, as messages name the script
  std::string target_dir;  // TARGET, as the shell gave it
  std::string dir;         // TARGET completed, to put names after
};

// Whether the file at `name` is one a publish wrote and nobody changed since; says why not
// to whoever asks to replace it.
enum class Ownership { kNone, kOurs, kForeign, kChanged };
Ownership OwnershipOf(const std::string& name, const ManifestEntry* entry);
// What is said of a file in the way that is not replaced.
std::string InTheWay(const std::string& name, Ownership ownership);
bool AnyFileAt(const std::string& name);

// The record of a picture the web page shows: "picture WxH", then its capture time when it
// has one.
inline constexpr std::string_view kPictureSettings = "picture ";

// One file a job writes: a web copy of the picture at one size.
struct CopyOutput {
  ShortText file;      // inside TARGET
  std::string target;  // TARGET completed and the file
  CopySize size;       // upright; unset for a plain page's copy, which the worker sizes
  std::string settings;
  // A file in the way that is replaced only when it holds the very copy made now: then a
  // publish cut short between putting the copy in place and recording it wrote it.
  Ownership in_the_way = Ownership::kNone;
  // Filled in by the worker.
  FileStamp written;
  bool refused = false;  // the file in the way is another
  std::string problem;   // it could not be written
};

// Every copy still to make of one picture, from one decode.
struct CopyJob {
  ShortText file;     // the picture's name, as the page asks for it
  int name_line = 0;  // of the first block that shows it
  std::vector<PictureBox> boxes;
  std::string source;
  FileStamp source_stamp;
  FileOrigin source_origin;
  // The picture's upright size the outputs were planned for (the web page's copies); unset
  // for the plain page's one copy.
  std::optional<CopySize> upright;
  std::vector<CopyOutput> outputs;
  // Filled in by the worker.
  std::string problem;
  // The picture itself cannot be made into a copy (not a writing error): the same picture
  // would fail the same way, so the failure is remembered with its stamp.
  bool picture_failed = false;
  // The picture is no longer what was planned: a save landed while it was read.
  bool changed_while_read = false;
  std::vector<std::string> warnings;
};

// What the web page knows of a picture it shows: its upright size, when it could be read.
struct PictureShown {
  CopySize upright;
  bool readable = false;
};

struct CopyPlan {
  std::vector<CopyJob> to_make;
  std::set<ShortText> shown;  // every file a block shows, or the record keeps
  // The web page's pictures by name; empty for the plain page.
  std::map<ShortText, PictureShown> pictures;
  // Records of the pictures read anew, to keep beside the copies' (the web page's).
  std::vector<std::pair<std::string, ManifestEntry>> facts;
  // Copies of a plain page that a web page's record replaces: removed when they are ours.
  std::vector<std::string> replaced;
  std::optional<ShortText> cover;  // the picture the cover's copies are made of
  bool whole = true;               // false once a shown picture gets no copy
};

// One copy per file, however many blocks show it, as large as the largest of them; those
// up to date or refused before are left out, saying so where one gets no copy. Makes the
// folders the copies go into.
CopyPlan PlanCopies(const std::vector<AlbumBlock>& blocks, const PublishPlaces& places,
                    const Manifest& manifest, const CopySettings& settings, bool overwrite);

// The web page's copies: for every box a picture is shown in, its 1x copy and the denser
// ones the density asks for, and its large copy, each at a name of its own size
// ("640x480/beach.jpg"), so that a name keeps meaning the same pixels. Reads the size of
// every picture the record does not know yet (libvips must be started).
// With `cover`, the first picture that can be read gets the copies of that box too.
CopyPlan PlanWebCopies(const std::vector<AlbumBlock>& blocks, const PublishPlaces& places,
                       const Manifest& manifest, const CopySettings& settings, bool overwrite,
                       const std::function<void()>& start_libraries,
                       const std::optional<PictureBox>& cover = std::nullopt);

// The copies of an upright picture for one box: the box on the page and its copies, from the
// 1x one up; and the large copy, when settings ask for one.
struct BoxCopies {
  CopySize box;                                     // in CSS pixels
  std::vector<std::pair<CopySize, double>> copies;  // each with its density
  std::optional<CopySize> large;
};
BoxCopies CopiesForBox(CopySize upright, const PictureBox& box, const CopySettings& settings);

// A cover's box for a picture of this upright size: a width box for a landscape, its 3:4
// height for anything taller, and never larger than the picture, which an index would show
// blurred.
PictureBox FittedCover(const PictureBox& cover, CopySize upright);

// Where the web page's copy of `picture` at `size` goes, inside TARGET.
std::string WebCopyName(const std::string& picture, CopySize size);

// What the record says a picture is, when it says it: its upright size, read from a picture
// of that stamp and origin.
std::optional<CopySize> RecordedSize(const ManifestEntry& entry);

// Removes the copies a publish wrote that no block shows any more, as long as they are still
// what it wrote, and forgets them.
void RemoveUnshown(Manifest& manifest, const std::string& dir, const std::string& output,
                   const std::set<ShortText>& shown);

// Removes a file a publish wrote, still as it wrote it, that nothing shows any more, saying so;
// false when it is ours and cannot be removed.
bool RemoveOurs(const std::string& file, const ManifestEntry* entry);

}  // namespace kv38::photos
