// kv38-cli: the generation run of "Do it" without a window, for scripts and Makefiles.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "generator/generation_run.h"
#include "generator/path_fields.h"
#include "kv38_version.h"
#include "platform/files.h"
#include "platform/interrupt_cleanup.h"
#include "platform/platform_error.h"

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitStopped = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: kv38-cli [--folder DIR] [--source NAME] [--output NAME] [--overwrite] [--check]\n";

constexpr const char* kHelp =
    "Builds the HTML photo-album page of an album script, as the kv38 window's \"Do it\" does.\n"
    "\n"
    "  --folder DIR    working folder holding the script, the pictures and the page\n"
    "                  (default: the current folder)\n"
    "  --source NAME   album script inside the folder (default: photo.txt)\n"
    "  --output NAME   page to write inside the folder (default: photo.htm)\n"
    "  --overwrite     replace the page when it exists already\n"
    "  --check         read and check the script and report what a run would,\n"
    "                  but create and change no file (the page may exist)\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Messages go to stderr, one line each. Exit status: 0 when the page was written to its\n"
    "end (missing pictures allowed), 1 when the run stopped or failed, 2 for bad usage.\n";

void Say(std::string_view text) {
  std::string line = "kv38-cli: ";
  line.append(text).append("\n");
  std::fwrite(line.data(), 1, line.size(), stderr);
}

class CliHost : public kv38::RunHost {
 public:
  CliHost(std::string folder, std::string source, std::string output)
      : folder_(std::move(folder)), source_(std::move(source)), output_(std::move(output)) {}

  kv38::ShortText WorkingFolder() const override { return folder_; }
  kv38::ShortText SourceName() const override { return source_; }
  kv38::ShortText OutputName() const override { return output_; }
  void DisableDoIt() override {}
  kv38::ScriptLines& Script() override { return lines_; }
  void ShowMessage(const kv38::ShortText& text) override { Say(text); }

 private:
  std::string folder_;
  std::string source_;
  std::string output_;
  kv38::ScriptLines lines_;
};

struct Options {
  std::optional<std::string> folder;
  std::string source{kv38::kDefaultSourceName};
  std::string output{kv38::kDefaultOutputName};
  bool overwrite = false;
  bool check = false;
  bool help = false;
  bool version = false;
};

int UsageError(std::string_view problem) {
  Say(problem);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// Returns an exit status when the arguments already decide the outcome.
std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> inline_value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inline_value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const auto flag = [&](bool& target) -> std::optional<int> {
      if (inline_value) return UsageError("option " + std::string(arg) + " takes no value");
      target = true;
      return std::nullopt;
    };
    const auto value = [&](auto& target) -> std::optional<int> {
      if (inline_value) {
        target = std::string(*inline_value);
      } else if (i + 1 < argc) {
        target = std::string(argv[++i]);
      } else {
        return UsageError("option " + std::string(arg) + " needs a value");
      }
      return std::nullopt;
    };

    std::optional<int> outcome;
    if (arg == "--folder") {
      outcome = value(options.folder);
    } else if (arg == "--source") {
      outcome = value(options.source);
    } else if (arg == "--output") {
      outcome = value(options.output);
    } else if (arg == "--overwrite") {
      outcome = flag(options.overwrite);
    } else if (arg == "--check") {
      outcome = flag(options.check);
    } else if (arg == "--help" || arg == "-h") {
      outcome = flag(options.help);
    } else if (arg == "--version") {
      outcome = flag(options.version);
    } else {
      outcome = UsageError("unknown argument '" + std::string(argv[i]) + "'");
    }
    if (outcome) return outcome;
  }
  return std::nullopt;
}

int Run(const Options& options) {
  CliHost host(kv38::CompleteFolder(options.folder ? *options.folder : kv38::CurrentFolder()),
               kv38::StripLeadingSeparator(options.source),
               kv38::StripLeadingSeparator(options.output));

  // The window keeps "Do it" disabled in this case; a batch run refuses instead.
  const std::string page = kv38::JoinFileName(host.WorkingFolder(), host.OutputName());
  if (!options.check && !options.overwrite && kv38::FileExists(page)) {
    Say(page + " exists already; use --overwrite to replace it");
    return kExitStopped;
  }

  kv38::WriterFields fields;
  try {
    const bool written = kv38::buDoItClick(host, fields, {.check_only = options.check});
    return written ? kExitWritten : kExitStopped;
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
  Options options;
  if (const auto outcome = ParseArguments(argc, argv, options)) return *outcome;
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return kExitWritten;
  }
  if (options.version) {
    std::puts("kv38-cli " KV38_VERSION);
    return kExitWritten;
  }
  return Run(options);
}
