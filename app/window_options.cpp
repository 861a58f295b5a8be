// SPDX-License-Identifier: MIT
#include "app/window_options.h"

#include <array>
#include <span>

namespace {

// kv38 answers "-h" as well, but its help has always listed "--help" alone.
constexpr kv38::OptionDef kWindowHelpOption = [] {
  kv38::OptionDef help = kv38::kHelpOption;
  help.short_name = '\0';
  return help;
}();

// kv38's options, in the order its help lists them.
constexpr std::array kWindowOptions{kWindowFolderOption, kWindowSourceOption, kWindowOutputOption,
                                    kWindowHelpOption, kv38::kVersionOption};

// The options that fill the window's fields; --help and --version are not, so the usage
// line leaves them out.
constexpr std::size_t kFieldOptionCount = 3;

}  // namespace

std::string WindowUsage() {
  return "usage: kv38 " + kv38::UsageSynopsis(std::span(kWindowOptions).first(kFieldOptionCount)) +
         "\n";
}

std::string WindowHelp() {
  return WindowUsage() +
         "Opens the kv38 window, which builds an HTML photo-album page from an album script.\n"
         "\n" +
         kv38::HelpOptionList(kWindowOptions) +
         "\nQt's own options, such as -platform, work as well. kv38-cli does the same run "
         "without\na window.\n";
}
