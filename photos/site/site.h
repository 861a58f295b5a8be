// SPDX-License-Identifier: MIT
// site: every album folder under a root published into the same place under TARGET, as
// publish publishes one, with an index page in every folder that holds albums.
#pragma once

#include <string>

#include "photos/publish/publish.h"

namespace kv38::photos {

struct SiteRequest {
  std::string root;    // --folder as the user gave it; empty for the current folder
  std::string source;  // the album script's name in each album folder
  std::string output;  // the page's name in each album folder
  std::string target_dir;  // TARGET, as the shell gave it
  bool overwrite = false;
  CopySettings copies;
  bool zip = false;
};

// Publishes every album and writes the index pages; kWhole when all of it was written.
Finish PublishSite(const SiteRequest& request);

}  // namespace kv38::photos
