// SPDX-License-Identifier: MIT
#include "photos/publish/capture_facts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <optional>
#include <string_view>

namespace kv38::photos {
namespace {

// Tags by number in their group: Exiv2 has renamed some of them between versions
// (ISOSpeedRatings is PhotographicSensitivity in 0.28), and a name it does not know raises.
constexpr std::uint16_t kMake = 0x010f;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kExposureTime = 0x829a;
constexpr std::uint16_t kFNumber = 0x829d;
constexpr std::uint16_t kIsoSpeedRatings = 0x8827;
constexpr std::uint16_t kRecommendedExposureIndex = 0x8832;
constexpr std::uint16_t kIsoSpeed = 0x8833;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
constexpr std::uint16_t kFocalLength = 0x920a;
constexpr std::uint16_t kLensModel = 0xa434;

const Exiv2::Exifdatum* Find(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group) {
  const auto found = exif.findKey(Exiv2::ExifKey(tag, group));
  return found == exif.end() || found->count() == 0 ? nullptr : &*found;
}

bool IsSpace(char c) {
  return c == ' ' || static_cast<unsigned char>(c) < 32 || c == 127;
}

// An ASCII field as a line shows it. Cameras pad them to a fixed length with NULs or spaces,
// and a line break inside one would split its line.
std::string Text(const Exiv2::ExifData& exif, std::uint16_t tag, const char* group) {
  const Exiv2::Exifdatum* datum = Find(exif, tag, group);
  // Some cameras store text under another type, which Exiv2 would give back as numbers.
  if (datum == nullptr || datum->typeId() != Exiv2::asciiString) return {};
  std::string text = datum->toString();
  text.erase(std::min(text.find('\0'), text.size()));
  for (char& c : text) {
    if (IsSpace(c)) c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// The field's first value, when it is a number above zero: a rational with a zero
// denominator, or a zero that stands for "unknown", is no value.
std::optional<double> Number(const Exiv2::ExifData& exif, std::uint16_t tag) {
  const Exiv2::Exifdatum* datum = Find(exif, tag, "Photo");
  if (datum == nullptr) return std::nullopt;
  double value = 0;
  switch (datum->typeId()) {
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
      const Exiv2::Rational ratio = datum->toRational(0);
      if (ratio.second == 0) return std::nullopt;
      value = static_cast<double>(ratio.first) / ratio.second;
      break;
    }
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
      value = static_cast<double>(datum->toLong(0));
      break;
    default:
      return std::nullopt;
  }
  // Above any exposure, aperture, sensitivity or focal length a camera gives.
  if (!std::isfinite(value) || value <= 0 || value > 1e7) return std::nullopt;
  return value;
}

// At most one decimal, none when it would be 0: f/8, f/2.8, 23.5 mm.
std::string Decimal(double value) {
  const long tenths = std::lround(value * 10);
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

bool Digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Value(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// "2024:07:12 14:03:27" as "12 July 2024, 14:03"; the date alone when the time is blank or
// makes no sense; nothing for a blank, all-zero or broken date.
std::string DateLine(const std::string& stamp) {
  static constexpr std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  const std::string_view text = stamp;
  if (text.size() < 10 || (text[4] != ':' && text[4] != '-') || text[7] != text[4]) return {};
  const std::string_view year = text.substr(0, 4);
  const std::string_view month = text.substr(5, 2);
  const std::string_view day = text.substr(8, 2);
  if (!Digits(year) || !Digits(month) || !Digits(day)) return {};
  if (Value(year) == 0 || Value(month) < 1 || Value(month) > 12 || Value(day) < 1 ||
      Value(day) > 31) {
    return {};
  }
  std::string line = std::to_string(Value(day)) + " " +
                     kMonths[static_cast<std::size_t>(Value(month) - 1)] + " " + std::string(year);
  if (text.size() >= 16 && (text[10] == ' ' || text[10] == 'T') && text[13] == ':') {
    const std::string_view hour = text.substr(11, 2);
    const std::string_view minute = text.substr(14, 2);
    if (Digits(hour) && Digits(minute) && Value(hour) < 24 && Value(minute) < 60) {
      line += ", " + std::string(hour) + ":" + std::string(minute);
    }
  }
  return line;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (start.empty() || text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(text[i]) != lower(start[i])) return false;
  }
  return true;
}

// Most cameras repeat their maker in the model ("Canon" and "Canon EOS R6"), often by its
// first word only ("NIKON CORPORATION" and "NIKON D750").
std::string Camera(const std::string& make, const std::string& model) {
  if (model.empty()) return make;
  if (make.empty()) return model;
  const std::string_view first_word = std::string_view(make).substr(0, make.find(' '));
  if (StartsWithNoCase(model, make) || StartsWithNoCase(model, first_word)) return model;
  return make + " " + model;
}

// "1/250 s" for a fraction of a second that is one, else "0.6 s", "2 s", "30 s".
std::string ExposureText(double seconds) {
  if (seconds < 1) {
    const long per_second = std::lround(1 / seconds);
    if (per_second >= 2 &&
        std::abs(1.0 / static_cast<double>(per_second) - seconds) <= seconds * 0.05) {
      return "1/" + std::to_string(per_second) + " s";
    }
  }
  return Decimal(seconds) + " s";
}

// What the camera's sensitivity was set to. Cameras write 65535 once it does not fit the
// old field, and the value itself into a newer one.
std::optional<double> Iso(const Exiv2::ExifData& exif) {
  if (const auto iso = Number(exif, kIsoSpeedRatings); iso && *iso < 65535) return iso;
  if (const auto iso = Number(exif, kIsoSpeed)) return iso;
  if (const auto iso = Number(exif, kRecommendedExposureIndex)) return iso;
  return Number(exif, kIsoSpeedRatings);
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string line;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!line.empty()) line += ", ";
    line += part;
  }
  return line;
}

bool SaysSomething(const std::string& text) {
  for (const char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        static_cast<unsigned char>(c) >= 128) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> CaptureLines(const std::string& file) {
  Exiv2::ExifData exif;
  try {
    auto image = Exiv2::ImageFactory::open(file);
    image->readMetadata();
    exif = image->exifData();
  } catch (const std::exception&) {
    return {};
  }
  // The GPS group is never looked at: what is not read cannot be shown by a mistake.
  std::string lens = Text(exif, kLensModel, "Photo");
  if (!SaysSomething(lens)) lens.clear();  // "----", as some bodies write without a lens
  std::vector<std::string> exposure;
  if (const auto seconds = Number(exif, kExposureTime)) exposure.push_back(ExposureText(*seconds));
  if (const auto f = Number(exif, kFNumber)) exposure.push_back("f/" + Decimal(*f));
  if (const auto iso = Iso(exif)) exposure.push_back("ISO " + Decimal(*iso));
  if (const auto focal = Number(exif, kFocalLength)) exposure.push_back(Decimal(*focal) + " mm");

  std::vector<std::string> lines = {
      DateLine(Text(exif, kDateTimeOriginal, "Photo")),
      Joined({Camera(Text(exif, kMake, "Image"), Text(exif, kModel, "Image")), lens}),
      Joined(exposure)};
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
  return lines;
}

}  // namespace kv38::photos
