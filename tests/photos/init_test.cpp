// SPDX-License-Identifier: MIT
// kv38-photos init: the script it writes for a folder of pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "photos/text_rules.h"
#include "photos_fixture.h"
#include "platform/files.h"
#include "platform/script_lines.h"

namespace kv38::test {
namespace {

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

using InitTest = PhotosTest;

TEST_F(InitTest, OrdersByCaptureTimeAndSizesByTheUprightPicture) {
  Picture("a.jpg", {.capture_time = "2024:05:03 09:00:00"});
  Picture("turned.jpg", {.orientation = 6, .capture_time = "2024:05:02 09:00:00"});
  Picture("square.jpg", {.width = 48, .height = 48, .capture_time = "2024:05:01 09:00:00"});
  Picture("img10.jpg");
  Picture("img2.jpg");
  Picture("upright.jpg", {.width = 48, .height = 64, .orientation = 8});  // landscape shown
  // Mirrored and turned: as sideways as 6 and 8.
  Picture("transposed.jpg", {.orientation = 5});
  Picture("transverse.jpg", {.width = 48, .height = 64, .orientation = 7});

  const auto result = Photos({"init"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "kv38-photos: wrote photo.txt: 8 blocks\n");
  EXPECT_EQ(ReadFile(dir / "photo.txt"),
            Lines({"Data for KV38",
                   "Written by kv38-photos init: one block per picture, by capture time.",
                   "",
                   "!=",
                   "square",
                   "W100",
                   "!SP",
                   "",
                   "!=",
                   "turned",
                   "H75",
                   "!SP",
                   "",
                   "!=",
                   "a",
                   "W100",
                   "!SP",
                   "",
                   "!=",
                   "img2",
                   "W100",
                   "!SP",
                   "",
                   "!=",
                   "img10",
                   "W100",
                   "!SP",
                   "",
                   "!=",
                   "transposed",
                   "H75",
                   "!SP",
                   "",
                   "!=",
                   "transverse",
                   "W100",
                   "!SP",
                   "",
                   "!=",
                   "upright",
                   "W100",
                   "!SP",
                   "",
                   "!ESF"}));
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

TEST_F(InitTest, OrdersByNaturalNameOrderWhenAsked) {
  Picture("img10.jpg", {.capture_time = "2024:05:01 09:00:00"});
  Picture("img2.jpg", {.capture_time = "2024:05:02 09:00:00"});
  Picture("img1.jpg");
  ASSERT_EQ(Photos({"init", "--order", "name"}).exit_code, 0);
  const std::string script = ReadFile(dir / "photo.txt");
  const auto at = [&](const std::string& name) { return script.find("!=\n" + name + "\n"); };
  EXPECT_LT(at("img1"), at("img2"));
  EXPECT_LT(at("img2"), at("img10"));
  EXPECT_NE(at("img10"), std::string::npos);
}

// Albums are often put together from links to pictures kept elsewhere; a link to nowhere
// names no picture.
TEST_F(InitTest, TakesAPictureThatIsALinkToAPicture) {
  ASSERT_EQ(::mkdir((dir / "kept").c_str(), 0755), 0);
  Picture("kept/beach.jpg", {.width = 48, .height = 64});
  ASSERT_EQ(::symlink("kept/beach.jpg", (dir / "beach.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("kept/gone.jpg", (dir / "gone.jpg").c_str()), 0);
  const auto result = Photos({"init"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string script = ReadFile(dir / "photo.txt");
  EXPECT_NE(script.find("!=\nbeach\nH75\n"), std::string::npos) << script;
  EXPECT_EQ(script.find("gone"), std::string::npos) << script;
}

// Exif allows blanks and zeros for a date nobody knows; those pictures are undated.
TEST_F(InitTest, PicturesWithoutAKnownTimeGoLastInNameOrder) {
  Picture("blank.jpg", {.capture_time = "    :  :     :  :  "});
  Picture("zero.jpg", {.capture_time = "0000:00:00 00:00:00"});
  Picture("none.jpg");
  Picture("later.jpg", {.capture_time = "2024:05:02 09:00:00"});
  Picture("sooner.jpg", {.capture_time = "2023:01:01 00:00:00"});
  ASSERT_EQ(Photos({"init"}).exit_code, 0);
  const std::string script = ReadFile(dir / "photo.txt");
  std::vector<std::size_t> at;
  for (const char* name : {"sooner", "later", "blank", "none", "zero"}) {
    at.push_back(script.find(std::string("!=\n") + name + "\n"));
    EXPECT_NE(at.back(), std::string::npos) << name;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << script;
}

TEST_F(InitTest, NameOrderIsNaturalAndIgnoresLetterCase) {
  Picture("Tom & Jerry's.jpg");
  Picture("adobe rgb.jpg");
  Picture("Čerešňa.jpg");
  Picture("img10.jpg");
  Picture("IMG9.jpg");
  ASSERT_EQ(Photos({"init", "--order", "name"}).exit_code, 0);
  const std::string script = ReadFile(dir / "photo.txt");
  std::vector<std::size_t> at;
  for (const char* name : {"adobe rgb", "Čerešňa", "IMG9", "img10", "Tom & Jerry's"}) {
    at.push_back(script.find(std::string("!=\n") + name + "\n"));
    EXPECT_NE(at.back(), std::string::npos) << name;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << script;
}

TEST_F(InitTest, TakesTheCaptionFromTheFirstDescriptionThatSaysSomething) {
  Picture("1 xmp.jpg", {.exif_description = "from Exif",
                        .iptc_caption = "from IPTC",
                        .xmp_description = "Caf\xC3\xA9 <b>by</b> the sea & more"});
  Picture("2 iptc.jpg",
          {.exif_description = "OLYMPUS DIGITAL CAMERA", .iptc_caption = "Harbour\nat night"});
  Picture("3 exif.jpg", {.exif_description = "Old town"});
  Picture("4 placeholder.jpg", {.exif_description = "SONY DSC"});
  ASSERT_EQ(Photos({"init", "--order=name"}).exit_code, 0);
  const std::string script = ReadFile(dir / "photo.txt");
  EXPECT_EQ(script, Lines({"Data for KV38",
                           "Written by kv38-photos init: one block per picture, by name.",
                           "",
                           "!=",
                           "1 xmp",
                           "W100",
                           "Caf\xC3\xA9 &lt;b&gt;by&lt;/b&gt; the sea &amp; more",
                           "!SP",
                           "",
                           "!=",
                           "2 iptc",
                           "W100",
                           "Harbour",
                           "at night",
                           "!SP",
                           "",
                           "!=",
                           "3 exif",
                           "W100",
                           "Old town",
                           "!SP",
                           "",
                           "!=",
                           "4 placeholder",
                           "W100",
                           "!SP",
                           "",
                           "!ESF"}));
  EXPECT_TRUE(photos::IsValidUtf8(script));
  ASSERT_EQ(Cli({}).exit_code, 0);
  const std::string page = ReadFile(dir / "photo.htm");
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"1 xmp.jpg\" width=640>"), std::string::npos);
}

TEST_F(InitTest, ListsThePicturesThePageCannotNameBeforeTheFirstBlock) {
  Picture("BEACH.JPG");
  Picture("x.jpeg");
  Picture("bad\xFF name.jpg");
  WriteFile(dir / "notes.jpg", "not a picture");
  WriteFile(dir / "readme.txt", "not a picture either");
  Picture("sea side.jpg");
  const auto result = Photos({"init"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err,
            "kv38-photos: left out bad\xC3\xBF name.jpg: its name is not UTF-8, which the script "
            "is written in\n"
            "kv38-photos: left out BEACH.JPG: the page names only pictures ending in .jpg; "
            "renamed to BEACH.jpg it would be shown\n"
            "kv38-photos: warning: notes.jpg cannot be read as a JPEG picture; no block for it\n"
            "kv38-photos: left out x.jpeg: the page names only pictures ending in .jpg; renamed "
            "to x.jpg it would be shown\n"
            "kv38-photos: wrote photo.txt: 1 block\n");
  // A file that is no picture has a name the page could show: it is no name to list.
  EXPECT_EQ(ReadFile(dir / "photo.txt"),
            Lines({"Data for KV38",
                   "Written by kv38-photos init: one block per picture, by capture time.",
                   "Pictures left out, since the page cannot name them as they are:",
                   "  bad\xC3\xBF name.jpg: its name is not UTF-8, which the script is written in",
                   "  BEACH.JPG: the page names only pictures ending in .jpg; renamed to "
                   "BEACH.jpg it would be shown",
                   "  x.jpeg: the page names only pictures ending in .jpg; renamed to x.jpg it "
                   "would be shown",
                   "", "!=", "sea side", "W100", "!SP", "", "!ESF"}));
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

// kv38-cli reads no script over its limit, so init never writes one: a folder whose script
// would fill the limit exactly gets it, one picture more gets none.
TEST_F(InitTest, WritesNoScriptTheReaderWouldRefuse) {
  constexpr std::size_t kLimit = ScriptLines::kMaxTextSize;
  Picture("a.jpg", {.width = 8, .height = 6});
  ASSERT_EQ(Photos({"init"}).exit_code, 0);
  const std::size_t one = ReadFile(dir / "photo.txt").size();
  // A block of a picture without a caption is its name and 14 bytes: "!=", the name,
  // "W100", "!SP" and a blank line, each with its line break.
  constexpr std::size_t kBlock = 14;
  const std::size_t room = kLimit - one;
  const std::size_t count = (room + kBlock + 200 - 1) / (kBlock + 200);  // names of <= 200
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t bytes = room / count + (i < room % count ? 1 : 0);
    std::string base = std::to_string(1000 + i);
    base.resize(bytes - kBlock, 'x');
    // Links to one picture: a folder of this many costs no more than one.
    ASSERT_EQ(::link((dir / "a.jpg").c_str(), (dir / (base + ".jpg")).c_str()), 0);
  }

  const auto full = Photos({"init", "--overwrite"});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  const std::string script = ReadFile(dir / "photo.txt");
  ASSERT_EQ(script.size(), kLimit) << "the pictures were meant to fill the limit exactly";
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");

  ASSERT_EQ(::link((dir / "a.jpg").c_str(), (dir / "z.jpg").c_str()), 0);
  const auto over = Photos({"init", "--overwrite"});
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_EQ(over.err, "kv38-photos: the script for " + std::to_string(count + 2) +
                          " pictures would have " + std::to_string(kLimit + kBlock + 1) +
                          " bytes, more than the 32758 an album script may have; nothing "
                          "written\n");
  EXPECT_TRUE(ReadFile(dir / "photo.txt") == script) << "the script was replaced";
  EXPECT_EQ(Cli({"--check"}).exit_code, 0);
}

// The page finds a picture by its folder and name together, 255 bytes at most: one that
// fits exactly gets a block kv38-cli can check, one byte more is left out and said so.
TEST_F(InitTest, LeavesOutAPictureWhoseFolderAndNameAreTooLong) {
  ASSERT_LT(dir.path().size(), 60u) << "the temp folder leaves no room for the test";
  const std::string folder = dir / std::string(150, 'd') + "/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string fits(kMaxFileName - folder.size() - 4, 'f');
  const std::string over(kMaxFileName + 1 - folder.size() - 4, 'o');
  MakePicture(folder + fits + ".jpg");
  MakePicture(folder + over + ".jpg");
  ASSERT_EQ((folder + fits + ".jpg").size(), kMaxFileName);

  const auto result = Photos({"init", "--folder", folder});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(folder + "photo.txt"),
            Lines({"Data for KV38",
                   "Written by kv38-photos init: one block per picture, by capture time.",
                   "Pictures left out, since the page cannot name them as they are:",
                   "  " + over + ".jpg: its name is too long for the page to find it", "",
                   "!=", fits, "W100", "!SP", "", "!ESF"}));
  const auto check = Cli({"--check", "--folder", folder});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

TEST_F(InitTest, WritesNoScriptWithoutAPictureThePageCanName) {
  Picture("BEACH.JPG");
  const auto result = Photos({"init"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: left out BEACH.JPG: the page names only pictures ending "
            "in .jpg; renamed to BEACH.jpg it would be shown\n"
            "kv38-photos: " +
                dir.path() + " holds no picture the page can name as NAME.jpg; nothing written\n");
  EXPECT_FALSE(Exists(dir / "photo.txt"));
}

TEST_F(InitTest, NeverReplacesAScriptWithoutOverwrite) {
  Picture("beach.jpg");
  WriteFile(dir / "album.txt", "my own script");
  const auto refused = Photos({"--source", "/album.txt", "init"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "kv38-photos: " + dir.path() +
                             "album.txt exists already; use --overwrite to replace it\n");
  EXPECT_EQ(ReadFile(dir / "album.txt"), "my own script");

  const auto replaced = Photos({"init", "--source", "album.txt", "--overwrite"});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_NE(ReadFile(dir / "album.txt").find("!=\nbeach\nW100\n"), std::string::npos);
}

TEST_F(InitTest, WorksOnTheFolderItIsGiven) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  MakePicture(dir / "album/beach.jpg");
  const auto result = Photos({"init", "--folder", "album"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(dir / "album/photo.txt"));
  EXPECT_FALSE(Exists(dir / "photo.txt"));
}

// What init leaves out is said by the path the user gave, in the program's words only: one
// line for a sub-folder, however many pictures it holds.
TEST_F(InitTest, SaysWhatItLeftOutAndWhy) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  for (const char* sub : {"album/2023", "album/notes", "album/web", "album/.thumbs"}) {
    ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
  }
  MakePicture(dir / "album/beach.jpg");
  MakePicture(dir / "album/harbour.jpg");
  WriteFile(dir / "album/IMG_2.HEIC", "a HEIC picture");
  MakePicture(dir / "album/shot.png");
  WriteFile(dir / "album/broken.jpg", "\xFF\xD8 cut short");
  WriteFile(dir / "album/IMG_2.CR2", "raw beside its JPEG");
  MakePicture(dir / "album/2023/a.jpg");
  MakePicture(dir / "album/2023/b.jpg");
  WriteFile(dir / "album/2023/c.png", "");
  WriteFile(dir / "album/notes/list.txt", "no pictures here");
  // A folder published into holds only copies of the pictures beside it.
  MakePicture(dir / "album/web/beach.jpg");
  WriteFile(dir / "album/web/.kv38-photos", "");
  MakePicture(dir / "album/.thumbs/beach.jpg");

  const auto result = Photos({"init", "--folder", "album", "--order", "name"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err,
            "kv38-photos: warning: album/broken.jpg cannot be read as a JPEG picture; no block "
            "for it\n"
            "kv38-photos: left out album/IMG_2.HEIC: the page shows JPEG pictures only\n"
            "kv38-photos: left out album/shot.png: the page shows JPEG pictures only\n"
            "kv38-photos: left out album/2023/: init takes the folder's own pictures, not those "
            "of its sub-folders\n"
            "kv38-photos: wrote album/photo.txt: 2 blocks\n");
  const std::string script = ReadFile(dir / "album/photo.txt");
  EXPECT_NE(script.find("!=\nbeach\n"), std::string::npos) << script;
  EXPECT_NE(script.find("!=\nharbour\n"), std::string::npos) << script;
  EXPECT_EQ(script.find("broken"), std::string::npos) << script;
}

// kv38-cli's own words stay as they are, on a line of their own; the note follows them.
// Preview checks the script by the same step before it serves.
TEST_F(InitTest, PublishWithoutAScriptPointsToInit) {
  Picture("beach.jpg");
  const auto result = Photos({"publish", "web"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: Source file and/or working foldernot valid.\n"
            "kv38-photos: note: kv38-photos init writes a first script for a folder "
            "of pictures\n");
  EXPECT_FALSE(Exists(dir / "photo.txt"));
}

// A block as init writes it, with the blank line after it; `eol` ends each line.
std::string Block(const std::string& name, const std::string& captions = "",
                  const std::string& eol = "\n") {
  return "!=" + eol + name + eol + "W100" + eol + captions + "!SP" + eol + eol;
}

struct UpdateRow {
  std::string name;
  std::vector<std::pair<std::string, std::string>> pictures;  // file, capture time
  std::vector<std::string> args;
  std::string before;  // the script
  std::string after;
  std::string err;
};

class InitUpdate : public PhotosTest, public ::testing::WithParamInterface<UpdateRow> {};

TEST_P(InitUpdate, AddsTheNewPicturesAndKeepsEveryLine) {
  const UpdateRow& row = GetParam();
  for (const auto& [name, time] : row.pictures) Picture(name, {.capture_time = time});
  WriteFile(dir / "photo.txt", row.before);
  std::vector<std::string> args = {"init", "--update"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const auto result = Photos(args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, row.err);
  EXPECT_TRUE(ReadFile(dir / "photo.txt") == row.after) << ReadFile(dir / "photo.txt");
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

const std::string kHead = "Data for KV38\nmy own words\n\n";
const std::string kEnd = "!ESF\n";
const std::vector<std::pair<std::string, std::string>> kByTime = {{"c.jpg", "2024:05:01 09:00:00"},
                                                                  {"b.jpg", "2024:05:01 10:00:00"},
                                                                  {"a.jpg", "2024:05:01 11:00:00"}};
const std::vector<std::pair<std::string, std::string>> kByName = {
    {"img1.jpg", ""}, {"img2.jpg", ""}, {"img10.jpg", ""}};

INSTANTIATE_TEST_SUITE_P(
    Rows, InitUpdate,
    ::testing::Values(
        UpdateRow{"InTheMiddleByTime",
                  kByTime,
                  {},
                  kHead + Block("c", "harbour\n") + Block("a") + kEnd,
                  kHead + Block("c", "harbour\n") + Block("b") + Block("a") + kEnd,
                  "kv38-photos: wrote photo.txt: 1 block added, 3 in all\n"},
        UpdateRow{"AtTheEndByTime",
                  kByTime,
                  {},
                  kHead + Block("c") + Block("b") + kEnd,
                  kHead + Block("c") + Block("b") + Block("a") + kEnd,
                  "kv38-photos: wrote photo.txt: 1 block added, 3 in all\n"},
        UpdateRow{"InTheMiddleByName",
                  kByName,
                  {"--order=name"},
                  kHead + Block("img1") + Block("img10") + kEnd,
                  kHead + Block("img1") + Block("img2") + Block("img10") + kEnd,
                  "kv38-photos: wrote photo.txt: 1 block added, 3 in all\n"},
        UpdateRow{"AtTheEndAndTheStartByName",
                  kByName,
                  {"--order=name"},
                  kHead + Block("img2") + kEnd,
                  kHead + Block("img1") + Block("img2") + Block("img10") + kEnd,
                  "kv38-photos: wrote photo.txt: 2 blocks added, 3 in all\n"},
        // A script put in an order of its own: the new picture follows the one before it.
        UpdateRow{"NextToThePictureBeforeIt",
                  kByTime,
                  {},
                  kHead + Block("b") + Block("c") + kEnd,
                  kHead + Block("b") + Block("a") + Block("c") + kEnd,
                  "kv38-photos: wrote photo.txt: 1 block added, 3 in all\n"},
        UpdateRow{"InAScriptOfCrLf",
                  kByTime,
                  {},
                  "Data for KV38\r\nnotes\r\n\r\n" + Block("c", "", "\r\n") + "\r\n" +
                      Block("a", "", "\r\n") + "!ESF\r\n\r\n",
                  "Data for KV38\r\nnotes\r\n\r\n" + Block("c", "", "\r\n") + "\r\n" +
                      Block("b", "", "\r\n") + Block("a", "", "\r\n") + "!ESF\r\n\r\n",
                  "kv38-photos: wrote photo.txt: 1 block added, 3 in all\n"},
        UpdateRow{"CaptionsWithOddBytes",
                  kByTime,
                  {},
                  kHead + Block("c", "Caf\xE9 \t&#33; <b>x</b>  \n\xC3\xA9t\xC3\xA9\n") + kEnd,
                  kHead + Block("c", "Caf\xE9 \t&#33; <b>x</b>  \n\xC3\xA9t\xC3\xA9\n") +
                      Block("b") + Block("a") + kEnd,
                  "kv38-photos: wrote photo.txt: 2 blocks added, 3 in all\n"},
        UpdateRow{"APictureGoneIsSaidAndKept",
                  kByTime,
                  {},
                  kHead + Block("c") + Block("gone") + Block("a") + kEnd,
                  kHead + Block("c") + Block("b") + Block("gone") + Block("a") + kEnd,
                  "kv38-photos: gone.jpg is gone from the folder; its block in photo.txt stays\n"
                  "kv38-photos: wrote photo.txt: 1 block added, 4 in all\n"}),
    [](const auto& row) { return row.param.name; });

// Nothing to add: the script is not even written, so its time says when it last changed.
TEST_F(InitTest, UpdateWithNothingNewLeavesTheScriptAlone) {
  Picture("beach.jpg");
  const std::string text = "Data for KV38\n" + Block("beach") + Block("gone") + "!ESF\n";
  WriteFile(dir / "photo.txt", text);
  const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "photo.txt").c_str(), long_ago, 0), 0);
  const auto result = Photos({"init", "--update"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err,
            "kv38-photos: gone.jpg is gone from the folder; its block in photo.txt stays\n"
            "kv38-photos: no new pictures for photo.txt; nothing written\n");
  EXPECT_EQ(ReadFile(dir / "photo.txt"), text);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "photo.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
}

TEST_F(InitTest, UpdateWithoutAScriptWritesNone) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  MakePicture(dir / "album/beach.jpg");
  const auto result = Photos({"init", "--update", "--folder", "album", "--source", "my.txt"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: album/my.txt does not exist; kv38-photos init without "
            "--update writes it\n");
  EXPECT_FALSE(Exists(dir / "album/my.txt"));
}

TEST_F(InitTest, BadUsageExitsWithTwoAndTheUsage) {
  const auto result = Photos({"init", "--order", "size"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_TRUE(
      result.err.starts_with("kv38-photos: option --order takes time or name, not "
                             "'size'\nusage: kv38-photos init"))
      << result.err;
}

}  // namespace
}  // namespace kv38::test
