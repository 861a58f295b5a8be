// SPDX-License-Identifier: MIT
// kv38-photos' command line: a command, kv38-cli's path options and its own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/options.h"

namespace kv38::photos {

enum class Command { kNone, kInit, kPublish, kPreview };
enum class Order { kTime, kName };

struct PhotoOptions {
  Command command = Command::kNone;
  std::optional<std::string> folder;
  std::string source;
  std::string output;
  bool overwrite = false;
  bool update = false;  // init: add to the existing script
  Order order = Order::kTime;
  double density = 2.0;
  int quality = 85;
  bool keep_metadata = false;
  std::string target_dir;                 // publish's and preview's TARGET, as the shell gave it
  std::string listen = "127.0.0.1:8038";  // preview's HOST:PORT, checked
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  PhotoOptions options;
  std::string usage_error;  // empty when the arguments are sound
};

// Options may stand before and after the command.
ParsedOptions ParsePhotoArguments(const std::vector<std::string>& args);

// Every option, in the order the help lists them; the path options are kv38-cli's own.
std::span<const OptionDef> PhotoOptionTable();

// A command with the options its usage line names. An option that no command names
// (--help, --version) goes with either.
struct PhotoCommandDef {
  std::string_view name;
  std::string_view operand;  // a folder, as the usage line names it; empty when it takes none
  std::span<const OptionDef* const> options;
};

std::span<const PhotoCommandDef> PhotoCommandTable();

std::string PhotoUsage();
std::string PhotoHelp();

}  // namespace kv38::photos
