// SPDX-License-Identifier: MIT
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>
#include <vips/vips8>

#include "photos/publish/picture_files.h"

namespace kv38::test {
namespace {

using vips::VImage;

// Makes small JPEG test pictures with known pixels and metadata, and reads pictures back into
// plain values that a test can compare. The two makers draw and save with libvips, and MakePicture
// then reopens its own file with Exiv2 to add the tags, so the pixel save has to come first.
// ReadCopy looks at one file through both libraries, while PatchMeans needs libvips alone. The
// four public functions each call StartPictureLibraries before they touch an image, so tests may
// call them in any order. A text field whose tag is absent comes back as an empty string.
std::string Key(const Exiv2::ExifData& exif, const char* key) {
  const auto found = exif.findKey(Exiv2::ExifKey(key));
  return found == exif.end() ? std::string() : found->toString();
}

}  // namespace

void MakePicture(const std::string& file, const PictureTraits& def) {
  photos::StartPictureLibraries("kv38-photos-tests");
  // Integer halves: the default 64 by 48 picture gets a white block of 32 by 24, and an odd size
  // leaves its extra column or row to the dark part.
  const int half_w = def.width / 2;
  const int half_h = def.height / 2;
  // linear computes pixel * 1 + offset, so an all-zero image becomes one flat colour. Its result
  // is floating point, hence the cast back to 8 bits.
  VImage dark = VImage::black(def.width, def.height, VImage::option()->set("bands", 3))
                    .linear({1, 1, 1}, {150, 20, 20})
                    .cast(VIPS_FORMAT_UCHAR);
  VImage white = VImage::black(half_w, half_h, VImage::option()->set("bands", 3))
                     .linear({1, 1, 1}, {255, 255, 255})
                     .cast(VIPS_FORMAT_UCHAR);
  VImage picture = dark.insert(white, 0, 0)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  if (def.cmyk) picture = picture.icc_export(VImage::option()->set("output_profile", "cmyk"));
  // Stripping here leaves the tags added below as the only metadata in the file.
  picture.jpegsave(file.c_str(), VImage::option()->set("Q", def.quality)->set("strip", true));

  auto image = Exiv2::ImageFactory::open(file);
  image->readMetadata();
  // These three are references into the image object; nothing set through them reaches the file
  // before writeMetadata() at the end.
  Exiv2::ExifData& exif = image->exifData();
  Exiv2::IptcData& iptc = image->iptcData();
  Exiv2::XmpData& xmp = image->xmpData();
  // The cast picks the unsigned short type that Exif uses for this tag.
  if (def.orientation != 0) exif["Exif.Image.Orientation"] = uint16_t(def.orientation);
  if (def.thumbnail) {
    // A quarter of each side: 64 by 48 gives a thumbnail of 16 by 12.
    const VImage small = picture.resize(0.25);
    void* buffer = nullptr;
    std::size_t size = 0;
    small.write_to_buffer(".jpg", &buffer, &size, VImage::option()->set("strip", true));
    Exiv2::ExifThumb(exif).setJpegThumbnail(static_cast<const Exiv2::byte*>(buffer),
                                            static_cast<long>(size));
    // libvips allocated the buffer with GLib and leaves it to the caller. Exiv2 holds its own copy
    // of the bytes by now.
    g_free(buffer);
    if (def.orientation != 0) xmp["Xmp.tiff.Orientation"] = std::to_string(def.orientation);
  }
  if (!def.exif_description.empty()) exif["Exif.Image.ImageDescription"] = def.exif_description;
  if (!def.iptc_caption.empty()) iptc["Iptc.Application2.Caption"] = def.iptc_caption;
  if (!def.xmp_description.empty()) xmp["Xmp.dc.description"] = def.xmp_description;
  if (!def.capture_time.empty()) exif["Exif.Photo.DateTimeOriginal"] = def.capture_time;
  if (def.gps) {
    // One latitude of 52 degrees 31 minutes is enough, because ReadCopy reports GPS data as soon
    // as it meets a single field of that group.
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    Exiv2::URationalValue latitude;
    latitude.read("52/1 31/1 0/1");
    exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude"), &latitude);
  }
  if (!def.artist.empty()) {
    exif["Exif.Image.Artist"] = def.artist;
    iptc["Iptc.Application2.Byline"] = def.artist;
    xmp["Xmp.dc.creator"] = def.artist;
  }
  if (!def.copyright.empty()) {
    exif["Exif.Image.Copyright"] = def.copyright;
    iptc["Iptc.Application2.Copyright"] = def.copyright;
    xmp["Xmp.dc.rights"] = def.copyright;
  }
  // Coming last, an entry here replaces a value set above under the same key.
  for (const auto& [key, value] : def.exif) exif[key] = value;
  image->writeMetadata();
}

// libvips loads the pixels as stored and does not apply the orientation tag. A turn made in the
// pixels therefore moves the white quarter, while one left to the tag shows in the orientation
// field only.
CopyFacts ReadCopy(const std::string& file) {
  photos::StartPictureLibraries("kv38-photos-tests");
  CopyFacts facts;
  const VImage copy = VImage::new_from_file(file.c_str());
  facts.width = copy.width();
  facts.height = copy.height();
  facts.bands = copy.bands();
  facts.interpretation = vips_enum_nick(VIPS_TYPE_INTERPRETATION, copy.interpretation());
  facts.has_icc = copy.get_typeof(VIPS_META_ICC_NAME) != 0;
  const int w = facts.width / 2;
  const int h = facts.height / 2;
  // Away from the edges between quarters, where encoding blurs them.
  const auto mean = [&](int left, int top) {
    // Takes the middle half of a quarter. In a 64 by 48 copy the top-right one starts at 32 + 8 =
    // 40 across and 6 down and measures 16 by 12. The mean runs over all bands, so in RGB white
    // gives about 255 and the dark red (150 + 20 + 20) / 3, about 63. A side under 4 pixels would
    // leave an empty area, which libvips rejects.
    return copy.extract_area(left + w / 4, top + h / 4, w / 2, h / 2).avg();
  };
  facts.top_left = mean(0, 0);
  facts.top_right = mean(w, 0);
  facts.bottom_left = mean(0, h);
  facts.bottom_right = mean(w, h);
  // A copy with fewer bands keeps these three at 0.
  if (facts.bands >= 3) {
    facts.red = copy.extract_band(0).avg();
    facts.green = copy.extract_band(1).avg();
    facts.blue = copy.extract_band(2).avg();
  }

  auto image = Exiv2::ImageFactory::open(file);
  image->readMetadata();
  const Exiv2::ExifData& exif = image->exifData();
  if (const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); it != exif.end()) {
    facts.orientation = static_cast<int>(it->toLong());
  }
  for (const auto& datum : exif) {
    if (datum.groupName() == "GPSInfo") facts.has_gps = true;
  }
  facts.artist = Key(exif, "Exif.Image.Artist");
  facts.copyright = Key(exif, "Exif.Image.Copyright");
  facts.exif_description = Key(exif, "Exif.Image.ImageDescription");
  facts.has_thumbnail = Exiv2::ExifThumbC(exif).copy().size_ > 0;
  // As stored: Exiv2 hands back a packet it has written anew.
  if (copy.get_typeof("xmp-data") != 0) copy.get_blob("xmp-data", &facts.xmp_packet);
  const Exiv2::XmpData& xmp = image->xmpData();
  if (const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.creator")); it != xmp.end()) {
    facts.xmp_creator = it->toString();
  }
  if (const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")); it != xmp.end()) {
    facts.xmp_orientation = it->toString();
  }
  if (const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.rights")); it != xmp.end()) {
    // The rights field is a language alternative: toString() would put the language tag before the
    // text, toString(0) gives the text alone.
    facts.xmp_rights = it->toString(0);
  }
  const Exiv2::IptcData& iptc = image->iptcData();
  if (const auto it = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Byline")); it != iptc.end()) {
    facts.iptc_byline = it->toString();
  }
  if (const auto it = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Copyright"));
      it != iptc.end()) {
    facts.iptc_copyright = it->toString();
  }
  return facts;
}

