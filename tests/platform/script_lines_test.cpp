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
                      LoadCase{"SpacesAndTabsKept", "  a \t\n", {"  a \t"}}),
    test::RowName());

TEST(ScriptLines, ReadsBackLinesCutTo255ButKeepsThemWhole) {
  const TempDir dir;
  WriteFile(dir / "s.txt", std::string(300, 'x') + "\n");
  ScriptLines lines;
  lines.LoadFromFile(dir / "s.txt");
  EXPECT_EQ(lines.Get(0), std::string(255, 'x'));
  EXPECT_EQ(lines.Lines()[0].size(), 300u);
}

TEST(ScriptLines, IndexesOutsideTheListReadEmptyAndDeleteNothing) {
  ScriptLines lines(Lines{"a", "b"});
  EXPECT_EQ(lines.Get(2), "");
  EXPECT_EQ(lines.Get(-1), "");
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
  WriteFile(dir / "max.txt", std::string(ScriptLines::kMaxTextSize - 1, 'x') + "\n");
  WriteFile(dir / "over.txt", std::string(ScriptLines::kMaxTextSize, 'x') + "\n");
  // The size of the file counts, not of the text before a NUL.
  WriteFile(dir / "nul.txt", std::string("a\n\0", 3) + std::string(ScriptLines::kMaxTextSize, 'x'));

  ScriptLines lines;
  lines.LoadFromFile(dir / "max.txt");
  ASSERT_EQ(lines.Count(), 1);
  EXPECT_EQ(lines.Lines()[0].size(), ScriptLines::kMaxTextSize - 1);

  lines = ScriptLines(Lines{"before"});
  for (const char* name : {"over.txt", "nul.txt"}) {
    EXPECT_PLATFORM_ERROR(lines.LoadFromFile(dir / name), "Text greater than 32K");
    EXPECT_EQ(lines.Lines(), (Lines{"before"})) << name;
  }
}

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

}  // namespace
}  // namespace kv38
