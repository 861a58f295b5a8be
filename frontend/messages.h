// SPDX-License-Identifier: MIT
// How a batch program writes a run's messages to stderr: in the form compilers use, so that
// an editor (Vim's quickfix, Emacs' compilation mode) can jump to the script line.
#pragma once

#include <string>
#include <string_view>

#include "generator/run_host.h"
#include "platform/platform_error.h"

namespace kv38 {

// Control bytes (below 32, and 127) and the UTF-8 C1 controls (U+0080 to U+009F) as
// "\x1B", "\xC2\x9B" and the like, so that a text stays one line and cannot drive the
// terminal. Every other byte stands as it is.
std::string EscapeControlBytes(std::string_view text);

// One message with its line feed. A message about a script line reads
// "SCRIPT:LINE: warning: TEXT" (or error, note), with the 1-based line; one about no line
// "PROGRAM: TEXT". `script_name` is the joined folder and source name.
std::string FormatMessage(std::string_view program, std::string_view script_name,
                          const RunMessage& message);

// A platform error that ended the run, its text followed by a full stop as the window's
// error box shows it (or what the error says of the page beyond that text); located like
// an error message when it carries a line.
std::string FormatError(std::string_view program, std::string_view script_name,
                        const PlatformError& error);

// A line of the program's own: "PROGRAM: TEXT".
std::string FormatProgramLine(std::string_view program, std::string_view text);

// A formatted line to stderr in one write, so that the lines of processes sharing it stay
// whole.
void WriteToStderr(std::string_view line);

// What a batch program says, each formatted as above and written to stderr in one write: a
// line of its own, a run's message, the error that ended a run.
void Say(std::string_view program, std::string_view text);
void Say(std::string_view program, std::string_view script_name, const RunMessage& message);
void Say(std::string_view program, std::string_view script_name, const PlatformError& error);

// What --help, --version and the docs generators print. False when it did not all reach
// stdout (a full disk, a closed pipe): a failed run, not a silent one.
bool WriteToStdout(std::string_view text);

}  // namespace kv38
