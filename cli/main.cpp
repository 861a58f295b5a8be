// kv38-cli: the generation run of "Do it" without a window, for scripts and Makefiles.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/cli_options.h"
#include "frontend/fixed_host.h"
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

void Say(std::string_view text) {
  std::string line = "kv38-cli: ";
  line.append(text).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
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

  kv38::FixedPathsHost host(fields, [](const kv38::RunMessage& message) { Say(message.text); });
  kv38::WriterFields writer;
  try {
    const kv38::RunOutcome outcome =
        kv38::RunGeneration(host, writer, {.check_only = options.check});
    return outcome == kv38::RunOutcome::kWritten ? kExitWritten : kExitStopped;
  } catch (const kv38::PlatformError& error) {
    Say(error.Text() + ".");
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
  return Run(options);
}
