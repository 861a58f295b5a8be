// SPDX-License-Identifier: MIT
// The three path fields both front ends fill: their defaults, and how they are tidied
// when they are left. kv38-cli tidies its options the same way, so both name the same
// files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/short_text.h"

namespace kv38 {

inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kDefaultSourceName = "photo.txt";
inline constexpr std::string_view kDefaultOutputName = "photo.htm";

// The fields as a run reads them.
struct PathFields {
  ShortText folder;
  ShortText source;
  ShortText output;
};

// The folder with one separator at its end; an empty folder becomes the root.
ShortText CompleteFolder(std::string_view folder);

// The name without one leading separator; a name that starts with two keeps one.
ShortText StripLeadingSeparator(std::string_view name);

// The folder a front end starts in: the current folder, absolute and ending with a
// separator; nothing when it cannot be told (it was removed, or is out of reach).
std::optional<ShortText> DefaultWorkingFolder();

// The fields as leaving each of them would leave them.
PathFields TidiedFields(std::string_view folder, std::string_view source, std::string_view output);

// A batch program's fields from its options, tidied: the folder named, else the current
// one; nothing when no folder is named and the current one cannot be told.
std::optional<PathFields> OptionFields(const std::optional<std::string>& folder,
                                       std::string_view source, std::string_view output);

// What a batch program says when OptionFields has nothing.
inline constexpr std::string_view kNoCurrentFolder =
    "the current folder cannot be told; name one with --folder";

}  // namespace kv38
