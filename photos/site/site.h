// SPDX-License-Identifier: MIT
// site: every album folder under a root published into the same place under TARGET, as
// publish publishes one, with an index page in every folder that holds albums.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "photos/publish/publish.h"

namespace kv38::photos {

struct SiteRequest {
  std::string root;        // --folder as the user gave it; empty for the current folder
  std::string source;      // the album script's name in each album folder
  std::string output;      // the page's name in each album folder
  std::string target_dir;  // TARGET, as the shell gave it
  bool overwrite = false;
  CopySettings copies;
  bool zip = false;
  // A preview's round: only the albums at these places below the root ("" for the root,
  // else "2023/crete/") are published; the others are listed as the last run left them, and
  // an album the last run did not know is published all the same.
  std::optional<std::set<std::string>> only = std::nullopt;
};

// Publishes every album and writes the index pages; kWhole when all of it was written.
Finish PublishSite(const SiteRequest& request);

}  // namespace kv38::photos
