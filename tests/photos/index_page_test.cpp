// SPDX-License-Identifier: MIT
#include "photos/site/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kv38::photos {
namespace {

using Lines = std::vector<std::string>;
using test::PageLines;
using test::WithCrLf;

// Checks the HTML that IndexPage builds from an IndexContent, the order OrderEntries gives to its
// entries and the words DateRange makes of two time stamps. Small builders fill in pictures and
// entries, and tables of rows feed parameterised tests that compare each result with literal text.
// Two of those tables cut the part they are about out of a whole page with TopLines or EntryLines,
// so a row states only its own lines. Markup is compared byte for byte, down to the order of
// attributes, so a small change to the page can touch many rows. The tests share only constants
// and need no order among themselves.
WebSource Copy(std::string name, double density) {
  return {{std::move(name), 0, 0}, density};
}

// Leaves the picture's fourth member empty. The order of the copies matters: the expected tags
// take src from the first copy and list the srcset in the order given, and a picture with a single
// copy is expected without a srcset.
WebPicture Cover(int width, int height, std::vector<WebSource> copies) {
  return {width, height, std::move(copies), std::nullopt};
}

// Fills in an album of two pictures and leaves title, cover and the folder flag at their defaults.
// Album("nice") links to "nice/photo.htm", and a row that says nothing about the count has to
// expect "2 pictures" in its line.
IndexEntry Album(std::string folder_name, std::string first_time = "", std::string last_time = "") {
  IndexEntry entry;
  // The link is built before folder_name is moved into the entry; after the move the string could
  // no longer be relied on to hold the name.
  entry.link = folder_name + "/photo.htm";
  entry.folder_name = std::move(folder_name);
  entry.pictures = 2;
  entry.first_time = std::move(first_time);
  entry.last_time = std::move(last_time);
  return entry;
}

// The one test that pins the document from doctype to end, style sheet included; the tables
// further down look at single lines. The entries go in as "Old scans", "nice", "2023" and are
// expected as "nice", "2023", "Old scans", so IndexPage has to sort by itself: their latest times
// are 19 July 2024, 30 December 2023 and none.
TEST(IndexPage, WritesTheWholePage) {
  IndexContent content;
  content.title = "Trips & more";
  content.up_link = "../index.html";

  IndexEntry scans = Album("Old scans");
  // A count of one asks for the singular, "1 picture". With neither cover nor dates, the entry is
  // expected as an item of class text whose small line holds the count alone. The space in the
  // folder's name turns into %20 in the link and stays a space in the text.
  scans.pictures = 1;
  content.entries.push_back(scans);

  // The later time is passed first. The page is still expected to say 12–19 July 2024, so the two
  // have to be put in order before they are worded.
  IndexEntry nice = Album("nice", "2024:07:19 18:30:00", "2024:07:12 09:15:00");
  // The markup stays in the link's text, while the alt text is expected without its tags, as
  // "Summer in Nice".
  nice.title = "<i>Summer</i> in Nice";
  nice.pictures = 48;
  // Densities 1 and 2 become the 1x and 2x of the srcset, and src repeats the first copy.
  nice.cover = Cover(320, 240, {Copy("nice/web/c.jpg", 1), Copy("nice/web/c@2x.jpg", 2)});
  content.entries.push_back(nice);

  IndexEntry year;
  year.link = "2023/index.html";
  year.folder_name = "2023";
  // The flag makes the link's text "2023/", with a slash after the name; the alt text stays
  // "2023".
  year.folder = true;
  year.pictures = 312;
  // Both ends lie in one year, so the year is expected once, after the second date: 28 June – 30
  // December 2023.
  year.first_time = "2023:06:28 10:00:00";
  year.last_time = "2023:12:30 23:59:59";
  year.cover = Cover(320, 427, {Copy("2023/sea/web/c.jpg", 1)});
  content.entries.push_back(year);

  // The style sheet stands in the literal as a single line, so any change to the page's rules has
  // to be made here too. Neither cover carries a loading attribute, since the first two places on
  // the page are not loaded lazily.
  EXPECT_EQ(IndexPage(content), WithCrLf(R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Trips &amp; more</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>img{max-width:100%;height:auto;vertical-align:bottom}body{overflow-wrap:break-word}.albums{display:grid;grid-template-columns:repeat(auto-fit,minmax(0,320px));justify-content:center;align-items:baseline;gap:32px 24px;list-style:none;margin:0 0 32px;padding:0}.albums li{line-height:1.4}.albums img{margin-bottom:8px}.albums .text::before{content:"\A";white-space:pre}.albums a{color:inherit;text-decoration:none}.albums a:hover,.albums a:focus{text-decoration:underline}.albums small{color:#595959}</style>
</head>

<body bgcolor="#ffffff">
<p><a href="../index.html">↑ Up</a></p>
<center><h2>Trips &amp; more</h2></center>

<ul class="albums">
<li><a href="nice/photo.htm"><img src="nice/web/c.jpg" srcset="nice/web/c.jpg 1x, nice/web/c@2x.jpg 2x" width="320" height="240" alt="Summer in Nice" decoding="async"><br><i>Summer</i> in Nice</a><br><small>48 pictures · 12–19 July 2024</small></li>
<li><a href="2023/index.html"><img src="2023/sea/web/c.jpg" width="320" height="427" alt="2023" decoding="async"><br>2023/</a><br><small>312 pictures · 28 June – 30 December 2023</small></li>
<li class="text"><a href="Old%20scans/photo.htm">Old scans</a><br><small>1 picture</small></li>
</ul>
</body>
</html>
)"));
}

// The page's lines from its <body> up to the list's first entry.
Lines TopLines(const std::string& page) {
  const Lines lines = PageLines(page);
  const auto body = std::find(lines.begin(), lines.end(), "<body bgcolor=\"#ffffff\">");
  const auto list = std::find(lines.begin(), lines.end(), "<ul class=\"albums\">");
  // When the body line is missing, its iterator is the end of the lines and so not before the
  // list. The empty result then differs from the row's top, which holds at least the heading, and
  // the caller's comparison fails.
  if (body >= list) return {};
  // Both bounds are moved on by one: the body line itself is left out, and the list's opening line
  // is taken in as the last element. That is why each row's top ends with it.
  return Lines(body + 1, list + 1);
}

struct TopRow {
  std::string name;
  std::string title;
  // Rows that leave this empty expect no "Up" paragraph, so that the heading is the first line of
  // the body. A link that is given is expected as a URL, not as plain text.
  std::optional<std::string> up_link;
  std::string title_line;  // the head's line that holds <title>
  Lines top;               // after <body> up to the list's start
};

class Tops : public ::testing::TestWithParam<TopRow> {};

// The page is built without entries, so that only the frame is left, and is checked in three cuts:
// the title line, the lines down to the list, and the last four lines. The same title has to come
// out alike in head and heading.
TEST_P(Tops, NameTheFolderAndLinkTheOneAbove) {
  const TopRow& row = GetParam();
  IndexContent content;
  content.title = row.title;
  content.up_link = row.up_link;
  const std::string page = IndexPage(content);
  const Lines lines = PageLines(page);
  // An assert, because the next check reads lines[2] and a shorter page would be read past its
  // end. That third line comes after the doctype and the html tag.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], row.title_line);
  EXPECT_EQ(TopLines(page), row.top);
  // Without entries the list is there all the same, and empty.
  ASSERT_GE(lines.size(), 4u);
  // Going back four from the end needs the four lines asserted just above. The list's start and
  // end have to be neighbours here, so a stray entry line or blank line between them fails.
  EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
            (Lines{"<ul class=\"albums\">", "</ul>", "</body>", "</html>"}));
}

// The rows vary title and up link. An empty title falls back to "Albums" in head and heading. In
// the up link "../../a b, #1/index.html" dots and slashes stay, while space, comma and number sign
// become %20, %2C and %23. Title bytes that are not valid UTF-8 are read as single characters: E9
// as é, 80 as the euro sign and 81 as U+0081, which is how browsers decode windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Rows, Tops,
    ::testing::Values(
        TopRow{"SiteFolder",
               "Albums",
               std::nullopt,
               "<head><meta charset=\"utf-8\"><title>Albums</title>",
               {"<center><h2>Albums</h2></center>", "", "<ul class=\"albums\">"}},
        TopRow{"SubFolderLinksUp",
               "Holidays",
               "../index.html",
               "<head><meta charset=\"utf-8\"><title>Holidays</title>",
               {"<p><a href=\"../index.html\">\u2191 Up</a></p>",
                "<center><h2>Holidays</h2></center>", "", "<ul class=\"albums\">"}},
        TopRow{"UpLinkAsUrl",
               "b",
               "../../a b, #1/index.html",
               "<head><meta charset=\"utf-8\"><title>b</title>",
               {"<p><a href=\"../../a%20b%2C%20%231/index.html\">\u2191 Up</a></p>",
                "<center><h2>b</h2></center>", "", "<ul class=\"albums\">"}},
        // A folder's name is text: it shows as it is named.
        TopRow{"TitleEscaped",
               "<b>Tom</b> & \"Jerry\"",
               std::nullopt,
               "<head><meta charset=\"utf-8\"><title>&lt;b&gt;Tom&lt;/b&gt; &amp; "
               "&quot;Jerry&quot;</title>",
               {"<center><h2>&lt;b&gt;Tom&lt;/b&gt; &amp; &quot;Jerry&quot;</h2></center>", "",
                "<ul class=\"albums\">"}},
        TopRow{
            "EntitiesInTheNameStayText",
            "&eacute;t&eacute;",
            std::nullopt,
            "<head><meta charset=\"utf-8\"><title>&amp;eacute;t&amp;eacute;</title>",
            {"<center><h2>&amp;eacute;t&amp;eacute;</h2></center>", "", "<ul class=\"albums\">"}},
        TopRow{
            "Utf8Name",
            "\u00c9t\u00e9 \u00e0 Nice",
            std::nullopt,
            "<head><meta charset=\"utf-8\"><title>\u00c9t\u00e9 \u00e0 Nice</title>",
            {"<center><h2>\u00c9t\u00e9 \u00e0 Nice</h2></center>", "", "<ul class=\"albums\">"}},
        // Read as a browser reads the album page of a single-byte script.
        TopRow{
            "SingleByteNameInUtf8",
            "\xc9t\xe9 \x80 \x81",
            std::nullopt,
            "<head><meta charset=\"utf-8\"><title>\u00c9t\u00e9 \u20ac \u0081</title>",
            {"<center><h2>\u00c9t\u00e9 \u20ac \u0081</h2></center>", "", "<ul class=\"albums\">"}},
        TopRow{"EmptyName",
               "",
               std::nullopt,
               "<head><meta charset=\"utf-8\"><title>Albums</title>",
               {"<center><h2>Albums</h2></center>", "", "<ul class=\"albums\">"}}),
    test::RowName());

// The page's entry lines, in page order.
Lines EntryLines(const std::string& page) {
  const Lines lines = PageLines(page);
  const auto list = std::find(lines.begin(), lines.end(), "<ul class=\"albums\">");
  const auto end = std::find(lines.begin(), lines.end(), "</ul>");
  // Gives nothing when the list's opening line is missing or stands after the closing one. An
  // empty list passes this test, and then the range from list + 1 to end is empty as well.
  if (list >= end) return {};
  return Lines(list + 1, end);
}

struct EntryRow {
  std::string name;
  IndexEntry entry;
  // The number of newer albums the test puts ahead of this entry. The place decides on lazy
  // loading: covers at 0 and 1 are expected without the loading attribute, those at 2 and 6 with
  // it.
  std::size_t index = 0;  // its place on the page
  std::string line;
};

class EntryLinesOfPage : public ::testing::TestWithParam<EntryRow> {};

// Puts row.index filler albums on the page, then the entry under test, and compares the one line
// found at that index. The fillers' own lines are counted but not compared.
TEST_P(EntryLinesOfPage, ShowEachAlbumAndFolder) {
  const EntryRow& row = GetParam();
  IndexContent content;
  content.title = "Albums";
  // Newer than any row's, so that they come first.
  for (std::size_t i = 0; i < row.index; ++i) {
    content.entries.push_back(Album("before", "2099:01:01 00:00:00", "2099:01:01 00:00:00"));
  }
  content.entries.push_back(row.entry);
  const Lines lines = EntryLines(IndexPage(content));
  // Guards the index used on the next line, and also holds that each entry takes exactly one line
  // on the page, whatever white space or markup its title has.
  ASSERT_EQ(lines.size(), row.index + 1);
  EXPECT_EQ(lines[row.index], row.line);
}

// Works on its own copy and returns it, so that a row can be written as one expression inside
// Values. The change is a plain function pointer, which only a lambda without captures converts
// to; the rows can still use kCover because it is a constant at namespace scope and needs no
// capture.
IndexEntry With(IndexEntry entry, void (*change)(IndexEntry&)) {
  change(entry);
  return entry;
}

// Shared by several rows and by a test of OrderEntries. Two copies make the expected image carry a
// srcset, "a/c.jpg 1x, a/c2.jpg 2x". Each user copies it into an entry, so one row cannot change
// it for another.
const WebPicture kCover = Cover(320, 240, {Copy("a/c.jpg", 1), Copy("a/c2.jpg", 2)});

INSTANTIATE_TEST_SUITE_P(
    Rows, EntryLinesOfPage,
    ::testing::Values(
        EntryRow{"AlbumWithTitle",
                 With(Album("nice", "2024:07:12 10:00:00", "2024:07:19 18:00:00"),
                      [](IndexEntry& e) {
                        // The link's text keeps the two spaces and the tab as they are; in the alt
                        // text each run of white space is expected as one space.
                        e.title = "<i>Summer</i>  in\tNice";
                        e.pictures = 48;
                        e.cover = kCover;
                      }),
                 0,
                 R"(<li><a href="nice/photo.htm"><img src="a/c.jpg" srcset="a/c.jpg 1x, )"
                 R"(a/c2.jpg 2x" width="320" height="240" alt="Summer in Nice" )"
                 R"(decoding="async"><br><i>Summer</i>  in)"
                 "\tNice</a><br><small>48 pictures "
                 "\u00b7 12\u201319 July 2024</small></li>"},
        EntryRow{"AlbumWithoutTitle",
                 With(Album("Winter walk", "2024:01:03 10:00:00", "2024:01:03 12:00:00"),
                      [](IndexEntry& e) { e.cover = kCover; }),
                 0,
                 R"(<li><a href="Winter%20walk/photo.htm"><img src="a/c.jpg" srcset="a/c.jpg )"
                 R"(1x, a/c2.jpg 2x" width="320" height="240" alt="Winter walk" )"
                 R"(decoding="async"><br>Winter walk</a><br><small>2 pictures )"
                 "\u00b7 3 January 2024</small></li>"},
        EntryRow{"SubFolder",
                 With(Album("Holidays", "2023:06:28 10:00:00", "2024:01:02 12:00:00"),
                      [](IndexEntry& e) {
                        // Album has set a link to photo.htm, but a folder leads to its own
                        // index.html, so the link is replaced along with the flag. The two times
                        // lie in different years, so both years are expected in the range.
                        e.link = "Holidays/index.html";
                        e.folder = true;
                        e.pictures = 312;
                        e.cover = Cover(320, 427, {Copy("Holidays/Sea/web/c.jpg", 1)});
                      }),
                 0,
                 R"(<li><a href="Holidays/index.html"><img src="Holidays/Sea/web/c.jpg" )"
                 R"(width="320" height="427" alt="Holidays" decoding="async"><br>Holidays/</a>)"
                 "<br><small>312 pictures \u00b7 28 June 2023 \u2013 2 January 2024</small></li>"},
        EntryRow{"SubFolderWithoutCover",
                 With(Album("Scans"),
                      [](IndexEntry& e) {
                        e.link = "Scans/index.html";
                        e.folder = true;
                        // Zero takes the plural, "0 pictures", and the folder is listed all the
                        // same.
                        e.pictures = 0;
                      }),
                 0,
                 R"(<li class="text"><a href="Scans/index.html">Scans/</a><br>)"
                 R"(<small>0 pictures</small></li>)"},
        EntryRow{"NoCoverIsATextCard",
                 With(Album("Scans", "2022:05:01 10:00:00", "2022:05:01 12:00:00"),
                      [](IndexEntry& e) { e.title = "Grandma's <b>letters</b>"; }),
                 3,
                 R"(<li class="text"><a href="Scans/photo.htm">Grandma's <b>letters</b></a><br>)"
                 "<small>2 pictures \u00b7 1 May 2022</small></li>"},
        EntryRow{"CoverWithoutCopiesIsATextCard",
                 With(Album("Scans"), [](IndexEntry& e) { e.cover = Cover(320, 240, {}); }), 0,
                 R"(<li class="text"><a href="Scans/photo.htm">Scans</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        EntryRow{"NoDatesNoSeparator", With(Album("Old"), [](IndexEntry& e) { e.cover = kCover; }),
                 0,
                 R"(<li><a href="Old/photo.htm"><img src="a/c.jpg" srcset="a/c.jpg 1x, )"
                 R"(a/c2.jpg 2x" width="320" height="240" alt="Old" decoding="async"><br>Old</a>)"
                 R"(<br><small>2 pictures</small></li>)"},
        EntryRow{"MalformedDatesShowNone",
                 Album("Old", "2024:13:01 10:00:00", "2024:13:02 10:00:00"), 0,
                 R"(<li class="text"><a href="Old/photo.htm">Old</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        EntryRow{"OnePicture",
                 With(Album("One", "2024:07:12 10:00:00", "2024:07:12 10:00:00"),
                      [](IndexEntry& e) { e.pictures = 1; }),
                 0,
                 R"(<li class="text"><a href="One/photo.htm">One</a><br><small>1 picture )"
                 "\u00b7 12 July 2024</small></li>"},
        EntryRow{"ManyPictures", With(Album("Many"), [](IndexEntry& e) { e.pictures = 12345; }), 0,
                 R"(<li class="text"><a href="Many/photo.htm">Many</a><br>)"
                 R"(<small>12345 pictures</small></li>)"},
        // The author's title is HTML, as on the album's page; its alt text is what it shows.
        EntryRow{"HtmlAndQuotesInTitle",
                 With(Album("t"),
                      [](IndexEntry& e) {
                        // The link's text is expected byte for byte, with the bare ampersand and
                        // less-than sign. For the alt text the tags are dropped and the reference
                        // is read as an ampersand, and the result is then escaped anew: the quotes
                        // turn into &quot; and the bare sign in "1 < 2" into &lt;. A less-than
                        // sign with a space after it does not open a tag.
                        e.title = "Tom &amp; \"Jerry\" <b class=\"x\">at sea</b> & 1 < 2";
                        e.cover = Cover(10, 10, {Copy("c.jpg", 1)});
                      }),
                 0,
                 R"(<li><a href="t/photo.htm"><img src="c.jpg" width="10" height="10" )"
                 R"(alt="Tom &amp; &quot;Jerry&quot; at sea &amp; 1 &lt; 2" decoding="async">)"
                 R"(<br>Tom &amp; "Jerry" <b class="x">at sea</b> & 1 < 2</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        // A folder's name is text, in the link as in the alt text.
        EntryRow{"HtmlAndQuotesInFolderName",
                 With(Album("<b>Tom</b> & \"Jerry\""),
                      [](IndexEntry& e) {
                        // A plain link keeps this row to text escaping; the one Album builds from
                        // this name would need URL escapes as well.
                        e.link = "x/photo.htm";
                        e.cover = Cover(10, 10, {Copy("c.jpg", 1)});
                      }),
                 0,
                 R"(<li><a href="x/photo.htm"><img src="c.jpg" width="10" height="10" )"
                 R"(alt="&lt;b&gt;Tom&lt;/b&gt; &amp; &quot;Jerry&quot;" decoding="async"><br>)"
                 R"(&lt;b&gt;Tom&lt;/b&gt; &amp; &quot;Jerry&quot;</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        // A title that shows no text would leave the link without a name.
        EntryRow{"TitleOfTagsAloneShowsTheFolderName",
                 With(Album("Logo"), [](IndexEntry& e) { e.title = "<img src=\"logo.png\">"; }), 0,
                 R"(<li class="text"><a href="Logo/photo.htm">Logo</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        EntryRow{"BlankTitleShowsTheFolderName",
                 With(Album("Blank"), [](IndexEntry& e) { e.title = "\t"; }), 0,
                 R"(<li class="text"><a href="Blank/photo.htm">Blank</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        EntryRow{"LongTitleAltCut",
                 With(Album("Long"),
                      [](IndexEntry& e) {
                        // Ten characters more than the alt text is expected to keep: it ends after
                        // 150, with nothing to mark the cut, while the link's text shows all 160.
                        e.title = std::string(160, 'x');
                        e.cover = Cover(10, 10, {Copy("c.jpg", 1)});
                      }),
                 0,
                 R"(<li><a href="Long/photo.htm"><img src="c.jpg" width="10" height="10" alt=")" +
                     std::string(150, 'x') + R"(" decoding="async"><br>)" + std::string(160, 'x') +
                     "</a><br><small>2 pictures</small></li>"},
        EntryRow{
            "SecondNotLazy",
            With(Album("b"), [](IndexEntry& e) { e.cover = Cover(10, 10, {Copy("c.jpg", 1)}); }), 1,
            R"(<li><a href="b/photo.htm"><img src="c.jpg" width="10" height="10" alt="b" )"
            R"(decoding="async"><br>b</a><br><small>2 pictures</small></li>)"},
        EntryRow{
            "LazyFromTheThird",
            With(Album("c"), [](IndexEntry& e) { e.cover = Cover(10, 10, {Copy("c.jpg", 1)}); }), 2,
            R"(<li><a href="c/photo.htm"><img src="c.jpg" width="10" height="10" alt="c" )"
            R"(loading="lazy" decoding="async"><br>c</a><br><small>2 pictures</small></li>)"},
        EntryRow{"LazyFurtherOn",
                 With(Album("d"),
                      [](IndexEntry& e) {
                        // 1.5625 is held exactly in binary, so at three decimals it is a true tie.
                        // The row wants it rounded up to 1.563x; formatting that rounds ties to
                        // even would give 1.562x. Whole densities are written without decimals.
                        e.cover = Cover(10, 10, {Copy("c.jpg", 1), Copy("c2.jpg", 1.5625)});
                      }),
                 6,
                 R"(<li><a href="d/photo.htm"><img src="c.jpg" srcset="c.jpg 1x, c2.jpg 1.563x" )"
                 R"(width="10" height="10" alt="d" loading="lazy" decoding="async"><br>d</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        // Spaces and commas would split a srcset candidate; the rest as the album page does.
        EntryRow{"NamesAsUrls",
                 With(Album("My trip, #1"),
                      [](IndexEntry& e) {
                        // Slashes stay as separators while the characters between them are
                        // escaped: "50% off" becomes 50%25%20off and "a:b?" becomes a%3Ab%3F. Alt
                        // text and link text show the name "My trip, #1" unchanged.
                        e.cover = Cover(10, 10,
                                        {Copy("My trip, #1/web/50% off.jpg", 1),
                                         Copy("My trip, #1/web/a:b?.jpg", 2)});
                      }),
                 0,
                 R"(<li><a href="My%20trip%2C%20%231/photo.htm"><img )"
                 R"(src="My%20trip%2C%20%231/web/50%25%20off.jpg" )"
                 R"(srcset="My%20trip%2C%20%231/web/50%25%20off.jpg 1x, )"
                 R"(My%20trip%2C%20%231/web/a%3Ab%3F.jpg 2x" width="10" height="10" )"
                 R"(alt="My trip, #1" decoding="async"><br>My trip, #1</a><br>)"
                 R"(<small>2 pictures</small></li>)"},
        EntryRow{"Utf8NamesAsTyped",
                 With(Album("\u00e9t\u00e9"),
                      [](IndexEntry& e) {
                        // Bytes that form valid UTF-8 go into the URL as they are, without percent
                        // escapes, unlike the lone byte in the row that follows.
                        e.cover = Cover(10, 10, {Copy("\u00e9t\u00e9/web/c.jpg", 1)});
                      }),
                 0,
                 "<li><a href=\"\u00e9t\u00e9/photo.htm\"><img src=\"\u00e9t\u00e9/web/c.jpg\" "
                 "width=\"10\" height=\"10\" alt=\"\u00e9t\u00e9\" decoding=\"async\"><br>"
                 "\u00e9t\u00e9</a><br><small>2 pictures</small></li>"},
        // The link asks for the very bytes of the folder's name; its text reads as the
        // album's own page reads.
        EntryRow{"SingleByteNames",
                 With(Album("caf\xe9"),
                      [](IndexEntry& e) {
                        // E9 on its own is not valid UTF-8, so the title is read as single-byte
                        // text: E9 as é and 80 as the euro sign. In the URL the byte is kept as
                        // %E9, because the two bytes of a UTF-8 é would name another folder.
                        e.title = "Caf\xe9 \x80 <i>5</i>";
                        e.cover = Cover(10, 10, {Copy("caf\xe9/web/c.jpg", 1)});
                      }),
                 0,
                 "<li><a href=\"caf%E9/photo.htm\"><img src=\"caf%E9/web/c.jpg\" width=\"10\" "
                 "height=\"10\" alt=\"Caf\u00e9 \u20ac 5\" decoding=\"async\"><br>"
                 "Caf\u00e9 \u20ac <i>5</i></a><br><small>2 pictures</small></li>"}),
    test::RowName());

