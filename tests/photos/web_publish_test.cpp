// SPDX-License-Identifier: MIT
// kv38-photos publish's page for phones and wide screens: the copies each screen needs, the
// large copy a click opens, the ZIP of them all, and the record that keeps them as it keeps
// the plain page's copies.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/path_fields.h"
#include "photos/publish/manifest.h"
#include "photos/publish/publish.h"
#include "photos_fixture.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "support/row_name.h"

namespace kv38::test {
namespace {

namespace fs = std::filesystem;

// Tests here put pictures and a script into dir, run publish with the target web, then read back
// what landed in dir/web. Stamps and Files look at the tree as a whole, so a leftover or
// unexpected file fails a comparison as surely as a missing one. LineOf picks out one image line
// where the rest of the page doesn't matter.
class WebPublishTest : public PhotosTest {
 protected:
  // Every file under TARGET with its stamp, the record's included.
  std::map<std::string, FileStamp> Stamps(const std::string& target = "web") {
    // Keyed by the path relative to the target, with size folders kept, as in "320x240/a.jpg". Two
    // of these maps can be compared with one EXPECT_EQ, which catches files added, removed or
    // rewritten.
    std::map<std::string, FileStamp> stamps;
    for (const auto& entry : fs::recursive_directory_iterator(dir / target)) {
      // Folders get no entry, so an empty folder left behind is invisible here; tests that care
      // about one ask Exists for it.
      if (!entry.is_regular_file()) continue;
      // A file whose stamp can't be had still gets an entry, with a default stamp, so its name
      // isn't lost from Files.
      stamps[fs::relative(entry.path(), dir / target).string()] =
          StampOf(entry.path().string()).value_or(FileStamp{});
    }
    return stamps;
  }
  std::vector<std::string> Files(const std::string& target = "web") {
    std::vector<std::string> files;
    // The map hands out names in byte order, so expected lists must be written that way:
    // ".kv38-photos" first, then the size folders, then names that begin with a letter.
    for (const auto& [name, stamp] : Stamps(target)) files.push_back(name);
    return files;
  }
  // The page's line that shows `picture`.
  std::string LineOf(const std::string& picture, const std::string& page = "web/photo.htm") {
    // Gives the first line that holds both "<img" and the picture's text, without its line end, or
    // an empty string when there is none. The text may be part of a name: "sea" finds
    // "320x240/sea.jpg".
    const std::string text = ReadFile(dir / page);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      // When no line end follows, end is npos and the length is huge; substr cuts it to what is
      // left, so a last line without CRLF is still searched.
      const std::string line = text.substr(at, end - at);
      if (line.find("<img") != std::string::npos && line.find(picture) != std::string::npos) {
        return line;
      }
      // Steps over the two bytes of CRLF, or to the end of the text, which ends the loop.
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return {};
  }
};

// A picture shown in one block of its own, its line on the page.
struct LineRow {
  std::string name;
  PictureTraits picture;  // "sea.jpg"; width 0: a text file of that name
  // A letter for the side and a percentage of 640 pixels: W50 is a box 320 wide, H25 one 160 high.
  std::string size_line;
  // Lines put between the size line and !SP; the web page's alt text is made from them.
  std::vector<std::string> captions;
  // Put after "publish" and before the target folder.
  std::vector<std::string> options;
  // The whole expected line, compared exactly, so the order of attributes and their quoting count
  // too.
  std::string line;
};

// Each row runs as a test of its own with a fresh fixture, so no copies or record carry over from
// the row before.
class PictureLines : public WebPublishTest, public ::testing::WithParamInterface<LineRow> {};

TEST_P(PictureLines, AreTheOnesTheScreensNeed) {
  const LineRow& row = GetParam();
  // Width 0 can't be drawn, so it marks the row whose sea.jpg must exist and yet fail to decode.
  if (row.picture.width == 0) {
    WriteFile(dir / "sea.jpg", "no picture");
  } else {
    Picture("sea.jpg", row.picture);
  }
  // One block alone, so the page has a single image line for LineOf to find.
  std::vector<std::string> body = {"!=", "sea", row.size_line};
  body.insert(body.end(), row.captions.begin(), row.captions.end());
  body.push_back("!SP");
  Script(body);
  std::vector<std::string> args = {"publish"};
  args.insert(args.end(), row.options.begin(), row.options.end());
  args.push_back("web");
  // The exit code isn't checked, because the row with the unreadable picture is about the line the
  // page still gets.
  Photos(args);
  EXPECT_EQ(LineOf("sea"), row.line);
}

// Wide enough for three densities of a 320 box (960) and below the 2048 limit, so its large copy
// keeps the full 1600x1200.
const PictureTraits kCamera{.width = 1600, .height = 1200};
// Its long side is over 2048, so the large copy is scaled: 2000 * 2048 / 3000 = 1365.3, giving
// 2048x1365.
const PictureTraits kHuge{.width = 3000, .height = 2000};
// Between one and two times a 320 box, so its densest copy is 400 / 320 = 1.25x. In a W100 box of
// 640 it is smaller than the box: one copy, no srcset, and the browser stretches it.
const PictureTraits kSmall{.width = 400, .height = 300};

// Each copy is scaled from the picture and rounded by itself, not doubled from the 1x copy. At
// H25, 1600x1200 gives 213.3x160, so 213, and for 2x 426.7x320, so 427 and not 426. The width and
// height attributes give the box on the page, which needn't match the pixels of the file in src.
INSTANTIATE_TEST_SUITE_P(
    Rows, PictureLines,
    ::testing::Values(
        LineRow{"ByWidth",
                kCamera,
                "W50",
                {},
                {},
                "<a href=\"1600x1200/sea.jpg\"><img src=\"320x240/sea.jpg\" "
                "srcset=\"320x240/sea.jpg 1x, 640x480/sea.jpg 2x\" width=\"320\" height=\"240\" "
                "alt=\"\" decoding=\"async\"></a>"},
        LineRow{"ByHeight",
                kCamera,
                "H25",
                {},
                {},
                "<a href=\"1600x1200/sea.jpg\"><img src=\"213x160/sea.jpg\" "
                "srcset=\"213x160/sea.jpg 1x, 427x320/sea.jpg 2x\" width=\"213\" height=\"160\" "
                "alt=\"\" decoding=\"async\"></a>"},
        // A size letter the browser ignores shows the picture at its own size.
        LineRow{"OwnSize",
                kCamera,
                "X50",
                {},
                {},
                "<a href=\"1600x1200/sea.jpg\"><img src=\"1600x1200/sea.jpg\" width=\"1600\" "
                "height=\"1200\" alt=\"\" decoding=\"async\"></a>"},
        LineRow{"LargeCutToItsLongSide",
                kHuge,
                "W25",
                {},
                {},
                "<a href=\"2048x1365/sea.jpg\"><img src=\"160x107/sea.jpg\" "
                "srcset=\"160x107/sea.jpg 1x, 320x213/sea.jpg 2x\" width=\"160\" height=\"107\" "
                "alt=\"\" decoding=\"async\"></a>"},
        LineRow{"ThreeDensities",
                kCamera,
                "W50",
                {},
                {"--density", "3"},
                "<a href=\"1600x1200/sea.jpg\"><img src=\"320x240/sea.jpg\" "
                "srcset=\"320x240/sea.jpg 1x, 640x480/sea.jpg 2x, 960x720/sea.jpg 3x\" "
                "width=\"320\" height=\"240\" alt=\"\" decoding=\"async\"></a>"},
        // Never enlarged: the densest copy a picture has is itself.
        LineRow{"DensityCutAtThePicture",
                kSmall,
                "W50",
                {},
                {},
                "<a href=\"400x300/sea.jpg\"><img src=\"320x240/sea.jpg\" "
                "srcset=\"320x240/sea.jpg 1x, 400x300/sea.jpg 1.25x\" width=\"320\" "
                "height=\"240\" alt=\"\" decoding=\"async\"></a>"},
        LineRow{"SmallerThanItsBox",
                kSmall,
                "W100",
                {},
                {},
                "<a href=\"400x300/sea.jpg\"><img src=\"400x300/sea.jpg\" width=\"640\" "
                "height=\"480\" alt=\"\" decoding=\"async\"></a>"},
        LineRow{"NoLargeCopies",
                kCamera,
                "W50",
                {},
                {"--large", "0"},
                "<img src=\"320x240/sea.jpg\" srcset=\"320x240/sea.jpg 1x, 640x480/sea.jpg 2x\" "
                "width=\"320\" height=\"240\" alt=\"\" decoding=\"async\">"},
        LineRow{"CaptionsAsAlt",
                kCamera,
                "W50",
                {"<b>Sea</b> &amp; \"sand\"", "  at   dusk"},
                {"--large", "0", "--density", "1"},
                "<img src=\"320x240/sea.jpg\" width=\"320\" height=\"240\" "
                "alt=\"Sea &amp; &quot;sand&quot; at dusk\" decoding=\"async\">"},
        LineRow{"UnreadableKeepsThePlainLine",
                {.width = 0},
                "W50",
                {},
                {},
                "<img src=\"sea.jpg\" width=320>"},
        LineRow{
            "PlainPage", kCamera, "W50", {}, {"--plain-page"}, "<img src=\"sea.jpg\" width=320>"}),
    RowName());

TEST_F(WebPublishTest, APageOfFoundMissingAndUnreadablePictures) {
  // Only sea.jpg can be decoded; gone.jpg is never written and bad.jpg is text, so the page has to
  // mix web lines and plain lines.
  Picture("sea.jpg", kCamera);
  WriteFile(dir / "bad.jpg", "no picture");
  // Written out in full to control the free text before the first block. The title is the first
  // line with text after the header line, trimmed; "more free text" must not reach the page.
  WriteFile(dir / "photo.txt",
            "Data for KV38\r\n\r\n  Summer at the sea  \r\nmore free text\r\n"
            "!=\r\nsea\r\nW50\r\nThe <i>sea</i>\r\n!SP\r\n"
            "!=\r\ngone\r\nW10\r\n!SP\r\n"
            "!=\r\nbad\r\nH25\r\n!SP\r\n"
            "!=\r\nsea\r\nW25\r\nAgain\r\n!SP\r\n!ESF\r\n");
  const auto result = Photos({"publish", "--zip", "web"});
  // The unreadable picture makes the run fail, yet the page, the copies and the ZIP are still
  // written and checked below.
  EXPECT_EQ(result.exit_code, 1) << result.err;
  const std::string zip = "web/photo.zip";
  ASSERT_TRUE(Exists(dir / zip));
  // Units of 1000 bytes, rounded to the nearest: 1499 bytes would be 1 kB and 1500 bytes 2 kB. It
  // is worked out from the file on disk because the JPEG sizes aren't fixed here.
  const std::string zip_size = std::to_string((fs::file_size(dir / zip) + 500) / 1000);
  // The missing and the unreadable picture keep the plain line, with 10% of 640 as width=64 and
  // 25% as height=160. Alt text drops the tags that the caption below the picture keeps. Two
  // blocks show sea.jpg, but the ZIP link speaks of one picture. Of the two web images only the
  // later one loads lazily.
  EXPECT_EQ(
      ReadFile(dir / "web/photo.htm"),
      "<!DOCTYPE html>\r\n"
      "<html>\r\n"
      "<head><title>Summer at the sea</title>\r\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
      "<style>img{max-width:100%;height:auto;vertical-align:bottom}body{overflow-wrap:break-word}"
      "</style>\r\n"
      "</head>\r\n"
      "\r\n"
      "<body bgcolor=\"#ffffff\">\r\n"
      "<center><h2>Summer at the sea</h2></center>\r\n"
      "<center><p><a href=\"photo.zip\" download>Download the picture (" +
          zip_size +
          " kB)</a></p></center>\r\n"
          "\r\n"
          "<!-- end of beginning... Image Display Blocks (IDBs) begin -->\r\n"
          "\r\n"
          "\r\n"
          "<hr>\r\n"
          "<br><br>\r\n"
          "<a href=\"1600x1200/sea.jpg\"><img src=\"320x240/sea.jpg\" srcset=\"320x240/"
          "sea.jpg 1x, 640x480/sea.jpg 2x\" width=\"320\" height=\"240\" alt=\"The sea\" "
          "decoding=\"async\"></a>\r\n"
          "<p>\r\n"
          "The <i>sea</i>\r\n"
          "</p>\r\n"
          "<br><br>\r\n"
          "\r\n"
          "<hr>\r\n"
          "<br><br>\r\n"
          "<img src=\"gone.jpg\" width=64>\r\n"
          "<p>\r\n"
          "</p>\r\n"
          "<br><br>\r\n"
          "\r\n"
          "<hr>\r\n"
          "<br><br>\r\n"
          "<img src=\"bad.jpg\" height=160>\r\n"
          "<p>\r\n"
          "</p>\r\n"
          "<br><br>\r\n"
          "\r\n"
          "<hr>\r\n"
          "<br><br>\r\n"
          "<a href=\"1600x1200/sea.jpg\"><img src=\"160x120/sea.jpg\" srcset=\"160x120/"
          "sea.jpg 1x, 320x240/sea.jpg 2x\" width=\"160\" height=\"120\" alt=\"Again\" "
          "loading=\"lazy\" decoding=\"async\"></a>\r\n"
          "<p>\r\n"
          "Again\r\n"
          "</p>\r\n"
          "<br><br>\r\n"
          "\r\n"
          "\r\n"
          "<!-- end of IDBs... final section begins -->\r\n"
          "\r\n"
          "\r\n"
          "</body>\r\n"
          "</html>\r\n");
  // One copy of each size, however many blocks ask for it.
  EXPECT_EQ(Files(), (std::vector<std::string>{".kv38-photos", "1600x1200/sea.jpg",
                                               "160x120/sea.jpg", "320x240/sea.jpg",
                                               "640x480/sea.jpg", "photo.htm", "photo.zip"}));
  // The two sea blocks ask for three files each, six in all, but 1600x1200 and 320x240 serve both,
  // which leaves four. Decoding two of them shows that the folder name tells the real size.
  EXPECT_EQ(ReadCopy(dir / "web/640x480/sea.jpg").width, 640);
  EXPECT_EQ(ReadCopy(dir / "web/160x120/sea.jpg").height, 120);
}

TEST_F(WebPublishTest, ThePlainPageIsKv38CliPageByteForByte) {
  Picture("sea.jpg", kCamera);
  // Has a bare ampersand in a caption and a block without a picture, two places where the web
  // page's rules could leak into the plain one.
  Script({"Summer", "!=", "sea", "W50", "Sea & sand", "!SP", "!=", "gone", "H10", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  // Writes photo.htm next to the script, so it doesn't touch the one under web.
  ASSERT_EQ(Cli({}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir / "web/photo.htm"), ReadFile(dir / "photo.htm"));
}

TEST_F(WebPublishTest, AnUnchangedRepublishWritesNothing) {
  Picture("a.jpg", kCamera);
  Picture("b.jpg", kSmall);
  // H50 asks for 320 high, more than the 300 that b.jpg has, so the run also covers a picture
  // whose only copy is at its own size.
  Script({"!=", "a", "W50", "!SP", "!=", "b", "H50", "!SP"});
  ASSERT_EQ(Photos({"publish", "--zip", "web"}).exit_code, 0);
  // Includes the page, the ZIP and the record, so rewriting any of them with the same bytes is
  // meant to show up too.
  const auto before = Stamps();
  const auto again = Photos({"publish", "--zip", "web"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(Stamps(), before);
}

TEST_F(WebPublishTest, AChangedPictureRemakesItsOwnCopiesAndTheZip) {
  Picture("a.jpg", kCamera);
  Picture("b.jpg", kCamera);
  Script({"!=", "a", "W50", "!SP", "!=", "b", "W50", "!SP"});
  ASSERT_EQ(Photos({"publish", "--zip", "web"}).exit_code, 0);
  const auto before = Stamps();
  // Same name, other shape: at W50 the copy is now 320 wide and 1600 * 320 / 1200 = 426.7, so 427,
  // high.
  Picture("b.jpg", {.width = 1200, .height = 1600});
  ASSERT_EQ(Photos({"publish", "--zip", "web"}).exit_code, 0);
  const auto after = Stamps();
  // The copies of a.jpg must keep their stamps although the same run remakes those of b.jpg. at()
  // throws if one is gone, which fails the test as well.
  for (const std::string same : {"320x240/a.jpg", "640x480/a.jpg", "1600x1200/a.jpg"}) {
    EXPECT_EQ(after.at(same), before.at(same)) << same;
  }
  // Turned on its side: copies of other sizes, and the old ones gone with their folders.
  EXPECT_TRUE(after.contains("320x427/b.jpg"));
  EXPECT_TRUE(after.contains("1200x1600/b.jpg"));
  // Its folder stays in use by a.jpg, so the old copy has to be removed by file and not by folder.
  EXPECT_FALSE(after.contains("320x240/b.jpg"));
  EXPECT_FALSE(Exists(dir / "web/1600x1200/b.jpg"));
  EXPECT_FALSE(Exists(dir / "web/320x427/a.jpg"));
  // The ZIP holds the large copy of b.jpg, so it can't be kept when that copy changes.
  EXPECT_NE(after.at("photo.zip"), before.at("photo.zip"));
}

TEST_F(WebPublishTest, CopiesNoBlockShowsAreRemovedWithTheirFolders) {
  Picture("a.jpg", kCamera);
  Picture("b.jpg", kSmall);
  // W10 is 64 wide, so b.jpg gets 64x48 and 128x96 besides its large 400x300, folders that a.jpg
  // doesn't share.
  Script({"!=", "a", "W50", "!SP", "!=", "b", "W10", "!SP"});
  ASSERT_EQ(Photos({"publish", "--zip", "web"}).exit_code, 0);
  Script({"!=", "a", "W50", "!SP"});
  // Run without --zip this time, so the ZIP of the first run is surplus just like the copies of
  // b.jpg.
  const auto result = Photos({"publish", "web"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("removed web/photo.zip, which no block shows any more"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{".kv38-photos", "1600x1200/a.jpg", "320x240/a.jpg",
                                               "640x480/a.jpg", "photo.htm"}));
  // Asked for by name because Files doesn't list empty folders.
  EXPECT_FALSE(Exists(dir / "web/64x48"));
  EXPECT_FALSE(Exists(dir / "web/400x300"));
}

TEST_F(WebPublishTest, SwitchingPagesReplacesTheOtherPagesCopies) {
  Picture("a.jpg", kCamera);
  Script({"!=", "a", "W50", "!SP"});
  // The plain page keeps its copy directly under web, with no size folder, so the two kinds of
  // page share no copy paths.
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  ASSERT_TRUE(Exists(dir / "web/a.jpg"));
  const auto web = Photos({"publish", "web"});
  EXPECT_EQ(web.exit_code, 0) << web.err;
  EXPECT_EQ(Files(), (std::vector<std::string>{".kv38-photos", "1600x1200/a.jpg", "320x240/a.jpg",
                                               "640x480/a.jpg", "photo.htm"}));
  const auto plain = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  // The size folders' files are gone again, so switching back leaves nothing of the web page's
  // copies.
  EXPECT_EQ(Files(), (std::vector<std::string>{".kv38-photos", "a.jpg", "photo.htm"}));
  // Twice the 320 that W50 shows, in one file, since the plain line has no srcset to choose from.
  EXPECT_EQ(ReadCopy(dir / "web/a.jpg").width, 640);
}

TEST_F(WebPublishTest, AFileInTheWayOfACopyIsLeftAndSaid) {
  Picture("a.jpg", kCamera);
  Script({"!=", "a", "W50", "!SP"});
  // The folders are made before the first publish, so no record exists that could claim the file
  // in them.
  ASSERT_EQ(::mkdir((dir / "web").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "web/640x480").c_str(), 0700), 0);
  // Sits exactly where the 2x copy for W50 belongs.
  WriteFile(dir / "web/640x480/a.jpg", "mine");
  const auto result = Photos({"publish", "web"});
  EXPECT_EQ(result.exit_code, 1);
  // The whole of stderr is compared, so the file in the way must be the only thing reported.
  EXPECT_EQ(result.err, dir.path() +
                            "photo.txt:3: error: web/640x480/a.jpg exists already and no publish "
                            "wrote it; use --overwrite to replace it\n");
  EXPECT_EQ(ReadFile(dir / "web/640x480/a.jpg"), "mine");
  // One blocked copy doesn't hold back the others of the same picture.
  EXPECT_TRUE(Exists(dir / "web/320x240/a.jpg"));
  ASSERT_EQ(Photos({"publish", "--overwrite", "web"}).exit_code, 0);
  // Decoding proves that the text was replaced by a real copy, which the exit code alone wouldn't
  // show.
  EXPECT_EQ(ReadCopy(dir / "web/640x480/a.jpg").width, 640);
}

TEST_F(WebPublishTest, APictureThatCannotBeReadIsRememberedUntilItChanges) {
  WriteFile(dir / "a.jpg", "no picture");
  Script({"!=", "a", "W50", "!SP"});
  const auto first = Photos({"publish", "web"});
  EXPECT_EQ(first.exit_code, 1);
  EXPECT_NE(first.err.find("photo.txt:3: error: " + dir.path() + "a.jpg gets no copy: "),
            std::string::npos)
      << first.err;
  // Nothing changed between the runs, and the error must still come back word for word; a
  // remembered failure isn't a silent one.
  const auto second = Photos({"publish", "web"});
  EXPECT_EQ(second.err, first.err);
  // The same name now holds a real picture, so the remembered failure must no longer stand in the
  // way of its copies.
  Picture("a.jpg", kCamera);
  const auto mended = Photos({"publish", "web"});
  EXPECT_EQ(mended.exit_code, 0) << mended.err;
  EXPECT_TRUE(Exists(dir / "web/320x240/a.jpg"));
}

TEST_F(WebPublishTest, OwnSizeCopiesOfUntaggedPicturesKeepTheirJpegData) {
  Picture("a.jpg", kSmall);
  // W100 is 640 wide, more than the picture's 400, so the copy is made at its own 400x300 and no
  // scaling is needed.
  Script({"!=", "a", "W100", "!SP"});
  ASSERT_EQ(Photos({"publish", "web"}).exit_code, 0);
  // Its pixels as they are: the same scan, not a decode and encode again.
  const std::string original = ReadFile(dir / "a.jpg");
  const std::string copy = ReadFile(dir / "web/400x300/a.jpg");
  // FF DA is the JPEG marker that starts a scan. Comparing from there on leaves out the headers,
  // which may differ; the compressed data after it would hardly match had the picture been encoded
  // again.
  const auto scan = [](const std::string& jpeg) { return jpeg.substr(jpeg.find("\xff\xda")); };
  EXPECT_EQ(scan(copy), scan(original));
}

TEST_F(WebPublishTest, TheZipHoldsEveryLargeCopyByteForByte) {
  // Two independent readers check the archive; where either is absent the test is skipped, not
  // failed.
  if (::access("/usr/bin/unzip", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "no unzip or python3 (Debian: unzip python3)";
  }
  Picture("a.jpg", kCamera);
  Picture("sea side.jpg", kHuge);
  Picture("b.jpg", kSmall);
  // Four blocks but three pictures, in an order that isn't alphabetical, with a space in one name
  // and a.jpg shown twice at different sizes.
  Script({"!=", "a", "W50", "!SP", "!=", "sea side", "W50", "!SP", "!=", "b", "W50", "!SP",
          "!=", "a", "W10", "!SP"});
  ASSERT_EQ(Photos({"publish", "--zip", "web"}).exit_code, 0);
  // Has unzip read each entry and compare it with its stored checksum.
  const auto tested = RunProcess({"/usr/bin/unzip", "-t", "web/photo.zip"}, dir.path());
  EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
  // Prints names and sizes in the archive's own order, and fails if an entry is compressed instead
  // of stored.
  const auto listed = RunProcess({"/usr/bin/python3", "-c",
                                  "import sys, zipfile\n"
                                  "z = zipfile.ZipFile('web/photo.zip')\n"
                                  "assert z.testzip() is None\n"
                                  "for i in z.infolist():\n"
                                  "    assert i.compress_type == zipfile.ZIP_STORED, i.filename\n"
                                  "    print(i.filename, i.file_size)\n"},
                                 dir.path());
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // Entries follow the order in which the blocks first show the pictures and carry no size folder.
  // The second block for a.jpg adds no entry.
  EXPECT_EQ(listed.out, "a.jpg " + std::to_string(fs::file_size(dir / "web/1600x1200/a.jpg")) +
                            "\nsea side.jpg " +
                            std::to_string(fs::file_size(dir / "web/2048x1365/sea side.jpg")) +
                            "\nb.jpg " + std::to_string(fs::file_size(dir / "web/400x300/b.jpg")) +
                            "\n");
  // -p writes the entry's bare bytes to stdout, so they can be compared directly with the file the
  // page links to.
  const auto same =
      RunProcess({"/usr/bin/unzip", "-p", "web/photo.zip", "sea side.jpg"}, dir.path());
  EXPECT_EQ(same.out, ReadFile(dir / "web/2048x1365/sea side.jpg"));
  EXPECT_NE(ReadFile(dir / "web/photo.htm").find("Download all 3 pictures ("), std::string::npos);
}

TEST_F(WebPublishTest, TheTitleLineNamesThePage) {
  Picture("a.jpg", kSmall);
  // The empty line and the one of spaces are passed over, and the third is trimmed before it
  // becomes the title.
  Script({"", "   ", "  Trip to <i>Crete</i> & more ", "!=", "a", "W50", "!SP"});
  ASSERT_EQ(Photos({"publish", "web"}).exit_code, 0);
  const std::string page = ReadFile(dir / "web/photo.htm");
  // Inside the title element tags would show as text, so they are dropped and the bare ampersand
  // is escaped; the heading on the page keeps both as they were written.
  EXPECT_NE(page.find("<title>Trip to Crete &amp; more</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<center><h2>Trip to <i>Crete</i> & more</h2></center>"), std::string::npos)
      << page;
  // Other front ends read nothing of it.
  ASSERT_EQ(Cli({}).exit_code, 0);
  EXPECT_NE(ReadFile(dir / "photo.htm").find("<title>KV38 Generated File</title>"),
            std::string::npos);
}

// What a site's index shows of an album, told by the publish that wrote it, and told again
// from the record alone when nothing changed.
TEST_F(WebPublishTest, AnAlbumOfASiteTellsItsIndexWhatToShow) {
  // The file exists but can't be decoded, and its block comes first, so the cover and the count
  // have to pass over it.
  WriteFile(dir / "gone.jpg", "no picture");
  Picture("sea.jpg", {.width = 1600, .height = 1200, .capture_time = "2024:07:19 10:00:00"});
  // Taken a week before sea.jpg but shown after it, so the first and last times can't simply
  // follow the order of the blocks.
  Picture("hill.jpg", {.width = 1200, .height = 1600, .capture_time = "2024:07:12 09:30:00"});
  Picture("plain.jpg", kSmall);
  Script({"Crete", "!=",  "gone", "W50",   "!SP", "!=",  "sea", "W50", "!SP", "!=", "hill",
          "H50",   "!SP", "!=",   "plain", "W10", "!SP", "!=",  "sea", "W10", "!SP"});
  const auto fields = OptionFields(std::string(dir.path()), "photo.txt", "photo.htm");
  // Stops here if the fields are refused, since the request below dereferences them.
  ASSERT_TRUE(fields.has_value());
  std::vector<std::size_t> told;
  photos::PublishRequest request;
  request.fields = *fields;
  request.target_dir = dir / "web";
  // The box the index wants for the cover, separate from the sizes of the album's own blocks.
  request.cover_box = photos::PictureBox{photos::PictureBox::Kind::kWidth, 320};
  request.index_link = "../index.html";
  // Collects the counts of both rounds in one list; told is captured by reference and outlives the
  // request's use of it.
  request.progress = [&](std::size_t done, std::size_t) { told.push_back(done); };
  // The first round makes the copies; the second finds them made and must give the same summary.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const photos::Published published = photos::Publish(request);
    EXPECT_EQ(published.finish, photos::Finish::kStopped);  // gone.jpg gets no copy
    const photos::AlbumSummary& album = published.album;
    EXPECT_EQ(album.title, "Crete");
    // Counts sea, hill and plain: the second sea block adds nothing, and gone.jpg isn't counted.
    EXPECT_EQ(album.pictures, 3u);
    EXPECT_EQ(album.first_time, "2024:07:12 09:30:00");
    EXPECT_EQ(album.last_time, "2024:07:19 10:00:00");
    // The cover is sea.jpg, the first block's picture that can be read: 1600x1200 in a box 320
    // wide is 320x240, with a 640x480 copy for 2x.
    ASSERT_TRUE(album.cover.has_value());
    EXPECT_EQ(album.cover->width, 320);
    EXPECT_EQ(album.cover->height, 240);
    ASSERT_EQ(album.cover->copies.size(), 2u);
    for (const photos::WebSource& copy : album.cover->copies) {
      // The width told to the index must be that of the file on disk, and the name must lead to it
      // from the album's folder.
      EXPECT_EQ(ReadCopy(dir / ("web/" + copy.file.name)).width, copy.file.width) << copy.file.name;
    }
    EXPECT_EQ(album.cover->copies[1].file.name, "640x480/sea.jpg");
  }
  // Told by the copies made the first time, in place of the terminal's line.
  EXPECT_EQ(told.front(), 0u);
  // Ends at the three pictures that get copies.
  EXPECT_EQ(told.back(), 3u);
  // The page links back to the index with the request's index_link as given, relative to the
  // album's folder.
  EXPECT_NE(ReadFile(dir / "web/photo.htm").find("<p><a href=\"../index.html\">All albums</a></p>"),
            std::string::npos);
}

}  // namespace
}  // namespace kv38::test
