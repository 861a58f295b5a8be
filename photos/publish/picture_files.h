// SPDX-License-Identifier: MIT
// What libvips and Exiv2 tell about one picture file, and the web copy made of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "photos/publish/album_blocks.h"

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

struct CopySize {
  int width = 0;
  int height = 0;

  friend bool operator==(const CopySize&, const CopySize&) = default;
};

// The size of the copy of an upright `width` x `height` picture for every box the page
// shows it in: the side the largest box fixes is exactly its page pixels times the density,
// never above the picture's own, and the other follows the picture's aspect ratio.
CopySize CopySizeFor(int width, int height, const std::vector<PictureBox>& boxes, double density);

// The encoded web copy of `file` for every box the page shows it in: upright, sRGB (or gray
// for a gray picture), of CopySizeFor's size. A picture without a colour profile is taken as
// sRGB and keeps its values; one with a profile is converted with it. Where nothing changes
// the pixels, the picture's own JPEG data is kept. Returns nothing and sets `problem` when
// the picture cannot be decoded completely. What libvips warns about on the way goes to
// `warnings` when given, else to stderr.
// libvips keeps one error buffer for the whole process, which all its threads write to:
// `problem` is the picture's own only when no other copy is made meanwhile. A copy that
// fails among others made side by side is made again alone to learn why.
std::optional<std::string> MakeWebCopy(const std::string& file,
                                       const std::vector<PictureBox>& boxes,
                                       const CopySettings& settings, std::string& problem,
                                       std::vector<std::string>* warnings = nullptr);

}  // namespace kv38::photos
