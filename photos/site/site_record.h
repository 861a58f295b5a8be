// SPDX-License-Identifier: MIT
// What a site wrote into its TARGET, kept beside it: the album folders it published, so that
// one whose album is gone can be cleared, and the index pages, so that they are its own to
// replace. One site at a time writes a TARGET.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "photos/publish/publish.h"
#include "photos/publish/target_folder.h"
#include "platform/descriptor.h"
#include "platform/whole_file.h"

namespace kv38::photos {

inline constexpr const char* kSiteRecordName = ".kv38-site";

struct SiteRecord {
  // Album folders by their place below TARGET ("" for TARGET itself, else ending with a
  // separator), each with what the index showed of it; nothing for one whose page never was
  // in place.
  std::map<std::string, std::optional<AlbumSummary>> albums;
  // Index pages by their name inside TARGET, as the site put them there.
  std::map<std::string, FileStamp> indexes;
};

// Whether a name read from a record stays inside the folder it is put after: relative, with
// no empty, "." or ".." part; a folder's name may end with a separator.
bool StaysInside(std::string_view name);

// Tolerant: a line it cannot read (or whose name would lead out of TARGET) is left out (its album
// is then not cleared, its index page not taken for the site's own), and a record of an unknown
// version reads as empty.
SiteRecord ParseSiteRecord(std::string_view text);
std::string SiteRecordText(const SiteRecord& record);

// One site at a time writes a TARGET (`dir`, completed): held on the record itself, which is
// made empty when there is none, until `held` is closed. A TARGET's own folder takes the
// lock of the publish of an album at the top of the tree. `made` tells whether this call
// made the record.
Locked LockSiteRecord(const std::string& dir, Descriptor& held, bool& made);

}  // namespace kv38::photos
