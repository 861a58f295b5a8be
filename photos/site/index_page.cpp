// SPDX-License-Identifier: MIT
#include "photos/site/index_page.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

namespace kv38::photos {
namespace {

constexpr std::string_view kUntitled = "Albums";

void Line(std::string& page, std::string_view text) {
  page += text;
  page += "\r\n";
}

// What the bytes 0x80 to 0x9F stand for in windows-1252, the encoding a browser reads an
// album page of a single-byte script in; the five it leaves unnamed keep their own value.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The index is a UTF-8 page whatever its albums' scripts are: a single-byte title or folder
// name shows there as its own album page shows it.
std::string AsUtf8(std::string_view text) {
  if (ClassifyEncoding(text) != TextEncoding::kSingleByte) return std::string(text);
  std::string utf8;
  utf8.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
      continue;
    }
    const char16_t code = byte < 0xA0 ? kWindows1252[byte - 0x80] : char16_t{byte};
    if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
    } else {
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  }
  return utf8;
}

// A name as the page's text: it shows as it is named, never read as markup.
std::string EscapedText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// A link or a copy's name, made of folder names: bytes that are not UTF-8 are escaped one by
// one, so that the browser asks for the very file, whatever the page declares.
std::string LinkUrl(std::string_view name) {
  return Url(name, ClassifyEncoding(name));
}

// A day of the Gregorian calendar, as an Exif time gives it.
struct Day {
  int year = 0;
  int month = 0;
  int day = 0;
  int second = -1;  // of the day; -1 when the time is blank or makes no sense

  auto Key() const { return std::tie(year, month, day, second); }
};

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// "2024:07:12 14:03:27"; a date alone, or with a blank time as some cameras write it, is a
// day all the same. Nothing for a blank, all-zero or broken date. Some programs write the
// date with '-', as the captions' capture date takes it too.
std::optional<Day> ParseDay(std::string_view stamp) {
  if (stamp.size() < 10 || (stamp[4] != ':' && stamp[4] != '-') || stamp[7] != stamp[4]) {
    return std::nullopt;
  }
  const std::string_view year = stamp.substr(0, 4);
  const std::string_view month = stamp.substr(5, 2);
  const std::string_view day = stamp.substr(8, 2);
  if (!AllDigits(year) || !AllDigits(month) || !AllDigits(day)) return std::nullopt;
  Day parsed{Number(year), Number(month), Number(day)};
  if (parsed.year == 0 || parsed.month < 1 || parsed.month > 12 || parsed.day < 1 ||
      parsed.day > DaysInMonth(parsed.year, parsed.month)) {
    return std::nullopt;
  }
  const std::string_view rest = stamp.substr(10);
  if (rest.empty()) return parsed;
  if (rest.front() != ' ' && rest.front() != 'T') return std::nullopt;
  if (rest.size() >= 9 && rest[3] == ':' && rest[6] == ':') {
    const std::string_view hour = rest.substr(1, 2);
    const std::string_view minute = rest.substr(4, 2);
    const std::string_view second = rest.substr(7, 2);
    if (AllDigits(hour) && AllDigits(minute) && AllDigits(second) && Number(hour) < 24 &&
        Number(minute) < 60 && Number(second) < 61) {
      parsed.second = (Number(hour) * 60 + Number(minute)) * 60 + Number(second);
    }
  }
  return parsed;
}

// The earliest and the latest day of an entry, in that order; nothing when it has no dates
// the page can show. A missing latest time is the earliest's.
std::optional<std::pair<Day, Day>> Span(std::string_view first, std::string_view last) {
  if (first.empty()) return std::nullopt;
  const auto from = ParseDay(first);
  const auto to = last.empty() ? from : ParseDay(last);
  if (!from || !to) return std::nullopt;
  if (to->Key() < from->Key()) return std::pair(*to, *from);
  return std::pair(*from, *to);
}

std::string_view MonthName(int month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  return kMonths[static_cast<std::size_t>(month - 1)];
}

std::string CountText(std::size_t pictures) {
  return pictures == 1 ? "1 picture" : std::to_string(pictures) + " pictures";
}

// What the entry's link shows under the cover: the author's title as on the album's own page,
// unless it shows no text (a blank title, or tags alone), which would leave the link
// unnamed; the folder's name otherwise.
std::string EntryTitle(const IndexEntry& entry) {
  if (entry.title) {
    std::string title = AsUtf8(*entry.title);
    if (!PlainText(title, TextEncoding::kUtf8).empty()) return title;
  }
  return EscapedText(AsUtf8(entry.folder_name));
}

std::string CoverTag(const WebPicture& cover, std::string_view alt, bool lazy) {
  std::string tag = "<img src=\"" + LinkUrl(cover.copies.front().file.name) + "\"";
  std::string srcset;
  std::size_t candidates = 0;
  for (const WebSource& copy : cover.copies) {
    const auto descriptor = DensityDescriptor(copy.density);
    if (!descriptor) continue;
    if (candidates++ > 0) srcset += ", ";
    srcset += LinkUrl(copy.file.name) + " " + *descriptor;
  }
  if (candidates >= 2) tag += " srcset=\"" + srcset + "\"";
  tag += " width=\"" + std::to_string(cover.width) + "\" height=\"" + std::to_string(cover.height) +
         "\" alt=\"" + std::string(alt) + "\"";
  if (lazy) tag += " loading=\"lazy\"";
  tag += " decoding=\"async\">";
  return tag;
}

