// SPDX-License-Identifier: MIT
#include "photos/publish/web_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/album_fixture.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kv38::photos {
namespace {

using Lines = std::vector<std::string>;
using test::PageLines;
using test::WithCrLf;

// Checks the web page writer, from the whole page down to its parts: picture lines, head, blocks
// read from a script, title, plain text and download text. Found and Copy build the content that
// goes into WebPage, while BlockLines and Head narrow the comparison to one part of the result.
// Expected text is mostly spelled out in full, so a changed space or attribute fails a test.
// Blocks without a found picture are instead compared with the page that kv38-cli's own run writes
// for the same script.
WebPicture Found(int width, int height, std::vector<WebSource> copies,
                 std::optional<WebFile> large = std::nullopt) {
  return {width, height, std::move(copies), std::move(large)};
}

// The copy's own size stays 0 by 0, because the expected lines show the picture's width and height
// and not those of the file.
WebSource Copy(std::string name, double density) {
  return {{std::move(name), 0, 0}, density};
}

// The three blocks differ on purpose: a found picture with two densities and a large copy, one
// that was not found, and a found one whose captions were cut. The third is also the first to load
// lazily.
TEST(WebPage, WritesTheWholePage) {
  WebPageContent content;
  content.encoding = TextEncoding::kUtf8;
  content.title = "<i>Été</i> à Nice";
  content.download = WebDownload{"Été à Nice.zip", 3, 12'345'678};
  // The size attribute starts with its own space, because the page puts it directly behind the
  // quoted file name. A found picture doesn't use it: its line has quoted width and height
  // instead.
  content.blocks.push_back({"beach.jpg",
                            " width=320",
                            Found(320, 240, {Copy("web/beach.jpg", 1), Copy("web/beach@2x.jpg", 2)},
                                  WebFile{"large/beach.jpg", 2000, 1500}),
                            {"<b>The beach</b>", "at noon"},
                            false});
  // Without a found picture the line names the original file, space and all, and carries no alt
  // text.
  content.blocks.push_back({"my sunset.jpg", " height=160", std::nullopt, {"Lost"}, false});
  content.blocks.push_back(
      {"pier.jpg", " width=480", Found(480, 360, {Copy("web/pier.jpg", 1)}), {"The pier"}, true});

  // The last block has no "<br><br>" after its "</p>", because its captions were cut. The alt text
  // is the captions without their tags, joined by a space, and 12,345,678 bytes read as 12 MB.
  EXPECT_EQ(WebPage(content), WithCrLf(R"(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>Été à Nice</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>img{max-width:100%;height:auto;vertical-align:bottom}body{overflow-wrap:break-word}</style>
</head>

<body bgcolor="#ffffff">
<center><h2><i>Été</i> à Nice</h2></center>
<center><p><a href="Été%20à%20Nice.zip" download>Download all 3 pictures (12 MB)</a></p></center>

<!-- end of beginning... Image Display Blocks (IDBs) begin -->


<hr>
<br><br>
<a href="large/beach.jpg"><img src="web/beach.jpg" srcset="web/beach.jpg 1x, web/beach@2x.jpg 2x" width="320" height="240" alt="The beach at noon" decoding="async"></a>
<p>
<b>The beach</b>
at noon
</p>
<br><br>

<hr>
<br><br>
<img src="my sunset.jpg" height=160>
<p>
Lost
</p>
<br><br>

<hr>
<br><br>
<img src="web/pier.jpg" width="480" height="360" alt="The pier" loading="lazy" decoding="async">
<p>
The pier
</p>

<!-- end of IDBs... final section begins -->


</body>
</html>
)"));
}

// The page's lines from its first "<hr>" up to the end of the blocks.
Lines BlockLines(const std::string& page) {
  const Lines lines = PageLines(page);
  const auto first = std::find(lines.begin(), lines.end(), "<hr>");
  const auto end =
      std::find(lines.begin(), lines.end(), "<!-- end of IDBs... final section begins -->");
  // Without a "<hr>" the first search ends at lines.end(), which is never before `end`, so a page
  // without blocks gives an empty list. Otherwise `end - 1` drops the empty line that stands
  // before the closing comment.
  if (first >= end) return {};
  return Lines(first, end - 1);
}

// The second block must not appear at all, and the first one loses the "<br><br>" that would
// follow its captions.
TEST(WebPage, EndsTheBlocksAtOneWhoseCaptionsWereCut) {
  WebPageContent content;
  content.blocks.push_back({"a.jpg", " width=320", std::nullopt, {"One"}, true});
  content.blocks.push_back({"b.jpg", " width=320", std::nullopt, {"Two"}, false});
  EXPECT_EQ(BlockLines(WebPage(content)),
            (Lines{"<hr>", "<br><br>", "<img src=\"a.jpg\" width=320>", "<p>", "One", "</p>"}));
}

// Counting from the end keeps the head out of the comparison. Two of the three empty lines follow
// the opening comment and one precedes the closing comment; the size check keeps `end() - 9`
// inside the list.
TEST(WebPage, WritesAPageWithoutBlocks) {
  const Lines lines = PageLines(WebPage({}));
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(Lines(lines.end() - 9, lines.end()),
            (Lines{"<!-- end of beginning... Image Display Blocks (IDBs) begin -->", "", "", "",
                   "<!-- end of IDBs... final section begins -->", "", "", "</body>", "</html>"}));
}

struct PictureRow {
  std::string name;
  WebBlock block;
  std::size_t index = 0;  // the block's place on the page
  TextEncoding encoding = TextEncoding::kAscii;
  std::string line;  // what the page shows for the picture
};

// The rows follow two paths. A found picture with at least one copy gets its line from the copies,
// with quoted sizes and alt text. One that was not found, or was found without copies, gets
// kv38-cli's line from the file name and the size attribute.
class PictureLines : public ::testing::TestWithParam<PictureRow> {};

// The place on the page matters because of lazy loading: rows at index 0 and 1 expect no loading
// attribute, and found pictures at index 2 and 3 expect "lazy".
TEST_P(PictureLines, ShowEachPictureAsItWasFound) {
  const PictureRow& row = GetParam();
  WebPageContent content;
  content.encoding = row.encoding;
  // These blocks have no captions, which is what fixes their length: "<hr>", "<br><br>", the
  // picture, "<p>", "</p>", "<br><br>" and an empty line. For index 2 the picture is then at 2 * 7
  // + 2 = 16. A caption here would shift it.
  for (std::size_t i = 0; i < row.index; ++i) {
    content.blocks.push_back({"before.jpg", "", std::nullopt, {}, false});
  }
  content.blocks.push_back(row.block);
  const Lines lines = BlockLines(WebPage(content));
  // Each block before takes seven lines; the picture is the third of its own.
  ASSERT_GT(lines.size(), row.index * 7 + 2);
  EXPECT_EQ(lines[row.index * 7 + 2], row.line);
}

const std::vector<std::string> kSea = {"Sea"};

// The first copy is the src, and srcset appears only when two or more usable densities remain.
// Densities are rounded to three decimals without trailing zeros: 2.0004 gives 2x, 1.9994 gives
// 1.999x, and 1.5625, exactly halfway, goes up to 1.563x. A name beginning with a slash gets "./"
// in front. Non-ASCII names are percent-encoded unless the page is UTF-8. The long alt text stops
// at 150 characters, not bytes: 100 x, three multi-byte characters and 47 y.
INSTANTIATE_TEST_SUITE_P(
    Rows, PictureLines,
    ::testing::Values(
        PictureRow{"OneCopy",
                   {"a.jpg", " width=320", Found(320, 240, {Copy("w/a.jpg", 1)}), kSea},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="w/a.jpg" width="320" height="240" alt="Sea" decoding="async">)"},
        PictureRow{"OneSmallerCopy",
                   {"a.jpg", " width=320", Found(320, 240, {Copy("w/a.jpg", 0.8)}), kSea},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="w/a.jpg" width="320" height="240" alt="Sea" decoding="async">)"},
        PictureRow{"TwoCopies",
                   {"a.jpg", "", Found(320, 240, {Copy("w/a.jpg", 1), Copy("w/a2.jpg", 2)}), kSea},
                   1,
                   TextEncoding::kAscii,
                   R"(<img src="w/a.jpg" srcset="w/a.jpg 1x, w/a2.jpg 2x" width="320" )"
                   R"(height="240" alt="Sea" decoding="async">)"},
        PictureRow{
            "ThreeCopiesFromTheThirdBlockOnLoadLazily",
            {"a.jpg", "",
             Found(200, 100, {Copy("1.jpg", 1), Copy("2.jpg", 2.0004), Copy("3.jpg", 3)}), kSea},
            2,
            TextEncoding::kAscii,
            R"(<img src="1.jpg" srcset="1.jpg 1x, 2.jpg 2x, 3.jpg 3x" width="200" )"
            R"(height="100" alt="Sea" loading="lazy" decoding="async">)"},
        PictureRow{
            "DensitiesBetweenWholeNumbers",
            {"a.jpg",
             "",
             Found(640, 480, {Copy("1.jpg", 0.75), Copy("2.jpg", 1.5625), Copy("3.jpg", 1.9994)}),
             {}},
            0,
            TextEncoding::kAscii,
            R"(<img src="1.jpg" srcset="1.jpg 0.75x, 2.jpg 1.563x, 3.jpg 1.999x" )"
            R"(width="640" height="480" alt="" decoding="async">)"},
        // No browser takes a density of none or less: the copy stays out of srcset.
        PictureRow{"DensityNoBrowserTakes",
                   {"a.jpg",
                    "",
                    Found(64, 48,
                          {Copy("1.jpg", 1), Copy("2.jpg", 0),
                           Copy("3.jpg", std::numeric_limits<double>::quiet_NaN())}),
                    {}},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="1.jpg" width="64" height="48" alt="" decoding="async">)"},
        PictureRow{
            "LargeCopyLinked",
            {"a.jpg", "", Found(320, 240, {Copy("w/a.jpg", 1)}, WebFile{"l/a.jpg", 9, 9}), kSea},
            3,
            TextEncoding::kAscii,
            R"(<a href="l/a.jpg"><img src="w/a.jpg" width="320" height="240" alt="Sea" )"
            R"(loading="lazy" decoding="async"></a>)"},
        // Spaces and commas would split a srcset candidate; the rest as kv38-cli escapes.
        PictureRow{"NamesAsUrls",
                   {"x.jpg",
                    "",
                    Found(10, 10, {Copy("w/my #1, é.jpg", 1), Copy("w/a:b?.jpg", 2)},
                          WebFile{"/l/50% off.jpg", 9, 9}),
                    {}},
                   0,
                   TextEncoding::kSingleByte,
                   R"(<a href=".//l/50%25%20off.jpg"><img src="w/my%20%231%2C%20%C3%A9.jpg" )"
                   R"(srcset="w/my%20%231%2C%20%C3%A9.jpg 1x, w/a%3Ab%3F.jpg 2x" width="10" )"
                   R"(height="10" alt="" decoding="async"></a>)"},
        PictureRow{"Utf8NameInUtf8Page",
                   {"x.jpg", "", Found(10, 10, {Copy("w/été.jpg", 1)}), {}},
                   0,
                   TextEncoding::kUtf8,
                   R"(<img src="w/été.jpg" width="10" height="10" alt="" decoding="async">)"},
        PictureRow{"AltOfAllCaptions",
                   {"a.jpg",
                    "",
                    Found(10, 10, {Copy("a.jpg", 1)}),
                    {"<b>Sea</b> &amp; \"sand\"", "  at <a href=\"https://x.example/?a=1&b=2\">",
                     "Nice</a> 1 < 2"}},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="a.jpg" width="10" height="10" )"
                   R"(alt="Sea &amp; &quot;sand&quot; at Nice 1 &lt; 2" decoding="async">)"},
        PictureRow{"AltCutInLongUtf8",
                   {"a.jpg",
                    "",
                    Found(10, 10, {Copy("a.jpg", 1)}),
                    {std::string(50 * 2, 'x') + "\u00e9\u20ac\U0001F600" + std::string(100, 'y')}},
                   0,
                   TextEncoding::kUtf8,
                   R"(<img src="a.jpg" width="10" height="10" alt=")" + std::string(100, 'x') +
                       "\u00e9\u20ac\U0001F600" + std::string(47, 'y') + R"(" decoding="async">)"},
        PictureRow{"NotFoundKeepsKv38CliLine",
                   {"my sunset.jpg", " width=320", std::nullopt, kSea},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="my sunset.jpg" width=320>)"},
        PictureRow{"NotFoundByHeight",
                   {"a.jpg", " height=160", std::nullopt, kSea},
                   2,
                   TextEncoding::kAscii,
                   R"(<img src="a.jpg" height=160>)"},
        PictureRow{"NotFoundOtherLetter",
                   {"a.jpg", "error320", std::nullopt, kSea},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="a.jpg"error320>)"},
        PictureRow{"NotFoundNoSize",
                   {"a.jpg", "", std::nullopt, kSea},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="a.jpg">)"},
        PictureRow{"NotFoundEscapedAsKv38CliDoes",
                   {" my #1, \xe9.jpg", " width=320", std::nullopt, kSea},
                   0,
                   TextEncoding::kSingleByte,
                   R"(<img src="%20my %231, %E9.jpg" width=320>)"},
        PictureRow{"FoundWithoutCopiesKeepsKv38CliLine",
                   {"a.jpg", " width=320", Found(320, 240, {}), kSea},
                   0,
                   TextEncoding::kAscii,
                   R"(<img src="a.jpg" width=320>)"}),
    test::RowName());

