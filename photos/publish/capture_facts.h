// SPDX-License-Identifier: MIT
// How a picture was taken, as its Exif tells it: when, with what, and how. Never where: a
// caption is published, and a position can say where someone lives.
#pragma once

#include <string>
#include <vector>

namespace kv38::photos {

// One line of plain text (not HTML) for each of the capture date, the camera and lens, and
// the exposure, each holding only the parts the Exif gives:
//   12 July 2024, 14:03
//   Canon EOS R6, RF24-105mm F4 L IS USM
//   1/250 s, f/8, ISO 200, 50 mm
// Nothing for a picture without Exif, or whose metadata cannot be read. Reads the metadata
// only, never the pixels; StartPictureLibraries must have run first, for Exiv2's XMP parser.
std::vector<std::string> CaptureLines(const std::string& file);

}  // namespace kv38::photos