std::string EntryLine(const IndexEntry& entry, std::size_t index) {
  const std::string title = EntryTitle(entry);
  const bool cover = entry.cover && !entry.cover->copies.empty();
  std::string line = std::string(cover ? "<li>" : "<li class=\"text\">") + "<a href=\"" +
                     LinkUrl(entry.link) + "\">";
  if (cover) {
    // The first two are on the first screen of nearly every index, as on the album pages.
    line += CoverTag(*entry.cover, PlainText(title, TextEncoding::kUtf8), index >= 2) + "<br>";
  }
  line += title;
  // As a listing marks a folder: what it opens is another index, not an album.
  if (entry.folder) line += "/";
  line += "</a><br><small>" + CountText(entry.pictures);
  const std::string dates = DateRange(entry.first_time, entry.last_time);
  if (!dates.empty()) line += " \u00b7 " + dates;
  line += "</small></li>";
  return line;
}

}  // namespace

std::string IndexPage(const IndexContent& content) {
  std::string title = EscapedText(AsUtf8(content.title));
  if (title.empty()) title = kUntitled;
  std::vector<IndexEntry> entries = content.entries;
  OrderEntries(entries);
  if (content.own) entries.insert(entries.begin(), *content.own);

  std::string page;
  Line(page, "<!DOCTYPE html>");
  Line(page, "<html>");
  Line(page, "<head><meta charset=\"utf-8\"><title>" + title + "</title>");
  Line(page, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  // The album pages' rules, and cards in a grid that wraps: columns as wide as a cover's box,
  // or the screen where that is narrower, so that a phone shows one card to a row and never
  // scrolls sideways; a short last row starts at the left as the rows above. In a row the
  // covers stand on one line and the titles start on the next, whatever the covers' shapes;
  // a card without a cover keeps that line empty. The title reads as a name, not as a link
  // among links; the count and dates stand back from it.
  Line(page,
       "<style>img{max-width:100%;height:auto;vertical-align:bottom}"
       "body{overflow-wrap:break-word}"
       ".albums{display:grid;grid-template-columns:repeat(auto-fit,minmax(0,320px));"
       "justify-content:center;align-items:baseline;gap:32px 24px;"
       "list-style:none;margin:0 0 32px;padding:0}"
       ".albums li{line-height:1.4}"
       ".albums img{margin-bottom:8px}"
       ".albums .text::before{content:\"\\A\";white-space:pre}"
       ".albums a{color:inherit;text-decoration:none}"
       ".albums a:hover,.albums a:focus{text-decoration:underline}"
       ".albums small{color:#595959}</style>");
  Line(page, "</head>");
  Line(page, "");
  Line(page, "<body bgcolor=\"#ffffff\">");
  if (content.up_link) {
    Line(page, "<p><a href=\"" + LinkUrl(*content.up_link) + "\">\u2191 Up</a></p>");
  }
  Line(page, "<center><h2>" + title + "</h2></center>");
  Line(page, "");
  Line(page, "<ul class=\"albums\">");
  for (std::size_t index = 0; index < entries.size(); ++index) {
    Line(page, EntryLine(entries[index], index));
  }
  Line(page, "</ul>");
  Line(page, "</body>");
  Line(page, "</html>");
  return page;
}

void OrderEntries(std::vector<IndexEntry>& entries) {
  struct Keyed {
    std::optional<std::pair<Day, Day>> span;
    IndexEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (IndexEntry& entry : entries) {
    auto span = Span(entry.first_time, entry.last_time);
    keyed.push_back({span, std::move(entry)});
  }
  // Only the dates the page shows order it, so that the order is the one a reader sees.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.span.has_value() != b.span.has_value()) return a.span.has_value();
    if (a.span) {
      const auto a_key = std::tuple(a.span->second.Key(), a.span->first.Key());
      const auto b_key = std::tuple(b.span->second.Key(), b.span->first.Key());
      if (a_key != b_key) return a_key > b_key;
    }
    return a.entry.folder_name < b.entry.folder_name;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

std::string DateRange(std::string_view first, std::string_view last) {
  const auto span = Span(first, last);
  if (!span) return {};
  const Day& from = span->first;
  const Day& to = span->second;
  const std::string end = std::to_string(to.day) + " " + std::string(MonthName(to.month)) + " " +
                          std::to_string(to.year);
  if (from.year != to.year) {
    return std::to_string(from.day) + " " + std::string(MonthName(from.month)) + " " +
           std::to_string(from.year) + " \u2013 " + end;
  }
  if (from.month != to.month) {
    return std::to_string(from.day) + " " + std::string(MonthName(from.month)) + " \u2013 " + end;
  }
  if (from.day != to.day) return std::to_string(from.day) + "\u2013" + end;
  return end;
}

}  // namespace kv38::photos
