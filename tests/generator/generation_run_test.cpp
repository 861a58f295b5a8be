// SPDX-License-Identifier: MIT
#include "generator/generation_run.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include "support/platform_error.h"
#include "support/row_name.h"

#include "support/album_fixture.h"

namespace kv38 {
namespace {

using Lines = std::vector<std::string>;
using test::AlbumTest;
using test::Exists;
using test::ReadFile;
using test::WriteFile;

constexpr const char* kMissingScript = "Source file and/or working foldernot valid.";

class GenerationRunTest : public AlbumTest {
 protected:
  // Album() puts the header line before these lines and "!ESF" after them, so this is a complete
  // script of seven lines. The picture "a" does not come with it: a test that wants no message
  // about a missing picture has to add it first.
  const std::string good_ = Album({"!=", "a", "W50", "caption", "!SP"});
};

// One way for a run to end. The outcome, the messages and the page are checked together, because a
// run can leave a page behind without having succeeded, as the NoBlock row shows.
struct OutcomeCase {
  const char* name;
  std::optional<std::string> script;  // none: no script of that name
  RunOutcome outcome;
  Lines messages;
  std::optional<std::size_t> page_lines;  // none: no page afterwards
};

class Outcomes : public AlbumTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, TellHowTheRunEnded) {
  const OutcomeCase& c = GetParam();
  // The picture is there in each row, so the messages compared below come from the script itself
  // and not from a missing file.
  AddPicture("a");
  // Without a script nothing is written here, and RunExisting() then works on a folder that has no
  // photo.txt.
  if (c.script) WriteFile(dir / "photo.txt", *c.script);
  const auto result = RunExisting();
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.messages, c.messages);
  // The row's line count doubles as the statement that a page exists, so a refused script must
  // leave no photo.htm behind, not even an empty one.
  EXPECT_EQ(Exists(dir / "photo.htm"), c.page_lines.has_value());
  if (c.page_lines) {
    EXPECT_EQ(PageLineList().size(), *c.page_lines);
  }
}

// The page sizes add up from fixed parts: 10 lines of head, 8 for a block with one caption and 6
// for the closing section make 24. Captions that run into "!ESF" leave out the block's last two
// lines, which gives 22. A script without a block stops after the head, at 10. The header and the
// end are checked independently, so a script that has both wrong gets both messages, header first.
INSTANTIATE_TEST_SUITE_P(
    Table, Outcomes,
    ::testing::Values(
        OutcomeCase{"Written",
                    AlbumTest::Album({"!=", "a", "W50", "caption", "!SP"}),
                    RunOutcome::kWritten,
                    {},
                    24},
        OutcomeCase{"MissingScript",
                    std::nullopt,
                    RunOutcome::kMissingScript,
                    {kMissingScript},
                    std::nullopt},
        OutcomeCase{"BadHeaderAndEnd",
                    AlbumTest::Script({"Data for KV37", "!=", "a", "W50", "!SP", "!END"}),
                    RunOutcome::kBadScript,
                    {"Source file must begin with \"Data for KV38\"",
                     "Last line of file must be \"!ESF\" (<command> End Script File)"},
                    std::nullopt},
        OutcomeCase{"BadEndOnly",
                    AlbumTest::Script({"Data for KV38", "no end"}),
                    RunOutcome::kBadScript,
                    {"Last line of file must be \"!ESF\" (<command> End Script File)"},
                    std::nullopt},
        OutcomeCase{"NoBlock",
                    AlbumTest::Album({"just text"}),
                    RunOutcome::kNoBlock,
                    {"Didn't find any != commands marking Image Display Block spec"},
                    10},
        OutcomeCase{"CaptionsIntoEsf",
                    AlbumTest::Album({"!=", "a", "W50", "caption"}),
                    RunOutcome::kWritten,
                    {"The captions of a.jpg have no \"!SP\" line before \"!ESF\"; they end "
                     "there."},
                    22}),
    test::RowName());

struct LocatedCase {
  const char* name;
  std::string script;
  int line;
  Severity severity;
};

class Located : public AlbumTest, public ::testing::WithParamInterface<LocatedCase> {};

