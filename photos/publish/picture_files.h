// SPDX-License-Identifier: MIT
// What libvips and Exiv2 tell about one picture file, and the web copy made of it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "photos/publish/album_blocks.h"

namespace kv38::photos {

// A picture that cannot be read or made into a copy, with what the libraries said of it: the
// same picture would fail the same way again, unlike a disk (which raises PlatformError).
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What libvips warns about outside a copy being made: while a picture's facts are read, and
// on its own threads, whose warnings cannot be told apart by picture.
using StrayWarning = void (*)(std::string_view text);

// Starts libvips and Exiv2 once per process, before any thread uses them. Without `stray`
// the warnings outside a copy are dropped.
void StartPictureLibraries(const char* program, StrayWarning stray = nullptr);

struct PictureFacts {
  int width = 0;  // upright, after the Exif orientation
  int height = 0;
  std::string capture_time;  // Exif DateTimeOriginal "YYYY:MM:DD HH:MM:SS", or empty
  // The XMP description, the IPTC caption and the Exif image description, in that order;
  // an empty one for each the picture lacks.
  std::vector<std::string> descriptions;
};

// Reads the header and the metadata only. Raises PictureError when the file is no picture
// libvips can read.
PictureFacts ReadPictureFacts(const std::string& file);

struct CopySettings {
  double density = 2.0;
  int quality = 85;
  bool keep_metadata = false;
  int large = 2048;  // the long side of the copy a click opens; 0 for none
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
// the pixels, the picture's own JPEG data is kept. Raises PictureError when
// the picture cannot be decoded completely. What libvips warns about on the way comes with
// the copy.
// libvips keeps one error buffer for the whole process, which all its threads write to:
// the PictureError is the picture's own only when no other copy is made meanwhile. A copy
// that fails among others made side by side is made again alone to learn why.
struct WebCopy {
  std::string bytes;
  std::vector<std::string> warnings;
};
WebCopy MakeWebCopy(const std::string& file, const std::vector<PictureBox>& boxes,
                    const CopySettings& settings);

// Copies of `file` at each of `sizes` (upright, none above the picture's own), as MakeWebCopy
// makes one, all from one decode: the picture is shrunk on load for the largest and each
// smaller one is made from the largest one's pixels. With `expected`, the picture's upright
// size the sizes were planned for: a picture of another size gets no copy.
struct WebCopies {
  std::vector<std::string> bytes;  // one for each size
  std::vector<std::string> warnings;
  CopySize upright;            // the picture's
  bool other_picture = false;  // not of the expected size: no bytes
};
WebCopies MakeWebCopies(const std::string& file, const std::vector<CopySize>& sizes,
                        const CopySettings& settings,
                        std::optional<CopySize> expected = std::nullopt);

}  // namespace kv38::photos
