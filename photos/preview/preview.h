// SPDX-License-Identifier: MIT
// preview: publish, serve what was published, and publish again on every change.
#pragma once

#include <string>

#include "photos/preview/preview_rules.h"
#include "photos/publish/publish.h"
#include "photos/site/site.h"

namespace kv38::photos {

struct PreviewRequest {
  PublishRequest publish;  // each round's
  ListenAddress address;
  std::string listen;  // as given to --listen, for what is said of it
};

// Publishes, serves TARGET and publishes again on every change until a signal ends it.
Finish Preview(const PreviewRequest& request);

struct SitePreviewRequest {
  SiteRequest site;  // each round's
  ListenAddress address;
  std::string listen;  // as given to --listen, for what is said of it
};

// Publishes the site, serves TARGET and publishes it again on every change of a script, a
// picture or an album folder until a signal ends it; the browsers showing a page that a
// round changed reload it.
Finish PreviewSite(const SitePreviewRequest& request);

}  // namespace kv38::photos