// An empty title stands for a script without one, and the page then uses a fixed text for both
// title and heading. An empty download leaves its line out altogether.
struct HeadRow {
  std::string name;
  TextEncoding encoding = TextEncoding::kAscii;
  std::optional<ShortText> title;
  std::optional<WebDownload> download;
  Lines head;  // the lines from <head> up to the empty one before the blocks' comment
};

class Heads : public ::testing::TestWithParam<HeadRow> {};

TEST_P(Heads, NameThePageAndOfferTheDownload) {
  const HeadRow& row = GetParam();
  WebPageContent content;
  content.encoding = row.encoding;
  content.title = row.title;
  content.download = row.download;
  const Lines lines = PageLines(WebPage(content));
  // The search makes the row cover everything between the first two lines and the blocks, so an
  // extra line in the head fails the test as well.
  const auto comment = std::find(lines.begin(), lines.end(),
                                 "<!-- end of beginning... Image Display Blocks (IDBs) begin -->");
  ASSERT_NE(comment, lines.end());
  // Guards the two index accesses and `begin() + 2` below.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "<!DOCTYPE html>");
  EXPECT_EQ(lines[1], "<html>");
  EXPECT_EQ(Lines(lines.begin() + 2, comment), row.head);
}

// The head line and the heading are separate arguments because the page treats the title in two
// ways: the title element gets it as escaped plain text, cut to length, and the heading repeats it
// as written. The download line, if there is one, goes between the heading and the closing empty
// line.
Lines Head(std::string head_line, std::string heading,
           std::optional<std::string> download = std::nullopt) {
  Lines head = {std::move(head_line),
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                "<style>img{max-width:100%;height:auto;vertical-align:bottom}body{overflow-wrap:"
                "break-word}</style>",
                "</head>",
                "",
                "<body bgcolor=\"#ffffff\">",
                "<center><h2>" + heading + "</h2></center>"};
  if (download) head.push_back(*download);
  head.push_back("");
  return head;
}

