// SPDX-License-Identifier: MIT
// kv38's own options, as a table: its usage line and its --help are made from it as
// kv38-cli's are, and its parser takes the options' names from it. Qt's options are Qt's.
#pragma once

#include <string>

#include "frontend/cli_options.h"
#include "frontend/options.h"
#include "frontend/path_fields.h"

// The options that fill the window's fields, with the defaults kv38-cli has.
inline constexpr kv38::OptionDef kWindowFolderOption{
    "folder", "DIR", "working folder to start with", kv38::kFolderOption.fallback};
inline constexpr kv38::OptionDef kWindowSourceOption{
    "source", "NAME", "album script inside the folder", kv38::kDefaultSourceName};
inline constexpr kv38::OptionDef kWindowOutputOption{
    "output", "NAME", "page to write inside the folder", kv38::kDefaultOutputName};

// "usage: kv38 [--folder DIR] [--source NAME] [--output NAME]\n"
std::string WindowUsage();
// What --help prints: the usage line, what the window does, the options, Qt's options.
std::string WindowHelp();
