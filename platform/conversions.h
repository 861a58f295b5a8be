// SPDX-License-Identifier: MIT
// Number conversions with the run-time's exact acceptance rules and error texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/short_text.h"

namespace kv38 {

// Reads a whole 32-bit signed number: leading spaces (code 32 only), at most one sign,
// then decimal digits or '$' and hexadecimal digits, and nothing after. Anything else,
// the empty text and values outside 32 bits raise "'TEXT' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);

// Raises "Range check error" unless the value fits 16 bits signed.
std::int16_t RangeCheck16(std::int64_t value);

ShortText IntToStr(std::int64_t value);

}  // namespace kv38
