// SPDX-License-Identifier: MIT
// What libvips and Exiv2 tell about one picture file, and the web copy made of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "photos/album_blocks.h"

namespace kv38::photos {

// Starts libvips and Exiv2 once per process, before any thread uses them.
void StartPictureLibraries(const char* program);

struct PictureFacts {
  int width = 0;  // upright, after the Exif orientation
  int height = 0;
  std::string capture_time;  // Exif DateTimeOriginal "YYYY:MM:DD HH:MM:SS", or empty
  std::string description;   // the first that says something, or empty
};

// Reads the header and the metadata only. Returns nothing and sets `problem` when the
// file is no picture libvips can read.
std::optional<PictureFacts> ReadPictureFacts(const std::string& file, std::string& problem);

struct CopySettings {
  double density = 2.0;
  int quality = 85;
  bool keep_metadata = false;
};

// The encoded web copy of `file` for every box the page shows it in: upright, sRGB, as
// large as the largest box times the density and never larger than the picture. Returns
// nothing and sets `problem` when the picture cannot be decoded completely.
std::optional<std::string> MakeWebCopy(const std::string& file,
                                       const std::vector<PictureBox>& boxes,
                                       const CopySettings& settings, std::string& problem);

}  // namespace kv38::photos
