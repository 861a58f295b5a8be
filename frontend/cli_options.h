// SPDX-License-Identifier: MIT
// kv38-cli's options and what they resolve to.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "frontend/options.h"
#include "frontend/path_fields.h"
#include "platform/page_store.h"

namespace kv38 {

// The name kv38-cli gives itself in its messages, usage and completion.
inline constexpr std::string_view kCliProgram = "kv38-cli";

// The options every batch program of kv38 takes with the same meaning.
inline constexpr OptionDef kFolderOption{
    "folder", "DIR",
    "working folder holding the script, the pictures and the page; a trailing / is added "
    "when it has none",
    "the current folder"};
inline constexpr OptionDef kSourceOption{
    "source", "NAME",
    "album script inside the folder, joined to it as it stands once one leading / is removed",
    "photo.txt"};
inline constexpr OptionDef kOutputOption{
    "output", "NAME", "page to write inside the folder, joined to it in the same way", "photo.htm"};
inline constexpr OptionDef kOverwriteOption{
    "overwrite", "",
    "replace the page when it exists already; without it, an existing page is left alone", ""};
inline constexpr OptionDef kHelpOption{"help", "", "show this help and exit", "", 'h'};
inline constexpr OptionDef kVersionOption{"version", "", "show the version and exit", ""};

// kv38-cli's options, in the order its help lists them.
std::span<const OptionDef> CliOptionTable();

struct CliOptions {
  std::optional<std::string> folder;  // none: the current folder
  std::string source{kDefaultSourceName};
  std::string output{kDefaultOutputName};
  bool overwrite = false;
  bool check = false;
  bool watch = false;
  bool help = false;
  bool version = false;
  // Set by --watch for a round that replaces the page an earlier round wrote: only while
  // it is still that file.
  std::optional<PageIdentity> only_replacing = std::nullopt;
};

// The arguments after the program's name.
std::variant<CliOptions, UsageError> ParseCliArguments(std::span<const std::string> args);

// "usage: kv38-cli [--folder DIR] ...\n"
std::string CliUsage();
// What --help prints: the usage line, what the program does, the options, the exit codes.
std::string CliHelp();

}  // namespace kv38
