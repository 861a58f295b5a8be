// SPDX-License-Identifier: MIT
// Whether the pictures the blocks ask for are in the working folder. The folder's listing
// is read on a thread of its own while the run reads the script, walks the blocks and
// writes the page, and each picture's check waits until the run next has something else
// to say or is about to put the page in place. The messages come in the order the blocks
// ask for the pictures, and all before the page changes on disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/run_host.h"
#include "platform/folder_index.h"
#include "platform/script_lines.h"
#include "platform/short_text.h"

namespace kv38 {

// The file a block's name line asks for: the line as typed, with ".jpg" after it.
ShortText PictureName(const ScriptLines& lines, int name_line);

class PictureChecks {
 public:
  explicit PictureChecks(RunHost& host) : host_(host) {}

  // Starts reading the listing of this folder text.
  void StartListing(const ShortText& folder);

  // The folder text the blocks' pictures are joined to, read by the walk; another folder
  // than the one being read gets a listing of its own.
  void Begin(const ShortText& folder);

  // The picture the name line `name_line` asks for, checked later.
  void Add(int name_line) { waiting_.push_back(name_line); }

  // Says which of the pictures added so far are missing, in the order they were added.
  void Report();

  // Shows a message of the walk's own, after what is known to be missing before it.
  void Show(const RunMessage& message) {
    Report();
    host_.ShowMessage(message);
  }

 private:
  RunHost& host_;
  ShortText folder_;
  std::optional<FolderIndex> pictures_;
  std::vector<int> waiting_;  // name lines
};

}  // namespace kv38
