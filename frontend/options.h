// SPDX-License-Identifier: MIT
// Command-line options defined once, as a table: the parser, the help text, the man
// page's OPTIONS section, the README's table and the shell completion are all made from
// it, so none of them can say something the others do not.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv38 {

struct OptionDef {
  std::string_view name;        // without the leading "--"
  std::string_view value_name;  // empty for an option that takes no value
  std::string_view help;        // one or more sentences of plain text
  std::string_view fallback;    // what holds without the option; may be empty
  char short_name = '\0';       // "-h" for "--help"; none when 0
};

struct ParsedOption {
  const OptionDef* def;
  std::string value;  // empty for an option that takes no value
};

struct ParsedArguments {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;  // arguments that are not options, "--" not included
};

struct UsageError {
  std::string problem;
};

// Reads "--name VALUE", "--name=VALUE" and "--name"; "--" ends the options, so that
// everything after it is an operand. Operands are refused unless max_operands allows them,
// and so is an empty value.
std::variant<ParsedArguments, UsageError> ParseArguments(std::span<const OptionDef> table,
                                                         std::span<const std::string> args,
                                                         std::size_t max_operands = 0);

// "--name", as the option is typed.
std::string Flag(const OptionDef& def);

// "[--folder DIR] [--source NAME] ..." for a usage line.
std::string UsageSynopsis(std::span<const OptionDef> table);
// The options as --help lists them: one entry per option, its help wrapped to 80 columns.
std::string HelpOptionList(std::span<const OptionDef> table);
// The roff of a man page's OPTIONS section, heading included.
std::string ManOptionsSection(std::span<const OptionDef> table);
// A Markdown table of the options.
std::string MarkdownOptionTable(std::span<const OptionDef> table);
// A bash completion script for `program`: option names, and file or folder names for
// their values.
std::string BashCompletion(std::string_view program, std::span<const OptionDef> table);

// The main of a program's docs tool, which writes to stdout what the build and `make docs`
// take from its option table: `man-options`, `readme-table` or `bash-completion`.
int DocsToolMain(int argc, char** argv, std::string_view tool, std::span<const OptionDef> table,
                 std::string (*bash_completion)());

}  // namespace kv38
