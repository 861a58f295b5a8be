// SPDX-License-Identifier: MIT
#include <cstdio>

#include "kv38_version.h"
#include "photos/commands.h"
#include "photos/messages.h"

namespace kv38::photos {

namespace {

// What --help and --version print; a failed write (a full disk, a closed pipe) is a
// failed run, not a silent one.
int PrintToStdout(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? kExitWritten : kExitStopped;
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
  return options.command == Command::kInit ? RunInit(options) : RunPublish(options);
}

}  // namespace kv38::photos
