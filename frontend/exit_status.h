// SPDX-License-Identifier: MIT
// The exit statuses of the batch programs, kv38-cli and kv38-photos, which scripts and
// Makefiles tell apart.
#pragma once

namespace kv38 {

inline constexpr int kExitWritten = 0;  // everything asked for was written
inline constexpr int kExitStopped = 1;  // something was not: the run stopped, or a write failed
inline constexpr int kExitUsage = 2;    // bad usage

}  // namespace kv38
