// SPDX-License-Identifier: MIT
#include "photos/photo_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "frontend/messages.h"
#include "photos/messages.h"

#include "support/row_name.h"

namespace kv38::photos {
namespace {

// Gives argument lists to ParsePhotoArguments and compares either the options it fills in or the
// exact text of usage_error, which is empty when the list was taken. Lists that must be refused
// are rows of one parametrised test. The later tests check how FormatMessage prints a problem and
// compare the man page and README with PhotoOptionTable(). Those documents are read below
// KV38_SOURCE_DIR, so the result does not depend on the folder the tests run in, but it does
// change when the documents are edited.
TEST(PhotoOptions, MayStandBeforeAndAfterTheCommand) {
  // Both spellings of a value are mixed here, "--density=1.5" and "--quality 70". "album" must be
  // used up as the value of --folder, or it would be taken for the command, and "web" is left as
  // the folder to publish into.
  const auto parsed = ParsePhotoArguments(
      {"--folder", "album", "publish", "--density=1.5", "web", "--quality", "70", "--overwrite"});
  // A fatal assertion, because the options of a refused list say nothing useful; its failure
  // prints the parser's own error text.
  ASSERT_EQ(parsed.usage_error, "");
  EXPECT_EQ(parsed.options.command, Command::kPublish);
  EXPECT_EQ(parsed.options.folder, "album");
  EXPECT_EQ(parsed.options.target_dir, "web");
  EXPECT_DOUBLE_EQ(parsed.options.density, 1.5);
  EXPECT_EQ(parsed.options.quality, 70);
  EXPECT_TRUE(parsed.options.overwrite);
  // Neither name is in the arguments, so these two lines pin the defaults.
  EXPECT_EQ(parsed.options.source, "photo.txt");
  EXPECT_EQ(parsed.options.output, "photo.htm");
}

TEST(PhotoOptions, SiteTakesPublishsOptionsForItsPages) {
  // The command comes first here and its folder last, behind all the options. --zip takes no
  // value, so the "--large" after it must still be read as an option. --large has to be other than
  // 0 here, since --zip with --large 0 is refused.
  const auto parsed = ParsePhotoArguments({"site", "--folder", "photos", "--density=3", "--zip",
                                           "--large", "1024", "--output", "album.htm", "web"});
  ASSERT_EQ(parsed.usage_error, "");
  EXPECT_EQ(parsed.options.command, Command::kSite);
  EXPECT_EQ(parsed.options.folder, "photos");
  EXPECT_EQ(parsed.options.target_dir, "web");
  EXPECT_DOUBLE_EQ(parsed.options.density, 3);
  EXPECT_TRUE(parsed.options.zip);
  EXPECT_EQ(parsed.options.large, 1024);
  EXPECT_EQ(parsed.options.output, "album.htm");
}

TEST(PhotoOptions, InitTakesAnOrder) {
  // Unlike publish, preview and site, init is complete without a folder argument.
  const auto parsed = ParsePhotoArguments({"init", "--order", "name"});
  ASSERT_EQ(parsed.usage_error, "");
  EXPECT_EQ(parsed.options.command, Command::kInit);
  EXPECT_EQ(parsed.options.order, Order::kName);
}

// The test body reads only args and error. The name is for the row's label in the test list, where
// gtest wants names that are unique and made of letters, digits and underscores.
struct UsageRow {
  std::string name;
  std::vector<std::string> args;
  std::string error;
};

class UsageErrors : public ::testing::TestWithParam<UsageRow> {};

TEST_P(UsageErrors, AreRefusedWithThisText) {
  // The whole text is compared, so rewording a message in the parser means changing its row here
  // as well. A list that is wrongly accepted fails too, because its usage_error is empty.
  EXPECT_EQ(ParsePhotoArguments(GetParam().args).usage_error, GetParam().error);
}

// Several rows sit just outside a limit: quality 0 where 1 is the least, port 65536 where 65535 is
// the most. A missing value and an empty one have different texts, as "--quality" at the end and
// "--listen=" show. With "publish a b", "a" becomes the folder and "b" is left over as an unknown
// argument. "/index.html" is refused like index.html, so a leading slash does not get a page past
// the name the index pages take. "::1:8038" is refused because without brackets the port cannot be
// told from the address.
INSTANTIATE_TEST_SUITE_P(
    Rows, UsageErrors,
    ::testing::Values(
        UsageRow{
            "NoCommand", {"--overwrite"}, "a command is needed: init, publish, preview or site"},
        UsageRow{"UnknownCommand", {"show"}, "unknown command 'show'"},
        UsageRow{"PublishWithoutFolder", {"publish"}, "publish needs the folder to publish into"},
        UsageRow{"TwoFolders", {"publish", "a", "b"}, "unknown argument 'b'"},
        UsageRow{"MissingValue", {"publish", "web", "--quality"}, "option --quality needs a value"},
        UsageRow{"EmptyFolder",
                 {"publish", "--folder", "", "web"},
                 "option --folder needs a value that is not empty"},
        UsageRow{"EmptyListen",
                 {"preview", "web", "--listen="},
                 "option --listen needs a value that is not empty"},
        UsageRow{"QualityOutOfRange",
                 {"publish", "web", "--quality=0"},
                 "option --quality takes a whole number from 1 to 100, not '0'"},
        UsageRow{"DensityNotANumber",
                 {"publish", "web", "--density", "two"},
                 "option --density takes a number above 0 and at most 16, not 'two'"},
        UsageRow{"OrderForPublish",
                 {"publish", "web", "--order=name"},
                 "option --order is for init only"},
        UsageRow{"QualityForInit",
                 {"init", "--quality", "80"},
                 "option --quality is for publish, preview and site only"},
        UsageRow{"OutputForInit",
                 {"init", "--output", "index.htm"},
                 "option --output is for publish, preview and site only"},
        UsageRow{"PlainPageForInit",
                 {"init", "--plain-page"},
                 "option --plain-page is for publish and preview only"},
        UsageRow{"SiteWithoutFolder", {"site"}, "site needs the folder to publish the site into"},
        UsageRow{"TwoSiteFolders", {"site", "a", "b"}, "unknown argument 'b'"},
        UsageRow{"PlainPageForSite",
                 {"site", "--plain-page", "web"},
                 "option --plain-page is for publish and preview only: a site's albums are pages "
                 "for phones and wide screens, which its index pages list"},
        UsageRow{"ListenForSite",
                 {"site", "web", "--listen=127.0.0.1:80"},
                 "option --listen is for preview only"},
        UsageRow{"TreeForSite", {"site", "web", "--tree"}, "option --tree is for init only"},
        UsageRow{"ZipWithoutLargeForSite",
                 {"site", "web", "--zip", "--large", "0"},
                 "option --zip holds the large copies, which --large 0 leaves out"},
        UsageRow{"TheIndexPagesNameForSite",
                 {"site", "web", "--output", "/index.html"},
                 "option --output cannot be index.html for site: the index pages take that name"},
        UsageRow{"BadOrder",
                 {"init", "--order", "size"},
                 "option --order takes time or name, not 'size'"},
        UsageRow{"FlagWithValue", {"init", "--overwrite=yes"}, "option --overwrite takes no value"},
        UsageRow{"UpdateWithOverwrite",
                 {"init", "--update", "--overwrite"},
                 "options --update and --overwrite do not go together: --update keeps the "
                 "script, --overwrite replaces it"},
        UsageRow{"TreeWithUpdate",
                 {"init", "--tree", "--update"},
                 "options --tree and --update do not go together: --tree writes only the "
                 "scripts that do not exist yet, --update adds to one that does"},
        UsageRow{
            "UpdateForPublish", {"publish", "web", "--update"}, "option --update is for init only"},
        UsageRow{"UnknownOption", {"init", "--recursive"}, "unknown argument '--recursive'"},
        UsageRow{"PreviewWithoutFolder",
                 {"preview", "--listen", "127.0.0.1:0"},
                 "preview needs the folder to publish into and serve"},
        UsageRow{"ListenForPublish",
                 {"publish", "web", "--listen=127.0.0.1:80"},
                 "option --listen is for preview only"},
        UsageRow{"OrderForPreview",
                 {"preview", "web", "--order=name"},
                 "option --order is for init only"},
        UsageRow{"ListenNonsense",
                 {"preview", "web", "--listen", "nonsense"},
                 "option --listen takes HOST:PORT, PORT a number from 0 to 65535, not 'nonsense'"},
        UsageRow{"ListenPortTooLarge",
                 {"preview", "web", "--listen=localhost:65536"},
                 "option --listen takes HOST:PORT, PORT a number from 0 to 65535, not "
                 "'localhost:65536'"},
        UsageRow{"ListenPortWithLetters",
                 {"preview", "web", "--listen=localhost:80a"},
                 "option --listen takes HOST:PORT, PORT a number from 0 to 65535, not "
                 "'localhost:80a'"},
        UsageRow{"ListenWithoutPort",
                 {"preview", "web", "--listen=localhost:"},
                 "option --listen takes HOST:PORT, PORT a number from 0 to 65535, not "
                 "'localhost:'"},
        UsageRow{"ListenIpv6WithoutBrackets",
                 {"preview", "web", "--listen=::1:8038"},
                 "option --listen takes HOST:PORT, PORT a number from 0 to 65535, not "
                 "'::1:8038'"}),
    test::RowName());

}  // namespace
}  // namespace kv38::photos