void MakePatches(const std::string& file, const std::vector<Colour>& colours,
                 const PatchTraits& traits) {
  photos::StartPictureLibraries("kv38-photos-tests");
  std::vector<VImage> patches;
  for (const Colour& colour : colours) {
    const VImage black = VImage::black(kPatchSide, kPatchSide, VImage::option()->set("bands", 3));
    // Multiplying by 0 and adding the colour fills the patch with exactly that colour.
    patches.push_back(black.linear({0, 0, 0}, {colour[0], colour[1], colour[2]}));
  }
  VImage picture = VImage::arrayjoin(patches)
                       .cast(VIPS_FORMAT_UCHAR)
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  if (traits.gray) {
    // The label has to follow the band count, so the single band is marked as black and white
    // instead of sRGB.
    picture = picture.extract_band(0).copy(
        VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
  }
  if (!traits.profile.empty()) {
    picture = picture.icc_export(VImage::option()
                                     ->set("output_profile", traits.profile.c_str())
                                     ->set("intent", VIPS_INTENT_RELATIVE));
  }
  if (traits.wrong_profile) {
    // Borrows the profile bytes of a P3 version, turns the picture into CMYK, then puts the RGB
    // profile over the CMYK one. The bytes belong to `other`, which must outlive the blob copy,
    // and copy() gives an image whose metadata can be changed without touching a shared one.
    const VImage other = picture.icc_export(VImage::option()->set("output_profile", "p3"));
    std::size_t length = 0;
    const void* data = other.get_blob(VIPS_META_ICC_NAME, &length);
    picture = picture.icc_export(VImage::option()->set("output_profile", "cmyk")).copy();
    vips_image_set_blob_copy(picture.get_image(), VIPS_META_ICC_NAME, data, length);
  }
  // Without stripping, the embedded profile stays in the file for PatchMeans to convert with.
  picture.jpegsave(file.c_str(), VImage::option()
                                     ->set("Q", 100)
                                     ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                     ->set("strip", false));
}

std::vector<Colour> PatchMeans(const std::string& file, int count, bool converted) {
  photos::StartPictureLibraries("kv38-photos-tests");
  VImage picture = VImage::new_from_file(file.c_str());
  if (converted) {
    picture = picture.icc_transform(
        "srgb", VImage::option()->set("embedded", true)->set("intent", VIPS_INTENT_RELATIVE));
  }
  // Taken from the width, not from kPatchSide, so that a resized row can be measured too. A row of
  // 3 patches 96 wide gives 32, and patch 1 is then read from 32 + 8 = 40, 16 pixels wide. `count`
  // must be at least 1.
  const int side = picture.width() / count;
  std::vector<Colour> means;
  for (int i = 0; i < count; ++i) {
    const VImage middle = picture.extract_area(i * side + side / 4, picture.height() / 4, side / 2,
                                               picture.height() / 2);
    Colour mean{};
    for (std::size_t band = 0; band < 3; ++band) {
      // A gray picture repeats its only band in all three values; a fourth band is ignored.
      mean[band] = middle.extract_band(std::min(static_cast<int>(band), middle.bands() - 1)).avg();
    }
    means.push_back(mean);
  }
  return means;
}

}  // namespace kv38::test