struct OrderRow {
  std::string name;
  std::vector<IndexEntry> entries;
  Lines links;  // in the order the page lists them
};

class Orders : public ::testing::TestWithParam<OrderRow> {};

// The parameter is const and OrderEntries works in place, so a copy is sorted. Only the links are
// compared; they differ within each row, so two entries that changed places cannot go unnoticed.
TEST_P(Orders, PutTheNewestFirst) {
  std::vector<IndexEntry> entries = GetParam().entries;
  OrderEntries(entries);
  Lines links;
  for (const IndexEntry& entry : entries) links.push_back(entry.link);
  EXPECT_EQ(links, GetParam().links);
}

// Sets the link apart from the folder name, so that entries which are equal in name and times can
// still be told apart after the sort.
IndexEntry Linked(std::string link, std::string folder_name, std::string first = "",
                  std::string last = "") {
  IndexEntry entry = Album(std::move(folder_name), std::move(first), std::move(last));
  entry.link = std::move(link);
  return entry;
}

// The rows fix the sort in turn: dated before undated, the later latest time first, then the later
// first time, then the folder name by its bytes, then the order given. By bytes "B" comes before
// "a", and é (C3 A9) after "z". A missing last time counts as the first one, but an empty first
// time leaves the entry undated, even with a last time in 2030. Dashed and colon dates compare as
// dates; as raw text a dash sorts below a colon, and the dashed entry would come last.
INSTANTIATE_TEST_SUITE_P(
    Rows, Orders,
    ::testing::Values(
        OrderRow{"Empty", {}, {}},
        OrderRow{"NewestFirstByTheLatestTime",
                 {Album("a", "2020:01:01 00:00:00", "2024:07:01 00:00:00"),
                  Album("b", "2024:06:01 00:00:00", "2024:06:30 00:00:00"),
                  Album("c", "2023:01:01 00:00:00", "2025:01:01 00:00:00")},
                 {"c/photo.htm", "a/photo.htm", "b/photo.htm"}},
        OrderRow{"TimeOfDayCounts",
                 {Album("a", "2024:07:12 09:00:00", "2024:07:12 09:00:00"),
                  Album("b", "2024:07:12 09:00:01", "2024:07:12 09:00:01")},
                 {"b/photo.htm", "a/photo.htm"}},
        OrderRow{"SameLatestThenTheLaterFirst",
                 {Album("a", "2024:01:01 00:00:00", "2024:07:12 10:00:00"),
                  Album("b", "2024:07:01 00:00:00", "2024:07:12 10:00:00")},
                 {"b/photo.htm", "a/photo.htm"}},
        OrderRow{"SameTimesThenByFolderName",
                 {Album("b", "2024:07:01 00:00:00", "2024:07:12 10:00:00"),
                  Album("B", "2024:07:01 00:00:00", "2024:07:12 10:00:00"),
                  Album("a", "2024:07:01 00:00:00", "2024:07:12 10:00:00")},
                 {"B/photo.htm", "a/photo.htm", "b/photo.htm"}},
        OrderRow{
            "UndatedAfterTheDatedByFolderName",
            {Album("z"), Album("m", "1999:01:01 00:00:00", "1999:01:01 00:00:00"),
             Album("\xc3\xa9"), Album("a"),
             Album("n", "2024:01:01 00:00:00", "2024:01:01 00:00:00")},
            {"n/photo.htm", "m/photo.htm", "a/photo.htm", "z/photo.htm", "\xc3\xa9/photo.htm"}},
        // What shows no dates on the page takes no place among the dated.
        OrderRow{"MalformedTimesAreUndated",
                 {Album("b", "2024:02:30 00:00:00", "2024:02:30 00:00:00"), Album("a"),
                  Album("c", "1990:01:01 00:00:00", "1990:01:01 00:00:00"),
                  Album("d", "", "2030:01:01 00:00:00")},
                 {"c/photo.htm", "a/photo.htm", "b/photo.htm", "d/photo.htm"}},
        OrderRow{"SwappedTimesByTheLater",
                 {Album("a", "2024:08:01 00:00:00", "2024:01:01 00:00:00"),
                  Album("b", "2024:01:01 00:00:00", "2024:07:01 00:00:00")},
                 {"a/photo.htm", "b/photo.htm"}},
        OrderRow{"DashedDatesAmongOthers",
                 {Album("a", "2024:07:11 00:00:00", "2024:07:11 00:00:00"),
                  Album("b", "2024-07-12 00:00:00", "2024-07-12 00:00:00"),
                  Album("c", "2024:07:10 00:00:00", "2024:07:10 00:00:00")},
                 {"b/photo.htm", "a/photo.htm", "c/photo.htm"}},
        OrderRow{"MissingLatestIsTheEarliest",
                 {Album("a", "2024:07:11 00:00:00", ""),
                  Album("b", "2024:07:10 00:00:00", "2024:07:10 00:00:00")},
                 {"a/photo.htm", "b/photo.htm"}},
        OrderRow{"SameNameAndTimesKeepTheirOrder",
                 {Linked("2", "x", "2024:07:11 00:00:00", "2024:07:11 00:00:00"),
                  Linked("1", "x", "2024:07:11 00:00:00", "2024:07:11 00:00:00"), Linked("4", "y"),
                  Linked("3", "y")},
                 {"2", "1", "4", "3"}}),
    test::RowName());

