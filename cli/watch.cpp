// SPDX-License-Identifier: MIT
#include "cli/watch.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frontend/messages.h"
#include "frontend/output_policy.h"
#include "frontend/path_fields.h"
#include "frontend/watch.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/folder_index.h"
#include "platform/page_store.h"

namespace kv38 {
namespace {

std::string Plural(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

}  // namespace

int WatchAndRun(const CliOptions& options, const CliRun& run) {
  const auto tidied = OptionFields(options.folder, options.source, options.output);
  if (!tidied) return run(options).status;  // which says why
  const PathFields& fields = *tidied;
  // A run that is refused now would be refused in every round: say so once and stop. Only
  // a page this watch wrote may later be replaced without --overwrite.
  const OutputPolicy policy = DecideOutput(fields, options.overwrite);
  if (policy == OutputPolicy::kRefuseIsScript ||
      (policy == OutputPolicy::kRefuseExisting && !options.check))
    return run(options).status;
  const EndSignals signals;
  Watcher watcher;
  if (watcher.Fd() < 0 || signals.Fd() < 0) {
    Say(kCliProgram, std::string("cannot watch for changes: ") + std::strerror(errno));
    return 1;
  }

  const std::string script = JoinFileName(fields.folder, fields.source);
  const std::string page = JoinFileName(fields.folder, fields.output);
  // The page as this watch left it: the change time tells a file of a reused inode number,
  // and one that someone else changed since, from the page a round wrote.
  std::optional<PageIdentity> own_page;
  Descriptor own_page_file;
  CliOptions round_options = options;
  round_options.folder = fields.folder;
  for (int round = 1;; ++round) {
    // The names are watched before the round reads them, so that a change while it runs
    // starts the next one.
    std::vector<std::string> problems;
    const std::vector<std::string> pictures =
        WatchAlbum(watcher, fields.folder, script, page, PictureChanges::kExistence, problems);
    for (const std::string& problem : problems) Say(kCliProgram, problem);

    const auto before = IdentityAt(page);
    round_options.overwrite = options.overwrite || (own_page && before == own_page);
    // Until the last moment: another program may replace the page while the round runs.
    round_options.only_replacing.reset();
    if (!options.overwrite && own_page && before == own_page)
      round_options.only_replacing = own_page;
    const auto [status, page_written] = run(round_options);
    // Only a page this round wrote is the watch's own: one that someone else put there
    // while a round wrote nothing still needs --overwrite.
    if (const auto after = IdentityAt(page); page_written && after && after != before) {
      own_page = after;
      // Held open, so that its inode number cannot come back as another file's.
      own_page_file.reset(::open(page.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }

    std::string summary = "round " + std::to_string(round) + ": ";
    if (status == 0) {
      std::size_t missing = 0;
      FolderIndex index(fields.folder);
      for (const std::string& picture : pictures) {
        if (!index.FileExists(picture)) ++missing;
      }
      summary += options.check ? "checked" : "page written";
      summary +=
          ", " + Plural(pictures.size(), "block") + ", " + Plural(missing, "missing picture");
    } else {
      summary += "stopped";
    }
    Say(kCliProgram, summary + "; watching " + script + " (Ctrl-C ends)");
    if (WaitForChange(watcher, signals) == Wait::kEnd) return 0;
  }
}

}  // namespace kv38
