// SPDX-License-Identifier: MIT
// kv38-photos' commands and the whole program, each returning its exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/exit_status.h"
#include "frontend/path_fields.h"
#include "photos/photo_options.h"

namespace kv38::photos {

// The folder, source and output options tidied as kv38-cli tidies them; nothing, after
// saying so, when the current folder cannot be told.
std::optional<PathFields> TidiedOptionFields(const PhotoOptions& options);

int RunInit(const PhotoOptions& options);
// Another publish writing TARGET meanwhile stops this one.
int RunPublish(const PhotoOptions& options);
// Publishes, serves TARGET and publishes again on every change until a signal ends it.
int RunPreview(const PhotoOptions& options);
// Publishes every album folder of the working folder's tree, and the index pages that list
// them.
int RunSite(const PhotoOptions& options);

// The program from its arguments (without the program name) to its exit status.
int RunPhotos(const std::vector<std::string>& args);

}  // namespace kv38::photos
