// SPDX-License-Identifier: MIT
// kv38-photos init: the script it writes for a folder of pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "frontend/path_fields.h"
#include "photos/text_rules.h"
#include "photos_fixture.h"
#include "platform/files.h"
#include "platform/script_lines.h"
#include "support/folder_closed.h"
#include "support/row_name.h"
#include "support/strace.h"

namespace kv38::test {
namespace {

// Runs the init command on folders of generated pictures and compares the script it writes, its
// messages and its exit code with literal text. A test lays out its pictures first, runs init
// through Photos and reads the script back; many then pass the script to Cli with --check, so that
// it is also held against the program that reads it. Lines, Block and Title build the expected
// text. Further suites take rows for --update, for the title line, for --captions exif and for
// --tree.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class InitTest : public PhotosTest {
 protected:
  // The title line init writes for the test's folder: its own name.
  std::string Title() const {
    const std::string& path = dir.path();
    // The path ends in a slash, so end is the place of that slash and the search for the one
    // before it starts at end - 1. For "/tmp/ab/" end is 7 and the slash is found at 4, so two
    // characters are taken from 5 on: "ab".
    const std::size_t end = path.size() - 1;
    return path.substr(path.rfind('/', end - 1) + 1, end - path.rfind('/', end - 1) - 1);
  }
};

// Eight pictures fix two rules at once. The three with a time come first, earliest first: square,
// turned, a. The rest follow by natural name, so img2 stands before img10. A block says W100 when
// the picture as shown is at least as wide as it is high, and H75 when it is higher.
TEST_F(InitTest, OrdersByCaptureTimeAndSizesByTheUprightPicture) {
  Picture("a.jpg", {.capture_time = "2024:05:03 09:00:00"});
  // Orientation 6 is a quarter turn, so a picture stored wider than high is shown upright and has
  // to get H75.
  Picture("turned.jpg", {.orientation = 6, .capture_time = "2024:05:02 09:00:00"});
  // Equal sides count as wide: the block is expected with W100.
  Picture("square.jpg", {.width = 48, .height = 48, .capture_time = "2024:05:01 09:00:00"});
  Picture("img10.jpg");
  Picture("img2.jpg");
  Picture("upright.jpg", {.width = 48, .height = 64, .orientation = 8});  // landscape shown
  // Mirrored and turned: as sideways as 6 and 8.
  Picture("transposed.jpg", {.orientation = 5});
  // Stored 48 wide and 64 high. Orientations 5 to 8 swap the sides, so it is shown 64 by 48 and
  // gets W100.
  Picture("transverse.jpg", {.width = 48, .height = 64, .orientation = 7});

  const auto result = Photos({"init"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "kv38-photos: wrote photo.txt: 8 blocks\n");
  // The whole file is compared: the header, the folder's name, a line that names the order, a
  // blank line, then for each picture a block from "!=" to "!SP" with a blank line after it, and
  // "!ESF" as the last line.
  EXPECT_EQ(ReadFile(dir / "photo.txt"),
            Lines({"Data for KV38",
                   Title(),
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
  // Lets the script's reader go through what init wrote. The error text has to be empty too, so a
  // mere warning fails the test.
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

TEST_F(InitTest, OrdersByNaturalNameOrderWhenAsked) {
  // The times run against the names. Ordered by time the blocks would be img10, img2, img1,
  // exactly the reverse of what --order name has to give.
  Picture("img10.jpg", {.capture_time = "2024:05:01 09:00:00"});
  Picture("img2.jpg", {.capture_time = "2024:05:02 09:00:00"});
  Picture("img1.jpg");
  ASSERT_EQ(Photos({"init", "--order", "name"}).exit_code, 0);
  const std::string script = ReadFile(dir / "photo.txt");
  // Searches for the start of the block together with the line break after the name; without that
  // break "img1" would also be found in "img10".
  const auto at = [&](const std::string& name) { return script.find("!=\n" + name + "\n"); };
  EXPECT_LT(at("img1"), at("img2"));
  EXPECT_LT(at("img2"), at("img10"));
  // A name that is not found gives npos, the largest value. The two comparisons above fail if img1
  // or img2 is missing, but would let a missing img10 pass, so it is checked by itself.
  EXPECT_NE(at("img10"), std::string::npos);
}

// Albums are often put together from links to pictures kept elsewhere; a link to nowhere
// names no picture.
TEST_F(InitTest, TakesAPictureThatIsALinkToAPicture) {
  ASSERT_EQ(::mkdir((dir / "kept").c_str(), 0755), 0);
  // Higher than wide, so that its block says H75. The link is expected with the same size, which
  // shows that the picture behind it was read.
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
  // The two dated pictures come in the order of their times, then the undated ones by name.
  // Blanks, zeros and no time at all rank alike, or "none" would not stand between "blank" and
  // "zero".
  for (const char* name : {"sooner", "later", "blank", "none", "zero"}) {
    at.push_back(script.find(std::string("!=\n") + name + "\n"));
    EXPECT_NE(at.back(), std::string::npos) << name;
  }
  // The positions rise only if the blocks follow the list above. The check for npos in the loop is
  // still needed: a missing last name would give the largest position and look well sorted.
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
  // IMG9 before img10 needs both rules: letters compared without case, and digits compared as the
  // numbers 9 and 10. The name that begins with Č is expected among the Latin letters, before I;
  // by its bytes it would come after T.
  for (const char* name : {"adobe rgb", "Čerešňa", "IMG9", "img10", "Tom & Jerry's"}) {
    at.push_back(script.find(std::string("!=\n") + name + "\n"));
    EXPECT_NE(at.back(), std::string::npos) << name;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << script;
}

TEST_F(InitTest, TakesTheCaptionFromTheFirstDescriptionThatSaysSomething) {
  // All three descriptions are set and only the XMP one is expected, so it ranks ahead of the IPTC
  // and Exif texts. Its ampersand and angle brackets are written as references, so that the page
  // shows them as typed instead of reading them as markup.
  Picture("1 xmp.jpg", {.exif_description = "from Exif",
                        .iptc_caption = "from IPTC",
                        .xmp_description = "Caf\xC3\xA9 <b>by</b> the sea & more"});
  // The Exif text is one of those a camera fills in by itself, and it must not appear. The line
  // break in the IPTC caption turns into two caption lines in the block.
  Picture("2 iptc.jpg",
          {.exif_description = "OLYMPUS DIGITAL CAMERA", .iptc_caption = "Harbour\nat night"});
  Picture("3 exif.jpg", {.exif_description = "Old town"});
  // With a camera's placeholder as its sole description the picture gets a block without a
  // caption, just as if it had none.
  Picture("4 placeholder.jpg", {.exif_description = "SONY DSC"});
  ASSERT_EQ(Photos({"init", "--order=name"}).exit_code, 0);
  const std::string script = ReadFile(dir / "photo.txt");
  EXPECT_EQ(script, Lines({"Data for KV38",
                           Title(),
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
  // The script holds an é, so its encoding matters. It has to be valid UTF-8, the encoding that
  // the page made from it declares in its head.
  EXPECT_TRUE(photos::IsValidUtf8(script));
  // Without --check the reader writes photo.htm, which the lines below open. The picture named
  // there has a space in its name.
  ASSERT_EQ(Cli({}).exit_code, 0);
  const std::string page = ReadFile(dir / "photo.htm");
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"1 xmp.jpg\" width=640>"), std::string::npos);
}

TEST_F(InitTest, ListsThePicturesThePageCannotNameBeforeTheFirstBlock) {
  Picture("BEACH.JPG");
  Picture("x.jpeg");
  // The byte FF cannot occur in UTF-8, so the name cannot be written into the script as it is.
  // Messages and script are expected to show the byte as the character of that Latin-1 code, ÿ,
  // which is C3 BF.
  Picture("bad\xFF name.jpg");
  WriteFile(dir / "notes.jpg", "not a picture");
  // Neither the messages nor the script are expected to mention this file, because its name does
  // not claim to be a picture.
  WriteFile(dir / "readme.txt", "not a picture either");
  Picture("sea side.jpg");
  const auto result = Photos({"init"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The lines come in natural name order with letter case ignored, bad, BEACH, notes, x, with the
  // warning about an unreadable file among those for files left out. The line about the written
  // script is last, and its count covers the blocks alone.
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
            Lines({"Data for KV38", Title(),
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
  // Taken from the reader's own constant, so the pictures below always add up to its real limit.
  // The expected message further down spells the number out, so a change of the constant has to be
  // made there too.
  constexpr std::size_t kLimit = ScriptLines::kMaxTextSize;
  Picture("a.jpg", {.width = 8, .height = 6});
  ASSERT_EQ(Photos({"init"}).exit_code, 0);
  // The size of a script with the block of "a" alone. Header, title and end line are in it, so
  // what is left up to the limit can be filled with further blocks and nothing else.
  const std::size_t one = ReadFile(dir / "photo.txt").size();
  // A block of a picture without a caption is its name and 14 bytes: "!=", the name,
  // "W100", "!SP" and a blank line, each with its line break.
  constexpr std::size_t kBlock = 14;
  const std::size_t room = kLimit - one;
  // Divides the room by 214, the size of a block whose name has 200 bytes, and rounds up, so that
  // no name has to be longer than that. With a room of 1000 this gives 1213 / 214 = 5 pictures,
  // each with a block of 200 bytes and so a name of 186.
  const std::size_t count = (room + kBlock + 200 - 1) / (kBlock + 200);  // names of <= 200
  for (std::size_t i = 0; i < count; ++i) {
    // Spreads the remainder of the division one byte at a time over the first blocks, so that the
    // sizes add up to the room exactly. With a room of 1003 and 5 pictures the first three blocks
    // have 201 bytes and the other two 200.
    const std::size_t bytes = room / count + (i < room % count ? 1 : 0);
    // The number in front keeps the names distinct once they are padded with x to their length. A
    // name has to have room for its four digits, as a shorter one would lose some of them.
    std::string base = std::to_string(1000 + i);
    base.resize(bytes - kBlock, 'x');
    // Links to one picture: a folder of this many costs no more than one.
    ASSERT_EQ(::link((dir / "a.jpg").c_str(), (dir / (base + ".jpg")).c_str()), 0);
  }

  // The first run has left a photo.txt behind, and without --overwrite init would refuse to
  // replace it.
  const auto full = Photos({"init", "--overwrite"});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  // Kept as a copy, since the last part of the test compares the file with it after the run that
  // has to fail.
  const std::string script = ReadFile(dir / "photo.txt");
  ASSERT_EQ(script.size(), kLimit) << "the pictures were meant to fill the limit exactly";
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");

  // The name "z" has one byte, so its block takes kBlock + 1, and the message has to state that
  // much over the limit. The number of pictures it gives is count + 2: the links from the loop,
  // a.jpg and this one.
  ASSERT_EQ(::link((dir / "a.jpg").c_str(), (dir / "z.jpg").c_str()), 0);
  const auto over = Photos({"init", "--overwrite"});
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_EQ(over.err, "kv38-photos: the script for " + std::to_string(count + 2) +
                          " pictures would have " + std::to_string(kLimit + kBlock + 1) +
                          " bytes, more than the 32758 an album script may have; nothing "
                          "written\n");
  // Compares the whole text, so a script that was cut off or begun anew fails. As a plain truth
  // check it does not print two scripts of full size when it does.
  EXPECT_TRUE(ReadFile(dir / "photo.txt") == script) << "the script was replaced";
  EXPECT_EQ(Cli({"--check"}).exit_code, 0);
}

// The page finds a picture by its folder and name together, 255 bytes at most: one that
// fits exactly gets a block kv38-cli can check, one byte more is left out and said so.
TEST_F(InitTest, LeavesOutAPictureWhoseFolderAndNameAreTooLong) {
  // The names below get what the folder leaves of 255 bytes. With at most 59 bytes for the temp
  // folder, 150 for the name and one for the slash, at least 255 - 210 - 4 = 41 remain. A much
  // longer path would make the unsigned subtraction wrap round.
  ASSERT_LT(dir.path().size(), 60u) << "the temp folder leaves no room for the test";
  // The division binds tighter than the plus, so the slash is added to the finished path. It has
  // to be there: the file names are appended directly, and it counts towards the length.
  const std::string folder = dir / std::string(150, 'd') + "/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The 4 stands for ".jpg". Folder, name and ending together then have exactly kMaxFileName
  // bytes, and the next name is one byte longer.
  const std::string fits(kMaxFileName - folder.size() - 4, 'f');
  const std::string over(kMaxFileName + 1 - folder.size() - 4, 'o');
  MakePicture(folder + fits + ".jpg");
  MakePicture(folder + over + ".jpg");
  // Checks the arithmetic above before init runs, so that a slip in the test is not taken for a
  // wrong limit in the program.
  ASSERT_EQ((folder + fits + ".jpg").size(), kMaxFileName);

  const auto result = Photos({"init", "--folder", folder});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(folder + "photo.txt"),
            Lines({"Data for KV38", std::string(150, 'd'),
                   "Written by kv38-photos init: one block per picture, by capture time.",
                   "Pictures left out, since the page cannot name them as they are:",
                   "  " + over + ".jpg: its name is too long for the page to find it", "",
                   "!=", fits, "W100", "!SP", "", "!ESF"}));
  const auto check = Cli({"--check", "--folder", folder});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

TEST_F(InitTest, WritesNoScriptWithoutAPictureThePageCanName) {
  // A real picture, but its ending in capitals keeps the page from naming it. The folder then
  // counts as one without pictures: init says why this one was left out, says that nothing was
  // written and exits with 1.
  Picture("BEACH.JPG");
  const auto result = Photos({"init"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: left out BEACH.JPG: the page names only pictures ending "
            "in .jpg; renamed to BEACH.jpg it would be shown\n"
            "kv38-photos: " +
                dir.path() + " holds no picture the page can name as NAME.jpg; nothing written\n");
  // A failed run must not leave an empty or partial script behind; a later init would find it and
  // refuse to replace it.
  EXPECT_FALSE(Exists(dir / "photo.txt"));
}

TEST_F(InitTest, NeverReplacesAScriptWithoutOverwrite) {
  Picture("beach.jpg");
  WriteFile(dir / "album.txt", "my own script");
  // The options stand before the word init, and the file name begins with a slash. The message is
  // expected to name album.txt inside the test's folder, so that slash does not lead to the root
  // of the file system.
  const auto refused = Photos({"--source", "/album.txt", "init"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "kv38-photos: " + dir.path() +
                             "album.txt exists already; use --overwrite to replace it\n");
  // The refusal has to come before anything is written: the old text must still be there, byte for
  // byte.
  EXPECT_EQ(ReadFile(dir / "album.txt"), "my own script");

  const auto replaced = Photos({"init", "--source", "album.txt", "--overwrite"});
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_NE(ReadFile(dir / "album.txt").find("!=\nbeach\nW100\n"), std::string::npos);
}

TEST_F(InitTest, WorksOnTheFolderItIsGiven) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  MakePicture(dir / "album/beach.jpg");
  // The folder is given relative to the directory the command runs in, and without a slash at its
  // end. The script has to land inside it and not in the working folder.
  const auto result = Photos({"init", "--folder", "album"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(dir / "album/photo.txt"));
  EXPECT_FALSE(Exists(dir / "photo.txt"));
}

// What init leaves out is said by the path the user gave, in the program's words only: one
// line for a sub-folder, however many pictures it holds.
TEST_F(InitTest, SaysWhatItLeftOutAndWhy) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  // Each sub-folder has a part. 2023 holds pictures and gets one line, notes holds none, web
  // carries the marker file of a publish target, and .thumbs starts with a dot. The expected
  // messages say nothing about the last three.
  for (const char* sub : {"album/2023", "album/notes", "album/web", "album/.thumbs"}) {
    ASSERT_EQ(::mkdir((dir / sub).c_str(), 0700), 0);
  }
  MakePicture(dir / "album/beach.jpg");
  MakePicture(dir / "album/harbour.jpg");
  WriteFile(dir / "album/IMG_2.HEIC", "a HEIC picture");
  MakePicture(dir / "album/shot.png");
  // Starts with the bytes of a JPEG and then breaks off. It is reported as a warning that the file
  // cannot be read, not as left out for its type, and it gets no block.
  WriteFile(dir / "album/broken.jpg", "\xFF\xD8 cut short");
  // No message is expected for this file, although IMG_2.HEIC, which has the same name before the
  // dot, is reported.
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
  // The messages name files by the folder as it was given, album/, and not by the full path. Those
  // about files come first, in name order; the line for 2023 follows them, though its name would
  // sort ahead, and the count of blocks ends the list.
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
  // The note merely points to init. Publishing must not write a script by itself.
  EXPECT_FALSE(Exists(dir / "photo.txt"));
}

// A block as init writes it, with the blank line after it; `eol` ends each line.
std::string Block(const std::string& name, const std::string& captions = "",
                  const std::string& eol = "\n") {
  // Captions have to bring their own line ends, since eol is not added after them. Block("c",
  // "harbour\n") gives the lines "!=", "c", "W100", "harbour", "!SP" and a blank one. Of the two
  // eol at the end, the first closes "!SP" and the second is the blank line.
  return "!=" + eol + name + eol + "W100" + eol + captions + "!SP" + eol + eol;
}

// Both before and after are whole scripts, so each row also states everything that must not
// change: the head, the captions, the blank lines and the end.
struct UpdateRow {
  std::string name;
  std::vector<std::pair<std::string, std::string>> pictures;  // file, capture time
  std::vector<std::string> args;
  std::string before;  // the script
  std::string after;
  std::string err;
};

// The parameter comes in through WithParamInterface because PhotosTest already is a test fixture;
// TestWithParam would bring a second testing::Test base into the class.
class InitUpdate : public PhotosTest, public ::testing::WithParamInterface<UpdateRow> {};

// Starts from a script that covers some of the pictures and lets init add the others. Afterwards
// the reader has to accept the result as well, including rows with CRLF line ends and with
// captions that are not valid UTF-8.
TEST_P(InitUpdate, AddsTheNewPicturesAndKeepsEveryLine) {
  const UpdateRow& row = GetParam();
  for (const auto& [name, time] : row.pictures) Picture(name, {.capture_time = time});
  WriteFile(dir / "photo.txt", row.before);
  std::vector<std::string> args = {"init", "--update"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const auto result = Photos(args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, row.err);
  // Compared byte for byte, without any clean-up of line ends or trailing blanks, since an update
  // has to hand back the user's lines exactly.
  EXPECT_TRUE(ReadFile(dir / "photo.txt") == row.after) << ReadFile(dir / "photo.txt");
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

// The second line is free text of the user's own, there to show that lines outside the blocks
// outlive an update too.
const std::string kHead = "Data for KV38\nmy own words\n\n";
const std::string kEnd = "!ESF\n";
// Listed by capture time, which runs against the names: c is the earliest and a the latest. A
// block put in by name would land in the wrong place and fail the row.
const std::vector<std::pair<std::string, std::string>> kByTime = {{"c.jpg", "2024:05:01 09:00:00"},
                                                                  {"b.jpg", "2024:05:01 10:00:00"},
                                                                  {"a.jpg", "2024:05:01 11:00:00"}};
// Without times, so that the name alone decides. img10 belongs after img2 only in natural order;
// in plain text order it would come before it.
const std::vector<std::pair<std::string, std::string>> kByName = {
    {"img1.jpg", ""}, {"img2.jpg", ""}, {"img10.jpg", ""}};

// A new block goes right after the picture that precedes it in the chosen order, or to the start
// if there is none. With the blocks b, c in the script, picture a follows b, the next earlier one,
// although c stands last. With c, gone, a the new b goes directly after c. In the CRLF row the new
// block takes over those line ends, and the extra blank line stays with the block above. The total
// counts the block of a picture that is gone.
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
  // Covers the one picture in the folder and one that no longer exists. The missing picture is
  // worth a message but is no reason to write the script.
  const std::string text = "Data for KV38\n" + Block("beach") + Block("gone") + "!ESF\n";
  WriteFile(dir / "photo.txt", text);
  // Sets both the access and the modification time far back. Writing the same bytes again would
  // leave the text equal but move the modification time to now, so the time read back at the end
  // is what shows that no write took place.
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
  // The folder holds a picture the page could name, so the run can only fail for want of a script.
  // The message has to join the given folder and source into "album/my.txt".
  const auto result = Photos({"init", "--update", "--folder", "album", "--source", "my.txt"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: album/my.txt does not exist; kv38-photos init without "
            "--update writes it\n");
  EXPECT_FALSE(Exists(dir / "album/my.txt"));
}

TEST_F(InitTest, BadUsageExitsWithTwoAndTheUsage) {
  // The value is one that --order does not know. Wrong usage has its own exit code, 2, while a run
  // that could not do its work gives 1.
  const auto result = Photos({"init", "--order", "size"});
  EXPECT_EQ(result.exit_code, 2);
  // Compares only the start, up to the first words of the usage, so that options can be added to
  // the usage text without a change here.
  EXPECT_TRUE(
      result.err.starts_with("kv38-photos: option --order takes time or name, not "
                             "'size'\nusage: kv38-photos init"))
      << result.err;
}

// The folder's own name is the album's title, the first line after the header; one the
// reader would take for a command or a blank line is no title.
struct TitleRow {
  std::string name;
  std::string folder;                // made under the test's folder, a picture in it
  std::optional<std::string> given;  // --folder
  std::optional<std::string> title;  // nothing: no title line
  bool own_name = false;             // the title is the test folder's own name
};

class InitTitle : public InitTest, public ::testing::WithParamInterface<TitleRow> {};

// Each row runs init and the check on the same folder, given in the same way. Only the first lines
// of the script are compared; that the blocks are still well formed is left to the reader.
TEST_P(InitTitle, IsTheFolderNameWhereItCanBeNoCommand) {
  const TitleRow& row = GetParam();
  Picture("a.jpg");
  if (!row.folder.empty()) {
    ASSERT_EQ(::mkdir((dir / row.folder).c_str(), 0700), 0);
    Picture(row.folder + "/b.jpg");
  }
  std::vector<std::string> args = {"init"};
  std::vector<std::string> check = {"--check"};
  std::string script = dir / "photo.txt";
  if (row.given) {
    args.insert(args.end(), {"--folder", *row.given});
    check.insert(check.end(), {"--folder", *row.given});
    // Rows give the folder as "album", "album//" or ".", so CompleteFolder joins it to the file
    // name instead of a slash added by hand.
    script = dir / (std::string(CompleteFolder(*row.given)) + "photo.txt");
  }
  const auto result = Photos(args);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The name of the temp folder is known only at run time, so a row cannot hold it as text and
  // sets a flag instead.
  const std::optional<std::string> title = row.own_name ? Title() : row.title;
  // Without a title the "Written by" line has to follow the header at once. As the text is
  // compared from its first byte, a stray title or blank line between the two fails as well.
  EXPECT_TRUE(ReadFile(script).starts_with(
      "Data for KV38\n" + (title ? *title + "\n" : std::string()) +
      "Written by kv38-photos init: one block per picture, by capture time.\n"))
      << ReadFile(script);
  // The title is free text: the blocks are as they were.
  const auto checked = Cli(check);
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(checked.err, "");
}

// The name is taken from the folder the path leads to, so "album/.." gives the test folder's own
// name and "album//" gives "album". Since the title has to fit on one line of UTF-8, a line break
// in the name turns into a question mark and the single byte E9 into the two bytes of é.
// Ampersands and angle brackets become references, and a name of spaces alone gives no title line.
INSTANTIATE_TEST_SUITE_P(
    Rows, InitTitle,
    ::testing::Values(TitleRow{"WorkingFolder", "", std::nullopt, std::nullopt, true},
                      TitleRow{"Dot", "", ".", std::nullopt, true},
                      TitleRow{"UpAndBack", "album", "album/..", std::nullopt, true},
                      TitleRow{"GivenFolder", "album", "album", "album"},
                      TitleRow{"TrailingSeparators", "album", "album//", "album"},
                      TitleRow{"Latin1Name", "Caf\xE9", "Caf\xE9", "Caf\xC3\xA9"},
                      TitleRow{"LineBreakInName", "two\nlines", "two\nlines", "two?lines"},
                      // A leading "!" is written as a character reference, so that no
                      // folder's name is read as a command and the page still shows it.
                      TitleRow{"NearlyABlockStart", "!= x", "!= x", "&#33;= x"},
                      TitleRow{"BlockStart", "!=", "!=", "&#33;="},
                      TitleRow{"CaptionEnd", "!sp 2024", "!sp 2024", "&#33;sp 2024"},
                      TitleRow{"ScriptEnd", "!Esf", "!Esf", "&#33;Esf"},
                      TitleRow{"MarkupInTheName", "R&D <2024>", "R&D <2024>",
                               "R&amp;D &lt;2024&gt;"},
                      TitleRow{"OnlySpaces", "   ", "   ", std::nullopt}),
    RowName());

TEST_F(InitTest, UpdateLeavesTheTitleLineAsItIs) {
  Picture("a.jpg", {.capture_time = "2024:05:01 09:00:00"});
  ASSERT_EQ(Photos({"init"}).exit_code, 0);
  std::string script = ReadFile(dir / "photo.txt");
  // Asserted before the edit below, which replaces text by position and would otherwise overwrite
  // some other line.
  ASSERT_TRUE(script.starts_with("Data for KV38\n" + Title() + "\n")) << script;
  // The header "Data for KV38" has 13 characters and its line break makes 14, so the title starts
  // at that position.
  script.replace(14, Title().size(), "Summer by the sea");
  WriteFile(dir / "photo.txt", script);
  // Gives the update something to write; an unchanged folder would leave the file untouched and
  // prove nothing about the title. The later time puts the new block at the end.
  Picture("b.jpg", {.capture_time = "2024:05:02 09:00:00"});
  const auto result = Photos({"init", "--update"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "photo.txt"),
            Lines({"Data for KV38", "Summer by the sea",
                   "Written by kv38-photos init: one block per picture, by capture time.", "",
                   "!=", "a", "W100", "!SP", "", "!=", "b", "W100", "!SP", "", "!ESF"}));
}

// --captions exif: how the picture was taken, under what its own description says.
struct ExifRow {
  std::string name;
  PictureTraits traits;
  // The lines expected between the size and the end of the captions. An empty list means a block
  // without any caption line, not even a blank one.
  std::vector<std::string> captions;
};

class InitExif : public InitTest, public ::testing::WithParamInterface<ExifRow> {};

// Builds the whole script around the row's caption lines, so a fact that turned up in another
// place, or an extra line in the block, fails the comparison.
TEST_P(InitExif, WritesTheCaptureFactsUnderTheCaption) {
  const ExifRow& row = GetParam();
  Picture("a.jpg", row.traits);
  const auto result = Photos({"init", "--captions", "exif"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> lines = {
      "Data for KV38",
      Title(),
      "Written by kv38-photos init: one block per picture, by capture time.",
      "",
      "!=",
      "a",
      "W100"};
  lines.insert(lines.end(), row.captions.begin(), row.captions.end());
  lines.insert(lines.end(), {"!SP", "", "!ESF"});
  EXPECT_EQ(ReadFile(dir / "photo.txt"), Lines(lines));
  const auto check = Cli({"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

using Fields = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

// Numbers are given as the fractions that Exif stores: "8/1" is expected as f/8 and "50/1" as 50
// mm, while the exposure "1/250" stays a fraction. The maker's name is already the first word of
// the model, so the caption must not show it twice.
const Fields kFullExif = {{"Exif.Image.Make", "Canon"},
                          {"Exif.Image.Model", "Canon EOS R6"},
                          {"Exif.Photo.LensModel", "RF24-105mm F4 L IS USM"},
                          {"Exif.Photo.ExposureTime", "1/250"},
                          {"Exif.Photo.FNumber", "8/1"},
                          {"Exif.Photo.ISOSpeedRatings", "200"},
                          {"Exif.Photo.FocalLength", "50/1"}};

// The values are worked out from the fractions: 10/2500 s is 1/250 s, 28/10 is f/2.8, 235/10 is
// 23.5 mm and 6/10 s is 0.6 s. 65535 is the most a 16-bit rating can hold, so the ISO value comes
// from the other field, 12800. Zeros, 0/0 and a lens of dashes are dropped. The literals with the
// s suffix keep their NUL bytes, at which a plain character pointer would end.
INSTANTIATE_TEST_SUITE_P(
    Rows, InitExif,
    ::testing::Values(
        ExifRow{"FullExif",
                {.xmp_description = "Harbour & sea",
                 .capture_time = "2024:07:12 14:03:27",
                 .exif = kFullExif},
                {"Harbour &amp; sea", "12 July 2024, 14:03", "Canon EOS R6, RF24-105mm F4 L IS USM",
                 "1/250 s, f/8, ISO 200, 50 mm"}},
        ExifRow{"OnlyADate", {.capture_time = "2024:07:05 09:30:00"}, {"5 July 2024, 09:30"}},
        ExifRow{"DateWithoutATime", {.capture_time = "2024:07:05   :  :  "}, {"5 July 2024"}},
        ExifRow{"DateThatIsNone", {.capture_time = "2024:13:45 10:00:00"}, {}},
        ExifRow{"NoExifAtAll", {}, {}},
        ExifRow{"MakeNotInTheModel",
                {.exif = {{"Exif.Image.Make", "Apple"}, {"Exif.Image.Model", "iPhone 13"}}},
                {"Apple iPhone 13"}},
        // Padded as cameras pad them; the maker's first word starts the model.
        ExifRow{"MakeRepeatedInThePaddedModel",
                {.exif = {{"Exif.Image.Make", "NIKON CORPORATION\0\0\0\0"s},
                          {"Exif.Image.Model", "NIKON D750   \0\0"s}}},
                {"NIKON D750"}},
        ExifRow{"LineBreakInAModel",
                {.exif = {{"Exif.Image.Make", "Canon"}, {"Exif.Image.Model", "EOS\nR6"}}},
                {"Canon EOS R6"}},
        ExifRow{"AmpersandInTheLens",
                {.exif = {{"Exif.Photo.LensModel", "Tamron 28-75mm <A036> & co"}}},
                {"Tamron 28-75mm &lt;A036&gt; &amp; co"}},
        ExifRow{"ExposureByOtherFields",
                {.exif = {{"Exif.Photo.ExposureTime", "10/2500"},
                          {"Exif.Photo.FNumber", "28/10"},
                          {"Exif.Photo.ISOSpeedRatings", "65535"},
                          {"Exif.Photo.ISOSpeed", "12800"},
                          {"Exif.Photo.FocalLength", "235/10"}}},
                {"1/250 s, f/2.8, ISO 12800, 23.5 mm"}},
        ExifRow{"LongExposureAndUnknowns",
                {.exif = {{"Exif.Photo.ExposureTime", "6/10"},
                          {"Exif.Photo.FNumber", "0/0"},
                          {"Exif.Photo.ISOSpeedRatings", "0"},
                          {"Exif.Photo.FocalLength", "0/1"},
                          {"Exif.Photo.LensModel", "----"}}},
                {"0.6 s"}},
        ExifRow{"SecondsAsAWhole", {.exif = {{"Exif.Photo.ExposureTime", "30/1"}}}, {"30 s"}},
        ExifRow{"GpsPositionNeverShows",
                {.capture_time = "2024:07:12 14:03:27", .gps = true},
                {"12 July 2024, 14:03"}},
        // Neither ends the captions nor starts a block.
        ExifRow{"CaptionEndAsACamera", {.exif = {{"Exif.Image.Model", "!SP-1"}}}, {"&#33;SP-1"}},
        ExifRow{"BlockStartAsACamera", {.exif = {{"Exif.Image.Make", "!="}}}, {"&#33;="}}),
    RowName());

// init --tree: one script per folder with pictures, as init writes it for that folder.
struct TreeEntry {
  // A picture, a text file or a link is an entry inside a folder. A closed entry names the folder
  // itself, which the test shuts to new files before it runs init.
  enum Kind { kPicture, kText, kLink, kClosed } kind;
  std::string path;       // under the test's folder; the folders on the way are made
  std::string text = {};  // a text file's bytes, or where a link leads
};

struct TreeRow {
  std::string name;
  std::vector<TreeEntry> entries;
  std::vector<std::string> args;  // after "init --tree"
  int exit_code;
  // Joined to the complete error output, in this order, so a missing, extra or misplaced line
  // fails the row.
  std::vector<std::string> said;     // each line after "kv38-photos: "
  // Each of these is also passed to the reader's check. A text file among the entries that is not
  // in this list has to keep its old bytes.
  std::vector<std::string> written;  // scripts init wrote
  std::vector<std::string> absent = {};
  std::vector<std::pair<std::string, std::string>> holds = {};  // a script and a line in it
};

class InitTree : public InitTest, public ::testing::WithParamInterface<TreeRow> {
 protected:
  // The folder of a path under the test's folder, by its own name.
  std::string NameOfFolderOf(const std::string& path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return Title();
    const std::string folder = path.substr(0, slash);
    // For "root/2023/photo.txt" the folder is "root/2023" and the part after its last slash is
    // "2023". For "root/photo.txt" no slash is left: rfind gives npos, npos + 1 wraps to 0, and
    // the whole "root" is taken.
    return folder.substr(folder.rfind('/') + 1);
  }
};

TEST_P(InitTree, WritesAScriptIntoEveryFolderWithPictures) {
  const TreeRow& row = GetParam();
  // Holds the objects that keep folders closed until the end of the test, so that they are still
  // in force while init runs.
  std::vector<std::unique_ptr<FolderClosedToNewFiles>> closed;
  for (const TreeEntry& entry : row.entries) {
    const std::filesystem::path path = dir / entry.path;
    // A closed entry is made as a folder of its own; for the others only the folders above are
    // made here, and the file or link follows below.
    std::filesystem::create_directories(entry.kind == TreeEntry::kClosed ? path
                                                                         : path.parent_path());
    if (entry.kind == TreeEntry::kPicture) MakePicture(path);
    if (entry.kind == TreeEntry::kText) WriteFile(path, entry.text);
    if (entry.kind == TreeEntry::kLink) {
      ASSERT_EQ(::symlink(entry.text.c_str(), path.c_str()), 0);
    }
  }
  // A second pass, because the files of a closed folder have to be made before it is shut.
  for (const TreeEntry& entry : row.entries) {
    if (entry.kind != TreeEntry::kClosed) continue;
    closed.push_back(std::make_unique<FolderClosedToNewFiles>(dir / entry.path));
    // Closing a folder does not work for every user or system. The test then ends as skipped
    // before init runs, as its result would say nothing about the refusal the row is about.
    if (!closed.back()->closed()) GTEST_SKIP() << "no folder can be closed to new files here";
  }
  std::vector<std::string> args = {"init", "--tree"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const auto result = Photos(args);
  EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
  std::string said;
  for (const std::string& line : row.said) said += "kv38-photos: " + line + "\n";
  EXPECT_EQ(result.err, said);

  for (const std::string& script : row.written) {
    EXPECT_TRUE(ReadFile(dir / script)
                    .starts_with("Data for KV38\n" + NameOfFolderOf(script) +
                                 "\nWritten by kv38-photos init: one block per picture"))
        << script << ":\n"
        << ReadFile(dir / script);
    const std::size_t slash = script.rfind('/');
    // For a script without a slash, such as "photo.txt", slash is npos and slash + 1 is 0: the
    // folder part is empty and the source is the whole name.
    const auto check = Cli({"--check", "--folder", dir / script.substr(0, slash + 1), "--source",
                            script.substr(slash + 1)});
    EXPECT_EQ(check.exit_code, 0) << script << ": " << check.err;
  }
  for (const std::string& path : row.absent) EXPECT_FALSE(Exists(dir / path)) << path;
  for (const TreeEntry& entry : row.entries) {
    // A script that init was meant to replace no longer holds the entry's text. Any other text
    // file does, above all a script that was there already and had to be left alone.
    const bool replaced =
        std::find(row.written.begin(), row.written.end(), entry.path) != row.written.end();
    if (entry.kind == TreeEntry::kText && !replaced) {
      EXPECT_EQ(ReadFile(dir / entry.path), entry.text) << entry.path;
    }
  }
  for (const auto& [script, line] : row.holds) {
    // The line break on either side makes sure that whole lines are matched. A row may give
    // several lines at once, as the one that runs from img2 to the start of the block of img10 and
    // so fixes their order.
    EXPECT_NE(ReadFile(dir / script).find("\n" + line + "\n"), std::string::npos)
        << script << ":\n"
        << ReadFile(dir / script);
  }
}

TreeEntry Pic(std::string path) {
  return {TreeEntry::kPicture, std::move(path)};
}
TreeEntry Text(std::string path, std::string text) {
  return {TreeEntry::kText, std::move(path), std::move(text)};
}
// The target is stored in the link as it is given and is resolved from the folder that holds the
// link: "../elsewhere" in root/linked leads to the folder beside root.
TreeEntry Link(std::string path, std::string to) {
  return {TreeEntry::kLink, std::move(path), std::move(to)};
}
TreeEntry Closed(std::string path) {
  return {TreeEntry::kClosed, std::move(path)};
}

// Starts the walk in a sub-folder, so that a row can put something next to it, such as the target
// of a link, and check that no script is written there.
const std::vector<std::string> kInRoot = {"--folder", "root"};

// A folder is dealt with before the ones inside it, and one without pictures gets no script but is
// still searched, as 2024/deep/er is. A script that exists stays, and the run still ends with 0.
// The exit code is 1 when one folder fails, though the others are written, or when no folder has a
// picture the page can name. The marker file in web also keeps init out of web/large.
INSTANTIATE_TEST_SUITE_P(
    Rows, InitTree,
    ::testing::Values(
        TreeRow{"NestedFolders",
                {Pic("root/x.jpg"), Pic("root/2023/a.jpg"), Pic("root/2023/summer/b.jpg"),
                 Pic("root/2023/summer/c.jpg"), Text("root/notes/list.txt", "no pictures"),
                 Pic("root/2024/deep/er/still/d.jpg")},
                kInRoot,
                0,
                {"wrote root/photo.txt: 1 block", "wrote root/2023/photo.txt: 1 block",
                 "wrote root/2023/summer/photo.txt: 2 blocks",
                 "wrote root/2024/deep/er/still/photo.txt: 1 block"},
                {"root/photo.txt", "root/2023/photo.txt", "root/2023/summer/photo.txt",
                 "root/2024/deep/er/still/photo.txt"},
                {"root/notes/photo.txt", "root/2024/photo.txt", "root/2024/deep/photo.txt"}},
        TreeRow{"TheWorkingFolderAsNoneIsGiven",
                {Pic("x.jpg"), Pic("sub/a.jpg")},
                {},
                0,
                {"wrote photo.txt: 1 block", "wrote sub/photo.txt: 1 block"},
                {"photo.txt", "sub/photo.txt"}},
        TreeRow{
            "AFolderWithPicturesAndNoScript",
            {Pic("root/a/x.jpg"), Text("root/b/photo.txt", "my own"), Pic("root/b/y.jpg")},
            kInRoot,
            0,
            {"wrote root/a/photo.txt: 1 block", "root/b/photo.txt exists already; left as it is"},
            {"root/a/photo.txt"},
            {"root/photo.txt"}},
        TreeRow{"EveryFolderHasItsScriptAlready",
                {Pic("root/a/x.jpg"), Text("root/a/photo.txt", "my own")},
                kInRoot,
                0,
                {"root/a/photo.txt exists already; left as it is"},
                {}},
        TreeRow{"OverwriteReplacesThem",
                {Pic("root/a/x.jpg"), Text("root/a/photo.txt", "my own"), Pic("root/b/y.jpg")},
                {"--folder", "root", "--overwrite"},
                0,
                {"wrote root/a/photo.txt: 1 block", "wrote root/b/photo.txt: 1 block"},
                {"root/a/photo.txt", "root/b/photo.txt"}},
        // Not even a loop back to where the walk began.
        TreeRow{"LinkedFoldersAreNotFollowed",
                {Pic("elsewhere/x.jpg"), Pic("root/a/y.jpg"), Link("root/linked", "../elsewhere"),
                 Link("root/a/loop", "..")},
                kInRoot,
                0,
                {"left out root/linked/: a link to a folder, which --tree does not follow",
                 "wrote root/a/photo.txt: 1 block",
                 "left out root/a/loop/: a link to a folder, which --tree does not follow"},
                {"root/a/photo.txt"},
                {"elsewhere/photo.txt", "root/photo.txt"}},
        TreeRow{"DotFoldersAreSkipped",
                {Pic("root/.thumbs/x.jpg"), Pic("root/.git/objects/y.jpg"), Pic("root/a/z.jpg")},
                kInRoot,
                0,
                {"wrote root/a/photo.txt: 1 block"},
                {"root/a/photo.txt"},
                {"root/.thumbs/photo.txt", "root/.git/objects/photo.txt"}},
        TreeRow{"APublishTargetIsSkipped",
                {Pic("root/web/x.jpg"), Text("root/web/.kv38-photos", ""),
                 Pic("root/web/large/x.jpg"), Pic("root/x.jpg")},
                kInRoot,
                0,
                {"wrote root/photo.txt: 1 block"},
                {"root/photo.txt"},
                {"root/web/photo.txt", "root/web/large/photo.txt"}},
        TreeRow{"AnUnwritableFolderFailsTheRunAndTheOthersAreWritten",
                {Pic("root/a/x.jpg"), Closed("root/a"), Pic("root/b/y.jpg")},
                kInRoot,
                1,
                {"root/a/photo.txt: File access denied.", "wrote root/b/photo.txt: 1 block"},
                {"root/b/photo.txt"},
                {"root/a/photo.txt"}},
        TreeRow{"AFolderOfBrokenPicturesFailsTheRun",
                {Text("root/a/broken.jpg", "not a picture"), Pic("root/b/y.jpg")},
                kInRoot,
                1,
                {"warning: root/a/broken.jpg cannot be read as a JPEG picture; no block for it",
                 "root/a/ holds no picture the page can name as NAME.jpg; nothing written",
                 "wrote root/b/photo.txt: 1 block"},
                {"root/b/photo.txt"},
                {"root/a/photo.txt"}},
        TreeRow{"NoFolderWithPictures",
                {Text("root/notes/list.txt", "no pictures"), Pic("root/phone/IMG_1.HEIC"),
                 Pic("root/phone/IMG_2.JPG")},
                kInRoot,
                1,
                {"left out root/phone/: the page can name none of its pictures as NAME.jpg",
                 "root/ holds no folder with pictures the page can name; nothing written"},
                {},
                {"root/photo.txt", "root/phone/photo.txt"}},
        TreeRow{
            "TheScriptsOptionsHoldForEveryFolder",
            {Pic("root/a/img10.jpg"), Pic("root/a/img2.jpg"), Pic("root/b/x.jpg")},
            {"--folder", "root", "--source", "album.txt", "--order", "name", "--captions", "exif"},
            0,
            {"wrote root/a/album.txt: 2 blocks", "wrote root/b/album.txt: 1 block"},
            {"root/a/album.txt", "root/b/album.txt"},
            {"root/a/photo.txt"},
            {{"root/a/album.txt", "Written by kv38-photos init: one block per picture, by name."},
             {"root/a/album.txt", "img2\nW100\n!SP\n\n!=\nimg10"}}}),
    RowName());

// A big tree costs one listing of each folder, none of a folder it leaves out.
TEST_F(InitTest, TreeListsEachFolderOnce) {
  // The count is read from a trace of system calls, so the test is skipped, with the reason given,
  // where strace cannot be used.
  if (const auto why = WhyNoStrace()) GTEST_SKIP() << *why;
  for (const char* picture : {"root/x.jpg", "root/a/y.jpg", "root/a/b/z.jpg", "root/c/w.jpg",
                              "root/.thumbs/x.jpg", "root/web/x.jpg"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / picture).parent_path());
    MakePicture(dir / picture);
  }
  // A folder without files still has to be listed once, since that is how init learns that it is
  // empty.
  std::filesystem::create_directories(dir / "root/empty");
  WriteFile(dir / "root/web/.kv38-photos", "");
  // Lies beside root and not in it, so that the trace file is no part of the tree being walked.
  const std::string trace = dir / "trace";
  // -f follows child processes as well, -y prints the path behind each file descriptor in angle
  // brackets, and -o sends the trace to a file, so that it does not mix with the program's own
  // output. Only getdents64, the call that reads a folder's entries, is traced.
  const auto result = RunProcess({kStrace, "-f", "-qq", "-y", "-o", trace, "-e", "trace=getdents64",
                                  KV38_PHOTOS, "init", "--tree", "--folder", "root"},
                                 dir.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::map<std::string, int> listings;  // by folder: the calls that came to its end
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('<');
    const std::size_t close = line.find(">,");
    // Reading a folder takes several calls: some that return entries and a last one that returns
    // 0. Counting only lines that end in "= 0" gives one per complete listing, however many calls
    // a big folder needs.
    if (open == std::string::npos || close == std::string::npos || !line.ends_with("= 0")) {
      continue;
    }
    const std::string folder = line.substr(open + 1, close - open - 1);
    // Leaves out folders elsewhere on the system that the process may read. The test folder's path
    // ends in a slash, so cutting it off turns the rest into keys such as "root/a".
    if (folder.starts_with(dir.path())) ++listings[folder.substr(dir.path().size())];
  }
  // Neither root/.thumbs nor root/web is here, and the maps are compared whole, so a single
  // listing of either fails. The marker file in web therefore has to be found without reading
  // through that folder.
  const std::map<std::string, int> once = {
      {"root", 1}, {"root/a", 1}, {"root/a/b", 1}, {"root/c", 1}, {"root/empty", 1}};
  EXPECT_EQ(listings, once);
}

}  // namespace
}  // namespace kv38::test
