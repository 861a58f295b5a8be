// SPDX-License-Identifier: MIT
#include "generator/album_script.h"

#include "platform/files.h"

namespace kv38 {

// Loads the script, checks its first and last lines and sets the counters the writer starts from;
// a wrong header does not end it, so both faults can be shown.
void ReadScript(GenerationRun& run) {
  ScriptLines& lines = run.host.Script();
  lines.LoadFromFile(JoinFileName(run.host.WorkingFolder(), run.host.SourceName()));

  if (UpperCase(lines.Get(0)) != "DATA FOR KV38") {
    run.host.ShowMessage({"Source file must begin with \"Data for KV38\"", 0, Severity::kError});
    run.RunOk = false;
  }

  // A loaded script has at most 32758 lines, so the count stays inside 16 bits.
  run.CurLine = 1;
  run.LineCount = static_cast<std::int16_t>(lines.Count() + 1);
  while (IsBlankLine(lines.Get(run.LineCount - 1)) && run.LineCount > 1) {
    lines.Delete(run.LineCount - 1);
    --run.LineCount;
  }

  if (UpperCase(lines.Get(run.LineCount - 1)) != "!ESF") {
    run.host.ShowMessage({"Last line of file must be \"!ESF\" (<command> End Script File)",
                          run.LineCount - 1, Severity::kError});
    run.RunOk = false;
  }
  // Sizes are percentages of this: W50 gives 50 * 640 / 100 = 320.
  run.fields.RefWidth = 640;
}

ShortText TrimLeadingSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? ShortText() : ShortText(text.substr(first));
}

bool IsBlankLine(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace kv38
