// kv38-cli: the generation run of "Do it" without a window, for scripts and Makefiles.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/watch.h"
#include "frontend/cli_options.h"
#include "frontend/fixed_host.h"
#include "frontend/messages.h"
#include "frontend/output_policy.h"
#include "generator/generation_run.h"
#include "kv38_version.h"
#include "platform/files.h"
#include "platform/interrupt_cleanup.h"
#include "platform/platform_error.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitStopped = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kProgram = "kv38-cli";

void Write(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Say(std::string_view text) {
  Write(kv38::FormatProgramLine(kProgram, text));
}

// What --help and --version print; a failed write (a full disk, a closed pipe) is a
// failed run, not a silent one.
int PrintToStdout(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? kExitWritten : kExitStopped;
}

int Run(const kv38::CliOptions& options) {
  std::string folder;
  if (options.folder) {
    folder = *options.folder;
  } else if (const auto current = kv38::DefaultWorkingFolder()) {
    folder = *current;
  } else {
    Say("the current folder cannot be told; name one with --folder");
    return kExitStopped;
  }
  const kv38::PathFields fields = kv38::TidiedFields(folder, options.source, options.output);

  // The window keeps "Do it" disabled in this case; a batch run refuses instead.
  if (!options.check &&
      kv38::DecideOutput(fields, options.overwrite) == kv38::OutputPolicy::kRefuseExisting) {
    Say(kv38::JoinFileName(fields.folder, fields.output) +
        " exists already; use --overwrite to replace it");
    return kExitStopped;
  }

  const std::string script = kv38::JoinFileName(fields.folder, fields.source);
  kv38::FixedPathsHost host(fields, [&script](const kv38::RunMessage& message) {
    Write(kv38::FormatMessage(kProgram, script, message));
  });
  kv38::WriterFields writer;
  try {
    const kv38::RunOutcome outcome =
        kv38::RunGeneration(host, writer, {.check_only = options.check});
    return outcome == kv38::RunOutcome::kWritten ? kExitWritten : kExitStopped;
  } catch (const kv38::PlatformError& error) {
    Write(kv38::FormatError(kProgram, script, error));
  } catch (const std::exception& error) {
    Say(std::string(error.what()) + ".");
  }
  return kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  kv38::InstallInterruptCleanup();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto parsed = kv38::ParseCliArguments(args);
  if (const auto* error = std::get_if<kv38::UsageError>(&parsed)) {
    Say(error->problem);
    std::fputs(kv38::CliUsage().c_str(), stderr);
    return kExitUsage;
  }
  const auto& options = std::get<kv38::CliOptions>(parsed);
  if (options.help) return PrintToStdout(kv38::CliHelp());
  if (options.version) return PrintToStdout("kv38-cli " KV38_VERSION "\n");
  if (options.watch) return kv38::WatchAndRun(options, Run);
  return Run(options);
}
