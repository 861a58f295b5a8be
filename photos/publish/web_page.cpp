// SPDX-License-Identifier: MIT
#include "photos/publish/web_page.h"

#include <cmath>
#include <string_view>

#include "generator/album_script.h"
#include "generator/block_cursor.h"
#include "generator/html_writer.h"
#include "platform/platform_error.h"

namespace kv38::photos {
namespace {

constexpr std::string_view kUntitled = "KV38 Generated File";
// What earlier versions of kv38-photos init wrote where a title now goes.
constexpr std::string_view kInitRemark = "Written by kv38-photos init:";

void Line(std::string& page, std::string_view text) {
  page += text;
  page += "\r\n";
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsCollapsedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The length of the entity at the start of `text` ("&amp;", "&#233;", "&#xE9;"), 0 when
// the '&' there starts none and so must be escaped itself.
std::size_t EntityLength(std::string_view text) {
  std::size_t i = 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < text.size() && (hex ? IsHexDigit(text[i]) : IsAsciiDigit(text[i]))) ++i;
    if (i == digits) return 0;
  } else {
    if (i >= text.size() || !IsAsciiLetter(text[i])) return 0;
    while (i < text.size() && (IsAsciiLetter(text[i]) || IsAsciiDigit(text[i]))) ++i;
  }
  return i < text.size() && text[i] == ';' ? i + 1 : 0;
}

// The text with its tags taken out, its white space collapsed and trimmed.
// Whether the tag (between its < and >) ends a line of text where it stands.
bool BreaksWords(std::string_view tag) {
  if (tag.starts_with('/')) tag.remove_prefix(1);
  std::size_t end = 0;
  while (end < tag.size() && IsAsciiLetter(tag[end])) ++end;
  std::string name(tag.substr(0, end));
  for (char& c : name) c = static_cast<char>(c | 0x20);
  static constexpr std::string_view kBreaking[] = {"br", "p", "div", "li", "hr", "tr", "td"};
  for (const std::string_view breaking : kBreaking) {
    if (name == breaking) return true;
  }
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

std::string WithoutTags(std::string_view html) {
  std::string text;
  text.reserve(html.size());
  bool space = false;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<' && i + 1 < html.size()) {
      const char next = html[i + 1];
      if (IsAsciiLetter(next) || next == '/' || next == '!' || next == '?') {
        const std::size_t close = html.find('>', i + 1);
        if (close == std::string_view::npos) break;
        // A line break or a paragraph parts words as a space would: "Sea<br>sand".
        if (BreaksWords(html.substr(i + 1, close - i - 1))) space = !text.empty();
        i = close;
        continue;
      }
    }
    if (IsCollapsedSpace(c)) {
      space = !text.empty();
      continue;
    }
    if (space) text += ' ';
    space = false;
    text += c;
  }
  return text;
}

// How many bytes the character at the start of `text` takes: a lead byte and the
// continuation bytes after it in UTF-8 text, one byte in any other.
std::size_t CharacterLength(std::string_view text, TextEncoding encoding) {
  std::size_t length = 1;
  if (encoding == TextEncoding::kUtf8) {
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
      ++length;
    }
  }
  return length;
}

std::string AltText(const std::vector<ShortText>& captions, TextEncoding encoding) {
  std::string joined;
  for (const ShortText& caption : captions) {
    if (!joined.empty()) joined += ' ';
    joined += caption;
  }
  return PlainText(joined, encoding);
}

std::string PictureLine(const WebBlock& block, std::size_t index, TextEncoding encoding) {
  // A picture without a copy has nothing the page could show in its place.
  if (!block.picture || block.picture->copies.empty()) {
    return "<img src=\"" + EscapeSrc(block.file, encoding) + "\"" + block.size_attribute + ">";
  }
  const WebPicture& picture = *block.picture;
  std::string line;
  if (picture.large) line += "<a href=\"" + Url(picture.large->name, encoding) + "\">";
  line += "<img src=\"" + Url(picture.copies.front().file.name, encoding) + "\"";
  std::string srcset;
  std::size_t candidates = 0;
  for (const WebSource& copy : picture.copies) {
    const auto descriptor = DensityDescriptor(copy.density);
    if (!descriptor) continue;
    if (candidates++ > 0) srcset += ", ";
    srcset += Url(copy.file.name, encoding) + " " + *descriptor;
  }
  if (candidates >= 2) line += " srcset=\"" + srcset + "\"";
  line += " width=\"" + std::to_string(picture.width) + "\" height=\"" +
          std::to_string(picture.height) + "\" alt=\"" + AltText(block.captions, encoding) + "\"";
  // The first two are on the first screen of nearly every page; the browser loads the rest
  // as the reader comes near them.
  if (index >= 2) line += " loading=\"lazy\"";
  line += " decoding=\"async\">";
  if (picture.large) line += "</a>";
  return line;
}

