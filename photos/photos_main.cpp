// SPDX-License-Identifier: MIT
#include <cstdio>

#include "kv38_version.h"
#include "photos/commands.h"
#include "photos/messages.h"

namespace kv38::photos {

int RunPhotos(const std::vector<std::string>& args) {
  const ParsedOptions parsed = ParsePhotoArguments(args);
  if (!parsed.usage_error.empty()) {
    Say(parsed.usage_error);
    std::fputs(kPhotoUsage, stderr);
    return kExitUsage;
  }
  const PhotoOptions& options = parsed.options;
  if (options.help) {
    std::fputs(kPhotoUsage, stdout);
    std::fputs(kPhotoHelp, stdout);
    return kExitWritten;
  }
  if (options.version) {
    std::puts("kv38-photos " KV38_VERSION);
    return kExitWritten;
  }
  return options.command == Command::kInit ? RunInit(options) : RunPublish(options);
}

}  // namespace kv38::photos
