// What a generation run needs of whoever starts it: the window, or kv38-cli.
#pragma once

#include "platform/script_lines.h"
#include "platform/short_text.h"

namespace kv38 {

class RunHost {
 public:
  virtual ~RunHost() = default;

  // The three path texts, read afresh by every step that needs them.
  virtual ShortText WorkingFolder() const = 0;
  virtual ShortText SourceName() const = 0;
  virtual ShortText OutputName() const = 0;

  // The run only ever disables "Do it", never enables it.
  virtual void DisableDoIt() = 0;

  // The line list the script is loaded into and stays in after the run.
  virtual ScriptLines& Script() = 0;

  // Shows a text and returns only once the user has dismissed it.
  virtual void ShowMessage(const ShortText& text) = 0;
};

}  // namespace kv38