namespace kv38::photos {
namespace {

TEST(PhotoMessages, NameTheScriptLineInTheFormEditorsRead) {
  // A message given without a line is printed under the program's name, and the script's path is
  // left out.
  EXPECT_EQ(FormatMessage(kProgram, "album/photo.txt", {"Disk full."}),
            "kv38-photos: Disk full.\n");
  // Lines are counted from 0 inside the program and from 1 in the output, so 11 is printed as 12.
  // The next case shows that 0 is a real line, printed as 1, and does not mean "no line".
  EXPECT_EQ(
      FormatMessage(kProgram, "album/photo.txt", {"beach.jpg gets no copy", 11, Severity::kError}),
      "album/photo.txt:12: error: beach.jpg gets no copy\n");
  EXPECT_EQ(FormatMessage(kProgram, "photo.txt", {"Script asks for x.jpg", 0, Severity::kWarning}),
            "photo.txt:1: warning: Script asks for x.jpg\n");
}

// What stands between the markers that name kv38-photos' option table.
std::string Generated(const std::string& file) {
  // A file that cannot be opened leaves the text empty, so no marker is found and the note below
  // is returned in place of a table.
  std::ifstream in(std::string(KV38_SOURCE_DIR) + "/" + file);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  const std::size_t marker = text.find("OPTIONS: made by `make docs` from kv38-photos'");
  const std::size_t begin = text.find('\n', marker);
  // The search for the end marker starts at begin, so an end marker further up in the file is
  // passed over. Going back from it to the newline before drops the marker's own line, whatever
  // comment signs it starts with.
  const std::size_t end = text.rfind('\n', text.find("END OPTIONS", begin));
  // The checks can wait until here because a find that starts at npos just returns npos. The note
  // equals no generated table, so the comparison fails and shows which file is concerned.
  if (marker == std::string::npos || begin == std::string::npos || end == std::string::npos)
    return "(no OPTIONS markers in " + file + ")";
  // The newline at end is kept, as the last line of the table needs it. In "M\nab\nE" begin is 1
  // and end is 4, so three characters from 2 on give "ab\n".
  return text.substr(begin + 1, end - begin);
}

TEST(PhotoOptions, TheManPageAndReadmeTablesAreTheOptionTable) {
  // The comparison covers every character between the markers, so an edit by hand there fails
  // until the table itself is changed and the documents are made again.
  EXPECT_EQ(Generated("man/kv38-photos.1.in"), ManOptionsSection(PhotoOptionTable()))
      << "run `make docs` to bring man/kv38-photos.1.in up to date";
  EXPECT_EQ(Generated("README.md"), MarkdownOptionTable(PhotoOptionTable()))
      << "run `make docs` to bring README.md up to date";
}

// The help is made from the option table, and so are the man page's OPTIONS; the rest of
// the man page is written by hand, and must still name every option.
TEST(PhotoOptions, HelpAndManPageNameEveryOption) {
  const std::string help = PhotoHelp();
  std::ifstream in(std::string(KV38_SOURCE_DIR) + "/man/kv38-photos.1.in");
  std::stringstream man;
  man << in.rdbuf();
  // Stops at once when the page could not be read; otherwise the loop would report each option as
  // missing from it.
  ASSERT_FALSE(man.str().empty());
  for (const OptionDef& def : PhotoOptionTable()) {
    const std::string flag = "--" + std::string(def.name);
    EXPECT_NE(help.find(flag), std::string::npos) << flag;
    std::string roff_flag;
    // The man page's source writes a hyphen in an option as a backslash and a hyphen, so
    // "--plain-page" has to be looked for as "\-\-plain\-page".
    for (const char c : flag) roff_flag += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.str().find(roff_flag), std::string::npos) << flag;
  }
}

}  // namespace
}  // namespace kv38::photos
