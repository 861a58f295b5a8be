// A run host for tests: fixed path texts, and messages kept instead of shown.
#pragma once

#include <string>
#include <vector>

#include "generator/run_host.h"

namespace kv38::test {

class RecordingHost : public RunHost {
 public:
  RecordingHost(std::string folder, std::string source = "photo.txt",
                std::string output = "photo.htm")
      : folder_(std::move(folder)), source_(std::move(source)), output_(std::move(output)) {}

  ShortText WorkingFolder() const override { return folder_; }
  ShortText SourceName() const override { return source_; }
  ShortText OutputName() const override { return output_; }
  void DisableDoIt() override { ++disable_calls; }
  ScriptLines& Script() override { return lines; }
  void ShowMessage(const ShortText& text) override { messages.push_back(text); }

  std::vector<std::string> messages;
  int disable_calls = 0;
  ScriptLines lines;

 private:
  std::string folder_;
  std::string source_;
  std::string output_;
};

}  // namespace kv38::test