// Long enough that a sort which is not stable would mix them.
TEST(IndexPage, ListsTheFoldersOwnAlbumFirstWhateverItsDates) {
  IndexContent content;
  content.title = "2024";
  content.entries = {Album("newer", "2024:09:01 10:00:00", "2024:09:02 10:00:00"),
                     Album("older", "2024:01:01 10:00:00", "2024:01:02 10:00:00")};
  // Older than both other entries, so by date alone it would be listed last. It is handed over in
  // content.own, apart from the entries.
  IndexEntry own = Album("2024", "2023:01:01 10:00:00", "2023:01:01 11:00:00");
  // The album lies beside the index page, so its link has no folder part. The search below relies
  // on that: with the quote directly before it, photo.htm does not match the links of "newer" and
  // "older".
  own.link = "photo.htm";
  content.own = own;
  const std::string page = IndexPage(content);
  const std::size_t at_own = page.find("href=\"photo.htm\"");
  ASSERT_NE(at_own, std::string::npos) << page;
  EXPECT_LT(at_own, page.find(">newer<"));
  EXPECT_LT(page.find(">newer<"), page.find(">older<"));
}

// All 100 entries share one folder name. Every third, from 0 to 99, has the same two times, which
// makes 34 dated and 66 undated ones. The dated group has to come first, and within each group the
// links have to keep their rising numbers.
TEST(OrderEntries, KeepTheOrderOfEqualEntriesInALongList) {
  std::vector<IndexEntry> entries;
  Lines dated;
  Lines undated;
  for (int i = 0; i < 100; ++i) {
    const bool has_dates = i % 3 == 0;
    const std::string link = std::to_string(i);
    entries.push_back(has_dates ? Linked(link, "x", "2024:07:11 00:00:00", "2024:07:12 00:00:00")
                                : Linked(link, "x"));
    (has_dates ? dated : undated).push_back(link);
  }
  OrderEntries(entries);
  Lines links;
  for (const IndexEntry& entry : entries) links.push_back(entry.link);
  Lines expected = dated;
  expected.insert(expected.end(), undated.begin(), undated.end());
  EXPECT_EQ(links, expected);
}

