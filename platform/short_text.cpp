// SPDX-License-Identifier: MIT
#include "platform/short_text.h"

#include <algorithm>

namespace kv38 {
namespace {

// Length of the valid UTF-8 sequence starting at text[pos], or 0 when there is none.
// Overlong forms, surrogates and values past U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest character is four bytes: enough of a join to see whether the cut splits one.
constexpr std::size_t kJoinLookahead = 3;

}  // namespace

TextEncoding ClassifyEncoding(std::string_view text) {
  // Most scripts are plain ASCII; a scan without a branch per byte settles that quickly.
  unsigned char all_bits = 0;
  for (const char c : text) all_bits |= static_cast<unsigned char>(c);
  if ((all_bits & 0x80) == 0) return TextEncoding::kAscii;
  TextEncoding encoding = TextEncoding::kAscii;
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) return TextEncoding::kSingleByte;
    encoding = TextEncoding::kUtf8;
    pos += length;
  }
  return encoding;
}

std::size_t CutLength(std::string_view text, TextEncoding encoding) {
  if (text.size() <= kMaxShortText) return text.size();
  if (encoding != TextEncoding::kUtf8) return kMaxShortText;
  std::size_t start = kMaxShortText;
  while (start > kMaxShortText - kJoinLookahead && IsContinuationByte(text[start])) --start;
  if (start < kMaxShortText && Utf8SequenceLength(text, start) > kMaxShortText - start) {
    return start;
  }
  return kMaxShortText;
}

ShortText Cut(std::string_view text, TextEncoding encoding) {
  return ShortText(text.substr(0, CutLength(text, encoding)));
}

ShortText Join(std::initializer_list<std::string_view> parts, TextEncoding encoding) {
  // Past the cut only the rest of a character that the cut might split matters.
  constexpr std::size_t kKept = kMaxShortText + 1 + kJoinLookahead;
  ShortText joined;
  for (std::string_view part : parts) {
    if (joined.size() >= kKept) break;
    joined.append(part.substr(0, kKept - joined.size()));
  }
  if (joined.size() > kMaxShortText) joined.resize(CutLength(joined, encoding));
  return joined;
}

ShortText UpperCase(std::string_view text) {
  ShortText upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

}  // namespace kv38
