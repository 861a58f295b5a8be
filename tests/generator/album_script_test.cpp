// SPDX-License-Identifier: MIT
#include "generator/album_script.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using Lines = std::vector<std::string>;

// Runs ReadScript on small scripts written to a temporary folder and checks what it reports, what
// it leaves in the run and which lines remain in the host's script. The first line must be the
// header and the last remaining line must be !ESF, both in any letter case. Trailing blank lines
// are removed before the last line is judged. The closing test covers the two helpers that decide
// what counts as a leading space and a blank line.
constexpr const char* kHeaderMessage = "Source file must begin with \"Data for KV38\"";
constexpr const char* kLastLineMessage =
    "Last line of file must be \"!ESF\" (<command> End Script File)";

struct ReadCase {
  const char* name;
  std::string text;
  Lines messages;
  bool run_ok;
  // Not always the size of lines_after: an empty file gives a count of 1 with no lines.
  int line_count;
  Lines lines_after;
};

class ReadScriptCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadScriptCases, ChecksAndTrims) {
  const ReadCase& c = GetParam();
  const test::TempDir dir;
  test::WriteFile(dir / "photo.txt", c.text);
  test::RecordingHost host(dir.path());
  WriterFields fields;
  GenerationRun run{host, fields};
  // ReadScript is entered with the run in good order, so a false afterwards can only come from its
  // own checks.
  run.RunOk = true;

  ReadScript(run);

  EXPECT_EQ(host.messages, c.messages);
  EXPECT_EQ(run.RunOk, c.run_ok);
  // The current line is 1 in every row, even when the header is refused or the file is empty.
  EXPECT_EQ(run.CurLine, 1);
  EXPECT_EQ(run.LineCount, c.line_count);
  // The trimming is done on the host's own script, so the removed lines are gone for whatever
  // reads it next.
  EXPECT_EQ(host.Script().Lines(), c.lines_after);
  EXPECT_EQ(fields.RefWidth, 640);
}

// Both checks run even when the first fails, with the header's message first. Only lines of spaces
// are trimmed from the end, and the first line stays even if blank: three spaces and an empty line
// leave one line. A NUL ends the script, so in NulCutsBeforeEsf the !ESF after it is not seen and
// ab is the last line. Those two rows give the length, 22 and 23 bytes, because a string made from
// the bare literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadScriptCases,
    ::testing::Values(
        ReadCase{"Good",
                 "Data for KV38\r\ntext\r\n!ESF\r\n",
                 {},
                 true,
                 3,
                 {"Data for KV38", "text", "!ESF"}},
        ReadCase{"HeaderAndLastLineInAnyCase",
                 "DATA FOR kv38\n!esf\n",
                 {},
                 true,
                 2,
                 {"DATA FOR kv38", "!esf"}},
        ReadCase{"HeaderWithTrailingSpace",
                 "Data for KV38 \n!ESF\n",
                 {kHeaderMessage},
                 false,
                 2,
                 {"Data for KV38 ", "!ESF"}},
        ReadCase{"HeaderWithLeadingSpace",
                 " Data for KV38\n!ESF\n",
                 {kHeaderMessage},
                 false,
                 2,
                 {" Data for KV38", "!ESF"}},
        ReadCase{"BlankLinesAfterEsfGo",
                 "Data for KV38\n!ESF\n\n\n\n  \n   \n",
                 {},
                 true,
                 2,
                 {"Data for KV38", "!ESF"}},
        ReadCase{"TabAfterEsfIsNotBlank",
                 "Data for KV38\n!ESF\n\t\n",
                 {kLastLineMessage},
                 false,
                 3,
                 {"Data for KV38", "!ESF", "\t"}},
        ReadCase{"EsfWithSpaceIsNotEsf",
                 "Data for KV38\n!ESF \n",
                 {kLastLineMessage},
                 false,
                 2,
                 {"Data for KV38", "!ESF "}},
        ReadCase{
            "OnlyTheHeader", "Data for KV38\n", {kLastLineMessage}, false, 1, {"Data for KV38"}},
        ReadCase{"BothWrongHeaderFirst",
                 "Hello\nworld\n",
                 {kHeaderMessage, kLastLineMessage},
                 false,
                 2,
                 {"Hello", "world"}},
        ReadCase{"EmptyFile", "", {kHeaderMessage, kLastLineMessage}, false, 1, {}},
        ReadCase{"LineZeroIsNeverDeleted",
                 "   \n\n",
                 {kHeaderMessage, kLastLineMessage},
                 false,
                 1,
                 {"   "}},
        ReadCase{"NulCutsBeforeEsf",
                 std::string("Data for KV38\nab\0\n!ESF\n", 22),
                 {kLastLineMessage},
                 false,
                 2,
                 {"Data for KV38", "ab"}},
        ReadCase{"NulRightAfterEsf",
                 std::string("Data for KV38\n!ESF\0junk", 23),
                 {},
                 true,
                 2,
                 {"Data for KV38", "!ESF"}}),
    test::RowName());

TEST(TrimLeadingSpaces, DropsSpacesOnly) {
  EXPECT_EQ(TrimLeadingSpaces("   a b "), "a b ");
  EXPECT_EQ(TrimLeadingSpaces("    "), "");
  // A tab ends the trimming at once, so the space behind it stays.
  EXPECT_EQ(TrimLeadingSpaces("\t a"), "\t a");
  EXPECT_EQ(TrimLeadingSpaces(""), "");
  EXPECT_TRUE(IsBlankLine("   "));
  EXPECT_FALSE(IsBlankLine(" \t"));
}

}  // namespace
}  // namespace kv38
