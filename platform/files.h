// SPDX-License-Identifier: MIT
// File names and the existence test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv38 {

// A joined file name longer than this names no file: it is never cut to fit, so the
// tool never reads or writes a file the user did not name.
inline constexpr std::size_t kMaxFileName = 255;

// Working folder followed directly by a name, nothing added between, nothing cut.
std::string JoinFileName(std::string_view folder, std::string_view name);

// The folder part of a name, its separator included; empty for a bare name.
std::string FolderOf(const std::string& name);

bool NamesAFile(std::string_view name);

// True only for an ordinary file (a folder or device does not count); an empty or
// over-long name never exists. Links are followed, as opening the name would.
bool FileExists(const std::string& name);

// Opens a file for reading and returns its descriptor, or -1 with errno set. Tests
// replace it to produce a file that exists but cannot be read, which root cannot.
using OpenForReadingFn = int (*)(const char* name);
void SetOpenForReading(OpenForReadingFn open_fn);  // nullptr restores the real one
int OpenForReading(const std::string& name);

}  // namespace kv38
