// SPDX-License-Identifier: MIT
#include "platform/percent_encoding.h"

namespace kv38 {

void AppendHexDigits(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void AppendPercentEncoded(std::string& out, std::string_view text, const ByteSet& stays) {
  for (const char c : text) {
    if (stays.Has(c)) {
      out += c;
    } else {
      out += '%';
      AppendHexDigits(out, static_cast<unsigned char>(c));
    }
  }
}

std::string PercentEncoded(std::string_view text, const ByteSet& stays) {
  std::string encoded;
  AppendPercentEncoded(encoded, text, stays);
  return encoded;
}

}  // namespace kv38
