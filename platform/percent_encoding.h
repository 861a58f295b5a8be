// SPDX-License-Identifier: MIT
// Bytes written as %XX, two upper-case hex digits: the escape of the page's links, of the
// preview's URLs and of the publish record's names. Which bytes stay as they are is each
// caller's own rule.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv38 {

// A set of byte values; a table, since an escape looks up every byte of every name.
class ByteSet {
 public:
  constexpr ByteSet() = default;

  // The bytes for which `has(byte)` holds, `byte` an unsigned char.
  template <class Predicate>
  static constexpr ByteSet Where(Predicate has) {
    ByteSet set;
    for (std::size_t byte = 0; byte < set.bytes_.size(); ++byte) {
      set.bytes_[byte] = has(static_cast<unsigned char>(byte));
    }
    return set;
  }

  constexpr bool Has(char c) const { return bytes_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> bytes_{};
};

// The byte's two upper-case hex digits, after what `out` holds.
void AppendHexDigits(std::string& out, unsigned char byte);

// `text` after what `out` holds, each byte outside `stays` as %XX.
void AppendPercentEncoded(std::string& out, std::string_view text, const ByteSet& stays);

std::string PercentEncoded(std::string_view text, const ByteSet& stays);

// `text` with each %XX (two hex digits, either case) as its byte; nothing when a % starts
// no such escape.
std::optional<std::string> PercentDecoded(std::string_view text);

}  // namespace kv38
