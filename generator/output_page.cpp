#include "generator/output_page.h"

#include "platform/files.h"

namespace kv38 {

void OpenOutput(GenerationRun& run) {
  if (run.options.check_only) {
    run.fields.OutFile.RewriteDiscarding();
  } else {
    run.fields.OutFile.Rewrite(JoinFileName(run.host.WorkingFolder(), run.host.OutputName()));
  }
}

void CloseOutput(GenerationRun& run) {
  run.fields.OutFile.Close();
}

}  // namespace kv38
