// SPDX-License-Identifier: MIT
#include "photos/photo_options.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "generator/path_fields.h"

namespace kv38::photos {

const char* const kPhotoUsage =
    "usage: kv38-photos init [--folder DIR] [--source NAME] [--overwrite] [--order time|name]\n"
    "       kv38-photos publish [--folder DIR] [--source NAME] [--output NAME] [--overwrite]\n"
    "                           [--density N] [--quality Q] [--keep-metadata] TARGET\n";

const char* const kPhotoHelp =
    "Starts an album script from a folder of pictures, or publishes an album: the page and\n"
    "web-sized copies of its pictures in a folder of their own.\n"
    "\n"
    "  init            write an album script for the folder's pictures\n"
    "  publish TARGET  write the page and a web copy of each picture into TARGET\n"
    "\n"
    "  --folder DIR    working folder holding the script and the pictures\n"
    "                  (default: the current folder)\n"
    "  --source NAME   album script inside the folder (default: photo.txt)\n"
    "  --output NAME   page to write inside TARGET (default: photo.htm)\n"
    "  --overwrite     init: replace the script; publish: replace files in TARGET that an\n"
    "                  earlier publish did not write\n"
    "  --order time|name  init: by capture time (default) or by name\n"
    "  --density N     publish: copies have N pixels per pixel of the page (default: 2)\n"
    "  --quality Q     publish: JPEG quality of the copies, 1 to 100 (default: 85)\n"
    "  --keep-metadata publish: keep the pictures' metadata, GPS position included\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Messages go to stderr, one line each. Exit status: 0 when everything was written,\n"
    "1 when something was not, 2 for bad usage.\n";

namespace {

bool ParseDensity(std::string_view text, double& density) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), density);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(density) &&
         density > 0 && density <= 16;
}

bool ParseQuality(std::string_view text, int& quality) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), quality);
  return error == std::errc() && end == text.data() + text.size() && quality >= 1 && quality <= 100;
}

}  // namespace

ParsedOptions ParsePhotoArguments(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  PhotoOptions& options = parsed.options;
  options.source = std::string(kDefaultSourceName);
  options.output = std::string(kDefaultOutputName);
  bool order_given = false;
  bool publish_only_given = false;
  std::string publish_only;
  std::vector<std::string> operands;

  const auto fail = [&](std::string problem) {
    parsed.usage_error = std::move(problem);
    return parsed;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string> inline_value;
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      inline_value = std::string(arg.substr(eq + 1));
      arg = arg.substr(0, eq);
    }
    const std::string name(arg);
    std::string value;
    const auto take_value = [&]() -> bool {
      if (inline_value) {
        value = *inline_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return false;
      }
      return true;
    };
    const bool is_flag = arg == "--overwrite" || arg == "--keep-metadata" || arg == "--help" ||
                         arg == "-h" || arg == "--version";
    const bool is_valued = arg == "--folder" || arg == "--source" || arg == "--output" ||
                           arg == "--order" || arg == "--density" || arg == "--quality";
    if (is_flag && inline_value) return fail("option " + name + " takes no value");
    if (is_valued && !take_value()) return fail("option " + name + " needs a value");

    if (arg == "--folder") {
      options.folder = value;
    } else if (arg == "--source") {
      options.source = value;
    } else if (arg == "--output") {
      options.output = value;
    } else if (arg == "--overwrite") {
      options.overwrite = true;
    } else if (arg == "--order") {
      if (value == "time") {
        options.order = Order::kTime;
      } else if (value == "name") {
        options.order = Order::kName;
      } else {
        return fail("option --order takes time or name, not '" + value + "'");
      }
      order_given = true;
    } else if (arg == "--density") {
      if (!ParseDensity(value, options.density)) {
        return fail("option --density takes a number above 0 and at most 16, not '" + value + "'");
      }
      publish_only_given = true, publish_only = name;
    } else if (arg == "--quality") {
      if (!ParseQuality(value, options.quality)) {
        return fail("option --quality takes a whole number from 1 to 100, not '" + value + "'");
      }
      publish_only_given = true, publish_only = name;
    } else if (arg == "--keep-metadata") {
      options.keep_metadata = true;
      publish_only_given = true, publish_only = name;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg.starts_with("-") && arg != "-") {
      return fail("unknown argument '" + args[i] + "'");
    } else {
      operands.push_back(args[i]);
    }
  }
  if (options.help || options.version) return parsed;

  if (operands.empty()) return fail("a command is needed: init or publish");
  if (operands[0] == "init") {
    options.command = Command::kInit;
    if (operands.size() > 1) return fail("unknown argument '" + operands[1] + "'");
    if (publish_only_given) return fail("option " + publish_only + " is for publish only");
  } else if (operands[0] == "publish") {
    options.command = Command::kPublish;
    if (operands.size() < 2) return fail("publish needs the folder to publish into");
    if (operands.size() > 2) return fail("unknown argument '" + operands[2] + "'");
    if (operands[1].empty()) return fail("publish needs the folder to publish into");
    options.target_dir = operands[1];
    if (order_given) return fail("option --order is for init only");
  } else {
    return fail("unknown command '" + operands[0] + "'");
  }
  return parsed;
}

}  // namespace kv38::photos
