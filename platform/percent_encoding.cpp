// SPDX-License-Identifier: MIT
#include "platform/percent_encoding.h"

#include <charconv>

namespace kv38 {

void AppendHexDigits(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The high four bits come first: 0x2F gives "2", then "F".
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Unless `stays` leaves out '%', a literal one goes out bare and PercentDecoded may misread or
// refuse it.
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

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    // Both digits must lie inside the text: "%4" has size 2 and is refused, "%41" just fits.
    if (i + 2 >= text.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // from_chars succeeds on "4G" too, stopping after the 4, so the end must be checked as well.
    if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

}  // namespace kv38