void WriteBlocks(std::string& page, const WebPageContent& content) {
  for (std::size_t index = 0; index < content.blocks.size(); ++index) {
    const WebBlock& block = content.blocks[index];
    Line(page, "<hr>");
    Line(page, "<br><br>");
    Line(page, PictureLine(block, index, content.encoding));
    Line(page, "<p>");
    for (const ShortText& caption : block.captions) Line(page, caption);
    Line(page, "</p>");
    if (block.captions_cut) break;
    Line(page, "<br><br>");
    Line(page, "");
  }
}

std::string ScaledSize(std::uint64_t bytes, std::uint64_t unit, std::string_view name) {
  // Halves round up; in whole numbers, so that even the largest size rounds without overflow.
  const std::uint64_t rounded = bytes / unit + (bytes % unit >= unit - bytes % unit ? 1 : 0);
  return std::to_string(rounded) + " " + std::string(name);
}

std::string TenthsSize(std::uint64_t bytes, std::uint64_t unit, std::string_view name) {
  const std::uint64_t tenth = unit / 10;
  const std::uint64_t tenths = bytes / tenth + (bytes % tenth >= tenth - bytes % tenth ? 1 : 0);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + std::string(name);
}

// In decimal units, as file managers and download bars show them; each unit until its
// rounded number would reach the next.
std::string SizeText(std::uint64_t bytes) {
  constexpr std::uint64_t kKilo = 1000;
  constexpr std::uint64_t kMega = 1000 * kKilo;
  constexpr std::uint64_t kGiga = 1000 * kMega;
  if (bytes == 1) return "1 byte";
  if (bytes < kKilo) return std::to_string(bytes) + " bytes";
  if (bytes < kMega - kKilo / 2) return ScaledSize(bytes, kKilo, "kB");
  if (bytes < 10 * kMega - kMega / 20) return TenthsSize(bytes, kMega, "MB");
  if (bytes < kGiga - kMega / 2) return ScaledSize(bytes, kMega, "MB");
  if (bytes < 10 * kGiga - kGiga / 20) return TenthsSize(bytes, kGiga, "GB");
  return ScaledSize(bytes, kGiga, "GB");
}

}  // namespace

std::string Url(std::string_view name, TextEncoding encoding) {
  const std::string escaped = EscapeSrc(name, encoding);
  std::string url;
  url.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == ' ') {
      url += "%20";
    } else if (c == ',') {
      url += "%2C";
    } else {
      url += c;
    }
  }
  return url;
}

