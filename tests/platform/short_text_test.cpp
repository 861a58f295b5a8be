#include "platform/short_text.h"

#include <gtest/gtest.h>

#include "platform/platform_error.h"

namespace kv38 {
namespace {

TEST(Join, CutsTheResultTo255Bytes) {
  const std::string long_part(250, 'a');
  const ShortText joined = Join({long_part, "0123456789"});
  EXPECT_EQ(joined.size(), kMaxShortText);
  EXPECT_EQ(joined, long_part + "01234");
  EXPECT_EQ(Join({"ab", "", "c"}), "abc");
}

TEST(UpperCase, TouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCase("Data for kv38 !esf"), "DATA FOR KV38 !ESF");
  // Latin-1 and UTF-8 bytes stand as they are, whatever the locale would say.
  EXPECT_EQ(UpperCase("\xe9t\xc3\xa9"), "\xe9T\xc3\xa9");
  EXPECT_EQ(UpperCase("`az{@AZ["), "`AZ{@AZ[");
}

TEST(PlatformError, TextIsAShortText) {
  EXPECT_EQ(PlatformError(std::string(300, 'x')).Text().size(), kMaxShortText);
}

}  // namespace
}  // namespace kv38