// A title made of tags alone leaves no plain text, so the title element falls back to the fixed
// text while the heading still shows the image. Of 200 letters the title element keeps 150 and the
// heading all. The charset is declared for UTF-8 pages only. In the download link a comma, a space
// and "#" are percent-encoded.
INSTANTIATE_TEST_SUITE_P(
    Rows, Heads,
    ::testing::Values(
        HeadRow{"Untitled", TextEncoding::kAscii, std::nullopt, std::nullopt,
                Head("<head><title>KV38 Generated File</title>", "KV38 Generated File")},
        HeadRow{"UntitledUtf8", TextEncoding::kUtf8, std::nullopt, std::nullopt,
                Head("<head><meta charset=\"utf-8\"><title>KV38 Generated File</title>",
                     "KV38 Generated File")},
        HeadRow{
            "TitledUtf8", TextEncoding::kUtf8, "<b>Été</b>  à\tNice", std::nullopt,
            Head("<head><meta charset=\"utf-8\"><title>Été à Nice</title>", "<b>Été</b>  à\tNice")},
        // A single-byte script's page keeps the browser's default, as kv38-cli's does.
        HeadRow{"TitledSingleByte", TextEncoding::kSingleByte, "\xC9t\xE9", std::nullopt,
                Head("<head><title>\xC9t\xE9</title>", "\xC9t\xE9")},
        HeadRow{
            "TitleEscapedHeadingAsWritten", TextEncoding::kAscii, "Tom & \"Jerry\" <3",
            std::nullopt,
            Head("<head><title>Tom &amp; &quot;Jerry&quot; &lt;3</title>", "Tom & \"Jerry\" <3")},
        HeadRow{"TitleOfTagsAlone", TextEncoding::kAscii, "<img src=\"logo.png\">", std::nullopt,
                Head("<head><title>KV38 Generated File</title>", "<img src=\"logo.png\">")},
        HeadRow{"LongTitleCut", TextEncoding::kAscii, std::string(200, 'a'), std::nullopt,
                Head("<head><title>" + std::string(150, 'a') + "</title>", std::string(200, 'a'))},
        HeadRow{"Download", TextEncoding::kAscii, std::nullopt,
                WebDownload{"Nice, 2024 #1.zip", 48, 96'000'000},
                Head("<head><title>KV38 Generated File</title>", "KV38 Generated File",
                     "<center><p><a href=\"Nice%2C%202024%20%231.zip\" download>Download all 48 "
                     "pictures (96 MB)</a></p></center>")},
        HeadRow{"DownloadOfOne", TextEncoding::kUtf8, "Trip", WebDownload{"trip.zip", 1, 999},
                Head("<head><meta charset=\"utf-8\"><title>Trip</title>", "Trip",
                     "<center><p><a href=\"trip.zip\" download>Download the picture (999 "
                     "bytes)</a></p></center>")}),
    test::RowName());

