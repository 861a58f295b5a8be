// SPDX-License-Identifier: MIT
// kv38-photos' two commands and the whole program, each returning its exit status.
#pragma once

#include <string>
#include <vector>

#include "photos/photo_options.h"

namespace kv38::photos {

inline constexpr int kExitWritten = 0;
inline constexpr int kExitStopped = 1;
inline constexpr int kExitUsage = 2;

int RunInit(const PhotoOptions& options);
int RunPublish(const PhotoOptions& options);

// The program from its arguments (without the program name) to its exit status.
int RunPhotos(const std::vector<std::string>& args);

}  // namespace kv38::photos
