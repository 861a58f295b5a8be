// SPDX-License-Identifier: MIT
#include "photos/photo_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <variant>

#include "frontend/cli_options.h"
#include "frontend/path_fields.h"
#include "photos/preview/preview_rules.h"

namespace kv38::photos {
namespace {

// Turns the command line into PhotoOptions and supplies the tables and texts that describe it. The
// definitions below feed the parser, the help's option list and the two table functions.
// ParsePhotoArguments works in two steps: a loop stores each option's value and notes which
// commands it is for, then the branch of the command given refuses the options and combinations
// that do not fit it. Problems are not raised but returned in usage_error, the first one found. A
// new option needs a definition, a place in the tables, a test in the loop and a mention in
// PhotoUsage.
constexpr OptionDef kOutputOption{
    "output", "NAME",
    "publish, preview, site: the page to write inside TARGET (site: inside each album's folder "
    "there), joined to it as it stands once one leading / is removed",
    "photo.htm"};
constexpr OptionDef kOverwriteOption{
    "overwrite", "",
    "init: replace an existing script; publish, preview, site: replace "
    "files in TARGET that no publish (or site) wrote or that were changed since",
    ""};
constexpr OptionDef kUpdateOption{
    "update", "",
    "init: add blocks for the pictures the script does not name yet, where --order puts them; "
    "every line already in the script stays as it is",
    ""};
constexpr OptionDef kOrderOption{"order", "time|name",
                                 "init: order the blocks by capture time or by name", "time"};
// The last text of a definition, "2" here, is its default, but ParsePhotoArguments does not read
// it: without the option, density stays as PhotoOptions starts it. The two have to be changed
// together.
constexpr OptionDef kDensityOption{
    "density", "N",
    "publish, preview, site: pixels of a copy per pixel of the page, above 0 and at most 16", "2"};
constexpr OptionDef kQualityOption{
    "quality", "Q", "publish, preview, site: JPEG quality of the copies, 1 to 100", "85"};
constexpr OptionDef kKeepMetadataOption{
    "keep-metadata", "",
    "publish, preview, site: keep all of the pictures' metadata, the GPS position included; "
    "only the orientation goes, since the copies are upright",
    ""};

constexpr OptionDef kPlainPageOption{
    "plain-page", "",
    "publish, preview: write the page exactly as kv38-cli writes it, with one copy of each "
    "picture at its own name, in place of the page for phones and wide screens",
    ""};
constexpr OptionDef kLargeOption{
    "large", "N",
    "publish, preview, site: the long side of the large copy each picture links to, 0 for no "
    "large copies and no links; a smaller picture's large copy is its own size",
    "2048"};
constexpr OptionDef kZipOption{
    "zip", "",
    "publish, preview, site: put the large copies into one ZIP file beside the page, linked "
    "near its top",
    ""};
constexpr OptionDef kTreeOption{
    "tree", "",
    "init: write a script into every folder under the working folder that holds pictures and "
    "no script yet",
    ""};
constexpr OptionDef kCaptionsOption{
    "captions", "none|exif",
    "init: under each picture's caption, lines with its capture date, camera, lens and "
    "exposure as its Exif gives them",
    "none"};

constexpr OptionDef kSiteOption{
    "site", "",
    "preview: publish, serve and watch every album in or below the working folder as site "
    "does, the index pages with them",
    ""};

constexpr OptionDef kListenOption{
    "listen", "HOST:PORT",
    "preview: where to serve: HOST an IPv4 address, a name or an IPv6 address in brackets, "
    "PORT from 0 to 65535, 0 for any free one; 0.0.0.0 or a LAN address serves the network",
    "127.0.0.1:8038"};

// The parser and the help's option list both work from this array, so an option has to be here to
// be accepted at all. It holds copies of the definitions, while the lists per command point to the
// originals.
constexpr std::array kPhotoOptions{
    kFolderOption,       kSourceOption, kOutputOption,   kOverwriteOption, kUpdateOption,
    kOrderOption,        kTreeOption,   kCaptionsOption, kDensityOption,   kQualityOption,
    kKeepMetadataOption, kLargeOption,  kZipOption,      kPlainPageOption, kSiteOption,
    kListenOption,       kHelpOption,   kVersionOption};

// These lists per command do not decide what is accepted. ParsePhotoArguments refuses an option by
// its own marks (init_only, publish_only, preview_only), so moving an option to another command
// means changing both the list and the marks. The help and version options are in none of the
// lists, since they work without a command.
constexpr std::array kInitOptions{&kFolderOption, &kSourceOption, &kOverwriteOption, &kUpdateOption,
                                  &kOrderOption,  &kTreeOption,   &kCaptionsOption};
constexpr std::array kPublishOptions{
    &kFolderOption,  &kSourceOption,       &kOutputOption, &kOverwriteOption, &kDensityOption,
    &kQualityOption, &kKeepMetadataOption, &kLargeOption,  &kZipOption,       &kPlainPageOption};
constexpr std::array kPreviewOptions{&kFolderOption,       &kSourceOption,  &kOutputOption,
                                     &kOverwriteOption,    &kDensityOption, &kQualityOption,
                                     &kKeepMetadataOption, &kLargeOption,   &kZipOption,
                                     &kPlainPageOption,    &kSiteOption,    &kListenOption};
// A site is made of the pages for phones and wide screens, which its index pages link.
constexpr std::array kSiteOptions{&kFolderOption,       &kSourceOption,  &kOutputOption,
                                  &kOverwriteOption,    &kDensityOption, &kQualityOption,
                                  &kKeepMetadataOption, &kLargeOption,   &kZipOption};
constexpr std::array kPhotoCommands{PhotoCommandDef{"init", "", kInitOptions},
                                    PhotoCommandDef{"publish", "TARGET", kPublishOptions},
                                    PhotoCommandDef{"preview", "TARGET", kPreviewOptions},
                                    PhotoCommandDef{"site", "TARGET", kSiteOptions}};

// The whole text must be the number: "2x" stops early, and an empty text or "+2" does not parse.
// std::from_chars also reads "inf" and "nan", which the finite test refuses. "0.5" and "1e1" pass.
// A number out of range, such as 17, is refused after it was stored in density, so the caller must
// not use the value on false.
bool ParseDensity(std::string_view text, double& density) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), density);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(density) &&
         density > 0 && density <= 16;
}

