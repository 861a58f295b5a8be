// SPDX-License-Identifier: MIT
#include "platform/conversions.h"

#include <limits>

#include "platform/platform_error.h"

namespace kv38 {
namespace {

// Converts between numbers and text, raising PlatformError for input that does not fit. StrToInt
// takes spaces, sign, "$" and digits strictly in that order and reads each digit through
// DigitValue, where -1 marks a character outside the base.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (base == 16 && c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (base == 16 && c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  const auto invalid = [text] {
    return PlatformError("'" + std::string(text) + "' is not a valid integer value");
  };
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  }
  // No digit follows: "", "-" and "$" all end here.
  if (pos == text.size()) throw invalid();

  // The magnitude is gathered in 64 bits so that 32-bit overflow is seen, not wrapped.
  const std::int64_t limit =
      negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
               : std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos], base);
    if (digit < 0) throw invalid();
    magnitude = magnitude * base + digit;
    // Checked after every digit, so the magnitude stays within 2^31 before the next multiplication
    // and 64 bits suffice for any length. "-2147483648" passes, the same digits without the sign
    // do not.
    if (magnitude > limit) throw invalid();
  }
  // Negated in 64 bits, since 2147483648 itself has no 32-bit signed form.
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int16_t RangeCheck16(std::int64_t value) {
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    throw PlatformError("Range check error");
  }
  return static_cast<std::int16_t>(value);
}

ShortText IntToStr(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace kv38
