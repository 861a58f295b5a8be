// SPDX-License-Identifier: MIT
#include "photos/publish/album_blocks.h"

#include <gtest/gtest.h>

#include "generator/html_writer.h"
#include "photos/publish/copy_plan.h"

#include "support/row_name.h"

namespace kv38::photos {
namespace {

using Kind = PictureBox::Kind;

// Checks how a script's size lines become width or height attributes, how those become the boxes a
// browser would use, and which picture blocks a page gets from its script. SizeAttribute's result
// is fed straight into BoxOfAttribute, so a row tests both steps, and PageBlocks is then expected
// to give the same boxes for whole scripts. The last table fits covers into a box by the picture's
// shape and size.
struct SizeRow {
  std::string name;
  std::string size_line;
  std::string attribute;
  PictureBox box;
};

class SizeLines : public ::testing::TestWithParam<SizeRow> {};

TEST_P(SizeLines, GiveTheWritersAttributeAndTheBrowsersBox) {
  const ShortText attribute = SizeAttribute(GetParam().size_line, 640);
  EXPECT_EQ(attribute, GetParam().attribute);
  EXPECT_EQ(BoxOfAttribute(attribute), GetParam().box);
}

// The number is a percentage of 640, for heights too: H25 gives 160. Fractions are cut, so W4 is
// 25.6 and becomes 25, and $20 is hexadecimal 32, giving 204.8 and then 204. A negative size still
// has an attribute but no box.
INSTANTIATE_TEST_SUITE_P(
    Rows, SizeLines,
    ::testing::Values(SizeRow{"Width", "W50", " width=320", {Kind::kWidth, 320}},
                      SizeRow{"LowerCaseHeight", "h25", " height=160", {Kind::kHeight, 160}},
                      SizeRow{"FractionDropped", "W4", " width=25", {Kind::kWidth, 25}},
                      SizeRow{"Hexadecimal", "W$20", " width=204", {Kind::kWidth, 204}},
                      SizeRow{"ZeroHasNoAttribute", "W0", "", {}},
                      SizeRow{"NegativeIsIgnored", "W-5", " width=-32", {}},
                      SizeRow{"OtherLetterIsIgnored", "X50", "error320", {}}),
    test::RowName());

// Free text before the first block and blank lines between blocks are passed over, and "!sp"
// closes a block as "!SP" does. Other text after a block ends the walk, so "never" is not found.
TEST(PageBlocks, FollowTheWritersWalkThroughTheScript) {
  const ScriptLines lines({"Data for KV38",
                           "free text",
                           "!=",
                           "beach",
                           "W50",
                           "Sea",
                           "!SP",
                           "",
                           "  ",
                           "!=",
                           "my sunset",
                           "H25",
                           "!sp",
                           "!=",
                           "beach",
                           "W0",
                           "!SP",
                           "end of blocks",
                           "!=",
                           "never",
                           "W1",
                           "!SP",
                           "!ESF"});
  const auto blocks = PageBlocks(lines, 640);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].file, "beach.jpg");
  EXPECT_EQ(blocks[0].name_line, 3);
  EXPECT_EQ(blocks[0].box, (PictureBox{Kind::kWidth, 320}));
  EXPECT_EQ(blocks[1].file, "my sunset.jpg");
  EXPECT_EQ(blocks[1].name_line, 10);
  EXPECT_EQ(blocks[1].box, (PictureBox{Kind::kHeight, 160}));
  EXPECT_EQ(blocks[2].name_line, 14);
  // W0 leaves the box at its default, but the block still counts, and so does a picture named a
  // second time.
  EXPECT_EQ(blocks[2].box, PictureBox{});
}

// The end of the script closes an open block, so its picture is not lost.
TEST(PageBlocks, EndWithABlockWithoutCaptionEnd) {
  const ScriptLines lines({"Data for KV38", "!=", "beach", "W50", "Sea", "!ESF"});
  const auto blocks = PageBlocks(lines, 640);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].file, "beach.jpg");
}

TEST(PageBlocks, StopWhereTheWriterWouldRaise) {
  const ScriptLines lines(
      {"Data for KV38", "!=", "a", "W1", "!SP", "!=", "b", "W5O", "!SP", "!ESF"});
  // The bad number in W5O raises nothing here: the walk stops, keeps the blocks before it and
  // leaves out "b".
  const auto blocks = PageBlocks(lines, 640);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].file, "a.jpg");
}

struct CoverRow {
  std::string name;
  CopySize upright;
  PictureBox box;
};

class Covers : public ::testing::TestWithParam<CoverRow> {};

TEST_P(Covers, FitABoxNoLargerThanTheirPicture) {
  EXPECT_EQ(FittedCover({PictureBox::Kind::kWidth, 320}, GetParam().upright), GetParam().box);
}

// The rows fit a box 320 wide and 240 high. At width 320, 1600x1200 is exactly 240 high and keeps
// the width; 1200x1600 would be 426 high, so the height is set instead. 64x48 and 100x200 are
// smaller than the box both ways and get no size, so they are not enlarged.
INSTANTIATE_TEST_SUITE_P(
    Rows, Covers,
    ::testing::Values(CoverRow{"Landscape", {1600, 1200}, {PictureBox::Kind::kWidth, 320}},
                      CoverRow{"Wide", {3000, 1000}, {PictureBox::Kind::kWidth, 320}},
                      CoverRow{"Portrait", {1200, 1600}, {PictureBox::Kind::kHeight, 240}},
                      CoverRow{"Square", {1000, 1000}, {PictureBox::Kind::kHeight, 240}},
                      CoverRow{"SmallLandscape", {64, 48}, {}},
                      CoverRow{"SmallPortrait", {100, 200}, {}}),
    test::RowName());

}  // namespace
}  // namespace kv38::photos
