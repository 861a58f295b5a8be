// SPDX-License-Identifier: MIT
#include "photos/publish/picture_files.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vips/vips8>

#include "photos/publish/manifest.h"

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

// liborc 0.4.33 hands out and takes back the memory of compiled programs without a lock of
// its own on the way back, so that a program freed on one worker while another worker
// compiles one corrupts the heap. libvips compiles one for each vertical reduce when the
// resize is built and frees it when its last image goes: both are done under this lock.
// Only the resize compiles one in what a copy does; nothing runs under the lock but the
// building and the letting go, so the workers still decode and encode side by side.
std::mutex g_vector_programs;

// The one image of a copy whose operation owns a vector program: made and let go under
// the lock. Declared before every other image of the copy, it goes after them, as the last
// of them to hold the program.
class Resized {
 public:
  Resized() = default;
  ~Resized() {
    const std::lock_guard lock(g_vector_programs);
    image_ = vips::VImage();
  }
  Resized(const Resized&) = delete;
  Resized& operator=(const Resized&) = delete;

  const vips::VImage& Make(const vips::VImage& from, double hscale, double vscale) {
    const std::lock_guard lock(g_vector_programs);
    image_ = from.resize(hscale, vips::VImage::option()->set("vscale", vscale));
    return image_;
  }

 private:
  vips::VImage image_;
};

void LockXmp(void* mutex, bool lock) {
  if (lock) {
    static_cast<std::mutex*>(mutex)->lock();
  } else {
    static_cast<std::mutex*>(mutex)->unlock();
  }
}

// To open a file libvips asks each of its loaders in turn whether it takes it, and the
// libraries under some of them (the FITS and ImageMagick loaders') set themselves up the
// first time without a lock. Opening reads no more than the header, so workers take turns
// at it and decode side by side.
std::mutex g_loaders;

