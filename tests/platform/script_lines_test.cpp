// SPDX-License-Identifier: MIT
#include "platform/script_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "support/platform_error.h"
#include "support/row_name.h"

#include <cerrno>

#include "platform/files.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::TempDir;
using test::WriteFile;
using Lines = std::vector<std::string>;

// Pins down how ScriptLines turns a file's bytes into lines, cuts them for reading, bounds their
// size and judges their encoding. Most tests write a file into a temporary folder, load it with
// LoadFromFile, then look at the result through Lines, which holds whole lines, or Get, which cuts
// them. Tables drive the splitting, cutting and encoding rules, while separate tests cover
// indexes, size limits and failed loads. The refused loads that start from a filled list also
// check that the earlier lines survive.
struct LoadCase {
  const char* name;
  std::string text;
  Lines lines;
};

class LoadingRules : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadingRules, SplitAsTheMemoDoes) {
  const TempDir dir;
  WriteFile(dir / "s.txt", GetParam().text);
  ScriptLines lines;
  lines.LoadFromFile(dir / "s.txt");
  EXPECT_EQ(lines.Lines(), GetParam().lines);
}

// A CR directly before an LF forms one break with it, and any other CR or LF is a break of its
// own: "a\r\r\nb" has two breaks, so an empty line stands between a and b. A final break closes
// the last line without opening another, which is why "a\n\n" gives two lines and not three. The
// lengths 7 and 3 carry the NULs into the file. The mark's literals are split because a hex escape
// would otherwise swallow following letters such as the a in "a\n".
INSTANTIATE_TEST_SUITE_P(
    Table, LoadingRules,
    ::testing::Values(LoadCase{"EmptyFile", "", {}}, LoadCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
                      LoadCase{"LfAlone", "a\nb\n", {"a", "b"}},
                      LoadCase{"CrAlone", "a\rb\r", {"a", "b"}},
                      LoadCase{"NoFinalBreak", "a\r\nb", {"a", "b"}},
                      LoadCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}},
                      LoadCase{"LfThenCr", "a\n\rb", {"a", "", "b"}},
                      LoadCase{"TwoFinalBreaks", "a\n\n", {"a", ""}},
                      LoadCase{"OnlyABreak", "\r\n", {""}},
                      LoadCase{"NulEndsTheText", std::string("a\nb\0c\nd", 7), {"a", "b"}},
                      LoadCase{"NulFirst", std::string("\0a\n", 3), {}},
                      LoadCase{"SpacesAndTabsKept", "  a \t\n", {"  a \t"}},
                      LoadCase{"ByteOrderMarkDropped",
                               "\xEF\xBB\xBF"
                               "Data\r\n",
                               {"Data"}},
                      LoadCase{"ByteOrderMarkAlone", "\xEF\xBB\xBF", {}},
                      LoadCase{"ByteOrderMarkOnlyAtTheStart",
                               "a\n\xEF\xBB\xBF"
                               "b\n",
                               {"a",
                                "\xEF\xBB\xBF"
                                "b"}},
                      LoadCase{"HalfAMarkStays",
                               "\xEF\xBB"
                               "a\n",
                               {"\xEF\xBB"
                                "a"}}),
    test::RowName());

// Get returns the shortened form while the stored line keeps its 300 bytes, so reading a line
// through Get and writing it back would lose the tail.
TEST(ScriptLines, ReadsBackLinesCutTo255ButKeepsThemWhole) {
  const TempDir dir;
  WriteFile(dir / "s.txt", std::string(300, 'x') + "\n");
  ScriptLines lines;
  lines.LoadFromFile(dir / "s.txt");
  EXPECT_EQ(lines.Get(0), std::string(255, 'x'));
  EXPECT_EQ(lines.Lines()[0].size(), 300u);
}

struct LineCutCase {
  const char* name;
  std::string text;
  std::size_t kept;
};

class LineCut : public ::testing::TestWithParam<LineCutCase> {};

// The cut depends on the encoding of the whole loaded file, so a byte on a later line can change
// what Get returns for the first one.
TEST_P(LineCut, KeepsWholeCharactersOnlyInAUtf8Script) {
  const TempDir dir;
  WriteFile(dir / "s.txt", GetParam().text);
  ScriptLines lines;
  lines.LoadFromFile(dir / "s.txt");
  const std::string whole = lines.Lines()[0];
  EXPECT_EQ(lines.Get(0), whole.substr(0, GetParam().kept));
  // Guards the table: a row whose line fits the limit would come back uncut and prove nothing
  // about the cut.
  EXPECT_GT(whole.size(), kMaxShortText) << "the memo keeps the line whole";
}

