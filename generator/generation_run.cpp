// SPDX-License-Identifier: MIT
#include "generator/generation_run.h"

#include "generator/album_script.h"
#include "generator/html_writer.h"
#include "generator/output_page.h"
#include "platform/files.h"

namespace kv38 {

bool ScriptExists(const RunHost& host) {
  return FileExists(JoinFileName(host.WorkingFolder(), host.SourceName()));
}

RunOutcome RunGeneration(RunHost& host, WriterFields& fields, RunOptions options) {
  if (!ScriptExists(host)) {
    host.ShowMessage(
        {"Source file and/or working foldernot valid.", RunMessage::kNoLine, Severity::kError});
    return RunOutcome::kMissingScript;
  }
  GenerationRun run(host, fields, options);
  // A large folder's listing takes as long as the rest of the run to read; only the
  // messages about missing pictures need it.
  run.pictures.StartListing(host.WorkingFolder());
  try {
    run.RunOk = true;
    ReadScript(run);
    if (!run.RunOk) return RunOutcome::kBadScript;
    OpenOutput(run);
    WriteHead(run);
    if (!run.RunOk) return RunOutcome::kNoBlock;
    WriteImageBlocks(run);
    WriteTail(run);
    CloseOutput(run);
  } catch (...) {
    // The error still ends the run and reaches whoever started it; only the page is
    // let go here, so that no half-written file stays open until the next run. What the
    // blocks before the error asked for is said before it.
    fields.OutFile.Abandon();
    run.pictures.Report();
    throw;
  }
  return RunOutcome::kWritten;
}

}  // namespace kv38
