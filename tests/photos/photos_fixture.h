// SPDX-License-Identifier: MIT
// kv38-photos as a whole process in a folder of pictures made for the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "test_pictures.h"

namespace kv38::test {

class PhotosTest : public ::testing::Test {
 protected:
  ProcessResult Photos(std::vector<std::string> args) {
    args.insert(args.begin(), KV38_PHOTOS);
    return RunProcess(args, dir.path());
  }
  ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), KV38_CLI);
    return RunProcess(args, dir.path());
  }
  void Picture(const std::string& name, const PictureTraits& def = {}) {
    MakePicture(dir / name, def);
  }
  // A script with the header, these lines joined by CR LF, and "!ESF".
  void Script(const std::vector<std::string>& body, const std::string& name = "photo.txt") {
    std::string text = "Data for KV38\r\n";
    for (const auto& line : body) text += line + "\r\n";
    WriteFile(dir / name, text + "!ESF\r\n");
  }

  TempDir dir;
};

}  // namespace kv38::test
