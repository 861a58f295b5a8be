// SPDX-License-Identifier: MIT
// The TARGET folder of a publish: one publish at a time writes it, and the next clears away
// what a killed one left half-made.
#pragma once

#include <optional>
#include <string>

#include "platform/descriptor.h"

namespace kv38::photos {

// Where publishes of an earlier version left their page until it took its name.
inline constexpr const char* kOldPageTempName = ".kv38-photos.page";

// One publish at a time writes into a folder: another one beside it would take the first
// one's files for someone else's, and the first one's files being written for the leavings
// of a killed publish. Held on the folder itself, by `held`, until the run ends.
enum class Locked { kYes, kBusy, kCannot };
Locked LockTarget(const std::string& dir, bool wait, Descriptor& held);

// Removes what the page store and the whole-file writer leave in `folder` (empty or ending
// in a separator) when a publish is killed between making a file and giving it its name.
// Only while the folder is locked: then no publish is writing any of them.
void RemoveLeftTemps(const std::string& folder);

// The page's name as seen from the working folder, so that the run writes it into DIR;
// nothing when either folder cannot be found.
std::optional<std::string> PageNameFromFolder(const std::string& folder, const std::string& dir,
                                              const std::string& output);

}  // namespace kv38::photos
