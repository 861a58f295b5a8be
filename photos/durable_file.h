// SPDX-License-Identifier: MIT
// Files that are either there complete or not at all, even across a crash.
#pragma once

#include <string>
#include <string_view>

namespace kv38::photos {

// Puts `content` at `name` (replacing a file there) in one step: the bytes go to a file
// nobody can see yet, reach the disk, and only then take the name, after which the folder
// is flushed. Raises PlatformError with the run-time's text ("Disk full", ...) and leaves
// any earlier file as it was. The page store does it (PutWholeFile), as it does for pages.
void WriteWholeFile(const std::string& name, std::string_view content);

}  // namespace kv38::photos
