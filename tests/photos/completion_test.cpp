// SPDX-License-Identifier: MIT
#include "photos/completion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "photos/photo_options.h"

#include "support/completion.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kv38::photos {
namespace {

// Runs the program's completion script in bash against a small folder and compares the replies
// with the expected words, then checks the usage text against the same command tables. A row gives
// the words typed so far; the test puts the program's name before them and completes the last one.
// The second test keeps the two descriptions of a command's options equal, so an option added to
// one and not the other fails it.
struct CompletionRow {
  std::string name;
  std::string words;  // bash words after the program's name; the last one is completed
  std::string replies;
};

// Each row gets a fresh folder holding two files and three folders, so the names in the replies
// come from a known set.
class Completes : public ::testing::TestWithParam<CompletionRow> {};

TEST_P(Completes, InBash) {
  test::TempDir dir;
  test::WriteFile(dir / "photo.txt", "");
  test::WriteFile(dir / "beach.jpg", "");
  // "-old" looks like an option, so it shows whether a folder is still offered where a target is
  // due, and after "--".
  for (const char* folder : {"album", "web", "-old"}) {
    ASSERT_EQ(::mkdir((dir / folder).c_str(), 0700), 0);
  }
  const auto result = test::CompleteInBash(dir, PhotoBashCompletion(), "_kv38_photos",
                                           "kv38-photos " + GetParam().words);
  // Stops here if bash failed, with its error text, as the replies would then mean nothing.
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().replies);
}

// '' stands for an empty last word, and each reply ends in a space. Bash splits words at "=", so
// "--order = name" arrives as three words and must count as an option with its value. That option
// also narrows the commands: after it, "p" still offers preview and publish. An empty reply means
// that nothing is offered, as for an address or a number, where file names would mislead.
INSTANTIATE_TEST_SUITE_P(
    Rows, Completes,
    ::testing::Values(
        CompletionRow{"ACommand", "pu", "publish "},
        CompletionRow{"EitherCommand", "''", "init preview publish site "},
        CompletionRow{"ACommandAfterAnOptionsValue", "--folder album ''",
                      "init preview publish site "},
        CompletionRow{"ACommandAfterAValueGivenWithEquals", "--order = name p", "preview publish "},
        CompletionRow{"EveryOptionBeforeTheCommand", "--",
                      "--captions --density --folder --help --keep-metadata --large --listen "
                      "--order --output --overwrite --plain-page --quality --site --source "
                      "--tree --update --version --zip "},
        CompletionRow{"PreviewsOwnOptions", "preview web --",
                      "--density --folder --help --keep-metadata --large --listen --output "
                      "--overwrite --plain-page --quality --site --source --version --zip "},
        CompletionRow{"AFolderForPreviewsTarget", "preview --listen 127.0.0.1:0 ''",
                      "-old album web "},
        CompletionRow{"NoFileNamesForTheAddress", "preview web --listen ''", ""},
        CompletionRow{"InitsOwnOptions", "init --",
                      "--captions --folder --help --order --overwrite --source --tree "
                      "--update --version "},
        CompletionRow{"PublishsOwnOptions", "publish web --",
                      "--density --folder --help --keep-metadata --large --output --overwrite "
                      "--plain-page --quality --source --version --zip "},
        CompletionRow{"PublishsOptionsBeforeItsTarget", "publish --k", "--keep-metadata "},
        CompletionRow{"AFolderForPublishsTarget", "publish ''", "-old album web "},
        CompletionRow{"PublishsOptionsAfterItsTarget", "publish web ''",
                      "--density --folder --help --keep-metadata --large --output --overwrite "
                      "--plain-page --quality --source --version --zip "},
        CompletionRow{"InitsOptionsOnAnEmptyWord", "init ''",
                      "--captions --folder --help --order --overwrite --source --tree "
                      "--update --version "},
        CompletionRow{"TheTargetAfterTheEndOfOptions", "publish -- -", "-old "},
        CompletionRow{"NoOptionAfterTheEndOfOptions", "init -- --", ""},
        CompletionRow{"TheOrders", "init --order ''", "name time "},
        CompletionRow{"TheOrdersAfterEquals", "init --order = ''", "name time "},
        CompletionRow{"TheOrdersRightAfterEquals", "init --order =", "name time "},
        CompletionRow{"FoldersForTheFolder", "init --folder ''", "-old album web "},
        CompletionRow{"FilesForTheSource", "init --source p", "photo.txt "},
        CompletionRow{"NoFileNamesForANumber", "publish web --quality ''", ""},
        CompletionRow{"SiteAmongTheCommands", "s", "site "},
        CompletionRow{"SitesOwnOptions", "site web --",
                      "--density --folder --help --keep-metadata --large --output --overwrite "
                      "--quality --source --version --zip "},
        CompletionRow{"AFolderForSitesTarget", "site --zip ''", "-old album web "}),
    test::RowName());

// The completion offers each command the options of its table; the usage line must name
// the same ones, or the completion would hide an option a command takes.
TEST(PhotoCommands, TheUsageNamesEachCommandsOptions) {
  const std::string usage = PhotoUsage();
  for (const PhotoCommandDef& command : PhotoCommandTable()) {
    // The space after the name keeps a command from matching a longer one that starts the same
    // way.
    const std::string head = "kv38-photos " + std::string(command.name) + " ";
    const std::size_t begin = usage.find(head);
    ASSERT_NE(begin, std::string::npos) << head;
    // A command's part runs to the next "kv38-photos ", searched from begin + 1 so that it does
    // not find itself. For the last one find() gives npos, and substr() cuts the huge length down
    // to the end of the text.
    const std::string line = usage.substr(begin, usage.find("kv38-photos ", begin + 1) - begin);
    for (const OptionDef& def : PhotoOptionTable()) {
      // These two are left out of the comparison, though the completion offers both.
      if (def.name == "help" || def.name == "version") continue;
      // An option without a value is written "[--name]" and one with a value "[--name ". Checking
      // the character after the name keeps a name from matching a longer one that begins with it.
      const bool named = line.find("[--" + std::string(def.name) + "]") != std::string::npos ||
                         line.find("[--" + std::string(def.name) + " ") != std::string::npos;
      const bool own =
          std::any_of(command.options.begin(), command.options.end(),
                      [&](const OptionDef* option) { return option->name == def.name; });
      // Equality works both ways: it fails for an option the usage leaves out and for one it names
      // that the command's table lacks.
      EXPECT_EQ(named, own) << command.name << " --" << def.name;
    }
  }
}

}  // namespace
}  // namespace kv38::photos
