// SPDX-License-Identifier: MIT
// Whether the pictures the blocks ask for are in the working folder. A helper thread reads
// the folder's listing while the run reads the script and walks the blocks, then checks the
// pictures while the run writes the page; the run says what is missing just before it puts
// the page in place, or before anything else it has to say. The messages come in the order
// the blocks ask for the pictures, and all before the page changes on disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/block_cursor.h"
#include "generator/run_host.h"
#include "platform/folder_index.h"
#include "platform/helper_thread.h"
#include "platform/script_lines.h"
#include "platform/short_text.h"

namespace kv38 {

class PictureChecks {
 public:
  explicit PictureChecks(RunHost& host) : host_(host) {}
  PictureChecks(const PictureChecks&) = delete;
  PictureChecks& operator=(const PictureChecks&) = delete;
  ~PictureChecks();

  // Starts reading the listing of this folder text on a helper thread.
  void StartListing(const ShortText& folder);

  // The folder text the blocks' pictures are joined to, read by the walk; another folder
  // than the one being read gets a listing of its own.
  void Begin(const ShortText& folder);

  // The picture the name line `name_line` asks for, checked later.
  void Add(int name_line) { waiting_.push_back(name_line); }

  // The walk is over: the helper checks the pictures added so far, with the listing it
  // has just read, while the caller writes the page.
  void Seal();

  // Says which of the pictures added so far are missing, in the order they were added.
  void Report();

  // Shows a message of the walk's own, after what is known to be missing before it.
  void Show(const RunMessage& message) {
    Report();
    host_.ShowMessage(message);
  }

 private:
  bool Exists(const ScriptLines& lines, int name_line);
  // The helper's task: the listing, then the pictures handed over at Seal.
  void ListAndCheck();

  RunHost& host_;
  ShortText folder_;
  std::optional<FolderIndex> pictures_;
  std::vector<int> waiting_;  // name lines not yet handed over

  HelperThread helper_;
  // Set when nothing will be asked of the listing: the helper stops reading it.
  std::atomic<bool> stop_listing_ = false;
  std::mutex mutex_;
  std::condition_variable sealed_changed_;
  bool sealed_ = false;  // with mutex_ while the helper runs
  const ScriptLines* handed_script_ = nullptr;
  std::vector<int> handed_;  // name lines given to the helper at Seal
  // The helper's findings, read once it has ended: the handed lines whose picture is
  // missing, valid only when checked_ is set.
  std::vector<int> missing_;
  bool checked_ = false;
};

}  // namespace kv38