vips::VImage OpenPicture(const std::string& file, vips::VOption* options) {
  const std::lock_guard lock(g_loaders);
  return vips::VImage::new_from_file(file.c_str(), options);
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
  const vips::VImage header =
      OpenPicture(file, vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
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

// What libvips warns about while this thread builds a copy; those are said at the picture's
// script line. Warnings from libvips' own workers cannot be told apart by picture.
thread_local std::vector<std::string>* t_warnings = nullptr;
StrayWarning g_stray = nullptr;

class WarningsOf {
 public:
  explicit WarningsOf(std::vector<std::string>& into) { t_warnings = &into; }
  ~WarningsOf() { t_warnings = nullptr; }
  WarningsOf(const WarningsOf&) = delete;
  WarningsOf& operator=(const WarningsOf&) = delete;
};

void KeepVipsWarning(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  std::string text = message == nullptr ? "" : message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // A worker's "error in tile" only repeats a failure that is reported as an error.
  if (text.empty() || text.starts_with("error in tile")) return;
  if (t_warnings != nullptr) {
    t_warnings->push_back(std::move(text));
  } else if (g_stray != nullptr) {
    g_stray(text);
  }
}

bool IsExifDate(std::string_view text) {
  static constexpr std::string_view kForm = "dddd:dd:dd dd:dd:dd";
  if (text.size() < kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return false;
  }
  // An all-zero date is Exif's other way of saying it is unknown.
  return !text.starts_with("0000");
}

template <typename Data, typename Key>
bool Drop(Data& data, const char* key) {
  const auto found = data.findKey(Key(key));
  if (found == data.end()) return false;
  data.erase(found);
  return true;
}

// The metadata a copy carries. By default only who made the picture and who may use it;
// with keep_all everything but what would turn the upright copy again or show it in its old
// turn (the Exif thumbnail).
struct CopyMetadata {
  Exiv2::ExifData exif;
  Exiv2::XmpData xmp;
  Exiv2::IptcData iptc;

  bool Empty() const { return exif.empty() && xmp.empty() && iptc.empty(); }
};

CopyMetadata MetadataFor(const std::string& file, bool keep_all, const CopySize& size) {
  auto original = Exiv2::ImageFactory::open(file);
  original->readMetadata();
  CopyMetadata kept;
  if (keep_all) {
    kept.exif = original->exifData();
    kept.xmp = original->xmpData();
    kept.iptc = original->iptcData();
    Exiv2::ExifThumb(kept.exif).erase();
    while (Drop<Exiv2::ExifData, Exiv2::ExifKey>(kept.exif, "Exif.Image.Orientation")) {
    }
    while (Drop<Exiv2::XmpData, Exiv2::XmpKey>(kept.xmp, "Xmp.tiff.Orientation")) {
    }
    // The sizes the Exif says the picture has, where it says any, are the copy's now.
    for (const char* key : {"Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"}) {
      const auto found = kept.exif.findKey(Exiv2::ExifKey(key));
      if (found == kept.exif.end()) continue;
      const bool x = std::string_view(key).ends_with("XDimension");
      found->setValue(std::to_string(x ? size.width : size.height));
    }
    return kept;
  }
  for (const auto& datum : original->exifData()) {
    if (std::find(kKeptExif.begin(), kKeptExif.end(), datum.key()) != kKeptExif.end()) {
      kept.exif.add(datum);
    }
  }
  for (const auto& datum : original->xmpData()) {
    if (std::find(kKeptXmp.begin(), kKeptXmp.end(), datum.key()) != kKeptXmp.end()) {
      kept.xmp.add(datum);
    }
  }
  for (const auto& datum : original->iptcData()) {
    if (std::find(kKeptIptc.begin(), kKeptIptc.end(), datum.key()) != kKeptIptc.end()) {
      kept.iptc.add(datum);
    }
  }
  // Without the character set a reader takes the IPTC credits as Latin-1.
  if (!kept.iptc.empty()) {
    for (const auto& datum : original->iptcData()) {
      if (datum.key() == "Iptc.Envelope.CharacterSet") kept.iptc.add(datum);
    }
  }
  return kept;
}

// `jpeg` with its metadata replaced by `kept`; the JPEG data itself stays as it is.
std::string WithMetadata(const std::string& jpeg, const CopyMetadata& kept) {
  auto copy = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                        static_cast<long>(jpeg.size()));
  copy->readMetadata();
  copy->clearMetadata();
  copy->setExifData(kept.exif);
  copy->setIptcData(kept.iptc);
  if (!kept.xmp.empty()) {
    // Compact and without the wrapper, whose padding is room for editing in place: a web
    // copy is not edited.
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, kept.xmp,
                                 Exiv2::XmpParser::omitPacketWrapper |
                                     Exiv2::XmpParser::useCompactFormat |
                                     Exiv2::XmpParser::omitAllFormatting) == 0) {
      copy->setXmpPacket(packet);
      copy->writeXmpFromPacket(true);
    }
  }
  copy->writeMetadata();
  Exiv2::BasicIo& io = copy->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf bytes = io.read(static_cast<long>(io.size()));
  return std::string(reinterpret_cast<const char*>(bytes.pData_),
                     static_cast<std::size_t>(bytes.size_));
}

// libjpeg's shrink on load, leaving at least half the reduction to the resizer as
// vipsthumbnail does, so that the copy is as sharp as a plain resize would make it.
int LoadShrink(double factor) {
  return factor >= 16 ? 8 : factor >= 8 ? 4 : factor >= 4 ? 2 : 1;
}

}  // namespace

