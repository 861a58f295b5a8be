// SPDX-License-Identifier: MIT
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

// What the bytes of a text stand for. A script is one or the other as a whole, and every
// text taken from it is cut by that script's rule.
enum class TextEncoding {
  kAscii,       // no byte above 127
  kUtf8,        // bytes above 127, all forming valid UTF-8
  kSingleByte,  // bytes above 127 that are not UTF-8: one character per byte
};

TextEncoding ClassifyEncoding(std::string_view text);

// Where a cut of the text to kMaxShortText bytes falls. A single-byte or ASCII text is cut
// at exactly kMaxShortText bytes. A UTF-8 text never loses half a character: when the
// byte at the cut continues a valid character that starts before it, the cut backs off
// to that character's first byte, so at most three bytes fewer are kept. Bytes that do
// not form a valid character are cut like single bytes.
std::size_t CutLength(std::string_view text, TextEncoding encoding);

// Cuts a text to at most kMaxShortText bytes by the rule above; nothing reports the cut.
ShortText Cut(std::string_view text, TextEncoding encoding);

// Joins texts in order and cuts the result, as every concatenation of short texts does.
ShortText Join(std::initializer_list<std::string_view> parts, TextEncoding encoding);

// Turns a..z into A..Z and leaves every other byte alone, whatever the locale says.
ShortText UpperCase(std::string_view text);

}  // namespace kv38
