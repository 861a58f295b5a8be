// SPDX-License-Identifier: MIT
// publish: the page and a web copy of each of its pictures, in a folder of their own.
#pragma once

#include <string>
#include <string_view>

#include "frontend/path_fields.h"
#include "photos/publish/picture_files.h"

namespace kv38::photos {

struct PublishRequest {
  PathFields fields;       // the folder, source and output, tidied as kv38-cli tidies them
  std::string target_dir;  // TARGET, as the shell gave it
  bool overwrite = false;
  CopySettings copies;
  // Another publish writing TARGET meanwhile stops this one, or, with this, holds it until
  // that one ends.
  bool wait_for_others = false;
};

// How a command ended: kWhole when all it was asked for is in place, kStopped when it said
// why not.
enum class Finish { kWhole, kStopped };

Finish Publish(const PublishRequest& request);

// What libvips warns about outside any one copy, said as a line of the command's own.
void SayLibvipsWarning(std::string_view text);

}  // namespace kv38::photos
