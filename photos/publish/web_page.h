// SPDX-License-Identifier: MIT
// The page publish writes for its readers: the blocks, rules and captions the script gives,
// as kv38-cli writes them, on a page that fits a phone's screen, picks the copy the screen's
// density needs, loads pictures as they come into view, names them to a screen reader and
// links each to a large copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script_lines.h"
#include "platform/short_text.h"

namespace kv38::photos {

// A file publish wrote, named as it stands inside TARGET's page folder (so as the page's
// links are relative to it), with its size in pixels.
struct WebFile {
  std::string name;
  int width = 0;
  int height = 0;

  friend bool operator==(const WebFile&, const WebFile&) = default;
};

// A copy made for a picture's box, and how many of its pixels fall on one pixel of the box:
// 1 for the 1x copy, 2 for the 2x, or less where the picture itself is smaller.
struct WebSource {
  WebFile file;
  double density = 1;

  friend bool operator==(const WebSource&, const WebSource&) = default;
};

// A found picture as the page shows it.
struct WebPicture {
  int width = 0;  // the box on the page, in CSS pixels: the picture's shape at its block's size
  int height = 0;
  // The copies for that box, from the 1x one up, each denser than the one before. Without
  // any the block keeps kv38-cli's <img> line, as for a picture that was not found.
  std::vector<WebSource> copies;
  std::optional<WebFile> large;  // what a click on the picture opens

  friend bool operator==(const WebPicture&, const WebPicture&) = default;
};

// One Image Display Block, in page order.
struct WebBlock {
  ShortText file;            // the picture's name with ".jpg", as kv38-cli's src gives it
  ShortText size_attribute;  // what kv38-cli writes after src: " width=320", "error320", ...
  // Nothing for a picture that was not found or could not be read: it keeps kv38-cli's
  // <img> line.
  std::optional<WebPicture> picture;
  std::vector<ShortText> captions;
  // The captions ran into "!ESF" without a "!SP" line: the page's blocks end with this one,
  // as kv38-cli's do.
  bool captions_cut = false;
};

// The ZIP of the large copies, linked near the top of the page.
struct WebDownload {
  std::string name;  // as the page links it
  std::size_t pictures = 0;
  std::uint64_t bytes = 0;
};

struct WebPageContent {
  TextEncoding encoding = TextEncoding::kAscii;  // the script's: a UTF-8 one declares it
  // The album's title line, as the script has it: the heading as it stands, the tab's title
  // as plain text (kv38-cli's when that is empty).
  std::optional<ShortText> title;
  std::vector<WebBlock> blocks;
  std::optional<WebDownload> download;
  // A site's album: the index that lists it, as the page links it, above the heading.
  std::optional<std::string> index_link = std::nullopt;
};

// The whole page, each line ended by CR LF as kv38-cli's are.
std::string WebPage(const WebPageContent& content);

// The blocks of a script a run has read and found sound (the "!ESF" line last), as the
// page shows them before any picture is looked at: every `picture` is empty. Stops before
// a block whose size line cannot be converted, as the page does.
std::vector<WebBlock> WebBlocks(const ScriptLines& lines, std::int16_t ref_width);

// The first line between the header line and the first block that is not blank, without
// its leading and trailing spaces; nothing when there is none. The remark earlier versions of
// kv38-photos init wrote there ("Written by kv38-photos init: ...") is no title. kv38-cli's
// run reads nothing of these lines, so that every other front end shows the same page as
// before.
std::optional<ShortText> TitleLine(const ScriptLines& lines);

// A caption's text as an attribute value or a title holds it: tags removed, white space
// collapsed and trimmed, '"', '<', '>' and an '&' that starts no entity escaped, at most
// `max_characters` characters, an entity counting as one (never cut inside a UTF-8
// character or an entity).
std::string PlainText(std::string_view html, TextEncoding encoding,
                      std::size_t max_characters = 150);

// "Download all 48 pictures (96 MB)".
std::string DownloadText(std::size_t pictures, std::uint64_t bytes);

// Where a name stands in src, href and srcset: srcset takes a space or a comma as the end
// of a candidate, so neither may stand as typed in any of them.
std::string Url(std::string_view name, TextEncoding encoding);

// "2x", "1.563x": three decimals tell apart every copy a screen may choose between.
// Nothing for a density no browser would take.
std::optional<std::string> DensityDescriptor(double density);

}  // namespace kv38::photos
