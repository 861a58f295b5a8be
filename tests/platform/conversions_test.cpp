// SPDX-License-Identifier: MIT
#include "platform/conversions.h"

#include <gtest/gtest.h>

#include "support/platform_error.h"
#include "support/row_name.h"

#include "platform/platform_error.h"

namespace kv38 {
namespace {

// One row shape serves both tables. The rows of text that must be refused set value to 0 only to
// fill the field; their test never reads it.
struct Valid {
  const char* name;
  const char* text;
  std::int32_t value;
};

class StrToIntValid : public ::testing::TestWithParam<Valid> {};

TEST_P(StrToIntValid, Reads) {
  EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// A dollar sign marks hexadecimal and comes after any minus sign, so "-$20" is -(2 * 16 + 0) =
// -32. The lowest value is spelled -2147483647 - 1 because 2147483648 by itself does not fit a
// 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntValid,
    ::testing::Values(Valid{"Decimal", "50", 50}, Valid{"LeadingSpaces", "   50", 50},
                      Valid{"Plus", "+50", 50}, Valid{"Minus", "-5", -5},
                      Valid{"SpacesThenSign", "  -7", -7}, Valid{"LeadingZeros", "007", 7},
                      Valid{"Hex", "$20", 32}, Valid{"HexMixedCase", "$fF", 255},
                      Valid{"NegativeHex", "-$20", -32}, Valid{"Max", "2147483647", 2147483647},
                      Valid{"Min", "-2147483648", -2147483647 - 1},
                      Valid{"HexMax", "$7FFFFFFF", 2147483647}),
    test::RowName());

class StrToIntInvalid : public ::testing::TestWithParam<Valid> {};

TEST_P(StrToIntInvalid, RaisesWithTheTextQuoted) {
  // The message repeats the text unchanged, spaces included: "50 " must give "'50 ' is not a valid
  // integer value". Numbers out of range get this same message, not a range error.
  EXPECT_PLATFORM_ERROR(StrToInt(GetParam().text),
                        "'" + std::string(GetParam().text) + "' is not a valid integer value");
}

// Spaces are accepted only in front of the number, and a tab is not a space here. "$100000000" is
// 2 to the power 32, which needs a 33rd bit.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntInvalid,
    ::testing::Values(Valid{"Empty", "", 0}, Valid{"OnlySpaces", "  ", 0},
                      Valid{"TrailingSpace", "50 ", 0}, Valid{"LetterO", "5O", 0},
                      Valid{"SignAlone", "-", 0}, Valid{"TwoSigns", "+-5", 0},
                      Valid{"SpaceAfterSign", "+ 5", 0}, Valid{"LeadingTab", "\t5", 0},
                      Valid{"DollarAlone", "$", 0}, Valid{"DollarAfterDigits", "5$", 0},
                      Valid{"CStyleHex", "0x10", 0}, Valid{"Exponent", "1e3", 0},
                      Valid{"MaxPlusOne", "2147483648", 0}, Valid{"MinMinusOne", "-2147483649", 0},
                      Valid{"HexPastThirtyTwoBits", "$100000000", 0},
                      Valid{"HexDigitInDecimal", "5A", 0}),
    test::RowName());

TEST(RangeCheck16, KeepsSixteenBitValuesAndRaisesPastThem) {
  EXPECT_EQ(RangeCheck16(32767), 32767);
  EXPECT_EQ(RangeCheck16(-32768), -32768);
  // Cut to sixteen bits, 32768 would become -32768 and 2147483647 would become -1, both in range,
  // so the check has to see the full value before it is narrowed.
  for (const std::int64_t outside : {32768LL, -32769LL, 2147483647LL}) {
    SCOPED_TRACE(outside);
    EXPECT_PLATFORM_ERROR(RangeCheck16(outside), "Range check error");
  }
}

TEST(IntToStr, WritesMinusSignOnlyWhenNegative) {
  EXPECT_EQ(IntToStr(320), "320");
  EXPECT_EQ(IntToStr(-32768), "-32768");
  EXPECT_EQ(IntToStr(0), "0");
}

}  // namespace
}  // namespace kv38