// 0 is a valid answer here, meaning no large copies. "-1" parses and fails the range;
// "99999999999" does not fit an int and fails in from_chars.
bool ParseLarge(std::string_view text, int& large) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), large);
  return error == std::errc() && end == text.data() + text.size() && large >= 0 && large <= 16384;
}

// Whole numbers only: "85.5" stops at the point, so end is not the end of the text and it is
// refused.
bool ParseQuality(std::string_view text, int& quality) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), quality);
  return error == std::errc() && end == text.data() + text.size() && quality >= 1 && quality <= 100;
}

// Options that each mean something alone but nothing together; `web_only` is the last
// option given that only the page for phones and wide screens uses.
std::string CopyOptionsProblem(const PhotoOptions& options, std::string_view web_only) {
  if (options.zip && options.large == 0) {
    return "option --zip holds the large copies, which --large 0 leaves out";
  }
  // web_only tells that the option was given, whatever its value, so --plain-page with --large 0
  // is refused too, though both would leave out the large copies.
  if (options.plain_page && !web_only.empty()) {
    return "option --" + std::string(web_only) +
           " is for the page for phones and wide screens, which --plain-page leaves out";
  }
  return {};
}

}  // namespace

// The span views a constant with static storage, so callers may keep it for the whole run.
std::span<const OptionDef> PhotoOptionTable() {
  return kPhotoOptions;
}

std::span<const PhotoCommandDef> PhotoCommandTable() {
  return kPhotoCommands;
}

// Written by hand, unlike the option list in PhotoHelp, which comes from kPhotoOptions: a change
// to the options of a command has to be made here as well.
std::string PhotoUsage() {
  return "usage: kv38-photos init [--folder DIR] [--source NAME] [--overwrite] [--update]\n"
         "                        [--order time|name] [--tree] [--captions none|exif]\n"
         "       kv38-photos publish [--folder DIR] [--source NAME] [--output NAME] "
         "[--overwrite]\n"
         "                           [--density N] [--quality Q] [--keep-metadata]\n"
         "                           [--large N] [--zip] [--plain-page] TARGET\n"
         "       kv38-photos preview [--folder DIR] [--source NAME] [--output NAME] "
         "[--overwrite]\n"
         "                           [--density N] [--quality Q] [--keep-metadata]\n"
         "                           [--large N] [--zip] [--plain-page] [--site]\n"
         "                           [--listen HOST:PORT] TARGET\n"
         "       kv38-photos site [--folder DIR] [--source NAME] [--output NAME] [--overwrite]\n"
         "                        [--density N] [--quality Q] [--keep-metadata]\n"
         "                        [--large N] [--zip] TARGET\n";
}