// Without a picture found, the page's blocks are kv38-cli's, line for line.
struct ScriptRow {
  std::string name;
  std::vector<std::string> body;  // between the header and "!ESF"
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one AlbumTest already has.
class SameBlocksAsKv38Cli : public test::AlbumTest,
                            public ::testing::WithParamInterface<ScriptRow> {};

TEST_P(SameBlocksAsKv38Cli, ForEveryScript) {
  // The run has to come first: it produces the page to compare with, and the script that WebBlocks
  // reads below.
  ASSERT_TRUE(Run(Album(GetParam().body)).written);
  const std::string cli_page = Page();

  WebPageContent content;
  content.encoding = host.Script().Encoding();
  // WebBlocks attaches no pictures, so each block takes the path that repeats kv38-cli's line. The
  // 640 is what the script's percentages are taken of.
  content.blocks = WebBlocks(host.Script(), 640);
  const std::string page = WebPage(content);

  const std::string_view start = "<!-- end of beginning";
  // A failed search must stop the test here, since substr() throws when given npos.
  ASSERT_NE(cli_page.find(start), std::string::npos);
  ASSERT_NE(page.find(start), std::string::npos);
  // Compares from the opening comment to the last byte, closing lines included. The heads before
  // it are left out.
  EXPECT_EQ(page.substr(page.find(start)), cli_page.substr(cli_page.find(start)));
}

// The first row mixes the cases of a size line: capital and small letters, a letter that is
// neither W nor H, and a size of 0. The others cover names that need escaping, names in either
// encoding, a last block without "!SP", and text between blocks, which belongs to none of them.
INSTANTIATE_TEST_SUITE_P(
    Rows, SameBlocksAsKv38Cli,
    ::testing::Values(
        ScriptRow{"Sizes", {"free text", "!=",  "beach", "W50",    "Sea",  "<b>Sand</b>", "!SP",
                            "",          "  ",  "!=",    "sunset", "h25",  "!sp",         "!=",
                            "pier",      "X50", "!SP",   "!=",     "dock", "W0",          "!SP"}},
        ScriptRow{"NamesToEscape",
                  {"!=", " my #1, 50%", "W10", "!SP", "!=", "/root", "W10", "!SP"}},
        ScriptRow{"SingleByteName", {"!=", "caf\xe9", "W10", "caf\xe9 au lait", "!SP"}},
        ScriptRow{"Utf8Name", {"!=", "caf\xc3\xa9", "W10", "caf\xc3\xa9 au lait", "!SP"}},
        ScriptRow{"CaptionsRunIntoTheEnd", {"!=", "a", "W10", "!SP", "!=", "b", "W10", "Last"}},
        ScriptRow{"FreeTextBetweenBlocks",
                  {"Title", "!=", "a", "W10", "!SP", "not a block", "!=", "b", "W10", "!SP"}}),
    test::RowName());

// A block is the line "!=", then the name, the size and the captions up to "!SP", in capital or
// small letters. The header, the title and the empty line between blocks lie outside and must not
// show up in a result. The name gains ".jpg".
TEST(WebBlocks, TakeEachBlocksNameSizeAndCaptions) {
  const ScriptLines lines({"Data for KV38", "Title", "!=",   "beach", "w50",       "<b>Sea</b>",
                           "Sand",          "!SP",   "",     "!=",    "my sunset", "H25",
                           "!sp",           "!=",    "pier", "Q5",    "!SP",       "!=",
                           "dock",          "W0",    "Cut",  "!ESF"});
  const auto blocks = WebBlocks(lines, 640);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].file, "beach.jpg");
  // 50 percent of 640.
  EXPECT_EQ(blocks[0].size_attribute, " width=320");
  EXPECT_EQ(blocks[0].captions, (std::vector<ShortText>{"<b>Sea</b>", "Sand"}));
  EXPECT_FALSE(blocks[0].captions_cut);
  EXPECT_EQ(blocks[1].file, "my sunset.jpg");
  // Heights are taken of the same 640: 25 percent is 160.
  EXPECT_EQ(blocks[1].size_attribute, " height=160");
  EXPECT_TRUE(blocks[1].captions.empty());
  // A letter other than W or H gives "error" with the computed size, here 5 percent of 640, and no
  // leading space.
  EXPECT_EQ(blocks[2].size_attribute, "error32");
  EXPECT_EQ(blocks[3].size_attribute, "");
  // This block meets "!ESF" before a "!SP". The end line is not taken as a caption, but the
  // captions count as cut.
  EXPECT_EQ(blocks[3].captions, (std::vector<ShortText>{"Cut"}));
  EXPECT_TRUE(blocks[3].captions_cut);
  for (const WebBlock& block : blocks) EXPECT_FALSE(block.picture);
}

