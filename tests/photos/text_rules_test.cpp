// SPDX-License-Identifier: MIT
#include "photos/text_rules.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

namespace kv38::photos {
namespace {

// Checks the rules for text: the natural order of file names, the script lines made from a
// description, the filler that cameras write instead of one, and UTF-8 validity. Most cases are
// tables, where a row holds its name, the input and the expected result, and a single TEST_P body
// runs for each row. The rows share no state, so a new case needs only a new row with a name of
// its own.
struct OrderRow {
  std::string name;
  std::string before;
  std::string after;
};

class NaturalOrder : public ::testing::TestWithParam<OrderRow> {};

// Asking both ways also rules out a tie, so names that differ only in leading zeros or in case
// still need a fixed order.
TEST_P(NaturalOrder, SortsTheFirstBeforeTheSecondAndNotTheOtherWay) {
  EXPECT_TRUE(NaturalLess(GetParam().before, GetParam().after));
  EXPECT_FALSE(NaturalLess(GetParam().after, GetParam().before));
}

// Plain byte order would fail several rows: "img10" would come before "img2", and "Tom" before
// "adobe". The two long numbers have 20 and 21 digits and both exceed 64 bits, so they can't be
// compared by parsing them into an integer. "Čerešňa" precedes "Cesta" because, accents aside, "r"
// comes before "s".
INSTANTIATE_TEST_SUITE_P(
    Rows, NaturalOrder,
    ::testing::Values(OrderRow{"NumbersAsNumbers", "img2.jpg", "img10.jpg"},
                      OrderRow{"LongerNumbersBeyond64Bits", "a99999999999999999999",
                               "a100000000000000000000"},
                      OrderRow{"EqualNumbersByBytes", "a01.jpg", "a1.jpg"},
                      OrderRow{"PrefixFirst", "img", "img1"},
                      OrderRow{"TextByBytes", "beach.jpg", "sunset.jpg"},
                      OrderRow{"NumberBeforeLetters", "2.jpg", "a.jpg"},
                      OrderRow{"LetterCaseAside", "adobe rgb.jpg", "Tom & Jerry's.jpg"},
                      OrderRow{"AccentsAside", "Čerešňa.jpg", "dune.jpg"},
                      OrderRow{"AccentedAmongItsLetter", "Čerešňa.jpg", "Cesta.jpg"},
                      OrderRow{"CaseOnlyByBytes", "Beach.jpg", "beach.jpg"},
                      OrderRow{"NotUtf8ByAsciiCase", "\xE9t\xE9 A.jpg", "\xE9t\xE9 b.jpg"}),
    test::RowName());

// Sorting relies on this: a name must not be less than itself.
TEST(NaturalOrder, IsAStrictOrder) {
  EXPECT_FALSE(NaturalLess("img2", "img2"));
}

struct CaptionRow {
  std::string name;
  std::string description;
  std::vector<std::string> lines;
};

class Captions : public ::testing::TestWithParam<CaptionRow> {};

TEST_P(Captions, BecomeTheseScriptLines) {
  EXPECT_EQ(CaptionLines(GetParam().description), GetParam().lines);
}

// A leading "!" turns into a character reference, since a caption starting with "!SP" or "!="
// could be read as a script mark. A lone E9 byte is not valid UTF-8, so it is taken as Latin-1.
// Blank text gives an empty list, not one empty line.
INSTANTIATE_TEST_SUITE_P(
    Rows, Captions,
    ::testing::Values(
        CaptionRow{"HtmlSignsEscaped", "Fish & <chips>", {"Fish &amp; &lt;chips&gt;"}},
        CaptionRow{"OneLinePerLine", "first\r\nsecond\nthird", {"first", "second", "third"}},
        CaptionRow{"Utf8Kept", "Caf\xC3\xA9 am Meer", {"Caf\xC3\xA9 am Meer"}},
        CaptionRow{"Latin1BecomesUtf8", "Caf\xE9", {"Caf\xC3\xA9"}},
        CaptionRow{"NoLineEndsTheCaptions", "!SPLASH\n!= again", {"&#33;SPLASH", "&#33;= again"}},
        CaptionRow{"ControlBytesDropped",
                   "a\x01"
                   "b\tc",
                   {"ab\tc"}},
        CaptionRow{"SpacesAroundDropped", "  \n sea \n ", {"sea"}},
        CaptionRow{"NothingGivesNoLine", "   ", {}}),
    test::RowName());

// Each pair grows from 3 bytes to 7 when escaped, so 200 pairs make 1400 bytes and need at least 6
// lines of 255.
TEST(Captions, LongLinesAreCutIntoScriptLinesAtCharacterBoundaries) {
  std::string description;
  for (int i = 0; i < 200; ++i) description += "\xC3\xA9&";  // é and an escaped &
  const auto lines = CaptionLines(description);
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 255u);
    EXPECT_TRUE(IsValidUtf8(line)) << line;
    EXPECT_FALSE(line.starts_with("amp;")) << "a character reference was cut";
    joined += line;
  }
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "\xC3\xA9&amp;";
  // Joined again, the lines must give the whole text: a cut neither drops nor adds a byte.
  EXPECT_EQ(joined, expected);
}

struct PlaceholderRow {
  std::string name;
  std::string description;
  bool placeholder;
};

class Placeholders : public ::testing::TestWithParam<PlaceholderRow> {};

TEST_P(Placeholders, AreToldFromRealDescriptions) {
  EXPECT_EQ(IsCameraPlaceholder(GetParam().description), GetParam().placeholder);
}

// The padding after the Olympus text must not matter, and spaces alone count as filler. The same
// words inside a real caption do not.
INSTANTIATE_TEST_SUITE_P(
    Rows, Placeholders,
    ::testing::Values(PlaceholderRow{"Olympus", "OLYMPUS DIGITAL CAMERA         ", true},
                      PlaceholderRow{"Sony", "SONY DSC", true},
                      PlaceholderRow{"OnlySpaces", "                                ", true},
                      PlaceholderRow{"RealCaption", "Olympus camera on the beach", false},
                      PlaceholderRow{"Sentence", "Digital camera museum", false}),
    test::RowName());

TEST(Utf8, ValidityFollowsTheStandard) {
  EXPECT_TRUE(IsValidUtf8("plain \xE2\x82\xAC \xF0\x9F\x93\xB7"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));      // cut short
  EXPECT_FALSE(IsValidUtf8("BEACH\xFF.jpg"));
}

}  // namespace
}  // namespace kv38::photos