std::string PhotoHelp() {
  return PhotoUsage() +
         "Starts an album script from a folder of pictures, or publishes an album: the page "
         "and\nweb-sized copies of its pictures in a folder of their own; or a whole tree of "
         "albums.\n\n"
         "  init            write an album script for the folder's pictures\n"
         "  publish TARGET  write the page and a web copy of each picture into TARGET\n"
         "  preview TARGET  publish into TARGET, serve it on HOST:PORT, and publish again and\n"
         "                  reload the browsers on every change of the script or its pictures\n"
         "  site TARGET     publish every album folder in or below the working folder into the\n"
         "                  same place under TARGET, with an index page in every folder of\n"
         "                  albums\n\n" +
         HelpOptionList(kPhotoOptions) +
         "\nMessages go to stderr, one line each. Exit status: 0 when everything was written,\n"
         "1 when something was not, 2 for bad usage; preview exits 0 when Ctrl-C ends it.\n";
}

ParsedOptions ParsePhotoArguments(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  PhotoOptions& options = parsed.options;
  options.source = std::string(kDefaultSourceName);
  options.output = std::string(kDefaultOutputName);
  // Returns a copy of parsed with the values stored so far still in it, so callers have to look at
  // usage_error before they use the options.
  const auto fail = [&](std::string problem) {
    parsed.usage_error = std::move(problem);
    return parsed;
  };

  // A command and publish's folder.
  const auto arguments = ParseArguments(kPhotoOptions, args, 2);
  // Tested first, so that the std::get below cannot throw.
  if (const auto* error = std::get_if<UsageError>(&arguments)) return fail(error->problem);
  const auto& [given, operands] = std::get<ParsedArguments>(arguments);

  // Each of these holds the last option given of its group, or stays empty if there was none. The
  // command may come after the options, so whether an option fits it can only be judged after the
  // loop; the name is kept for the error text. An option may set two: --zip sets publish_only, to
  // be refused by init, and web_only, to be refused beside --plain-page. The source, folder and
  // overwrite options set none, as all four commands take them.
  std::string_view init_only;
  std::string_view publish_only;  // publish's options, which preview and site take too
  std::string_view preview_only;
  std::string_view web_only;  // publish's options for the page that --plain-page leaves out
  for (const ParsedOption& option : given) {
    // Compared by name and not by address, because the copies in kPhotoOptions have addresses of
    // their own.
    const std::string_view name = option.def->name;
    const std::string& value = option.value;
    if (name == kFolderOption.name) options.folder = value;
    if (name == kSourceOption.name) options.source = value;
    if (name == kOutputOption.name) {
      options.output = value;
      publish_only = name;  // init writes a script, never a page
    }
    if (name == kOverwriteOption.name) options.overwrite = true;
    if (name == kUpdateOption.name) {
      options.update = true;
      init_only = name;
    }
    if (name == kHelpOption.name) options.help = true;
    if (name == kVersionOption.name) options.version = true;
    if (name == kOrderOption.name) {
      if (value == "time") {
        options.order = Order::kTime;
      } else if (value == "name") {
        options.order = Order::kName;
      } else {
        return fail("option --order takes time or name, not '" + value + "'");
      }
      init_only = name;
    }
    if (name == kDensityOption.name) {
      if (!ParseDensity(value, options.density)) {
        return fail("option --density takes a number above 0 and at most 16, not '" + value + "'");
      }
      publish_only = name;
    }
    if (name == kQualityOption.name) {
      if (!ParseQuality(value, options.quality)) {
        return fail("option --quality takes a whole number from 1 to 100, not '" + value + "'");
      }
      publish_only = name;
    }
    if (name == kKeepMetadataOption.name) {
      options.keep_metadata = true;
      publish_only = name;
    }
    if (name == kLargeOption.name) {
      if (!ParseLarge(value, options.large)) {
        return fail("option --large takes a whole number from 0 to 16384, not '" + value + "'");
      }
      publish_only = name;
      web_only = name;
    }
    if (name == kZipOption.name) {
      options.zip = true;
      publish_only = name;
      web_only = name;
    }
    if (name == kPlainPageOption.name) {
      options.plain_page = true;
      publish_only = name;
    }
    if (name == kTreeOption.name) {
      options.tree = true;
      init_only = name;
    }
    if (name == kCaptionsOption.name) {
      if (value == "none") {
        // Set even though it may already be so: in --captions exif --captions none the later one
        // has to win.
        options.exif_captions = false;
      } else if (value == "exif") {
        options.exif_captions = true;
      } else {
        return fail("option --captions takes none or exif, not '" + value + "'");
      }
      init_only = name;
    }
    if (name == kSiteOption.name) {
      options.site = true;
      preview_only = name;
    }
    if (name == kListenOption.name) {
      // Only the form is checked here; the text itself is kept, so whoever serves has to take HOST
      // and PORT apart again.
      if (!ParseListen(value)) {
        return fail("option --listen takes HOST:PORT, PORT a number from 0 to 65535, not '" +
                    value + "'");
      }
      options.listen = value;
      preview_only = name;
    }
  }
  // Comes before the command is looked at, so --help works alone and beside options that do not
  // fit together. It comes after the loop, so a bad value still wins: --help --quality 0 is a
  // usage error.
  if (options.help || options.version) return parsed;

  if (operands.empty()) return fail("a command is needed: init, publish, preview or site");
  if (operands[0] == "init") {
    options.command = Command::kInit;
    // The parser is told to expect up to two operands for the other commands' TARGET, so init has
    // to refuse the second one itself.
    if (operands.size() > 1) return fail("unknown argument '" + operands[1] + "'");
    if (!publish_only.empty()) {
      // Only the last such option is named. --plain-page has its own wording because site does not
      // take it, while the others in this group are for all three publishing commands.
      return fail("option --" + std::string(publish_only) +
                  (publish_only == kPlainPageOption.name
                       ? " is for publish and preview only"
                       : " is for publish, preview and site only"));
    }
    if (!preview_only.empty()) {
      return fail("option --" + std::string(preview_only) + " is for preview only");
    }
    // --tree takes only the folders without a script, which --update would have to have.
    if (options.tree && options.update) {
      return fail(
          "options --tree and --update do not go together: --tree writes only the scripts "
          "that do not exist yet, --update adds to one that does");
    }
    // Neither can win quietly: one keeps every line of the script, the other none.
    if (options.update && options.overwrite) {
      return fail(
          "options --update and --overwrite do not go together: --update keeps the "
          "script, --overwrite replaces it");
    }
  } else if (operands[0] == "publish") {
    options.command = Command::kPublish;
    // An empty TARGET, as "$DIR" gives when the variable is unset, is refused like a missing one.
    if (operands.size() < 2 || operands[1].empty()) {
      return fail("publish needs the folder to publish into");
    }
    options.target_dir = operands[1];
    if (!init_only.empty()) return fail("option --" + std::string(init_only) + " is for init only");
    if (const std::string problem = CopyOptionsProblem(options, web_only); !problem.empty()) {
      return fail(problem);
    }
    if (!preview_only.empty()) {
      return fail("option --" + std::string(preview_only) + " is for preview only");
    }
  } else if (operands[0] == "preview") {
    options.command = Command::kPreview;
    if (operands.size() < 2 || operands[1].empty()) {
      return fail("preview needs the folder to publish into and serve");
    }
    options.target_dir = operands[1];
    if (!init_only.empty()) return fail("option --" + std::string(init_only) + " is for init only");
    // The same combinations are refused as for publish, since preview publishes with these
    // options. preview_only is not tested in this branch: both options that set it belong here.
    if (const std::string problem = CopyOptionsProblem(options, web_only); !problem.empty()) {
      return fail(problem);
    }
    if (options.site && options.plain_page) {
      return fail(
          "option --plain-page does not go with --site: a site's albums are pages for phones "
          "and wide screens, which its index pages list");
    }
  } else if (operands[0] == "site") {
    options.command = Command::kSite;
    if (operands.size() < 2 || operands[1].empty()) {
      return fail("site needs the folder to publish the site into");
    }
    options.target_dir = operands[1];
    if (!init_only.empty()) return fail("option --" + std::string(init_only) + " is for init only");
    // Comes before CopyOptionsProblem, so that site --plain-page --large 1024 is told that site
    // has no --plain-page. The other order would blame the pair, and dropping --large would only
    // lead to the next error.
    if (options.plain_page) {
      return fail(
          "option --plain-page is for publish and preview only: a site's albums are pages for "
          "phones and wide screens, which its index pages list");
    }
    if (const std::string problem = CopyOptionsProblem(options, web_only); !problem.empty()) {
      return fail(problem);
    }
    if (!preview_only.empty()) {
      return fail("option --" + std::string(preview_only) + " is for preview only");
    }
    // The index page in every folder of albums has that name.
    if (StripLeadingSeparator(options.output) == "index.html") {
      return fail("option --output cannot be index.html for site: the index pages take that name");
    }
  } else {
    return fail("unknown command '" + operands[0] + "'");
  }
  return parsed;
}

}  // namespace kv38::photos