// "W5O" ends in the letter O, not a zero. The block with that size is dropped, and so is
// everything after it, although the third block would be valid by itself.
TEST(WebBlocks, StopBeforeASizeLineThatCannotBeConverted) {
  const ScriptLines lines(
      {"Data for KV38", "!=", "a", "W1", "!SP", "!=", "b", "W5O", "!SP", "!=", "c", "W1", "!ESF"});
  const auto blocks = WebBlocks(lines, 640);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].file, "a.jpg");
}

// Text that no "!=" precedes makes no block, so the result is empty and not an error.
TEST(WebBlocks, NoneInAScriptWithoutBlocks) {
  EXPECT_TRUE(WebBlocks(ScriptLines({"Data for KV38", "text", "!ESF"}), 640).empty());
}

struct TitleRow {
  std::string name;
  std::vector<std::string> lines;
  std::optional<ShortText> title;
};

class TitleLines : public ::testing::TestWithParam<TitleRow> {};

// The title keeps its markup and is not escaped at this stage; an empty optional means that no
// line qualified.
TEST_P(TitleLines, AreTheFirstTextBeforeTheBlocks) {
  EXPECT_EQ(TitleLine(ScriptLines(GetParam().lines)), GetParam().title);
}

// Follows the lines under test by default, so that a search running past the start of the blocks
// would wrongly find the name or the caption.
const std::vector<std::string> kBlock = {"!=", "a", "W10", "Caption", "!SP"};

