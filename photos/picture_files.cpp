// SPDX-License-Identifier: MIT
#include "photos/picture_files.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exiv2/exiv2.hpp>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vips/vips8>

#include "photos/text_rules.h"

namespace kv38::photos {
namespace {

// The metadata a web copy keeps by default: who made the picture and who may use it.
constexpr std::array<const char*, 2> kKeptExif = {"Exif.Image.Artist", "Exif.Image.Copyright"};
constexpr std::array<const char*, 2> kKeptXmp = {"Xmp.dc.creator", "Xmp.dc.rights"};
constexpr std::array<const char*, 2> kKeptIptc = {"Iptc.Application2.Byline",
                                                  "Iptc.Application2.Copyright"};

// Exiv2's XMP parser shares state between images; without a lock its users on several
// threads would corrupt it.
std::mutex g_xmp_mutex;

void LockXmp(void* mutex, bool lock) {
  if (lock) {
    static_cast<std::mutex*>(mutex)->lock();
  } else {
    static_cast<std::mutex*>(mutex)->unlock();
  }
}

bool TurnsSideways(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

int OrientationOf(const vips::VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  return image.get_int(VIPS_META_ORIENTATION);
}

// Width and height as the picture is meant to be seen, read from its header alone; raises
// vips::VError for a file libvips cannot read.
std::pair<int, int> UprightSize(const std::string& file) {
  const vips::VImage header = vips::VImage::new_from_file(
      file.c_str(), vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  std::pair<int, int> size{header.width(), header.height()};
  if (TurnsSideways(OrientationOf(header))) std::swap(size.first, size.second);
  return size;
}

std::string ExifText(const Exiv2::ExifData& exif, const char* key) {
  const auto found = exif.findKey(Exiv2::ExifKey(key));
  if (found == exif.end()) return {};
  std::string text = found->toString();
  // Exif ASCII fields are often padded with NUL bytes to a fixed length.
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  return text;
}

std::string XmpDescription(const Exiv2::XmpData& xmp) {
  const auto found = xmp.findKey(Exiv2::XmpKey("Xmp.dc.description"));
  if (found == xmp.end()) return {};
  if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&found->value())) {
    const auto def = alt->value_.find("x-default");
    if (def != alt->value_.end()) return def->second;
    if (!alt->value_.empty()) return alt->value_.begin()->second;
    return {};
  }
  return found->toString();
}

std::string IptcCaption(const Exiv2::IptcData& iptc) {
  const auto found = iptc.findKey(Exiv2::IptcKey("Iptc.Application2.Caption"));
  return found == iptc.end() ? std::string() : found->toString();
}

std::string VipsProblem() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // libvips says the same thing several times over, one line per layer.
  if (const auto newline = text.find('\n'); newline != std::string::npos) text.resize(newline);
  return text.empty() ? std::string("libvips cannot read it") : text;
}

// Copies the kept fields of the original onto the encoded copy.
std::string WithKeptMetadata(const std::string& file, std::string encoded) {
  auto original = Exiv2::ImageFactory::open(file);
  original->readMetadata();
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;
  for (const auto& datum : original->exifData()) {
    if (std::find(kKeptExif.begin(), kKeptExif.end(), datum.key()) != kKeptExif.end()) {
      exif.add(datum);
    }
  }
  for (const auto& datum : original->xmpData()) {
    if (std::find(kKeptXmp.begin(), kKeptXmp.end(), datum.key()) != kKeptXmp.end()) {
      xmp.add(datum);
    }
  }
  for (const auto& datum : original->iptcData()) {
    if (std::find(kKeptIptc.begin(), kKeptIptc.end(), datum.key()) != kKeptIptc.end() ||
        datum.key() == "Iptc.Envelope.CharacterSet") {
      iptc.add(datum);
    }
  }
  if (exif.empty() && xmp.empty() && iptc.empty()) return encoded;

  auto copy = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.data()),
                                        static_cast<long>(encoded.size()));
  copy->setExifData(exif);
  copy->setXmpData(xmp);
  copy->setIptcData(iptc);
  copy->writeMetadata();
  Exiv2::BasicIo& io = copy->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf bytes = io.read(static_cast<long>(io.size()));
  return std::string(reinterpret_cast<const char*>(bytes.pData_),
                     static_cast<std::size_t>(bytes.size_));
}

}  // namespace

