// SPDX-License-Identifier: MIT
// kv38-cli: the generation run of "Do it" without a window, for scripts and Makefiles.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/watch.h"
#include "frontend/cli_options.h"
#include "frontend/exit_status.h"
#include "frontend/fixed_host.h"
#include "frontend/messages.h"
#include "frontend/output_policy.h"
#include "generator/generation_run.h"
#include "kv38_version.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/interrupt_cleanup.h"
#include "platform/platform_error.h"

namespace {

using kv38::kExitStopped;
using kv38::kExitUsage;
using kv38::kExitWritten;

constexpr std::string_view kProgram = kv38::kCliProgram;

int PrintToStdout(const std::string& text) {
  return kv38::WriteToStdout(text) ? kExitWritten : kExitStopped;
}

kv38::RoundResult RunRound(const kv38::CliOptions& options) {
  const auto tidied = kv38::OptionFields(options.folder, options.source, options.output);
  if (!tidied) {
    kv38::Say(kProgram, kv38::kNoCurrentFolder);
    return {kExitStopped};
  }
  const kv38::PathFields& fields = *tidied;

  const std::string script = kv38::JoinFileName(fields.folder, fields.source);
  kv38::FixedPathsHost host(
      fields, [&script](const kv38::RunMessage& message) { kv38::Say(kProgram, script, message); });
  switch (kv38::DecideOutput(fields, options.overwrite)) {
    case kv38::OutputPolicy::kRefuseIsScript:
      if (!kv38::ScriptExists(host)) break;  // the run says the script is missing
      kv38::Say(kProgram, kv38::IsScriptText(fields));
      return {kExitStopped};
    case kv38::OutputPolicy::kRefuseExisting:
      // The window keeps "Do it" disabled in this case; a batch run refuses instead. A
      // check writes nothing, so it runs all the same.
      if (options.check) break;
      kv38::Say(kProgram, kv38::JoinFileName(fields.folder, fields.output) +
                              " exists already; use --overwrite to replace it");
      return {kExitStopped};
    case kv38::OutputPolicy::kCreate:
    case kv38::OutputPolicy::kReplace:
      break;
  }

  kv38::WriterFields writer;
  const kv38::RunOptions run_options{
      .check_only = options.check,
      .replace = options.overwrite ? kv38::Replace::kAllowed : kv38::Replace::kCreateOnly,
      .only_replacing = options.only_replacing};
  try {
    const kv38::RunOutcome outcome = kv38::RunGeneration(host, writer, run_options);
    // A script without a block still gets the page's head.
    const bool written = !options.check && (outcome == kv38::RunOutcome::kWritten ||
                                            outcome == kv38::RunOutcome::kNoBlock);
    return {outcome == kv38::RunOutcome::kWritten ? kExitWritten : kExitStopped, written};
  } catch (const kv38::PlatformError& error) {
    if (error.PageInPlace()) {
      // The whole page is in place and on the disk; only closing it failed after that.
      kv38::Say(kProgram, script,
                {error.Detail(), kv38::RunMessage::kNoLine, kv38::Severity::kWarning});
      return {kExitWritten, true};
    }
    kv38::Say(kProgram, script, error);
  } catch (const std::bad_alloc&) {
    kv38::Say(kProgram, "Out of memory.");
  } catch (const std::exception& error) {
    kv38::Say(kProgram, std::string(error.what()) + ".");
  }
  return {kExitStopped};
}

int Run(const kv38::CliOptions& options) {
  return RunRound(options).status;
}

// Started with stdin, stdout or stderr closed (cron, some launchers), the first file the
// run opens would take that number, and messages meant for stderr would land in it.
void OpenMissingStandardFiles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      kv38::Descriptor opened(::open("/dev/null", O_RDWR));
      // Where it took the missing number it stays open; any other is not needed.
      if (opened.get() == fd) opened.release();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardFiles();
  kv38::InstallInterruptCleanup();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = kv38::ParseCliArguments(args);
  if (const auto* error = std::get_if<kv38::UsageError>(&parsed)) {
    kv38::Say(kProgram, error->problem);
    std::fputs(kv38::CliUsage().c_str(), stderr);
    return kExitUsage;
  }
  const auto& options = std::get<kv38::CliOptions>(parsed);
  if (options.help) return PrintToStdout(kv38::CliHelp());
  if (options.version) return PrintToStdout("kv38-cli " KV38_VERSION "\n");
  if (options.watch) return kv38::WatchAndRun(options, RunRound);
  return Run(options);
}
