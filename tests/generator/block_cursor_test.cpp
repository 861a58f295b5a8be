// SPDX-License-Identifier: MIT
#include "generator/block_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/row_name.h"

namespace kv38 {
namespace {

using Lines = std::vector<std::string>;

// Each block as "START NAME SIZE: CAPTION|CAPTION", with " (end)" when its captions ran
// into the end.
Lines Walk(const ScriptLines& lines, int end) {
  Lines walked;
  for (BlockCursor block(lines, end); block.AtBlock(); block.Next()) {
    std::string step = std::to_string(block.Start()) + " " + std::to_string(block.NameLine()) +
                       " " + std::to_string(block.SizeLine()) + ":";
    const char* separator = " ";
    // The first caption follows a space and later ones a bar, so a block without captions prints
    // nothing after its colon. The captions must be read out before AtEnd() is asked, because that
    // answer depends on where they stopped.
    while (const auto caption = block.NextCaption()) {
      step.append(separator).append(*caption);
      separator = "|";
    }
    if (block.AtEnd()) step += " (end)";
    walked.push_back(step);
  }
  return walked;
}

struct WalkRow {
  const char* name;
  Lines script;
  Lines walked;  // up to the last line, as the writer walks a read script
};

class BlockWalks : public ::testing::TestWithParam<WalkRow> {};

TEST_P(BlockWalks, FindEachBlocksLinesAndStopAtTheLastLine) {
  const ScriptLines lines(GetParam().script);
  EXPECT_EQ(Walk(lines, lines.Count() - 1), GetParam().walked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockWalks,
    ::testing::Values(
        WalkRow{"BlocksAfterAnythingAndBlankLinesBetween",
                {"Data", "text", " !=", "!=", "a", "W50", "one", "two", "!SP", "", "  ", "!=", "b",
                 "H10", "!sp rest", "!ESF"},
                {"3 4 5: one|two", "11 12 13:"}},
        WalkRow{"AnythingButABlankLineAfterABlockEndsTheWalk",
                {"Data", "!=", "a", "W50", "!SPx", "text", "!=", "b", "W50", "!SP", "!ESF"},
                {"1 2 3:"}},
        WalkRow{"CaptionsWithoutSpEndAtTheLastLine",
                {"Data", "!=", "a", "W50", "one", "!=", "b", "!ESF"},
                {"1 2 3: one|!=|b (end)"}},
        WalkRow{
            "ABlockCutShortReadsItsLinesPastTheEnd", {"Data", "!=", "a", "!ESF"}, {"1 2 3: (end)"}},
        WalkRow{"TheLastLineIsNoBlockStart", {"Data", "text", "!="}, {}}),
    test::RowName());

// The end here is Count(), which is 7, so "!ESF" and the empty line after it are both read as
// captions. The last bar in the result comes from that empty caption.
TEST(BlockWalk, OfAScriptThatWasOnlyLoadedReadsToItsLastLine) {
  const ScriptLines lines(Lines{"Data", "!=", "a", "W50", "one", "!ESF", ""});
  EXPECT_EQ(Walk(lines, lines.Count()), Lines{"1 2 3: one|!ESF| (end)"});
}

}  // namespace
}  // namespace kv38
