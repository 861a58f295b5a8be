// SPDX-License-Identifier: MIT
#include <cstdio>

#include "frontend/messages.h"
#include "kv38_version.h"
#include "photos/commands.h"
#include "photos/messages.h"

namespace kv38::photos {

namespace {

int PrintToStdout(const std::string& text) {
  return WriteToStdout(text) ? kExitWritten : kExitStopped;
}

}  // namespace

std::optional<PathFields> TidiedOptionFields(const PhotoOptions& options) {
  auto fields = OptionFields(options.folder, options.source, options.output);
  if (!fields) Say(kNoCurrentFolder);
  return fields;
}

int RunPhotos(const std::vector<std::string>& args) {
  const ParsedOptions parsed = ParsePhotoArguments(args);
  if (!parsed.usage_error.empty()) {
    Say(parsed.usage_error);
    std::fputs(PhotoUsage().c_str(), stderr);
    return kExitUsage;
  }
  const PhotoOptions& options = parsed.options;
  if (options.help) {
    return PrintToStdout(PhotoHelp());
  }
  if (options.version) {
    return PrintToStdout("kv38-photos " KV38_VERSION "\n");
  }
  switch (options.command) {
    case Command::kInit:
      return RunInit(options);
    case Command::kPreview:
      return RunPreview(options);
    case Command::kPublish:
    case Command::kNone:
      break;
  }
  return RunPublish(options);
}

}  // namespace kv38::photos
