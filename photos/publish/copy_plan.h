// SPDX-License-Identifier: MIT
// Which web copies a publish makes, whose the files in their way are, and which copies it
// wrote before that no block shows any more.
#pragma once

#include <cstddef>
#include <map>
#include <string>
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

struct CopyJob {
  ShortText file;
  int name_line = 0;  // of the first block that shows it
  std::vector<PictureBox> boxes;
  std::string source;
  std::string target;
  std::string settings;
  FileStamp source_stamp;
  FileOrigin source_origin;
  // A file in the way that is replaced only when it holds the very copy made now: then a
  // publish cut short between putting the copy in place and recording it wrote it.
  Ownership in_the_way = Ownership::kNone;
  // Filled in by the worker.
  std::string problem;
  // The picture itself cannot be made into a copy (not a writing error): the same picture
  // would fail the same way, so the failure is remembered with its stamp.
  bool picture_failed = false;
  // The picture is no longer what was planned: a save landed while it was read.
  bool changed_while_read = false;
  std::vector<std::string> warnings;
  FileStamp written;
  bool refused = false;  // the file in the way is another
};

struct CopyPlan {
  std::vector<CopyJob> to_make;
  std::map<ShortText, std::size_t> shown;  // every file a block shows
  bool whole = true;                       // false once a shown picture gets no copy
};

// One copy per file, however many blocks show it, as large as the largest of them; those
// up to date or refused before are left out, saying so where one gets no copy. Makes the
// folders the copies go into.
CopyPlan PlanCopies(const std::vector<AlbumBlock>& blocks, const PublishPlaces& places,
                    const Manifest& manifest, const CopySettings& settings, bool overwrite);

// Removes the copies a publish wrote that no block shows any more, as long as they are still
// what it wrote, and forgets them.
void RemoveUnshown(Manifest& manifest, const std::string& dir, const std::string& output,
                   const std::map<ShortText, std::size_t>& shown);

}  // namespace kv38::photos
