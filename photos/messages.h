// SPDX-License-Identifier: MIT
// How kv38-photos says things on stderr: one line each, in kv38-cli's form.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "generator/run_host.h"
#include "platform/platform_error.h"

namespace kv38::photos {

inline constexpr std::string_view kProgram = "kv38-photos";

// Each writes one formatted line to stderr in one write: "kv38-photos: TEXT" for a text about
// no line, "SCRIPT:LINE: warning: TEXT" (or error, note), the form compilers use and editors
// read, for one about a script line. `script` is the joined folder and source name.
void Say(std::string_view text);
void Say(const RunMessage& message, std::string_view script);
void Say(const PlatformError& error, std::string_view script);

// A line as Say wrote it, its line feed included, and what it tells of: a warning or an
// error, or, a text of the program's own, only what was done.
enum class LineKind { kPlain, kWarning, kError };
struct SaidLine {
  std::string text;
  LineKind kind = LineKind::kPlain;
};
using MessageSink = std::function<void(const SaidLine&)>;

// While it lives, every line Say writes, from any thread, is given to `sink` too, in the
// order written. One at a time: a second one replaces the first until it ends.
class KeptMessages {
 public:
  explicit KeptMessages(MessageSink sink);
  ~KeptMessages();
  KeptMessages(const KeptMessages&) = delete;
  KeptMessages& operator=(const KeptMessages&) = delete;

 private:
  MessageSink sink_;
  const MessageSink* replaced_;
};

// While it lives, Say writes nothing to stderr: the lines go to the sink alone, for whoever
// holds them back to write them (WriteHeld) once it knows they still hold.
class HeldMessages {
 public:
  HeldMessages();
  ~HeldMessages();
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;
};

// Lines held back, written to stderr as Say would have written them.
void WriteHeld(std::string_view lines);

}  // namespace kv38::photos
