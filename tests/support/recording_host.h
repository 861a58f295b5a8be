// SPDX-License-Identifier: MIT
// A run host for tests: fixed path texts, and messages kept instead of shown.
#pragma once

#include <string>
#include <vector>

#include "frontend/fixed_host.h"

namespace kv38::test {

class RecordingHost : public FixedPathsHost {
 public:
  explicit RecordingHost(std::string folder, std::string source = "photo.txt",
                         std::string output = "photo.htm")
      : FixedPathsHost({std::move(folder), std::move(source), std::move(output)},
                       [this](const RunMessage& message) {
                         messages.push_back(message.text);
                         located.push_back(message);
                       }) {}
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  std::vector<std::string> messages;  // the texts alone, in order
  std::vector<RunMessage> located;    // the same messages with their lines and severities
};

}  // namespace kv38::test
