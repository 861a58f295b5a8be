// SPDX-License-Identifier: MIT
// A working folder with a script in it, and one generation run over it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "generator/generation_run.h"
#include "platform/platform_error.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace kv38::test {

struct RunResult {
  RunOutcome outcome = RunOutcome::kWritten;
  bool written = false;              // the run came to its end and wrote the whole page
  std::optional<std::string> error;  // the PlatformError's text, when one ended the run
  std::vector<std::string> messages;
};

class AlbumTest : public ::testing::Test {
 public:
  // Joins lines with CR LF, the way an editor on any system could have saved them.
  static std::string Script(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
  }

  // A script with the header, the given body lines and "!ESF".
  static std::string Album(const std::vector<std::string>& body) {
    std::vector<std::string> lines{"Data for KV38"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("!ESF");
    return Script(lines);
  }

 protected:
  void AddPicture(const std::string& name) { WriteFile(dir / (name + ".jpg"), "\xFF\xD8\xFF\xD9"); }

  RunResult Run(const std::string& script_text, RunOptions options = {}) {
    WriteFile(dir / "photo.txt", script_text);
    return RunExisting(options);
  }

  RunResult RunExisting(RunOptions options = {}) {
    RunResult result;
    try {
      result.outcome = RunGeneration(host, fields, options);
      result.written = result.outcome == RunOutcome::kWritten;
    } catch (const PlatformError& error) {
      result.error = error.Text();
    }
    result.messages = host.messages;
    host.messages.clear();
    return result;
  }

  std::string Page() const { return ReadFile(dir / "photo.htm"); }
  std::vector<std::string> PageLineList() const { return PageLines(Page()); }

  // The head is ten lines; each block starts with "<hr>", "<br><br>" and its image line.
  static constexpr std::size_t kHeadLines = 10;

  // The page's lines after its head.
  std::vector<std::string> PageBody() const {
    const auto lines = PageLineList();
    return lines.size() > kHeadLines
               ? std::vector<std::string>(lines.begin() + kHeadLines, lines.end())
               : std::vector<std::string>();
  }

  // The n-th image line of the page (from 0), or empty when there is none.
  std::string ImageLineOfPage(std::size_t n = 0) const {
    for (const std::string& line : PageLineList()) {
      if (line.starts_with("<img ") && n-- == 0) return line;
    }
    return std::string();
  }

  TempDir dir;
  RecordingHost host{dir.path()};
  WriterFields fields;
};

}  // namespace kv38::test
