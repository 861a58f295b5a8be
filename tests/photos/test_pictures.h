// SPDX-License-Identifier: MIT
// Pictures made on the spot with libvips, their metadata written with Exiv2.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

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
  bool thumbnail = false;  // an Exif thumbnail, and the orientation in the XMP as well
  int quality = 95;
  // More Exif fields, each a key and its value as the tag's own type reads it: "1/250" for
  // a rational, "200" for a number, the bytes themselves for text.
  std::vector<std::pair<std::string, std::string>> exif = {};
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
  bool has_thumbnail = false;
  std::string xmp_orientation;  // Xmp.tiff.Orientation
  std::size_t xmp_packet = 0;   // bytes of the XMP packet, 0 without one
  // Mean brightness of each quarter after the copy is shown as stored.
  double top_left = 0, top_right = 0, bottom_left = 0, bottom_right = 0;
  // Mean of each band over the whole picture.
  double red = 0, green = 0, blue = 0;
};

CopyFacts ReadCopy(const std::string& file);

using Colour = std::array<double, 3>;

struct PatchTraits {
  // "": no profile, the values stored as they are. "p3", "cmyk" (libvips' own) or a profile
  // file: the values converted into that profile, which is embedded.
  std::string profile = {};
  bool gray = false;  // one band, of each colour's first value
  // A profile of another kind embedded as well, which libvips finds incompatible.
  bool wrong_profile = false;
};

inline constexpr int kPatchSide = 32;

// A row of kPatchSide-square patches of these sRGB colours, at quality 100 without chroma
// subsampling, so that each patch's middle keeps its value.
void MakePatches(const std::string& file, const std::vector<Colour>& colours,
                 const PatchTraits& traits = {});

// The mean of each patch's middle in a picture as wide as `count` patches, or of the same
// patches in the sRGB values libvips converts the file's pixels to with its embedded profile.
std::vector<Colour> PatchMeans(const std::string& file, int count, bool converted = false);

}  // namespace kv38::test
