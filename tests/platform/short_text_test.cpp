// SPDX-License-Identifier: MIT
#include "platform/short_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform_error.h"
#include "support/row_name.h"

namespace kv38 {
namespace {

TEST(Join, CutsTheResultTo255Bytes) {
  const std::string long_part(250, 'a');
  const ShortText joined = Join({long_part, "0123456789"}, TextEncoding::kAscii);
  EXPECT_EQ(joined.size(), kMaxShortText);
  EXPECT_EQ(joined, long_part + "01234");
  EXPECT_EQ(Join({"ab", "", "c"}, TextEncoding::kAscii), "abc");
}

struct CutCase {
  const char* name;
  std::string text;
  TextEncoding encoding;
  std::size_t kept;
};

class Cutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cutting, KeepsWholeCharactersOnlyInUtf8) {
  EXPECT_EQ(Cut(GetParam().text, GetParam().encoding), GetParam().text.substr(0, GetParam().kept));
  // A join cut in the same place gives the same text, wherever the parts meet.
  const std::string_view text = GetParam().text;
  const auto from = [&](std::size_t pos) { return text.substr(std::min(pos, text.size())); };
  EXPECT_EQ(Join({text.substr(0, 250), from(250).substr(0, 5), from(255)}, GetParam().encoding),
            text.substr(0, GetParam().kept));
}

const std::string k252(252, 'x');
const std::string k253(253, 'x');
const std::string k254(254, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, Cutting,
    ::testing::Values(
        CutCase{"Short", "caf\xc3\xa9", TextEncoding::kUtf8, 5},
        CutCase{"Exactly255", std::string(255, 'x'), TextEncoding::kUtf8, 255},
        CutCase{"AsciiAt255", std::string(300, 'x'), TextEncoding::kAscii, 255},
        CutCase{"TwoByteSplit", k254 + "\xc3\xa9 more", TextEncoding::kUtf8, 254},
        CutCase{"ThreeByteSplitAfterOne", k254 + "\xe2\x82\xac more", TextEncoding::kUtf8, 254},
        CutCase{"ThreeByteSplitAfterTwo", k253 + "\xe2\x82\xac more", TextEncoding::kUtf8, 253},
        CutCase{"FourByteSplitAfterThree", k252 + "\xf0\x9f\x93\xb7 more", TextEncoding::kUtf8,
                252},
        CutCase{"CharacterEndsAtTheCut", k253 + "\xc3\xa9\xc3\xa9", TextEncoding::kUtf8, 255},
        CutCase{"SingleByteCutsBytes", k254 + "\xc3\xa9 more", TextEncoding::kSingleByte, 255},
        // Bytes that make no character are cut as single bytes.
        CutCase{"StrayContinuations", k252 + "\x80\x80\x80\x80\x80", TextEncoding::kUtf8, 255},
        CutCase{"StrayAfterACharacter", k253 + "\xc3\xa9\xa9", TextEncoding::kUtf8, 255}),
    test::RowName());

TEST(UpperCase, TouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("Data for kv38 !esf"), "DATA FOR KV38 !ESF");
  // Latin-1 and UTF-8 bytes stand as they are, whatever the locale would say.
  EXPECT_EQ(UpperCase("\xe9t\xc3\xa9"), "\xe9T\xc3\xa9");
  EXPECT_EQ(UpperCase("`az{@AZ["), "`AZ{@AZ[");
}

TEST(PlatformError, TextIsAShortText) {
  EXPECT_EQ(PlatformError(std::string(300, 'x')).Text().size(), kMaxShortText);
  // Whoever shows the text reads valid UTF-8 as UTF-8: such a text keeps whole characters.
  EXPECT_EQ(PlatformError(k254 + "\xc3\xa9").Text(), k254);
  EXPECT_EQ(PlatformError(k254 + "\xc3\xa9\xe9").Text(), k254 + "\xc3");
}

}  // namespace
}  // namespace kv38
