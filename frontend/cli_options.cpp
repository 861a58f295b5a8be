// SPDX-License-Identifier: MIT
#include "frontend/cli_options.h"

#include <array>

namespace kv38 {
namespace {

// Turns kv38-cli's arguments into CliOptions and makes its usage and help texts, all from the one
// table kCliOptions. A new option needs a row there, and a matching test in ParseCliArguments
// before it has an effect.
constexpr OptionDef kCheckOption{
    "check", "",
    "read and check the script and report what a run would, but create and change no file "
    "(the page may exist)",
    ""};

constexpr OptionDef kWatchOption{
    "watch", "",
    "after the first run, wait and run again whenever the script changes or a picture it names "
    "appears or disappears, until Ctrl-C; a page a round wrote is replaced by the next round "
    "without --overwrite",
    ""};

// The order counts twice: the help follows it, and the usage line takes the first kRunOptionCount
// rows, so the options of a run must stay ahead of --help and --version.
constexpr std::array kCliOptions{kFolderOption, kSourceOption, kOutputOption, kOverwriteOption,
                                 kCheckOption,  kWatchOption,  kHelpOption,   kVersionOption};

// The options of a run; --help and --version are not, so the usage line leaves them out.
constexpr std::size_t kRunOptionCount = 6;

}  // namespace

// The span views a constant of static lifetime, so callers may keep it.
std::span<const OptionDef> CliOptionTable() {
  return kCliOptions;
}

std::variant<CliOptions, UsageError> ParseCliArguments(std::span<const std::string> args) {
  auto parsed = ParseArguments(kCliOptions, args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) return *error;
  // Starts from the defaults, which stay for options not given; without --folder the folder stays
  // empty as an optional.
  CliOptions options;
  for (const ParsedOption& option : std::get<ParsedArguments>(parsed).options) {
    // Matched by the long name in the table's row, however the option was typed. Where an option
    // comes twice in the list, the later value wins.
    const std::string_view name = option.def->name;
    if (name == kFolderOption.name) options.folder = option.value;
    if (name == kSourceOption.name) options.source = option.value;
    if (name == kOutputOption.name) options.output = option.value;
    if (name == kOverwriteOption.name) options.overwrite = true;
    if (name == kCheckOption.name) options.check = true;
    if (name == kWatchOption.name) options.watch = true;
    if (name == kHelpOption.name) options.help = true;
    if (name == kVersionOption.name) options.version = true;
  }
  // Combinations are not rejected here: --help with --version sets both flags, and main looks at
  // help first, then version, then watch.
  return options;
}

std::string CliUsage() {
  return "usage: kv38-cli " + UsageSynopsis(std::span(kCliOptions).first(kRunOptionCount)) + "\n";
}

std::string CliHelp() {
  return CliUsage() +
         "Builds the HTML photo-album page of an album script, as the kv38 window's \"Do it\" "
         "does.\n\n" +
         HelpOptionList(kCliOptions) +
         "\nMessages go to stderr, one line each. One about a script line starts with the\n"
         "script's name and line number as compilers write them (\"album/photo.txt:5:\n"
         "warning: ...\"), so that editors can jump to it; control bytes show as \\x1B.\n"
         "Exit status: 0 when the page was written to its end (missing pictures allowed),\n"
         "1 when the run stopped or failed, 2 for bad usage; --watch ends with 0 on Ctrl-C.\n";
}

}  // namespace kv38
