// SPDX-License-Identifier: MIT
#include "generator/output_page.h"

#include "platform/files.h"

namespace kv38 {

// Opens the run's page, by a checking variant when check_only is set, and closes it.
void OpenOutput(GenerationRun& run) {
  const std::string name = JoinFileName(run.host.WorkingFolder(), run.host.OutputName());
  if (run.options.check_only) {
    run.fields.OutFile.RewriteChecking(name, run.options.replace);
  } else {
    run.fields.OutFile.Rewrite(name, run.options.replace, run.options.only_replacing);
  }
}

void CloseOutput(GenerationRun& run) {
  // Report waits for the helper thread, so missing pictures are named before the page is in place.
  run.fields.OutFile.Close([&run] { run.pictures.Report(); });
}

}  // namespace kv38
