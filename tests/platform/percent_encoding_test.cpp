// SPDX-License-Identifier: MIT
#include "platform/percent_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/row_name.h"

namespace kv38 {
namespace {

// Exercises PercentDecoded with a table of texts and with one round trip through PercentEncoded. A
// row expects either the decoded bytes or nullopt, so one malformed escape must make the whole
// result empty instead of yielding a partial text.
struct DecodeRow {
  std::string name;
  std::string text;
  std::optional<std::string> decoded;
};

class Decodes : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(Decodes, EachEscapeOrNothing) {
  EXPECT_EQ(PercentDecoded(GetParam().text), GetParam().decoded);
}

// The explicit length 2 keeps the NUL in the expected bytes; without it the string would end
// before its first byte.
INSTANTIATE_TEST_SUITE_P(Rows, Decodes,
                         ::testing::Values(DecodeRow{"Plain", "a b/c", "a b/c"},
                                           DecodeRow{"EitherCase", "%2f%2F%41", "//A"},
                                           DecodeRow{"Bytes", "%00%FF", std::string("\0\xff", 2)},
                                           DecodeRow{"EscapeAtTheEnd", "a%41", "aA"},
                                           DecodeRow{"CutShort", "a%4", std::nullopt},
                                           DecodeRow{"Alone", "%", std::nullopt},
                                           DecodeRow{"NotHex", "%4g", std::nullopt},
                                           DecodeRow{"NoSign", "%+1", std::nullopt}),
                         test::RowName());

TEST(PercentDecoded, UndoesWhatPercentEncodedDid) {
  std::string every;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  constexpr ByteSet kNothingStays;
  EXPECT_EQ(PercentDecoded(PercentEncoded(every, kNothingStays)), every);
}

}  // namespace
}  // namespace kv38