TEST_P(Located, EachMessageNamesItsLineAndWhetherTheRunGoesOn) {
  AddPicture("a");
  Run(GetParam().script);
  // The size is asserted, not just expected, because the next lines index the first element.
  ASSERT_EQ(host.located.size(), 1u) << ::testing::PrintToString(host.messages);
  EXPECT_EQ(host.located[0].line, GetParam().line);
  EXPECT_EQ(host.located[0].severity, GetParam().severity);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Located,
    ::testing::Values(
        LocatedCase{"BadHeader", AlbumTest::Script({"Data", "!=", "a", "W1", "!SP", "!ESF"}), 0,
                    Severity::kError},
        LocatedCase{"BadEndIsTheLastLineKept", AlbumTest::Script({"Data for KV38", "x", "  ", ""}),
                    1, Severity::kError},
        LocatedCase{"MissingPictureAtItsNameLine",
                    AlbumTest::Album({"", "!=", "gone", "W1", "!SP"}), 3, Severity::kWarning},
        LocatedCase{"CaptionsAtTheirBlock", AlbumTest::Album({"!=", "a", "W1"}), 1,
                    Severity::kWarning},
        LocatedCase{"NoBlockHasNoLine", AlbumTest::Album({}), RunMessage::kNoLine,
                    Severity::kError}),
    test::RowName());

// No script is written before the run, so there is no text a line number could refer to.
TEST_F(GenerationRunTest, AMissingScriptIsAnErrorWithoutALine) {
  RunExisting();
  ASSERT_EQ(host.located.size(), 1u);
  EXPECT_EQ(host.located[0].line, RunMessage::kNoLine);
  EXPECT_EQ(host.located[0].severity, Severity::kError);
}

TEST_F(GenerationRunTest, AScriptThatIsAFolderIsMissing) {
  // The name exists on disk but cannot be read as text, so finding the name alone must not be
  // enough for the run to accept it.
  ASSERT_EQ(::mkdir((dir / "photo.txt").c_str(), 0700), 0);
  EXPECT_EQ(RunExisting().outcome, RunOutcome::kMissingScript);
}

TEST_F(GenerationRunTest, FolderAndNameAreJoinedWithNothingBetween) {
  // This folder has no slash at its end, so the run looks for "albumphoto.txt" beside it and
  // writes "albumphoto.htm" there. Callers that mean a folder have to supply the slash themselves,
  // as dir.path() does in the other tests.
  test::RecordingHost joined(dir / "album", "photo.txt", "photo.htm");
  WriteFile(dir / "albumphoto.txt", good_);
  EXPECT_EQ(RunGeneration(joined, fields), RunOutcome::kWritten);
  EXPECT_TRUE(Exists(dir / "albumphoto.htm"));
}

TEST_F(GenerationRunTest, ABadScriptLeavesThePageAlone) {
  // The old page has to survive byte for byte, so the script must be checked before the output
  // file is opened for writing.
  WriteFile(dir / "photo.htm", "last week's page");
  const auto result = Run(Script({"Data for KV37", "!=", "a", "W50", "!SP", "!END"}));
  EXPECT_EQ(result.outcome, RunOutcome::kBadScript);
  EXPECT_EQ(ReadFile(dir / "photo.htm"), "last week's page");
}

TEST_F(GenerationRunTest, MessagesComeInScriptOrder) {
  // Neither picture is added, so each block causes one message. The folder check may run alongside
  // the writing, yet "one" has to be reported before "two".
  const auto result = Run(Album({"!=", "one", "W1", "!SP", "!=", "two", "W1", "!SP"}));
  ASSERT_EQ(result.messages.size(), 2u);
  EXPECT_TRUE(result.messages[0].starts_with("Script asks for " + dir.path() + "one.jpg"));
  EXPECT_TRUE(result.messages[1].starts_with("Script asks for " + dir.path() + "two.jpg"));
}

TEST_F(GenerationRunTest, AnExistingPageIsReplacedFromTheStartAndTwiceGivesTheSame) {
  AddPicture("a");
  // The old content is far longer than the new page and made of a letter the new page does not
  // contain. A single "x" found afterwards would mean the file was overwritten in place without
  // being cut to its new length.
  WriteFile(dir / "photo.htm", std::string(100000, 'x'));
  ASSERT_TRUE(Run(good_).written);
  const std::string first = Page();
  EXPECT_TRUE(first.starts_with("<html>\r\n"));
  EXPECT_EQ(first.find('x'), std::string::npos);
  // The second run reads the script left on disk by the first and replaces a page of the same
  // length, so anything appended or carried over between runs would show as a difference.
  ASSERT_TRUE(RunExisting().written);
  EXPECT_EQ(Page(), first);
}

TEST_F(GenerationRunTest, TheScriptStaysLoadedWithBlankLinesGoneFromItsEnd) {
  // Both an empty line and one of only spaces are added after "!ESF". They must go before the end
  // check, or "!ESF" would not be the last line and the script would be refused.
  Run(good_ + "\r\n  \r\n");
  EXPECT_EQ(host.Script().Lines(),
            (Lines{"Data for KV38", "!=", "a", "W50", "caption", "!SP", "!ESF"}));
}

// An output name that cannot be opened for writing, with the error text the run must raise for it.
struct OutputFailure {
  const char* name;
  std::string output;
  const char* text;
};

