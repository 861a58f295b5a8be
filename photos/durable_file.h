// SPDX-License-Identifier: MIT
// Files that are either there complete or not at all, even across a crash.
#pragma once

#include <string>
#include <string_view>

namespace kv38::photos {

// Puts `content` at `name` (replacing a file there) in one step: the bytes go to a file
// nobody can see yet, reach the disk, and only then take the name. Raises PlatformError
// with the run-time's text ("Disk full", ...) and leaves any earlier file as it was.
void WriteWholeFile(const std::string& name, std::string_view content);

// Makes the names given so far in `folder` survive a crash; errors are left unsaid, since
// every file is complete already.
void SyncFolder(const std::string& folder);

}  // namespace kv38::photos
