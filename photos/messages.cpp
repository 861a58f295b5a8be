// SPDX-License-Identifier: MIT
#include "photos/messages.h"

#include <mutex>
#include <string>

#include "frontend/messages.h"

namespace kv38::photos {
namespace {

// Formats each message and passes it to Write, the one place where Say's lines reach stderr and
// the sink. KeptMessages and HeldMessages only switch the two globals below, under this mutex, so
// a line from another thread falls wholly before or after a switch.
std::mutex sink_mutex;
const MessageSink* sink = nullptr;
bool held = false;

// Written and kept under one lock, so that the sink has the lines in stderr's order.
void Write(std::string line, LineKind kind) {
  const std::lock_guard lock(sink_mutex);
  if (!held) kv38::WriteToStderr(line);
  // The sink runs with the lock held, so it must not call Say or WriteHeld: one thread cannot take
  // a std::mutex twice.
  if (sink != nullptr) (*sink)({std::move(line), kind});
}

}  // namespace

void Say(std::string_view text) {
  Write(kv38::FormatProgramLine(kProgram, text), LineKind::kPlain);
}

void Say(const RunMessage& message, std::string_view script) {
  LineKind kind = LineKind::kPlain;
  // The error test comes last so that an error outranks batch_warning.
  if (message.batch_warning || message.severity == Severity::kWarning) kind = LineKind::kWarning;
  if (message.severity == Severity::kError) kind = LineKind::kError;
  Write(kv38::FormatMessage(kProgram, script, message), kind);
}

void Say(const PlatformError& error, std::string_view script) {
  Write(kv38::FormatError(kProgram, script, error), LineKind::kError);
}

KeptMessages::KeptMessages(MessageSink given) : sink_(std::move(given)) {
  const std::lock_guard lock(sink_mutex);
  // Restored by the destructor, so nested objects must end in reverse order.
  replaced_ = sink;
  sink = &sink_;
}

KeptMessages::~KeptMessages() {
  const std::lock_guard lock(sink_mutex);
  sink = replaced_;
}

HeldMessages::HeldMessages() {
  const std::lock_guard lock(sink_mutex);
  held = true;
}

HeldMessages::~HeldMessages() {
  const std::lock_guard lock(sink_mutex);
  held = false;
}

void WriteHeld(std::string_view lines) {
  // The sink is not given these lines again; it had them when Say was called.
  const std::lock_guard lock(sink_mutex);
  if (!lines.empty()) kv38::WriteToStderr(lines);
}

}  // namespace kv38::photos