std::optional<std::string> DensityDescriptor(double density) {
  if (!std::isfinite(density) || density <= 0 || density > 1e6) return std::nullopt;
  const double whole = std::round(density);
  if (std::abs(density - whole) <= 0.0005) {
    if (whole < 1) return std::nullopt;
    return std::to_string(static_cast<long long>(whole)) + "x";
  }
  const long long thousandths = std::llround(density * 1000);
  std::string fraction = std::to_string(thousandths % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  while (fraction.back() == '0') fraction.pop_back();
  return std::to_string(thousandths / 1000) + "." + fraction + "x";
}

std::string WebPage(const WebPageContent& content) {
  const TextEncoding encoding = content.encoding;
  std::string title = content.title ? PlainText(*content.title, encoding) : std::string();
  // A title of tags alone would leave the tab and the bookmark without a name.
  if (title.empty()) title = kUntitled;
  const std::string_view heading = content.title ? std::string_view(*content.title) : kUntitled;

  std::string page;
  Line(page, "<!DOCTYPE html>");
  Line(page, "<html>");
  // As kv38-cli's head: only a UTF-8 script's page says so, a single-byte one keeps the
  // browser's default.
  Line(page,
       std::string(encoding == TextEncoding::kUtf8 ? "<head><meta charset=\"utf-8\">" : "<head>") +
           "<title>" + title + "</title>");
  Line(page, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  // A picture wider than the screen shrinks to it, keeping its shape; a long word or link
  // in a caption breaks rather than pushing the page sideways. The doctype sets pictures on
  // the text's baseline, a few pixels above the line's bottom; at the bottom they stand as
  // far apart as on kv38-cli's page.
  Line(page,
       "<style>img{max-width:100%;height:auto;vertical-align:bottom}"
       "body{overflow-wrap:break-word}</style>");
  Line(page, "</head>");
  Line(page, "");
  Line(page, "<body bgcolor=\"#ffffff\">");
  if (content.index_link) {
    Line(page, "<p><a href=\"" + Url(*content.index_link, encoding) + "\">All albums</a></p>");
  }
  Line(page, "<center><h2>" + std::string(heading) + "</h2></center>");
  if (content.download) {
    Line(page, "<center><p><a href=\"" + Url(content.download->name, encoding) + "\" download>" +
                   DownloadText(content.download->pictures, content.download->bytes) +
                   "</a></p></center>");
  }
  Line(page, "");
  Line(page, "<!-- end of beginning... Image Display Blocks (IDBs) begin -->");
  Line(page, "");
  Line(page, "");
  WriteBlocks(page, content);
  Line(page, "");
  Line(page, "<!-- end of IDBs... final section begins -->");
  Line(page, "");
  Line(page, "");
  Line(page, "</body>");
  Line(page, "</html>");
  return page;
}

std::vector<WebBlock> WebBlocks(const ScriptLines& lines, std::int16_t ref_width) {
  std::vector<WebBlock> blocks;
  for (BlockCursor block(lines, lines.Count() - 1); block.AtBlock(); block.Next()) {
    WebBlock web;
    try {
      web.size_attribute = SizeAttribute(lines.Get(block.SizeLine()), ref_width);
    } catch (const PlatformError&) {
      break;
    }
    web.file = PictureName(lines, block.NameLine());
    while (const auto caption = block.NextCaption()) web.captions.emplace_back(*caption);
    web.captions_cut = block.AtEnd();
    blocks.push_back(std::move(web));
    if (blocks.back().captions_cut) break;
  }
  return blocks;
}

std::optional<ShortText> TitleLine(const ScriptLines& lines) {
  const int first_block = BlockCursor(lines, lines.Count() - 1).Start();
  for (int index = BlockCursor::kAfterHeader; index < first_block; ++index) {
    const std::string_view line = lines.Get(index);
    if (IsBlankLine(line)) continue;
    const std::size_t first = line.find_first_not_of(' ');
    const std::string_view trimmed = line.substr(first, line.find_last_not_of(' ') + 1 - first);
    if (trimmed.starts_with(kInitRemark)) continue;
    return ShortText(trimmed);
  }
  return std::nullopt;
}

std::string PlainText(std::string_view html, TextEncoding encoding, std::size_t max_characters) {
  const std::string text = WithoutTags(html);
  const std::string_view rest(text);
  std::string plain;
  plain.reserve(text.size());
  std::size_t characters = 0;
  std::size_t i = 0;
  for (; i < rest.size() && characters < max_characters; ++characters) {
    const char c = rest[i];
    if (c == '&') {
      const std::size_t entity = EntityLength(rest.substr(i));
      if (entity == 0) {
        plain += "&amp;";
        ++i;
      } else {
        plain += rest.substr(i, entity);
        i += entity;
      }
    } else if (c == '"') {
      plain += "&quot;";
      ++i;
    } else if (c == '<') {
      plain += "&lt;";
      ++i;
    } else if (c == '>') {
      plain += "&gt;";
      ++i;
    } else {
      const std::size_t length = CharacterLength(rest.substr(i), encoding);
      plain += rest.substr(i, length);
      i += length;
    }
  }
  // A cut just after a space would leave it trailing.
  if (i < rest.size() && !plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

std::string DownloadText(std::size_t pictures, std::uint64_t bytes) {
  const std::string size = " (" + SizeText(bytes) + ")";
  if (pictures == 1) return "Download the picture" + size;
  return "Download all " + std::to_string(pictures) + " pictures" + size;
}

}  // namespace kv38::photos
