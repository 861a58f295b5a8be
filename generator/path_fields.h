// How the three path fields are tidied when they are left, and the defaults they start
// with. kv38-cli tidies its options the same way, so both name the same files.
#pragma once

#include <string_view>

#include "platform/short_text.h"

namespace kv38 {

inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kDefaultSourceName = "photo.txt";
inline constexpr std::string_view kDefaultOutputName = "photo.htm";

// The folder with one separator at its end; an empty folder becomes the root.
ShortText CompleteFolder(std::string_view folder);

// The name without one leading separator; a name that starts with two keeps one.
ShortText StripLeadingSeparator(std::string_view name);

// The current folder, absolute and ending with a separator.
ShortText CurrentFolder();

}  // namespace kv38