void StartPictureLibraries(const char* program, StrayWarning stray) {
  static std::once_flag once;
  std::call_once(once, [program, stray] {
    g_stray = stray;
    if (VIPS_INIT(program) != 0) vips_error_exit("cannot start libvips");
    // Each picture is one job of the program's own pool; libvips' threads inside a job
    // would only compete with the other jobs.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    g_log_set_handler("VIPS",
                      static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                      KeepVipsWarning, nullptr);
    Exiv2::XmpParser::initialize(LockXmp, &g_xmp_mutex);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

PictureFacts ReadPictureFacts(const std::string& file) {
  PictureFacts facts;
  try {
    std::tie(facts.width, facts.height) = UprightSize(file);
  } catch (const vips::VError&) {
    throw PictureError(VipsProblem());
  }
  try {
    auto image = Exiv2::ImageFactory::open(file);
    image->readMetadata();
    facts.capture_time = ExifText(image->exifData(), "Exif.Photo.DateTimeOriginal");
    if (!IsExifDate(facts.capture_time)) facts.capture_time.clear();
    facts.descriptions = {XmpDescription(image->xmpData()), IptcCaption(image->iptcData()),
                          ExifText(image->exifData(), "Exif.Image.ImageDescription")};
  } catch (const std::exception&) {
    // A picture whose metadata Exiv2 cannot read has no time and no caption.
  }
  return facts;
}

CopySize CopySizeFor(int width, int height, const std::vector<PictureBox>& boxes, double density) {
  CopySize size{width, height};
  double largest = 0;
  for (const PictureBox& box : boxes) {
    if (box.kind == PictureBox::Kind::kOwnSize) return {width, height};
    const bool by_width = box.kind == PictureBox::Kind::kWidth;
    const int own = by_width ? width : height;
    const int fixed = std::clamp(static_cast<int>(std::lround(box.pixels * density)), 1, own);
    const double scale = static_cast<double>(fixed) / own;
    if (scale <= largest) continue;
    largest = scale;
    // The free side from the fixed one, so that rounding it never moves the fixed one.
    const int other = by_width ? height : width;
    const int free = std::clamp(static_cast<int>(std::lround(other * scale)), 1, other);
    size = by_width ? CopySize{fixed, free} : CopySize{free, fixed};
  }
  return size;
}

namespace {

// The stored pixels' size that comes upright as `upright`.
CopySize Stored(CopySize upright, bool sideways) {
  return sideways ? CopySize{upright.height, upright.width} : upright;
}

std::string EncodedJpeg(const vips::VImage& image, const CopySettings& settings) {
  void* buffer = nullptr;
  std::size_t length = 0;
  image.write_to_buffer(".jpg", &buffer, &length,
                        vips::VImage::option()
                            ->set("Q", settings.quality)
                            ->set("strip", true)
                            ->set("optimize_coding", true));
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

void CheckSize(const vips::VImage& image, CopySize size) {
  if (image.width() != size.width || image.height() != size.height) {
    throw std::runtime_error("libvips made a copy of " + std::to_string(image.width()) + "x" +
                             std::to_string(image.height()) + " in place of " +
                             std::to_string(size.width) + "x" + std::to_string(size.height));
  }
}

// The sizes a picture of this upright size gets copies of; nothing when it is not the
// picture they were planned for.
using SizesFor = std::function<std::optional<std::vector<CopySize>>(CopySize upright)>;

WebCopies MakeCopiesOf(const std::string& file, const CopySettings& settings,
                       const SizesFor& sizes_for) {
  WebCopies made;
  // What an earlier failure left there is no part of this picture's reason.
  vips_error_clear();
  try {
    const WarningsOf capture(made.warnings);
    Resized resized;
    const vips::VImage header =
        OpenPicture(file, vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const int orientation = OrientationOf(header);
    const bool sideways = TurnsSideways(orientation);
    const CopySize upright = Stored({header.width(), header.height()}, sideways);
    made.upright = upright;
    const auto planned = sizes_for(upright);
    if (!planned) {
      made.other_picture = true;
      return made;
    }
    const std::vector<CopySize>& sizes = *planned;
    made.bytes.resize(sizes.size());
    if (sizes.empty()) return made;
    const auto largest_at =
        std::max_element(sizes.begin(), sizes.end(),
                         [](const CopySize& a, const CopySize& b) { return a.width < b.width; });
    const CopySize largest = *largest_at;
    const CopySize stored = Stored(largest, sideways);
    const bool jpeg = header.get_typeof("vips-loader") != 0 &&
                      std::string_view(header.get_string("vips-loader")) == "jpegload";
    const bool cmyk = header.interpretation() == VIPS_INTERPRETATION_CMYK;
    const bool tagged = header.get_typeof(VIPS_META_ICC_NAME) != 0;
    const bool gray = header.bands() == 1;
    const bool plain_colours =
        !cmyk && !tagged && (gray || header.bands() == 3) && header.format() == VIPS_FORMAT_UCHAR;
    // Nothing changes the pixels of a copy of the picture's own size: its own data.
    const bool own_data = jpeg && orientation <= 1 && plain_colours;

    auto load = vips::VImage::option()
                    ->set("access", VIPS_ACCESS_SEQUENTIAL)
                    ->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    const bool only_own_size = std::all_of(sizes.begin(), sizes.end(),
                                           [&](const CopySize& size) { return size == upright; });
    if (own_data && only_own_size) {
      // Once it is known to decode to its end. At an eighth of its size that takes as long as
      // reading the data, no more.
      OpenPicture(file, load->set("shrink", 8)).avg();
    } else {
      if (jpeg) {
        const double factor = std::min(static_cast<double>(header.width()) / stored.width,
                                       static_cast<double>(header.height()) / stored.height);
        load->set("shrink", LoadShrink(factor));
      }
      vips::VImage copy = OpenPicture(file, load);
      if (copy.width() != stored.width || copy.height() != stored.height) {
        copy = resized.Make(copy, static_cast<double>(stored.width) / copy.width(),
                            static_cast<double>(stored.height) / copy.height());
      }
      if (!plain_colours) {
        if (cmyk || tagged) {
          // Relative colorimetric keeps what is in gamut as it is; a picture without a
          // profile of its own is taken in the commonest one of its kind.
          copy = copy.icc_transform("srgb", vips::VImage::option()
                                                ->set("embedded", tagged)
                                                ->set("input_profile", cmyk ? "cmyk" : "srgb")
                                                ->set("intent", VIPS_INTENT_RELATIVE));
        }
        copy = copy.colourspace(gray ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
        if (copy.format() != VIPS_FORMAT_UCHAR) copy = copy.cast(VIPS_FORMAT_UCHAR);
      }
      // The largest copy is decoded once into memory, upright, when smaller ones are made
      // from its pixels; turning needs the whole picture too, and it is small by now.
      if (sizes.size() > 1 || orientation > 1) copy = copy.copy_memory();
      if (orientation > 1) copy = copy.autorot();
      CheckSize(copy, largest);
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (own_data && sizes[i] == upright) continue;
        if (sizes[i] == largest) {
          made.bytes[i] = EncodedJpeg(copy, settings);
          continue;
        }
        Resized smaller;
        const vips::VImage& image =
            smaller.Make(copy, static_cast<double>(sizes[i].width) / copy.width(),
                         static_cast<double>(sizes[i].height) / copy.height());
        CheckSize(image, sizes[i]);
        made.bytes[i] = EncodedJpeg(image, settings);
      }
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (own_data && sizes[i] == upright) {
        made.bytes[i] = BytesOf(file);
        if (!settings.keep_metadata) {
          made.bytes[i] = WithMetadata(made.bytes[i], MetadataFor(file, false, sizes[i]));
        }
        continue;
      }
      const CopyMetadata kept = MetadataFor(file, settings.keep_metadata, sizes[i]);
      if (!kept.Empty()) made.bytes[i] = WithMetadata(made.bytes[i], kept);
    }
    return made;
  } catch (const vips::VError&) {
    throw PictureError(VipsProblem());
  } catch (const std::exception& error) {
    // Whatever stops a copy (Exiv2, the file unreadable) is the picture's own.
    throw PictureError(error.what());
  }
}

}  // namespace

WebCopies MakeWebCopies(const std::string& file, const std::vector<CopySize>& sizes,
                        const CopySettings& settings, std::optional<CopySize> expected) {
  return MakeCopiesOf(file, settings,
                      [&](CopySize upright) -> std::optional<std::vector<CopySize>> {
                        // Sizes planned for another picture than the one there now.
                        if (expected && *expected != upright) return std::nullopt;
                        return sizes;
                      });
}

WebCopy MakeWebCopy(const std::string& file, const std::vector<PictureBox>& boxes,
                    const CopySettings& settings) {
  WebCopies made = MakeCopiesOf(file, settings, [&](CopySize upright) {
    return std::optional<std::vector<CopySize>>(
        {CopySizeFor(upright.width, upright.height, boxes, settings.density)});
  });
  return {std::move(made.bytes.front()), std::move(made.warnings)};
}

}  // namespace kv38::photos
