// SPDX-License-Identifier: MIT
// kv38-photos' bash completion, made from its option and command tables.
#pragma once

#include <string>

namespace kv38::photos {

// Completes a command as the first word that is not an option, then that command's own
// options and its folder; before the command, every option. Values: folder names for DIR,
// file names for NAME, the choices of "a|b", nothing for a number.
std::string PhotoBashCompletion();

}  // namespace kv38::photos
