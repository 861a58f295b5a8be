// SPDX-License-Identifier: MIT
#include "photos/text_rules.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>

#include "platform/short_text.h"

namespace kv38::photos {
namespace {

// Orders names and turns a description into caption lines. NaturalLess compares folded names
// first, then the names as given, then their bytes, each pass deciding only what the one before
// left equal. CaptionLines trims the description, makes it UTF-8 and escapes it before AppendCut
// splits long lines, so the cuts can rely on whole characters and closed references. The functions
// share no state.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view DigitRun(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return text.substr(start, at - start);
}

// -1, 0 or 1 for the numbers two digit runs stand for, however long.
int CompareNumbers(std::string_view a, std::string_view b) {
  const auto drop_zeros = [](std::string_view run) {
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
  };
  // Without leading zeros the longer run is the larger number and equal lengths compare as text,
  // so nothing can overflow: "010" against "9" is two digits against one, hence 1. A run of zeros
  // keeps its last one.
  a = drop_zeros(a);
  b = drop_zeros(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string_view Trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// A caption line as a script line holds it: at most a short text, never cut inside a
// character or a character reference, and never starting with "!" (a line starting with
// "!SP" would end the captions).
void AppendCut(std::vector<std::string>& out, const std::string& line) {
  // Room for the reference a leading "!" becomes.
  constexpr std::size_t kRoom = kMaxShortText - 4;
  const auto push = [&](std::string piece) {
    // A leading "!" grows from one byte to five, the four bytes kRoom keeps free. Pieces after a
    // cut pass through here too, since they may also begin with "!".
    if (!piece.empty() && piece.front() == '!') piece.replace(0, 1, "&#33;");
    out.push_back(std::move(piece));
  };
  std::size_t start = 0;
  while (line.size() - start > kRoom) {
    std::size_t cut = start + kRoom;
    while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0u) == 0x80u) --cut;
    // Each "&" from CaptionLines opens a reference. If the last one before the cut has its ";" at
    // or past the cut, the cut moves back to that "&", so an "&amp;" starting two bytes before the
    // cut goes whole to the next piece. An "&" at `start` is left alone, or the loop would not
    // advance.
    const std::size_t amp = line.rfind('&', cut - 1);
    if (amp != std::string::npos && amp > start && line.find(';', amp) >= cut) cut = amp;
    push(line.substr(start, cut - start));
    start = cut;
  }
  push(line.substr(start));
}

// -1, 0 or 1, with runs of digits compared as numbers; 0 for names equal as numbers.
int NaturalCompare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const int order = CompareNumbers(DigitRun(a, i), DigitRun(b, j));
      if (order != 0) return order;
    } else {
      if (a[i] != b[j]) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not char is signed.
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
      }
      ++i, ++j;
    }
  }
  // At least one name is used up here, and the one with text left sorts later: "img" before
  // "img2".
  if (i < a.size() || j < b.size()) return j < b.size() ? -1 : 1;
  return 0;
}

// A name as people sort it: without letter case or accents, "Čerešňa" among the c's.
std::string Folded(std::string_view name) {
  // GLib's normalizing needs valid UTF-8; for other bytes only A-Z are lowered.
  if (!IsValidUtf8(name)) {
    std::string folded(name);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
  }
  const std::unique_ptr<gchar, decltype(&g_free)> decomposed(
      g_utf8_normalize(name.data(), static_cast<gssize>(name.size()), G_NORMALIZE_NFKD), &g_free);
  if (!decomposed) return std::string(name);
  std::string bare;
  for (const gchar* at = decomposed.get(); *at != '\0'; at = g_utf8_next_char(at)) {
    // NFKD has split "Č" into "C" and a combining caron, so dropping the marks leaves the bare
    // letter.
    const GUnicodeType type = g_unichar_type(g_utf8_get_char(at));
    if (type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_SPACING_MARK ||
        type == G_UNICODE_ENCLOSING_MARK) {
      continue;
    }
    bare.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
  }
  const std::unique_ptr<gchar, decltype(&g_free)> folded(
      g_utf8_casefold(bare.data(), static_cast<gssize>(bare.size())), &g_free);
  return folded ? std::string(folded.get()) : bare;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  if (const int order = NaturalCompare(Folded(a), Folded(b)); order != 0) return order < 0;
  if (const int order = NaturalCompare(a, b); order != 0) return order < 0;
  // "a01" and "a1" tie in both passes; bytes decide, so only identical names compare equal and a
  // sort is repeatable.
  return a < b;
}

bool IsValidUtf8(std::string_view text) {
  return ClassifyEncoding(text) != TextEncoding::kSingleByte;
}

std::string AsUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Latin-1 codes equal Unicode code points, so two bytes suffice: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0u | (byte >> 6));
      out += static_cast<char>(0x80u | (byte & 0x3Fu));
    }
  }
  return out;
}

bool IsCameraPlaceholder(std::string_view description) {
  static constexpr std::array<std::string_view, 8> kPlaceholders = {"OLYMPUS DIGITAL CAMERA",
                                                                    "SONY DSC",
                                                                    "DIGITAL CAMERA",
                                                                    "KONICA MINOLTA DIGITAL CAMERA",
                                                                    "MINOLTA DIGITAL CAMERA",
                                                                    "SAMSUNG DIGITAL CAMERA",
                                                                    "DCIM",
                                                                    "DEFAULT"};
  // The whole trimmed text must match; a blank description counts as a placeholder too.
  const std::string upper = UpperCase(Trim(description));
  return upper.empty() ||
         std::find(kPlaceholders.begin(), kPlaceholders.end(), upper) != kPlaceholders.end();
}

std::vector<std::string> CaptionLines(std::string_view description) {
  std::vector<std::string> lines;
  const std::string text = AsUtf8(Trim(description));
  // Without this the last end_line would add an empty line for a blank description.
  if (text.empty()) return lines;
  std::string line;
  const auto end_line = [&] {
    AppendCut(lines, line);
    line.clear();
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
      end_line();
    } else if (c == '<') {
      line += "&lt;";
    } else if (c == '>') {
      line += "&gt;";
    } else if (c == '&') {
      line += "&amp;";
    } else if ((static_cast<unsigned char>(c) >= 32 && c != 127) || c == '\t') {
      // The unsigned test above keeps UTF-8 bytes, which a signed char would make negative.
      line += c;
    }
  }
  end_line();
  return lines;
}

}  // namespace kv38::photos