// The undated folder goes in first and the dated album second, so the sort has to swap them. Each
// field is then read from its new place, which would show a field left behind or taken from the
// other entry.
TEST(OrderEntries, KeepsEveryFieldOfEachEntry) {
  IndexEntry album = Album("b", "2024:07:11 00:00:00", "2024:07:12 00:00:00");
  album.title = "<i>B</i>";
  album.pictures = 7;
  album.cover = kCover;
  IndexEntry folder = Album("a");
  folder.folder = true;
  std::vector<IndexEntry> entries = {folder, album};
  OrderEntries(entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].link, album.link);
  EXPECT_EQ(entries[0].title, album.title);
  EXPECT_EQ(entries[0].pictures, 7u);
  EXPECT_EQ(entries[0].first_time, album.first_time);
  EXPECT_EQ(entries[0].last_time, album.last_time);
  EXPECT_EQ(entries[0].cover, album.cover);
  EXPECT_FALSE(entries[0].folder);
  EXPECT_EQ(entries[1].folder_name, "a");
  EXPECT_TRUE(entries[1].folder);
}

struct DateRow {
  std::string name;
  std::string first;
  std::string last;
  // Empty when no dates are to be shown, which is also the answer for a pair where only one of the
  // two times is malformed.
  std::string range;
};

