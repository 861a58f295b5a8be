// SPDX-License-Identifier: MIT
// Pictures made on the spot with libvips, their metadata written with Exiv2.
#pragma once

#include <string>

namespace kv38::test {

struct PictureTraits {
  int width = 64;
  int height = 48;
  int orientation = 0;  // 0: no tag
  bool cmyk = false;
  std::string exif_description = {};
  std::string iptc_caption = {};
  std::string xmp_description = {};
  std::string capture_time = {};  // "YYYY:MM:DD HH:MM:SS"
  bool gps = false;
  std::string artist = {};  // goes into all three kinds of credit fields
  std::string copyright = {};
};

// A JPEG whose stored top-left quarter is white and the rest dark red, so that a copy's
// turn can be read off its pixels.
void MakePicture(const std::string& file, const PictureTraits& def = {});

struct CopyFacts {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::string interpretation;  // "srgb", "cmyk", ...
  int orientation = 0;         // 0: no tag
  bool has_gps = false;
  bool has_icc = false;
  std::string artist;          // Exif.Image.Artist
  std::string copyright;       // Exif.Image.Copyright
  std::string xmp_creator;     // Xmp.dc.creator
  std::string xmp_rights;      // Xmp.dc.rights
  std::string iptc_byline;     // Iptc.Application2.Byline
  std::string iptc_copyright;  // Iptc.Application2.Copyright
  std::string exif_description;
  // Mean brightness of each quarter after the copy is shown as stored.
  double top_left = 0, top_right = 0, bottom_left = 0, bottom_right = 0;
  // Mean of each band over the whole picture.
  double red = 0, green = 0, blue = 0;
};

CopyFacts ReadCopy(const std::string& file);

}  // namespace kv38::test