// Builds a complete script: the header, the lines under test, the blocks and the end line. Passing
// an empty `after` gives a script without blocks.
std::vector<std::string> Script(std::vector<std::string> before,
                                const std::vector<std::string>& after = kBlock) {
  before.insert(before.begin(), "Data for KV38");
  before.insert(before.end(), after.begin(), after.end());
  before.push_back("!ESF");
  return before;
}

// Only spaces count as blank and are trimmed, so a lone tab is a title and tabs around a text
// stay. The remark written by "kv38-photos init" is skipped, even when indented, but only if it
// starts the line. "!= x" is no block start, because that line must be exactly "!=", and so it can
// be a title. Text between two blocks comes too late to be one.
INSTANTIATE_TEST_SUITE_P(
    Rows, TitleLines,
    ::testing::Values(
        TitleRow{"FirstNonBlankTrimmed", Script({"", "   ", "  My <i>trip</i>  ", "more"}),
                 "My <i>trip</i>"},
        TitleRow{"OnlySpacesAreBlank", Script({"\t", "Trip"}), "\t"},
        TitleRow{"TabsAroundStay", Script({" \tTrip\t "}), "\tTrip\t"},
        TitleRow{
            "NoneBeforeTheFirstBlock",
            Script({"", " "}, {"!=", "a", "W1", "Text", "!SP", "Between", "!=", "b", "W1", "!SP"}),
            std::nullopt},
        TitleRow{"OnlyTheHeader", {"Data for KV38", "!ESF"}, std::nullopt},
        TitleRow{"WithoutBlocks", Script({"", "Trip"}, {}), "Trip"},
        TitleRow{"EndLineIsNoTitle", Script({"  "}, {}), std::nullopt},
        TitleRow{"BlockStartMustBeExact", Script({"!= x"}), "!= x"},
        TitleRow{"RemarkOfInitByTime",
                 Script({"Written by kv38-photos init: one block per picture, by capture time.", "",
                         "Holiday"}),
                 "Holiday"},
        TitleRow{"RemarkOfInitByNameIndented",
                 Script({"  Written by kv38-photos init: one block per picture, by name."}),
                 std::nullopt},
        TitleRow{"RemarkMustStartTheLine", Script({"Notes: Written by kv38-photos init:"}),
                 "Notes: Written by kv38-photos init:"}),
    test::RowName());

