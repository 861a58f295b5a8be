#include "platform/short_text.h"

#include <algorithm>

namespace kv38 {

ShortText Cut(std::string_view text) {
  return ShortText(text.substr(0, kMaxShortText));
}

ShortText Join(std::initializer_list<std::string_view> parts) {
  ShortText joined;
  for (std::string_view part : parts) {
    if (joined.size() >= kMaxShortText) break;
    joined.append(part.substr(0, kMaxShortText - joined.size()));
  }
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