void StartPictureLibraries(const char* program) {
  static std::once_flag once;
  std::call_once(once, [program] {
    if (VIPS_INIT(program) != 0) vips_error_exit("cannot start libvips");
    // Each picture is one job of the program's own pool; libvips' threads inside a job
    // would only compete with the other jobs.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    // A picture that fails is reported once, at its script line; libvips' own warnings
    // about it would only repeat that in another form.
    g_log_set_handler(
        "VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    Exiv2::XmpParser::initialize(LockXmp, &g_xmp_mutex);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

std::optional<PictureFacts> ReadPictureFacts(const std::string& file, std::string& problem) {
  PictureFacts facts;
  try {
    std::tie(facts.width, facts.height) = UprightSize(file);
  } catch (const vips::VError&) {
    problem = VipsProblem();
    return std::nullopt;
  }
  try {
    auto image = Exiv2::ImageFactory::open(file);
    image->readMetadata();
    facts.capture_time = ExifText(image->exifData(), "Exif.Photo.DateTimeOriginal");
    if (facts.capture_time.size() < 19 || facts.capture_time.starts_with("0000")) {
      facts.capture_time.clear();
    }
    for (const std::string& description :
         {XmpDescription(image->xmpData()), IptcCaption(image->iptcData()),
          ExifText(image->exifData(), "Exif.Image.ImageDescription")}) {
      if (!IsCameraPlaceholder(description)) {
        facts.description = description;
        break;
      }
    }
  } catch (const std::exception&) {
    // A picture whose metadata Exiv2 cannot read has no time and no caption.
  }
  return facts;
}

std::optional<std::string> MakeWebCopy(const std::string& file,
                                       const std::vector<PictureBox>& boxes,
                                       const CopySettings& settings, std::string& problem) {
  try {
    const auto [width, height] = UprightSize(file);

    // The largest scale any block shows the picture at, never above its own size.
    double scale = 0;
    for (const PictureBox& box : boxes) {
      double shown = 1.0;
      if (box.kind == PictureBox::Kind::kWidth) {
        shown = box.pixels * settings.density / width;
      } else if (box.kind == PictureBox::Kind::kHeight) {
        shown = box.pixels * settings.density / height;
      }
      scale = std::max(scale, std::min(shown, 1.0));
    }
    if (scale <= 0) scale = 1.0;
    // The copy's width, whichever side the box fixed; vips keeps the aspect ratio.
    const int target_width =
        std::max(1, std::min(width, static_cast<int>(std::lround(width * scale))));
    const int target_height =
        std::max(1, std::min(height, static_cast<int>(std::lround(height * scale))));

    vips::VImage copy = vips::VImage::thumbnail(file.c_str(), target_width,
                                                vips::VImage::option()
                                                    ->set("height", target_height)
                                                    ->set("size", VIPS_SIZE_DOWN)
                                                    ->set("export_profile", "srgb")
                                                    ->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    if (copy.interpretation() != VIPS_INTERPRETATION_sRGB) {
      copy = copy.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    void* buffer = nullptr;
    std::size_t size = 0;
    copy.write_to_buffer(".jpg", &buffer, &size,
                         vips::VImage::option()
                             ->set("Q", settings.quality)
                             ->set("strip", !settings.keep_metadata)
                             ->set("optimize_coding", true));
    std::string encoded(static_cast<const char*>(buffer), size);
    g_free(buffer);
    if (settings.keep_metadata) return encoded;
    return WithKeptMetadata(file, std::move(encoded));
  } catch (const vips::VError&) {
    problem = VipsProblem();
  } catch (const std::exception& error) {
    problem = error.what();
  }
  return std::nullopt;
}

}  // namespace kv38::photos