// With 254 bytes in front, a two-byte character takes bytes 255 and 256 and so straddles the cut.
// In a UTF-8 script the whole character goes and 254 bytes stay; in the SingleByte row, the stray
// \xe9 on the second line makes the script single-byte, so \xc3 stays as byte 255.
const std::string k254(254, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, LineCut,
    ::testing::Values(LineCutCase{"Utf8", k254 + "\xc3\xa9 more\n", 254},
                      LineCutCase{"Utf8AfterAMark", "\xEF\xBB\xBF" + k254 + "\xc3\xa9 more\n", 254},
                      // The same bytes are two characters in a script that is not UTF-8.
                      LineCutCase{"SingleByte", k254 + "\xc3\xa9 more\ncaf\xe9\n", 255}),
    test::RowName());

TEST(ScriptLines, IndexesOutsideTheListReadEmptyAndDeleteNothing) {
  ScriptLines lines(Lines{"a", "b"});
  EXPECT_EQ(lines.Get(2), "");
  EXPECT_EQ(lines.Get(-1), "");
  // The revision is taken before the deletions that miss, so it can show that they count as no
  // change at all. A deletion that hits must then move it.
  const unsigned revision = lines.Revision();
  lines.Delete(2);
  lines.Delete(-1);
  EXPECT_EQ(lines.Lines(), (Lines{"a", "b"}));
  EXPECT_EQ(lines.Revision(), revision);
  lines.Delete(0);
  EXPECT_EQ(lines.Lines(), (Lines{"b"}));
  EXPECT_NE(lines.Revision(), revision);
}

TEST(ScriptLines, LargestTextLoadsAndOneByteMoreIsRefusedLeavingTheLines) {
  const TempDir dir;
  // The line break counts too: kMaxTextSize - 1 letters plus one LF fill the limit exactly, and
  // the next file is one byte over.
  WriteFile(dir / "max.txt", std::string(ScriptLines::kMaxTextSize - 1, 'x') + "\n");
  WriteFile(dir / "over.txt", std::string(ScriptLines::kMaxTextSize, 'x') + "\n");
  // The size of the file counts, not of the text before a NUL.
  WriteFile(dir / "nul.txt", std::string("a\n\0", 3) + std::string(ScriptLines::kMaxTextSize, 'x'));

  ScriptLines lines;
  lines.LoadFromFile(dir / "max.txt");
  ASSERT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines.Lines()[0].size(), ScriptLines::kMaxTextSize - 1);

  // Starts again from a known list, so that a refused load which had already cleared or partly
  // filled the lines would show.
  lines = ScriptLines(Lines{"before"});
  for (const char* name : {"over.txt", "nul.txt"}) {
    EXPECT_PLATFORM_ERROR(lines.LoadFromFile(dir / name), "Text greater than 32K");
    EXPECT_EQ(lines.Lines(), (Lines{"before"})) << name;
  }
}

TEST(ScriptLines, TheLimitIsOnTheFileByteOrderMarkIncluded) {
  const std::string mark = "\xEF\xBB\xBF";
  const TempDir dir;
  // Three bytes of mark, kMaxTextSize - 4 letters and one LF add up to exactly kMaxTextSize. In
  // the second file the text without its mark would still fit by two bytes, so its refusal proves
  // that the mark is counted.
  WriteFile(dir / "max.txt", mark + std::string(ScriptLines::kMaxTextSize - 4, 'x') + "\n");
  WriteFile(dir / "over.txt", mark + std::string(ScriptLines::kMaxTextSize - 3, 'x') + "\n");

  ScriptLines lines;
  lines.LoadFromFile(dir / "max.txt");
  ASSERT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines.Lines()[0], std::string(ScriptLines::kMaxTextSize - 4, 'x'));
  try {
    lines.LoadFromFile(dir / "over.txt");
    ADD_FAILURE() << "loaded";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.Text(), "Text greater than 32K");
  }
}

// Takes the place of the opening call and reports failure as open does, with -1 and errno set, so
// the error path runs even for root, whom file permissions don't stop.
int RefuseToOpen(const char*) {
  errno = EACCES;
  return -1;
}

