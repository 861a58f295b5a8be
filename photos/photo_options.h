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

enum class Command { kNone, kInit, kPublish, kPreview, kSite };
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
  int large = 2048;  // the large copies' long side; 0 for none
  bool zip = false;  // the large copies in one ZIP beside the page
  bool plain_page = false;
  bool site = false;  // preview: the site of albums     // kv38-cli's page, with one copy per
                      // picture at its own name
  bool tree = false;  // init: every folder below the working folder
  bool exif_captions = false;  // init: capture facts under each caption
  std::string target_dir;      // publish's, preview's and site's TARGET, as the shell gave it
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
