// SPDX-License-Identifier: MIT
// A run host with fixed path texts that hands every message to a function: kv38-cli,
// the tests and the benchmark run through it.
#pragma once

#include <functional>
#include <utility>

#include "frontend/path_fields.h"
#include "generator/run_host.h"

namespace kv38 {

class FixedPathsHost : public RunHost {
 public:
  using MessageSink = std::function<void(const RunMessage&)>;

  explicit FixedPathsHost(PathFields fields, MessageSink sink = {})
      : fields_(std::move(fields)), sink_(std::move(sink)) {}

  ShortText WorkingFolder() const override { return fields_.folder; }
  ShortText SourceName() const override { return fields_.source; }
  ShortText OutputName() const override { return fields_.output; }
  ScriptLines& Script() override { return lines_; }
  void ShowMessage(const RunMessage& message) override {
    if (sink_) sink_(message);
  }

 private:
  PathFields fields_;
  MessageSink sink_;
  ScriptLines lines_;
};

}  // namespace kv38