TEST(ScriptLines, AFileThatCannotBeReadRaisesCannotOpenWithItsName) {
  const TempDir dir;
  WriteFile(dir / "s.txt", "Data for KV38\n");
  ScriptLines lines(Lines{"before"});

  SetOpenForReading(RefuseToOpen);
  EXPECT_PLATFORM_ERROR(lines.LoadFromFile(dir / "s.txt"), "Cannot open file " + (dir / "s.txt"));
  // The replacement has to be taken out before the folder case below, which depends on a real
  // open.
  SetOpenForReading(nullptr);
  EXPECT_EQ(lines.Lines(), (Lines{"before"}));

  // A folder opens but cannot be read.
  EXPECT_THROW(lines.LoadFromFile(dir.path()), PlatformError);
  EXPECT_EQ(lines.Lines(), (Lines{"before"}));
}

TEST(ScriptLines, AnUnreadableFileForReal) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file; the seam above covers it";
  const TempDir dir;
  WriteFile(dir / "s.txt", "Data for KV38\n");
  // An assertion that stops the test, since with the permissions unchanged the load would succeed
  // and the expectation after it would say nothing about unreadable files.
  ASSERT_EQ(::chmod((dir / "s.txt").c_str(), 0), 0);
  ScriptLines lines;
  EXPECT_PLATFORM_ERROR(lines.LoadFromFile(dir / "s.txt"), "Cannot open file " + (dir / "s.txt"));
}

struct EncodingCase {
  const char* name;
  std::string text;
  TextEncoding encoding;
};

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, IsClassified) {
  EXPECT_EQ(ClassifyEncoding(GetParam().text), GetParam().encoding);
}

// One bad sequence makes the whole text single-byte, even after valid characters. The bad rows sit
// at the edges of UTF-8: \xc0\xaf spells a slash in two bytes where one is enough, \xed\xa0\x80
// would be the surrogate U+D800, \xf4\x90\x80\x80 would be U+110000, one past the last code point,
// and \xe2\x82 lacks the third byte its lead byte announces.
INSTANTIATE_TEST_SUITE_P(
    Table, Encoding,
    ::testing::Values(EncodingCase{"Ascii", "plain text\r\n", TextEncoding::kAscii},
                      EncodingCase{"Utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
                                   TextEncoding::kUtf8},
                      EncodingCase{"Latin1", "caf\xe9", TextEncoding::kSingleByte},
                      EncodingCase{"Utf8ThenLatin1", "\xc3\xa9 \xe9", TextEncoding::kSingleByte},
                      EncodingCase{"Overlong", "\xc0\xaf", TextEncoding::kSingleByte},
                      EncodingCase{"Surrogate", "\xed\xa0\x80", TextEncoding::kSingleByte},
                      EncodingCase{"PastU10FFFF", "\xf4\x90\x80\x80", TextEncoding::kSingleByte},
                      EncodingCase{"CutShort", "ok \xe2\x82", TextEncoding::kSingleByte}),
    test::RowName());

class LoadedEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Goes through a file because the mark is dropped from the lines on loading, yet still has to
// influence the verdict: plain ASCII behind a mark is reported as UTF-8.
TEST_P(LoadedEncoding, FollowsTheByteOrderMark) {
  const TempDir dir;
  WriteFile(dir / "s.txt", GetParam().text);
  ScriptLines lines;
  lines.LoadFromFile(dir / "s.txt");
  EXPECT_EQ(lines.Encoding(), GetParam().encoding);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoadedEncoding,
    ::testing::Values(EncodingCase{"Ascii", "Data for KV38\r\n", TextEncoding::kAscii},
                      EncodingCase{"MarkedAscii",
                                   "\xEF\xBB\xBF"
                                   "Data for KV38\r\n",
                                   TextEncoding::kUtf8},
                      EncodingCase{"MarkedUtf8",
                                   "\xEF\xBB\xBF"
                                   "caf\xc3\xa9\r\n",
                                   TextEncoding::kUtf8},
                      // The mark goes either way, but does not make other bytes UTF-8.
                      EncodingCase{"MarkedButNotUtf8",
                                   "\xEF\xBB\xBF"
                                   "caf\xe9\r\n",
                                   TextEncoding::kSingleByte},
                      EncodingCase{"Latin1", "caf\xe9\r\n", TextEncoding::kSingleByte},
                      // Only the text before a NUL counts, the mark's verdict included.
                      EncodingCase{"MarkedThenNul",
                                   std::string("\xEF\xBB\xBF"
                                               "a\0\xe9",
                                               6),
                                   TextEncoding::kUtf8}),
    test::RowName());

}  // namespace
}  // namespace kv38
