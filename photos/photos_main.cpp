// SPDX-License-Identifier: MIT
#include <cstdio>

#include "frontend/messages.h"
#include "kv38_version.h"
#include "photos/commands.h"
#include "photos/messages.h"
#include "photos/preview/preview.h"
#include "photos/publish/publish.h"
#include "photos/site/site.h"

namespace kv38::photos {

namespace {

// A failed write gives kExitStopped, so a caller sees that the text did not get out whole.
int PrintToStdout(const std::string& text) {
  return WriteToStdout(text) ? kExitWritten : kExitStopped;
}

// Only kWhole counts as success; any other Finish ends the process with kExitStopped.
int ExitStatusOf(Finish finish) {
  return finish == Finish::kWhole ? kExitWritten : kExitStopped;
}

// Takes the fields by value, so callers move theirs in and must not use them afterwards. A plain
// page forces the large side to 0, which means no large copies: with the default 2048, plain_page
// still gives 0.
PublishRequest PublishRequestOf(const PhotoOptions& options, PathFields fields) {
  return {.fields = std::move(fields),
          .target_dir = options.target_dir,
          .overwrite = options.overwrite,
          .copies = {options.density, options.quality, options.keep_metadata,
                     options.plain_page ? 0 : options.large},
          .plain_page = options.plain_page,
          .zip = options.zip};
}

// An absent folder becomes an empty root, which the site preview reads as the working folder ".".
// The large side goes through as given.
SiteRequest SiteRequestOf(const PhotoOptions& options) {
  return {.root = options.folder.value_or(""),
          .source = options.source,
          .output = options.output,
          .target_dir = options.target_dir,
          .overwrite = options.overwrite,
          .copies = {options.density, options.quality, options.keep_metadata, options.large},
          .zip = options.zip};
}

}  // namespace

// Says the problem itself when it returns nothing, so callers only have to return kExitStopped.
std::optional<PathFields> TidiedOptionFields(const PhotoOptions& options) {
  auto fields = OptionFields(options.folder, options.source, options.output);
  if (!fields) Say(kNoCurrentFolder);
  return fields;
}

int RunPublish(const PhotoOptions& options) {
  auto fields = TidiedOptionFields(options);
  if (!fields) return kExitStopped;
  return ExitStatusOf(Publish(PublishRequestOf(options, std::move(*fields))).finish);
}

int RunPreview(const PhotoOptions& options) {
  const auto address = ParseListen(options.listen);
  if (!address) return kExitUsage;  // the parser has refused it
  // The site takes its root straight from the options, so this branch comes before the path fields
  // are worked out.
  if (options.site) {
    return ExitStatusOf(PreviewSite({SiteRequestOf(options), *address, options.listen}));
  }
  auto fields = TidiedOptionFields(options);
  if (!fields) return kExitStopped;
  return ExitStatusOf(
      Preview({PublishRequestOf(options, std::move(*fields)), *address, options.listen}));
}

int RunSite(const PhotoOptions& options) {
  return ExitStatusOf(PublishSite(SiteRequestOf(options)));
}

int RunPhotos(const std::vector<std::string>& args) {
  const ParsedOptions parsed = ParsePhotoArguments(args);
  // Checked before help and version: a bad argument beside --help still ends with kExitUsage.
  if (!parsed.usage_error.empty()) {
    Say(parsed.usage_error);
    std::fputs(PhotoUsage().c_str(), stderr);
    return kExitUsage;
  }
  const PhotoOptions& options = parsed.options;
  // Help and version need no command and ignore one that is given; help wins when both are set.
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
    case Command::kSite:
      return RunSite(options);
    // No command means publish, so both leave the switch for the call below it.
    case Command::kPublish:
    case Command::kNone:
      break;
  }
  return RunPublish(options);
}

}  // namespace kv38::photos