struct PlainRow {
  std::string name;
  std::string html;
  // Already escaped for use in a title or an attribute, so a quote in the input shows here as an
  // entity.
  std::string plain;
  TextEncoding encoding = TextEncoding::kAscii;
  // The test passes this value on every time, so the default argument of PlainText itself is not
  // reached through the rows.
  std::size_t max = 150;
};

class PlainTexts : public ::testing::TestWithParam<PlainRow> {};

TEST_P(PlainTexts, HoldWhatAReaderSees) {
  EXPECT_EQ(PlainText(GetParam().html, GetParam().encoding, GetParam().max), GetParam().plain);
}

// The limit counts what a reader sees: an entity, an escaped sign or a UTF-8 code point is one
// character, and a tag is none. A space counts too but is trimmed if the cut leaves it last, so
// "ab cd" at 3 gives "ab". Tags such as br, p and li part words, while b joins them, as in
// "Seaside". A "<" that starts no tag and a "&" that starts no complete entity are text and get
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlainTexts,
    ::testing::Values(
        PlainRow{"Empty", "", ""},
        PlainRow{"TagsRemoved", "<b>Sea</b>side <A HREF='x'>here</A>", "Seaside here"},
        PlainRow{"CommentsAndDeclarations", "<!DOCTYPE x><?php echo 1 ?>a<!-- c -->b", "ab"},
        PlainRow{"TagsAloneLeaveNothing", " <p> </p> ", ""},
        PlainRow{"LineBreaksPartWords", "Sea<br>sand<BR/>dunes<p>Day two</P><li>end",
                 "Sea sand dunes Day two end"},
        PlainRow{"UnclosedTagRunsToTheEnd", "Sea <a href=\"x\" title=\"y", "Sea"},
        PlainRow{"LessThanStartingNoTag", "1 < 2 > 0 <3 a<", "1 &lt; 2 &gt; 0 &lt;3 a&lt;"},
        PlainRow{"WhiteSpaceCollapsedAndTrimmed", " \t a \t\r\n b <br> c\r\n", "a b c"},
        PlainRow{"QuotesEscaped", "say \"hi\" 'there'", "say &quot;hi&quot; 'there'"},
        PlainRow{"EntitiesKept", "&eacute; &#233; &#xE9; &#XE9; &amp; &frac12;",
                 "&eacute; &#233; &#xE9; &#XE9; &amp; &frac12;"},
        PlainRow{"AmpersandsStartingNoEntity", "Tom & Jerry &; &#; &#x; &abc &#12a; &1x;",
                 "Tom &amp; Jerry &amp;; &amp;#; &amp;#x; &amp;abc &amp;#12a; &amp;1x;"},
        PlainRow{"CutAfterMax", "abcdef", "abc", TextEncoding::kAscii, 3},
        PlainRow{"NothingAtZero", "abc", "", TextEncoding::kAscii, 0},
        PlainRow{"EntityCountsAsOne", "&eacute;&eacute;&eacute;", "&eacute;&eacute;",
                 TextEncoding::kAscii, 2},
        PlainRow{"EscapeCountsAsOne", "\"&<>x", "&quot;&amp;&lt;&gt;", TextEncoding::kAscii, 4},
        PlainRow{"Utf8ByCodePoint", "\u00e9\u20ac\U0001F600x", "\u00e9\u20ac\U0001F600",
                 TextEncoding::kUtf8, 3},
        PlainRow{"SingleByteByByte", "\xe9\xe9\xe9", "\xe9\xe9", TextEncoding::kSingleByte, 2},
        PlainRow{"CutLeavesNoTrailingSpace", "ab cd", "ab", TextEncoding::kAscii, 3},
        PlainRow{"TagsCountForNothing", "<b>ab</b><i>cd</i>", "abc", TextEncoding::kAscii, 3},
        PlainRow{"DefaultMax", std::string(200, 'a'), std::string(150, 'a')}),
    test::RowName());