class OutputFails : public AlbumTest, public ::testing::WithParamInterface<OutputFailure> {};

TEST_P(OutputFails, WithTheSystemsTextAfterTheScriptWasLoaded) {
  // The folder is made for both rows, but only the row whose output is "sub" runs into it.
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  test::RecordingHost failing(dir.path(), "photo.txt", GetParam().output);
  WriteFile(dir / "photo.txt", Album({"!=", "a", "W50", "!SP"}));
  EXPECT_PLATFORM_ERROR(RunGeneration(failing, fields), GetParam().text);
  // The six lines are the header, the four given to Album() and "!ESF". A failure at the page must
  // not undo the loading, so the host can still show the script.
  EXPECT_EQ(failing.Script().Count(), 6) << "the script was loaded before the page failed";
  // The file variable is shared through the fixture's fields, so a failed open must leave it
  // closed for the next use.
  EXPECT_FALSE(fields.OutFile.IsOpen());
}

// /dev/full reached from the working folder by a relative name, as a user could type it.
std::string RelativeToRoot(const std::string& folder, const std::string& target) {
  // The folder must start with a slash, which is skipped, and end with one, since the host joins
  // names directly. Each remaining slash stands for one level to climb: "/tmp/x/" has two, so
  // "dev/full" becomes "../../dev/full", and the joined path leads to /dev/full.
  std::string up;
  for (const char c : folder.substr(1))
    if (c == '/') up += "../";
  return up + target;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputFails,
    ::testing::Values(OutputFailure{"MissingFolder", "nowhere/photo.htm", "Invalid filename"},
                      OutputFailure{"NameIsAFolder", "sub", "File access denied"}),
    test::RowName());

// The folder is checked for the pictures while the run goes on, but what it finds is said
// in the blocks' order, and before anything else the run says or raises after them.
struct OrderCase {
  const char* name;
  std::string script;
  std::string output;  // empty: photo.htm
  Lines messages;      // each the start of a message; DIR/ stands for the folder
  std::optional<std::string> error;
};

class SaidInOrder : public AlbumTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SaidInOrder, BeforeWhatComesAfterThem) {
  const OrderCase& c = GetParam();
  // The test uses its own host because the output name differs by row. The fixture's host would
  // write to its fixed page name.
  test::RecordingHost run_host(
      dir.path(), "photo.txt",
      c.output.empty() ? "photo.htm" : RelativeToRoot(dir.path(), c.output));
  WriteFile(dir / "photo.txt", c.script);
  // This stays empty when the run returns normally, so one comparison covers both the rows that
  // expect an exception and the row that expects none.
  std::optional<std::string> error;
  try {
    RunGeneration(run_host, fields);
  } catch (const PlatformError& raised) {
    error = raised.Text();
  }
  EXPECT_EQ(error, c.error);
  // The count has to match before the loop, both to keep the indexing in range and because a
  // message too many would otherwise pass unseen.
  ASSERT_EQ(run_host.messages.size(), c.messages.size())
      << ::testing::PrintToString(run_host.messages);
  for (std::size_t i = 0; i < c.messages.size(); ++i) {
    std::string expected = c.messages[i];
    // The table is built before any test folder exists, so its rows carry the marker "DIR/". Its
    // four characters, slash included, give way to the real path, which ends in a slash too.
    if (const auto at = expected.find("DIR/"); at != std::string::npos)
      expected.replace(at, 4, dir.path());
    EXPECT_TRUE(run_host.messages[i].starts_with(expected)) << run_host.messages[i];
  }
}

// In the first row the third picture is missing as well, but its size "WX" is converted before the
// picture is looked for, so only two messages come before the error. In the last row /dev/full can
// be opened and fails on writing, which shows that the message does not wait for the page to reach
// the disk.
INSTANTIATE_TEST_SUITE_P(
    Table, SaidInOrder,
    ::testing::Values(OrderCase{"ASizeErrorAfterThem",
                                AlbumTest::Album({"!=", "one", "W1", "!SP", "!=", "two", "W1",
                                                  "!SP", "!=", "three", "WX", "!SP"}),
                                "",
                                {"Script asks for DIR/one.jpg", "Script asks for DIR/two.jpg"},
                                "'X' is not a valid integer value"},
                      OrderCase{"CaptionsRunningIntoEsfAfterThem",
                                AlbumTest::Album({"!=", "one", "W1", "!SP", "!=", "two", "W1",
                                                  "caption"}),
                                "",
                                {"Script asks for DIR/one.jpg", "Script asks for DIR/two.jpg",
                                 "The captions of two.jpg"},
                                std::nullopt},
                      OrderCase{"AFullDiskAfterThem",
                                AlbumTest::Album({"!=", "one", "W1", "!SP"}),
                                "dev/full",
                                {"Script asks for DIR/one.jpg"},
                                "Disk full"}),
    test::RowName());

