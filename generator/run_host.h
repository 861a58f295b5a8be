// SPDX-License-Identifier: MIT
// What a generation run needs of whoever starts it: the window, kv38-cli or a test.
#pragma once

#include "platform/platform_error.h"
#include "platform/script_lines.h"
#include "platform/short_text.h"

namespace kv38 {

enum class Severity {
  kWarning,  // the run goes on
  kError,    // the run stops
  kNote,     // more about the message before it, for front ends that can say more than
             // the window does; the window shows no notes
};

// A problem the run found itself, with the script line it is about.
struct RunMessage {
  // As a platform error has it, so that an error's line can be passed on as it stands.
  static constexpr int kNoLine = PlatformError::kNoLine;

  ShortText text;
  int line = kNoLine;  // index into the script lines, 0 for the header
  Severity severity = Severity::kWarning;
  // A note the batch programs say as a warning: about something only the page's reader
  // will see, which the window, showing no notes, keeps quiet about as it always has.
  bool batch_warning = false;
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The three path texts, read afresh by every step that needs them.
  virtual ShortText WorkingFolder() const = 0;
  virtual ShortText SourceName() const = 0;
  virtual ShortText OutputName() const = 0;

  // The line list the script is loaded into and stays in after the run.
  virtual ScriptLines& Script() = 0;

  // Shows a message and returns only once the user has dismissed it: the run waits.
  virtual void ShowMessage(const RunMessage& message) = 0;
};

}  // namespace kv38
