#include "generator/generation_run.h"

#include "generator/album_script.h"
#include "generator/html_writer.h"
#include "platform/files.h"

namespace kv38 {

bool buDoItClick(RunHost& host, WriterFields& fields, RunOptions options) {
  if (!FileExists(JoinFileName(host.WorkingFolder(), host.SourceName()))) {
    host.DisableDoIt();
    host.ShowMessage("Source file and/or working foldernot valid.");
    return false;
  }
  GenerationRun run(host, fields, options);
  try {
    run.RunOk = true;
    ReadScript(run);
    if (run.RunOk) OpenOutput(run);
    if (run.RunOk) WriteHead(run);
    if (run.RunOk) WriteImageBlocks(run);
    if (run.RunOk) WriteTail(run);
    if (run.RunOk) CloseOutput(run);
  } catch (...) {
    // The error still ends the run and reaches whoever started it; only the page is
    // let go here, so that no half-written file stays open until the next run.
    fields.OutFile.Abandon();
    throw;
  }
  return run.RunOk;
}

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
