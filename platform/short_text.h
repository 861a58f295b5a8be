// Short texts: the byte strings every field, line, name and message is made of.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kv38 {

using ShortText = std::string;

// The longest text a field, line or message may hold; joins are cut to it.
inline constexpr std::size_t kMaxShortText = 255;

// Cuts a text to its first kMaxShortText bytes; nothing reports the cut.
ShortText Cut(std::string_view text);

// Joins texts in order and cuts the result, as every concatenation of short texts does.
ShortText Join(std::initializer_list<std::string_view> parts);

// Turns a..z into A..Z and leaves every other byte alone, whatever the locale says.
ShortText UpperCase(std::string_view text);

}  // namespace kv38