class DateRanges : public ::testing::TestWithParam<DateRow> {};

// The rows also fix what counts as a date: four, two and two digits with the same separator twice,
// naming a real day. 1900 has no 29 February, 2000 has one. What follows after a space is not
// examined, so "99:99:99" passes, but a letter directly after the day does not.
TEST_P(DateRanges, SayWhenInWords) {
  EXPECT_EQ(DateRange(GetParam().first, GetParam().last), GetParam().range);
}

// What both ends share is written once: one date for the same day, "12–19 July 2024" within a
// month, "28 June – 3 July 2024" within a year, and two full dates otherwise. Ends given in
// reverse are swapped first. An empty last time takes the first day, while an empty first time
// gives nothing. The row with a NUL passes the length 11, because a string made from the bare
// literal would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, DateRanges,
    ::testing::Values(
        DateRow{"SameDay", "2024:07:12 09:00:00", "2024:07:12 18:30:00", "12 July 2024"},
        DateRow{"SameMoment", "2024:07:12 09:00:00", "2024:07:12 09:00:00", "12 July 2024"},
        DateRow{"SameMonth", "2024:07:12 09:00:00", "2024:07:19 18:30:00", "12\u201319 July 2024"},
        DateRow{"Months", "2024:06:28 09:00:00", "2024:07:03 18:30:00",
                "28 June \u2013 3 July 2024"},
        DateRow{"Years", "2023:12:28 09:00:00", "2024:01:03 18:30:00",
                "28 December 2023 \u2013 3 January 2024"},
        DateRow{"EveryMonthName", "2024:01:01 00:00:00", "2024:12:31 00:00:00",
                "1 January \u2013 31 December 2024"},
        DateRow{"MonthsByName", "2024:02:29 00:00:00", "2024:11:05 00:00:00",
                "29 February \u2013 5 November 2024"},
        DateRow{"SpringAndSummer", "2024:03:10 00:00:00", "2024:09:10 00:00:00",
                "10 March \u2013 10 September 2024"},
        DateRow{"AprilToAugust", "2024:04:10 00:00:00", "2024:08:10 00:00:00",
                "10 April \u2013 10 August 2024"},
        DateRow{"MayToOctober", "2024:05:10 00:00:00", "2024:10:10 00:00:00",
                "10 May \u2013 10 October 2024"},
        DateRow{"SwappedDays", "2024:07:19 18:30:00", "2024:07:12 09:00:00",
                "12\u201319 July 2024"},
        DateRow{"SwappedYears", "2024:01:03 00:00:00", "2023:12:28 00:00:00",
                "28 December 2023 \u2013 3 January 2024"},
        DateRow{"SwappedTimesOfADay", "2024:07:12 18:00:00", "2024:07:12 09:00:00", "12 July 2024"},
        DateRow{"EmptyFirst", "", "2024:07:12 09:00:00", ""}, DateRow{"BothEmpty", "", "", ""},
        DateRow{"EmptyLastIsTheFirstDay", "2024:07:12 09:00:00", "", "12 July 2024"},
        DateRow{"DateAlone", "2024:07:12", "2024:07:13", "12\u201313 July 2024"},
        DateRow{"BlankTime", "2024:07:12   :  :  ", "2024:07:12 99:99:99", "12 July 2024"},
        DateRow{"DashedDate", "2024-07-12 09:00:00", "2024-07-19 09:00:00", "12\u201319 July 2024"},
        DateRow{"LeadingZerosDropped", "2024:07:01 09:00:00", "2024:07:09 09:00:00",
                "1\u20139 July 2024"},
        DateRow{"MalformedFirst", "12 July 2024", "2024:07:12 09:00:00", ""},
        DateRow{"MalformedLast", "2024:07:12 09:00:00", "2024:07:1x 09:00:00", ""},
        DateRow{"BlankDate", "    :  :     :  :  ", "    :  :     :  :  ", ""},
        DateRow{"AllZeros", "0000:00:00 00:00:00", "0000:00:00 00:00:00", ""},
        DateRow{"YearZero", "0000:07:12 00:00:00", "0000:07:12 00:00:00", ""},
        DateRow{"MonthZero", "2024:00:12 00:00:00", "2024:00:12 00:00:00", ""},
        DateRow{"MonthThirteen", "2024:13:12 00:00:00", "2024:13:12 00:00:00", ""},
        DateRow{"DayZero", "2024:07:00 00:00:00", "2024:07:00 00:00:00", ""},
        DateRow{"DayPastTheMonth", "2024:04:31 00:00:00", "2024:04:31 00:00:00", ""},
        DateRow{"LeapDay", "2024:02:29 00:00:00", "2024:02:29 00:00:00", "29 February 2024"},
        DateRow{"NoLeapDay", "2023:02:29 00:00:00", "2023:02:29 00:00:00", ""},
        DateRow{"NoLeapDayInACentury", "1900:02:29 00:00:00", "1900:02:29 00:00:00", ""},
        DateRow{"LeapDayOfTheFourHundredth", "2000:02:29 00:00:00", "2000:02:29 00:00:00",
                "29 February 2000"},
        DateRow{"MixedSeparators", "2024:07-12 00:00:00", "2024:07-12 00:00:00", ""},
        DateRow{"TooShort", "2024:07:1", "2024:07:1", ""},
        DateRow{"TextAfterTheDate", "2024:07:12x", "2024:07:12x", ""},
        DateRow{"SignedNumbers", "+024:07:12 00:00:00", "+024:07:12 00:00:00", ""},
        DateRow{"NulInside", std::string("2024:07\0:12", 11), "2024:07:12 00:00:00", ""}),
    test::RowName());

}  // namespace
}  // namespace kv38::photos