// A user reading about a missing picture still has last week's page: nothing on disk
// changes before the run has said all it has to say.
TEST_F(GenerationRunTest, MissingPicturesAreSaidWhileThePreviousPageStands) {
  WriteFile(dir / "photo.htm", "last week's page");
  Lines pages_seen;
  // The callback runs while a message is being given and records what the page holds at that
  // moment. Checking only after the run could not show whether the old page was still there when
  // the user was told.
  FixedPathsHost watching({dir.path(), "photo.txt", "photo.htm"},
                          [&](const RunMessage&) { pages_seen.push_back(Page()); });
  WriteFile(dir / "photo.txt", Album({"!=", "one", "W1", "!SP", "!=", "two", "W1", "!SP"}));
  ASSERT_EQ(RunGeneration(watching, fields), RunOutcome::kWritten);
  EXPECT_EQ(pages_seen, (Lines{"last week's page", "last week's page"}));
  EXPECT_TRUE(Page().starts_with("<html>"));
}

TEST_F(GenerationRunTest, AFullDiskReachedByARelativeName) {
  // No table row is needed here: this case looks only at the error, with the same script as the
  // successful runs.
  test::RecordingHost full(dir.path(), "photo.txt", RelativeToRoot(dir.path(), "dev/full"));
  WriteFile(dir / "photo.txt", good_);
  EXPECT_PLATFORM_ERROR(RunGeneration(full, fields), "Disk full");
}

TEST_F(GenerationRunTest, AnOutputNameOverTheLimitIsInvalidAndNothingIsWritten) {
  // The folder and this name together are one character over the limit. The subtraction is
  // unsigned, so the test folder's path must not be longer than the limit plus one.
  const std::string output(kMaxFileName + 1 - dir.path().size(), 'o');
  test::RecordingHost long_name(dir.path(), "photo.txt", output);
  WriteFile(dir / "photo.txt", good_);
  EXPECT_PLATFORM_ERROR(RunGeneration(long_name, fields), "Invalid filename");
  EXPECT_FALSE(Exists(dir / output));
  // A name silently cut to the limit would have produced this file, so its absence shows that the
  // name was refused and not shortened.
  EXPECT_FALSE(Exists(dir / output.substr(0, output.size() - 1)));
}

TEST_F(GenerationRunTest, AScriptNameOverTheLimitNamesNoFile) {
  const std::string source(kMaxFileName + 1 - dir.path().size(), 's');
  WriteFile(dir / source, good_);
  // Both the full name and the name cut to the limit exist as good scripts. The run can therefore
  // only report a missing script if it opens neither of them.
  WriteFile(dir / source.substr(0, source.size() - 1), good_);
  test::RecordingHost long_name(dir.path(), source, "photo.htm");
  EXPECT_EQ(RunGeneration(long_name, fields), RunOutcome::kMissingScript);
  EXPECT_EQ(long_name.messages, Lines{kMissingScript});
}

TEST_F(GenerationRunTest, ATooLargeScriptEndsTheRunAndKeepsTheLines) {
  // The host starts with a line of its own, so the test can tell a load that failed before
  // touching the lines from one that emptied them first.
  host.Script() = ScriptLines(Lines{"shown before"});
  // The text is one byte over the limit. Unlike a missing or bad script, this ends the run with an
  // exception and not with an outcome.
  const auto result = Run(std::string(ScriptLines::kMaxTextSize + 1, 'x'));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(*result.error, "Text greater than 32K");
  EXPECT_EQ(host.Script().Lines(), Lines{"shown before"});
  EXPECT_FALSE(Exists(dir / "photo.htm"));
}

TEST_F(GenerationRunTest, ACheckShowsTheSameMessagesAndTouchesNoFile) {
  const std::string script = Album({"!=", "gone", "W50", "!SP"});
  // A check counts as written when the real run would have succeeded, so this flag alone does not
  // prove that a page exists.
  const auto checked = Run(script, {.check_only = true});
  EXPECT_TRUE(checked.written);
  EXPECT_FALSE(Exists(dir / "photo.htm"));

  WriteFile(dir / "photo.htm", "kept");
  // The check is repeated with a page in place, because not creating a file and not changing one
  // are separate promises.
  EXPECT_EQ(RunExisting({.check_only = true}).messages, checked.messages);
  EXPECT_EQ(ReadFile(dir / "photo.htm"), "kept");

  // The same script now runs for real, and its messages must equal those of the check, or the
  // check would mislead the user.
  const auto real = RunExisting();
  EXPECT_EQ(real.messages, checked.messages);
  EXPECT_TRUE(real.written);
}

}  // namespace
}  // namespace kv38