// Leaves the limit out of the call to reach the function's own default. The accented letter takes
// two bytes in UTF-8, so 150 of them are the first 300 bytes; a limit counted in bytes would keep
// only half.
TEST(PlainText, CutsAtOneHundredAndFiftyCharactersByDefault) {
  EXPECT_EQ(PlainText(std::string(151, 'a'), TextEncoding::kAscii), std::string(150, 'a'));
  std::string utf8;
  for (int i = 0; i < 151; ++i) utf8 += "\u00e9";
  EXPECT_EQ(PlainText(utf8, TextEncoding::kUtf8), utf8.substr(0, 300));
}

struct DownloadRow {
  std::string name;
  std::size_t pictures;
  std::uint64_t bytes;
  std::string text;
};

class DownloadTexts : public ::testing::TestWithParam<DownloadRow> {};

// A count of 1 changes the wording to "the picture" and drops the number.
TEST_P(DownloadTexts, SayHowMuchComes) {
  EXPECT_EQ(DownloadText(GetParam().pictures, GetParam().bytes), GetParam().text);
}

// Units are powers of 1000, rounded half up, with one decimal for MB and GB below 10. The unit is
// chosen after rounding: 999,499 bytes are 999 kB, but 999,500 would round to 1000 kB and become
// 1.0 MB. In the same way 9,949,999 gives 9.9 MB and 9,950,000 gives 10 MB, not 10.0. GB is the
// last unit, however large the number. At the 64-bit maximum, adding half a unit before dividing
// would wrap around, which the last row would show.
INSTANTIATE_TEST_SUITE_P(
    Rows, DownloadTexts,
    ::testing::Values(
        DownloadRow{"NoBytes", 2, 0, "Download all 2 pictures (0 bytes)"},
        DownloadRow{"OneByte", 2, 1, "Download all 2 pictures (1 byte)"},
        DownloadRow{"Bytes", 2, 999, "Download all 2 pictures (999 bytes)"},
        DownloadRow{"OnePicture", 1, 2'500'000, "Download the picture (2.5 MB)"},
        DownloadRow{"Kilobyte", 2, 1000, "Download all 2 pictures (1 kB)"},
        DownloadRow{"KilobytesRoundedDown", 2, 1499, "Download all 2 pictures (1 kB)"},
        DownloadRow{"KilobytesRoundedUp", 2, 1500, "Download all 2 pictures (2 kB)"},
        DownloadRow{"LastKilobytes", 2, 999'499, "Download all 2 pictures (999 kB)"},
        DownloadRow{"RoundedToAMegabyte", 2, 999'500, "Download all 2 pictures (1.0 MB)"},
        DownloadRow{"TenthsOfMegabytes", 2, 1'250'000, "Download all 2 pictures (1.3 MB)"},
        DownloadRow{"LastTenthsOfMegabytes", 2, 9'949'999, "Download all 2 pictures (9.9 MB)"},
        DownloadRow{"RoundedToTenMegabytes", 2, 9'950'000, "Download all 2 pictures (10 MB)"},
        DownloadRow{"Megabytes", 48, 96'400'000, "Download all 48 pictures (96 MB)"},
        DownloadRow{"LastMegabytes", 2, 999'499'999, "Download all 2 pictures (999 MB)"},
        DownloadRow{"RoundedToAGigabyte", 2, 999'500'000, "Download all 2 pictures (1.0 GB)"},
        DownloadRow{"TenthsOfGigabytes", 2, 4'560'000'000, "Download all 2 pictures (4.6 GB)"},
        DownloadRow{"RoundedToTenGigabytes", 2, 9'950'000'000, "Download all 2 pictures (10 GB)"},
        DownloadRow{"Gigabytes", 2, 123'456'789'012, "Download all 2 pictures (123 GB)"},
        DownloadRow{"Largest", 2, std::numeric_limits<std::uint64_t>::max(),
                    "Download all 2 pictures (18446744074 GB)"}),
    test::RowName());

}  // namespace
}  // namespace kv38::photos
