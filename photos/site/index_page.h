// SPDX-License-Identifier: MIT
// The index page of a folder of albums: a cover, a title, a count and the dates each album
// (or sub-folder of albums) spans, newest first, on a page that follows the album pages'
// rules for phones and wide screens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "photos/publish/web_page.h"

namespace kv38::photos {

// An album, or a sub-folder that holds albums, as its index lists it.
struct IndexEntry {
  std::string link;  // the album's page or the sub-folder's index, from the index's folder
  // The album's title line as its script has it (the author's HTML); nothing for a sub-folder
  // or an album without one, which show `folder_name`.
  std::optional<std::string> title;
  std::string folder_name;  // the folder's own name, as text
  std::size_t pictures = 0;
  // Exif capture times "YYYY:MM:DD HH:MM:SS" of the earliest and the latest picture; empty
  // when no picture has one.
  std::string first_time;
  std::string last_time;
  // The cover: its copies named from the index's folder; nothing when no picture could be
  // read.
  std::optional<WebPicture> cover;
  bool folder = false;  // a sub-folder of albums, not an album
};

struct IndexContent {
  std::string title;  // the folder's name as text, or "Albums" for the site's own folder
  std::optional<std::string> up_link;  // the index of the folder above, from this one
  std::vector<IndexEntry> entries;     // in any order: the page orders them
  // The folder's own album, when the folder is one: listed first, above what is inside it.
  std::optional<IndexEntry> own = std::nullopt;
};

// The whole page, each line ended by CR LF as the album pages' are; UTF-8. A title or name
// whose bytes are not UTF-8 is read as windows-1252, as a browser reads the album page of a
// single-byte script.
std::string IndexPage(const IndexContent& content);

// Newest first by the latest capture time, then by the earliest, then by folder name;
// entries without dates after them, by folder name. Only the dates DateRange shows count,
// so that the order is the one a reader sees. Stable.
void OrderEntries(std::vector<IndexEntry>& entries);

// "12 July 2024", "12–19 July 2024", "28 June – 3 July 2024",
// "28 December 2023 – 3 January 2024"; empty when `first` is empty or either cannot be read
// as a date. Either may come first; an empty `last` is `first`'s day.
std::string DateRange(std::string_view first, std::string_view last);

}  // namespace kv38::photos
