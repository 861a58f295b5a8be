// SPDX-License-Identifier: MIT
// A stand-in for the index page writer until it lands; removed then.
#include <algorithm>

#include "photos/site/index_page.h"

namespace kv38::photos {

// Builds a bare index page as one string, a link per entry around its title, picture count,
// DateRange text and first cover copy, while OrderEntries sorts a list in place by the raw time
// strings.
std::string IndexPage(const IndexContent& content) {
  std::string page = "<html><head><title>" + content.title + "</title></head><body>\r\n";
  if (content.up_link) page += "<a href=\"" + *content.up_link + "\">up</a>\r\n";
  for (const IndexEntry& entry : content.entries) {
    page += "<a href=\"" + entry.link + "\">" + entry.title.value_or(entry.folder_name) + " " +
            std::to_string(entry.pictures) + " " + DateRange(entry.first_time, entry.last_time);
    // A cover may be set with no copies, and front() on an empty vector is undefined.
    if (entry.cover && !entry.cover->copies.empty()) {
      page += " <img src=\"" + entry.cover->copies.front().file.name + "\">";
    }
    page += "</a>\r\n";
  }
  return page + "</body></html>\r\n";
}

void OrderEntries(std::vector<IndexEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
    // When just one has no latest time, that one goes last; two without fall through to the name.
    if (a.last_time.empty() != b.last_time.empty()) return b.last_time.empty();
    // Year-first, fixed-width times sort as text: "2024:07:12" comes before "2023:12:28", newest
    // first.
    if (a.last_time != b.last_time) return a.last_time > b.last_time;
    return a.folder_name < b.folder_name;
  });
}

std::string DateRange(std::string_view first, std::string_view last) {
  if (first.empty()) return {};
  // Ten characters keep the date: "2024:07:12 14:03:27" gives "2024:07:12"; shorter text is taken
  // whole.
  return std::string(first.substr(0, 10)) + "-" + std::string(last.substr(0, 10));
}

}  // namespace kv38::photos
