// SPDX-License-Identifier: MIT
// init: an album script that starts from what the pictures already know.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/path_fields.h"
#include "photos/commands.h"
#include "photos/messages.h"
#include "photos/publish/picture_files.h"
#include "photos/publish/publish.h"
#include "photos/text_rules.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "platform/script_lines.h"
#include "platform/text_file.h"

namespace kv38::photos {
namespace {

struct Candidate {
  std::string base;  // the picture-name line: the file name without ".jpg"
  PictureFacts facts;
  std::string description;  // the first of the picture's that says something, or empty
};

struct LeftOut {
  std::string name;
  std::string reason;
};

bool EndsWithNoCase(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         UpperCase(name.substr(name.size() - suffix.size())) == UpperCase(suffix);
}

// A file name as free text can show it: UTF-8, one line.
std::string Shown(std::string_view name) {
  std::string shown = AsUtf8(name);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return shown;
}

// The files of the folder named as JPEG pictures, in any letter case; the rest (raw files,
// sidecars) is not even looked up. Nothing when the folder cannot be listed, with errno set.
std::optional<std::vector<std::string>> FolderPictures(const std::string& folder) {
  std::vector<std::string> names;
  DIR* const opened = ::opendir(folder.c_str());
  if (opened == nullptr) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, &::closedir);
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!EndsWithNoCase(name, ".jpg") && !EndsWithNoCase(name, ".jpeg")) continue;
    // Looked up beside the listing, not by folder and name together: a picture whose
    // whole name is too long for the page must still be found, to be said left out.
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
      names.emplace_back(name);
    }
  }
  return names;
}

// Why the page cannot show this file as a block names it, or empty when it can.
std::string ReasonNotNamed(const std::string& folder, const std::string& name) {
  if (!name.ends_with(".jpg")) {
    const std::size_t dot = name.rfind('.');
    return "the page names only pictures ending in .jpg; renamed to " + Shown(name.substr(0, dot)) +
           ".jpg it would be shown";
  }
  const std::string_view base = std::string_view(name).substr(0, name.size() - 4);
  if (base.find_first_of("\r\n") != std::string_view::npos) {
    return "its name holds a line break, which no script line can";
  }
  if (!IsValidUtf8(name)) return "its name is not UTF-8, which the script is written in";
  if (name.size() > kMaxShortText || JoinFileName(folder, name).size() > kMaxFileName) {
    return "its name is too long for the page to find it";
  }
  return {};
}

std::vector<std::string> ScriptOf(const std::vector<Candidate>& pictures,
                                  const std::vector<LeftOut>& left_out, Order order) {
  std::vector<std::string> lines = {"Data for KV38"};
  lines.push_back(order == Order::kTime
                      ? "Written by kv38-photos init: one block per picture, by capture time."
                      : "Written by kv38-photos init: one block per picture, by name.");
  if (!left_out.empty()) {
    lines.push_back("Pictures left out, since the page cannot name them as they are:");
    for (const LeftOut& picture : left_out) {
      lines.push_back("  " + Shown(picture.name) + ": " + picture.reason);
    }
  }
  lines.push_back("");
  for (const Candidate& picture : pictures) {
    lines.push_back("!=");
    lines.push_back(picture.base);
    lines.push_back(picture.facts.height > picture.facts.width ? "H75" : "W100");
    for (std::string& caption : CaptionLines(picture.description)) {
      lines.push_back(std::move(caption));
    }
    lines.push_back("!SP");
    lines.push_back("");
  }
  lines.push_back("!ESF");
  return lines;
}

}  // namespace

int RunInit(const PhotoOptions& options) {
  const auto fields = TidiedOptionFields(options);
  if (!fields) return kExitStopped;
  const ShortText& folder = fields->folder;
  const std::string script = JoinFileName(folder, fields->source);
  struct stat info {};
  if (!options.overwrite && ::lstat(script.c_str(), &info) == 0) {
    Say(script + " exists already; use --overwrite to replace it");
    return kExitStopped;
  }

  StartPictureLibraries("kv38-photos", SayLibvipsWarning);
  std::vector<Candidate> pictures;
  std::vector<LeftOut> left_out;
  auto listed = FolderPictures(folder);
  if (!listed) {
    Say("cannot list the folder " + folder + ": " + std::strerror(errno));
    return kExitStopped;
  }
  std::vector<std::string>& names = *listed;
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
  for (const std::string& name : names) {
    if (std::string reason = ReasonNotNamed(folder, name); !reason.empty()) {
      left_out.push_back({name, std::move(reason)});
      continue;
    }
    Candidate picture{name.substr(0, name.size() - 4), {}, {}};
    try {
      picture.facts = ReadPictureFacts(JoinFileName(folder, name));
    } catch (const PictureError& failure) {
      left_out.push_back({name, "it cannot be read as a picture (" + Shown(failure.what()) + ")"});
      continue;
    }
    const auto& descriptions = picture.facts.descriptions;
    if (const auto says =
            std::find_if_not(descriptions.begin(), descriptions.end(), IsCameraPlaceholder);
        says != descriptions.end()) {
      picture.description = *says;
    }
    pictures.push_back(std::move(picture));
  }
  if (options.order == Order::kTime) {
    // Pictures without a time keep their name order after all the others.
    std::stable_sort(pictures.begin(), pictures.end(), [](const Candidate& a, const Candidate& b) {
      if (a.facts.capture_time.empty() || b.facts.capture_time.empty()) {
        return !a.facts.capture_time.empty() && b.facts.capture_time.empty();
      }
      return a.facts.capture_time < b.facts.capture_time;
    });
  }

  // A script without a block would only stop the run that reads it.
  if (pictures.empty()) {
    Say(folder + " holds no picture the page can name as NAME.jpg; nothing written");
    for (const LeftOut& picture : left_out) Say(Shown(picture.name) + ": " + picture.reason);
    return kExitStopped;
  }

  const std::vector<std::string> lines = ScriptOf(pictures, left_out, options.order);
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 1;
  if (bytes > ScriptLines::kMaxTextSize) {
    Say("the script for " + std::to_string(pictures.size()) + " pictures would have " +
        std::to_string(bytes) + " bytes, more than the " +
        std::to_string(ScriptLines::kMaxTextSize) + " an album script may have; nothing written");
    return kExitStopped;
  }
  try {
    TextFile file;
    file.Rewrite(script);
    // Scripts on this platform end their lines with LF; the reader takes CR LF as well.
    for (const std::string& line : lines) {
      file.Write(line);
      file.Write("\n");
    }
    file.Close();
  } catch (const PlatformError& error) {
    Say(error.Text() + ".");
    return kExitStopped;
  }
  return kExitWritten;
}

}  // namespace kv38::photos
