// SPDX-License-Identifier: MIT
// kv38-photos publish: the page and the web copies it puts into a folder of their own.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "photos/publish/manifest.h"
#include "photos/publish/picture_files.h"
#include "photos_fixture.h"
#include "platform/files.h"
#include "support/row_name.h"

namespace kv38::test {
namespace {

// Publishes small albums with kv38-photos and checks the exit code, the messages, the page, the
// copies and the record kept in the target. A test first puts pictures and a script into the
// fixture's folder dir, then runs the program and reads the results back with ReadCopy, ReadFile,
// Stamp or photos::Manifest. Where both programs must agree, kv38-cli runs on the same folder and
// AsPhotos makes its messages comparable. Later runs in a test depend on what earlier ones left in
// the target, so the order of calls matters. Line numbers expected in messages count one heading
// line before the body given to Script.
class PublishTest : public PhotosTest {
 protected:
  // Takes a name relative to the test's folder. A missing file is a test failure but not a fatal
  // one: the test goes on with an empty stamp, so two missing files would compare equal after the
  // failure has been noted.
  FileStamp Stamp(const std::string& name) {
    const auto stamp = StampOf(dir / name);
    EXPECT_TRUE(stamp.has_value()) << name;
    return stamp.value_or(FileStamp{});
  }
  // Replaces kv38-cli's name in its messages, which are otherwise the same.
  static std::string AsPhotos(std::string messages) {
    // The search goes on from the place just replaced. That ends, because the new text does not
    // contain "kv38-cli: " itself. The 10 is the length of that name with its colon and space.
    for (std::size_t at = 0; (at = messages.find("kv38-cli: ", at)) != std::string::npos;) {
      messages.replace(at, 10, "kv38-photos: ");
    }
    return messages;
  }
};

// One run covers a width, a height, a turned picture, a size larger than the original, a block
// without a size, a missing picture and a picture shown twice. The page sizes expected in this
// file fit 640 * number / 100 rounded down: 1 gives 6, 2 gives 12, 3 gives 19 and 50 gives 320.
TEST_F(PublishTest, WritesKv38CliPageAndCopiesSizedAsThePageShowsThem) {
  Picture("sea side.jpg");                  // 64x48
  Picture("tall.jpg", {.orientation = 6});  // shown 48x64
  Picture("small.jpg");
  Picture("plain.jpg");
  Picture("shown twice.jpg");
  Script({"!=",  "sea side", "W2",          "Sea & sand", "!SP", "!=", "tall",        "H3",
          "!SP", "!=",       "small",       "W50",        "!SP", "!=", "plain",       "W0",
          "!SP", "!=",       "gone",        "W10",        "!SP", "!=", "shown twice", "W1",
          "!SP", "!=",       "shown twice", "W3",         "!SP"});

  const auto published = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(published.exit_code, 0) << published.err;
  // Run in the same folder after the publish, kv38-cli writes its own photo.htm beside the script,
  // which the page in web is compared with below. The missing "gone" is no failure for either
  // program: both end with 0 and say so in their messages.
  const auto cli = Cli({});
  ASSERT_EQ(cli.exit_code, 0);
  EXPECT_EQ(published.err, AsPhotos(cli.err));
  EXPECT_NE(cli.err, "");  // "gone" is missing
  EXPECT_EQ(ReadFile(dir / "web/photo.htm"), ReadFile(dir / "photo.htm"));

  // W2 is 12 pixels on the page, 24 at density 2.
  EXPECT_EQ(ReadCopy(dir / "web/sea side.jpg").width, 24);
  // The height follows the original's shape: 24 * 48 / 64 = 18.
  EXPECT_EQ(ReadCopy(dir / "web/sea side.jpg").height, 18);
  // H3 is 19 pixels high, 38 at density 2, of a picture shown upright.
  EXPECT_EQ(ReadCopy(dir / "web/tall.jpg").height, 38);
  // Shown upright the picture is 48x64, so 38 high makes it about 28 wide. Had the size been
  // worked out on the stored 64x48, the width would be about 50 and this would fail.
  EXPECT_LT(ReadCopy(dir / "web/tall.jpg").width, 38);
  // Never enlarged; a block without a size shows the picture at its own size.
  EXPECT_EQ(ReadCopy(dir / "web/small.jpg").width, 64);
  // W50 asks for 320 pixels on the page and 640 at density 2, yet the original has 64.
  EXPECT_EQ(ReadCopy(dir / "web/plain.jpg").width, 64);
  // One copy for both blocks, large enough for the larger.
  EXPECT_EQ(ReadCopy(dir / "web/shown twice.jpg").width, 38);
  // The larger block, W3, wants 19 pixels on the page and 38 at density 2; W1 alone would have
  // given 12.
  EXPECT_FALSE(Exists(dir / "web/gone.jpg"));
}

// The two folders must differ for this to show anything: the run starts in dir while --folder
// names album.
TEST_F(PublishTest, TheTargetIsTakenFromTheCurrentFolderAndTheScriptFromTheWorkingFolder) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  MakePicture(dir / "album/beach.jpg");
  WriteFile(dir / "album/my album.txt", "Data for KV38\r\n!=\r\nbeach\r\nW1\r\n!SP\r\n!ESF\r\n");
  // The leading slash of --source and --output does not mean the root of the file system: the
  // script is read from album/my album.txt, and the page comes out as index.htm in the target.
  // Neither site nor site/web exists yet, so the publish has to make both.
  const auto result = Photos({"--folder", "album", "--source", "/my album.txt",
                              "--output=/index.htm", "publish", "--plain-page", "site/web"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(dir / "site/web/index.htm"));
  EXPECT_TRUE(Exists(dir / "site/web/beach.jpg"));
  // Had the target been taken from the working folder, the copies would be in album/site; had the
  // output been, the page would be in album.
  EXPECT_FALSE(Exists(dir / "album/site"));
  EXPECT_FALSE(Exists(dir / "album/index.htm"));
}

TEST_F(PublishTest, ATerminalSeesHowManyPicturesAreDone) {
  Picture("a.jpg");
  Picture("b.jpg");
  Script({"!=", "a", "W1", "!SP", "!=", "b", "W1", "!SP"});
  int terminal = -1;
  // The count needs a real terminal, which the child gets from forkpty as its standard input,
  // output and error.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves with _exit, because a plain exit would run the test program's own cleanup a
    // second time. The codes 126 and 127 tell a failed chdir from a failed exec.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(KV38_PHOTOS, KV38_PHOTOS, "publish", "--plain-page", "web",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  char buffer[256];
  // Reading until the end comes before waitpid: a child whose terminal buffer is full would block
  // in its write while the parent waits for it. On Linux the read fails with EIO once the child's
  // side is closed, so the loop stops at an error as well as at 0.
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // The carriage return puts each count over the one before it, so the line is rewritten in place.
  // Both ends are checked, the 0 before any copy is made and the full 2.
  EXPECT_NE(seen.find("\rkv38-photos: 0 of 2 pictures"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\rkv38-photos: 2 of 2 pictures"), std::string::npos) << seen;
  // Without a last line feed the shell's prompt would land on the count.
  EXPECT_TRUE(seen.ends_with("\n")) << seen;
}

TEST_F(PublishTest, DensityAndQualityAreTheUsers) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W2", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "--density", "3", "web"}).exit_code, 0);
  // W2 is 12 pixels on the page, and 12 * 3 = 36.
  EXPECT_EQ(ReadCopy(dir / "web/beach.jpg").width, 36);
  const auto before = ReadFile(dir / "web/beach.jpg").size();
  // Picture, script and density stay as they were and only the quality is new, so a copy kept from
  // the first run would not get smaller. The options are given here with an equals sign, above
  // with a space.
  ASSERT_EQ(Photos({"publish", "--plain-page", "--density=3", "--quality=20", "web"}).exit_code, 0);
  EXPECT_LT(ReadFile(dir / "web/beach.jpg").size(), before);
}

// The numeric values, 0 for the top left to 3 for the bottom right, are what a failed check below
// prints.
enum class Quarter { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// One EXIF orientation that swaps width and height, with the place its white quarter must end up
// in.
struct TurnRow {
  std::string name;
  int orientation;
  Quarter white;  // where the stored top-left quarter is seen, upright
};

class Turns : public PublishTest, public ::testing::WithParamInterface<TurnRow> {};

// Follow orientation 6: the 64x48 picture is turned a quarter clockwise into 48x64, and its stored
// top-left quarter is then seen at the top right. W0 keeps the picture's own size, so nothing but
// the turn changes the dimensions.
TEST_P(Turns, CopiesAreUprightAndSayNoMoreAboutTurning) {
  Picture("turned.jpg", {.orientation = GetParam().orientation});
  Script({"!=", "turned", "W0", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  const CopyFacts copy = ReadCopy(dir / "web/turned.jpg");
  EXPECT_EQ(copy.width, 48);
  EXPECT_EQ(copy.height, 64);
  // EXIF's orientations run from 1 to 8, so 0 is not one a viewer could act on. A leftover 5 to 8
  // would make a browser turn the upright copy once more.
  EXPECT_EQ(copy.orientation, 0);
  const std::pair<Quarter, double> quarters[] = {{Quarter::kTopLeft, copy.top_left},
                                                 {Quarter::kTopRight, copy.top_right},
                                                 {Quarter::kBottomLeft, copy.bottom_left},
                                                 {Quarter::kBottomRight, copy.bottom_right}};
  // The gap between 150 and 200 leaves room for what JPEG loses. A white quarter in the wrong
  // place fails twice, once where it should be and once where it is.
  for (const auto& [quarter, brightness] : quarters) {
    if (quarter == GetParam().white) {
      EXPECT_GT(brightness, 200) << static_cast<int>(quarter);
    } else {
      EXPECT_LT(brightness, 150) << static_cast<int>(quarter);
    }
  }
}

// 5 and 7 mirror as well as turn: a copy only turned would have its white quarter
// elsewhere.
INSTANTIATE_TEST_SUITE_P(Rows, Turns,
                         ::testing::Values(TurnRow{"Orientation5", 5, Quarter::kTopLeft},
                                           TurnRow{"Orientation6", 6, Quarter::kTopRight},
                                           TurnRow{"Orientation7", 7, Quarter::kBottomRight},
                                           TurnRow{"Orientation8", 8, Quarter::kBottomLeft}),
                         RowName());

// The label and the number of bands alone would not show that the colours were converted properly,
// so the colours are checked too.
TEST_F(PublishTest, CmykPicturesBecomeSrgb) {
  Picture("print.jpg", {.cmyk = true});
  Script({"!=", "print", "W0", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  const CopyFacts copy = ReadCopy(dir / "web/print.jpg");
  EXPECT_EQ(copy.interpretation, "srgb");
  EXPECT_EQ(copy.bands, 3);
  // Mostly dark red, with a white quarter.
  EXPECT_GT(copy.red, copy.green + 60);
  // The white quarter raises red, green and blue alike, so it is the difference between them that
  // tells the red, not red's own value.
  EXPECT_GT(copy.red, copy.blue + 60);
}

// The picture carries a description, a place, a time and credits, and only the credits may come
// through. They are looked for in EXIF, XMP and IPTC, since programs differ in which of the three
// they read.
TEST_F(PublishTest, CopiesKeepOnlyWhoMadeThemAndWhoMayUseThem) {
  Picture("beach.jpg", {.exif_description = "Beach",
                        .capture_time = "2024:05:01 10:00:00",
                        .gps = true,
                        .artist = "Ann Author",
                        .copyright = "(c) Ann Author"});
  Script({"!=", "beach", "W0", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  const CopyFacts copy = ReadCopy(dir / "web/beach.jpg");
  EXPECT_FALSE(copy.has_gps);
  EXPECT_EQ(copy.exif_description, "");
  EXPECT_FALSE(copy.has_icc);
  EXPECT_EQ(copy.artist, "Ann Author");
  EXPECT_EQ(copy.copyright, "(c) Ann Author");
  EXPECT_EQ(copy.xmp_creator, "Ann Author");
  EXPECT_EQ(copy.xmp_rights, "(c) Ann Author");
  EXPECT_EQ(copy.iptc_byline, "Ann Author");
  EXPECT_EQ(copy.iptc_copyright, "(c) Ann Author");
}

// Every core works on a picture of its own, and Exiv2's XMP parser is shared between them.
TEST_F(PublishTest, PicturesMadeSideBySideEachKeepTheirOwnCredits) {
  std::vector<std::string> body;
  constexpr int kPictures = 32;
  // A different author for every picture makes a mix-up visible: credits that strayed to a
  // neighbour show the wrong number below.
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = "p" + std::to_string(i);
    Picture(name + ".jpg", {.artist = "Author " + std::to_string(i)});
    body.insert(body.end(), {"!=", name, "W1", "!SP"});
  }
  Script(body);
  const auto published = Photos({"publish", "--plain-page", "web"});
  // Fatal, because without the copies the loop below would only repeat the same failure 32 times.
  ASSERT_EQ(published.exit_code, 0) << published.err;
  for (int i = 0; i < kPictures; ++i) {
    const CopyFacts copy = ReadCopy(dir / ("web/p" + std::to_string(i) + ".jpg"));
    EXPECT_EQ(copy.xmp_creator, "Author " + std::to_string(i));
    EXPECT_EQ(copy.width, 12);
  }
}

// libvips keeps one error buffer for the whole process: pictures failing side by side must
// each be told their own reason, and the record must keep that one.
TEST_F(PublishTest, ManyBadPicturesSideBySideEachGetTheirOwnReason) {
  // Made only to be cut up: no block names whole.jpg, so it gets no copy and no message of its
  // own.
  Picture("whole.jpg", {.width = 640, .height = 480});
  const std::string whole = ReadFile(dir / "whole.jpg");
  std::vector<std::string> body;
  std::vector<std::string> names;
  // Three kinds of damage, 16 of each, give 48 failing pictures with differing reasons. Were there
  // one kind only, a reason taken from another picture could go unnoticed.
  for (int i = 0; i < 16; ++i) {
    const std::string cut = "cut" + std::to_string(i);
    // From 2/20 of the bytes for i = 0 to 17/20 for i = 15, so the readers get to different places
    // before the data ends. The size is multiplied before it is divided, as (i + 2) / 20 alone
    // would be 0 in whole numbers.
    WriteFile(dir / (cut + ".jpg"),
              whole.substr(0, whole.size() * static_cast<std::size_t>(i + 2) / 20));
    const std::string text = "text" + std::to_string(i);
    WriteFile(dir / (text + ".jpg"), "not a picture but notes, number " + std::to_string(i));
    const std::string header = "header" + std::to_string(i);
    // The first two bytes are the mark a JPEG starts with: the file is recognised as one and then
    // fails in its header, unlike the plain text above.
    WriteFile(dir / (header + ".jpg"),
              whole.substr(0, 2) + std::string(static_cast<std::size_t>(200 + i), 'x'));
    for (const std::string& name : {cut, text, header}) {
      names.push_back(name);
      body.insert(body.end(), {"!=", name, "W50", "!SP"});
    }
  }
  Script(body);
  // Each alone, where nothing else can write into libvips' buffer meanwhile.
  std::map<std::string, std::string> own;
  for (const std::string& name : names) {
    try {
      // The 320 is the page width that W50 gives, so the same box is asked for here as by the
      // blocks in the script.
      photos::MakeWebCopy(dir / (name + ".jpg"), {{photos::PictureBox::Kind::kWidth, 320}}, {});
      // Reached only if a damaged picture could be read after all, in which case there is no
      // reason to compare with.
      FAIL() << name;
    } catch (const photos::PictureError& failure) {
      // Kept under the full path, which is how the publish names the picture in its messages.
      own[dir / (name + ".jpg")] = failure.what();
    }
  }
  // Each round takes a new target. In the same one, the second publish would repeat the failures
  // from its record instead of trying the pictures again, and nothing would run side by side.
  for (int round = 0; round < 3; ++round) {
    const std::string target = "web" + std::to_string(round);
    const auto published = Photos({"publish", "--plain-page", target});
    ASSERT_EQ(published.exit_code, 1) << published.err;
    std::istringstream lines(published.err);
    std::size_t said = 0;
    // A line reads "<script>:<number>: error: <picture> gets no copy: <reason>". The picture
    // starts 9 characters after the first mark, the length of ": error: ", and the reason 15 after
    // the second, the length of " gets no copy: ".
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(": error: ");
      const auto gets = line.find(" gets no copy: ");
      ASSERT_NE(at, std::string::npos) << line;
      ASSERT_NE(gets, std::string::npos) << line;
      const std::string file = line.substr(at + 9, gets - at - 9);
      // A picture that is not in the map gives an empty reason here, so a garbled name fails too.
      EXPECT_EQ(line.substr(gets + 15), own[file]) << file;
      ++said;
    }
    // One line for each of the 48 pictures: a message lost or said twice changes the count.
    EXPECT_EQ(said, names.size());
    const photos::Manifest recorded = photos::Manifest::Load(dir / (target + "/"));
    // The record knows a copy by its path within the target, such as "cut0.jpg", while the
    // messages and the map use the picture's full path.
    for (const std::string& name : names) {
      const photos::ManifestEntry* entry = recorded.Find(name + ".jpg");
      ASSERT_NE(entry, nullptr) << name;
      EXPECT_EQ(entry->failure, own[dir / (name + ".jpg")]) << name;
    }
  }
}

// The option stands after the target here, which must work as well as before it.
TEST_F(PublishTest, KeepMetadataKeepsItAllButTheTurn) {
  Picture("beach.jpg", {.orientation = 6, .exif_description = "Beach", .gps = true});
  Script({"!=", "beach", "W0", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web", "--keep-metadata"}).exit_code, 0);
  const CopyFacts copy = ReadCopy(dir / "web/beach.jpg");
  EXPECT_TRUE(copy.has_gps);
  EXPECT_EQ(copy.exif_description, "Beach");
  // The turn itself still happens, as it does without the option: 64x48 becomes 48 wide.
  EXPECT_EQ(copy.width, 48);
  // Turned once already: a browser must not turn it again.
  EXPECT_LE(copy.orientation, 1);
}

// Files are made as any new file of the target is: a default ACL there decides their
// rights, not the umask of whoever publishes.
TEST_F(PublishTest, ATargetsDefaultAclDecidesTheCopiesRights) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W50", "!SP"});
  ASSERT_EQ(::mkdir((dir / "web").c_str(), 0755), 0);
  // A named user stands in the list because the ordinary permission bits cannot express one:
  // finding that user on a file proves that the default was inherited. Setting it fails where the
  // tool or the support is missing, and the test is then skipped.
  if (RunProcess({"/usr/bin/setfacl", "-d", "-m", "u::rw,g::r,o::r,u:65534:r", dir / "web"})
          .exit_code != 0)
    GTEST_SKIP() << "no setfacl here, or no ACLs on this file system";
  // The shell sets a umask that would leave a file without an ACL readable by its owner alone. The
  // program is passed as $0, so its path needs no quoting in the command. Without --plain-page the
  // copies go into a folder named by their size, here 64x48.
  const auto result = RunProcess(
      {"/bin/sh", "-c", "umask 077 && exec \"$0\" publish web", KV38_PHOTOS}, dir.path());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The web page's copies, in folders of their own, inherit them too.
  for (const char* file : {"web/photo.htm", "web/64x48/beach.jpg", "web/.kv38-photos"}) {
    // Asked for with -n, the user is printed as a number whatever name the system has for it.
    const std::string acl = RunProcess({"/usr/bin/getfacl", "-cpn", dir / file}).out;
    EXPECT_NE(acl.find("user:65534:r--"), std::string::npos) << file << ":\n" << acl;
    // The mask limits what the named user really gets. A file created with mode 0600 would still
    // list user:65534:r--, but with a mask of --- that takes the right away, so the entry alone is
    // not enough.
    EXPECT_NE(acl.find("mask::r--"), std::string::npos) << file << ":\n" << acl;
  }
}

TEST_F(PublishTest, ATruncatedPictureGetsNoCopyAndAnErrorAtItsLine) {
  Picture("whole.jpg");
  PictureTraits big{.width = 640, .height = 480};
  Picture("cut.jpg", big);
  const std::string bytes = ReadFile(dir / "cut.jpg");
  // Half the bytes keep the header whole: the size can still be read, and the damage shows only
  // while the picture is decoded.
  WriteFile(dir / "cut.jpg", bytes.substr(0, bytes.size() / 2));
  Script({"!=", "cut", "W1", "!SP", "!=", "whole", "W1", "!SP"});

  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.starts_with(dir.path() + "photo.txt:3: error: " + dir.path() +
                                     "cut.jpg gets no copy: "))
      << result.err;
  // One message for one bad picture, with no further line from the libraries underneath.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_FALSE(Exists(dir / "web/cut.jpg"));
  // One bad picture does not stop the others or the page; it shows in the exit code.
  EXPECT_TRUE(Exists(dir / "web/whole.jpg"));
  EXPECT_TRUE(Exists(dir / "web/photo.htm"));
}

TEST_F(PublishTest, ASecondPublishRemakesOnlyWhatChanged) {
  Picture("a.jpg");
  Picture("b.jpg");
  Picture("c.jpg");
  Script({"!=", "a", "W1", "!SP", "!=", "b", "W1", "!SP", "!=", "c", "W1", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  // Stamps tell whether a file was written again, which its content cannot: a copy made anew from
  // the same picture could have the same bytes.
  const auto a = Stamp("web/a.jpg");
  const auto b = Stamp("web/b.jpg");
  const auto c = Stamp("web/c.jpg");

  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  EXPECT_EQ(Stamp("web/a.jpg"), a);
  EXPECT_EQ(Stamp("web/b.jpg"), b);
  EXPECT_EQ(Stamp("web/c.jpg"), c);

  Picture("b.jpg", {.width = 80, .height = 60});  // a new source
  // Three cases in one run: a is as before, b has a new picture, and c has the same picture at
  // another size. Only the last two may be made again.
  Script({"!=", "a", "W1", "!SP", "!=", "b", "W1", "!SP", "!=", "c", "W2", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  EXPECT_EQ(Stamp("web/a.jpg"), a);
  EXPECT_NE(Stamp("web/b.jpg"), b);
  EXPECT_EQ(ReadCopy(dir / "web/c.jpg").width, 24);

  // A copy someone removed is made again.
  ASSERT_EQ(::unlink((dir / "web/a.jpg").c_str()), 0);
  // The record still lists the copy and its picture has not changed, so this shows that the target
  // itself is looked at too.
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  EXPECT_TRUE(Exists(dir / "web/a.jpg"));
}

TEST_F(PublishTest, FilesAPublishDidNotWriteAreLeftAndReported) {
  Picture("beach.jpg");
  Picture("sunset.jpg");
  Script({"!=", "beach", "W1", "!SP", "!=", "sunset", "W1", "!SP"});
  ASSERT_EQ(::mkdir((dir / "web").c_str(), 0700), 0);
  // Both names are ones the publish wants to use, and there is no record that could claim them.
  WriteFile(dir / "web/beach.jpg", "my own beach");
  WriteFile(dir / "web/photo.htm", "my own page");

  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 1);
  // The page belongs to no line of the script, so its message has no place in front; the copy's
  // message points at its block. Both are refused in one run, and sunset.jpg is still made.
  EXPECT_EQ(result.err,
            "kv38-photos: web/photo.htm exists already and no publish wrote it; use --overwrite "
            "to replace it\n" +
                dir.path() +
                "photo.txt:3: error: web/beach.jpg exists already and no publish "
                "wrote it; use --overwrite to replace it\n");
  EXPECT_EQ(ReadFile(dir / "web/beach.jpg"), "my own beach");
  EXPECT_EQ(ReadFile(dir / "web/photo.htm"), "my own page");
  EXPECT_TRUE(Exists(dir / "web/sunset.jpg"));

  // Overwriting also takes the files into the record, which is why the last publish below needs no
  // option.
  ASSERT_EQ(Photos({"publish", "--plain-page", "web", "--overwrite"}).exit_code, 0);
  EXPECT_NE(ReadFile(dir / "web/beach.jpg"), "my own beach");
  EXPECT_NE(ReadFile(dir / "web/photo.htm"), "my own page");
  // Written by a publish now, so replaced without asking.
  Picture("beach.jpg", {.width = 80, .height = 60});
  const auto again = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

// With --plain-page a copy has the same name as its picture, so publishing into the pictures' own
// folder would put the copies over the originals. Even --overwrite must not allow that.
TEST_F(PublishTest, NeverPublishesOverTheOriginals) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W1", "!SP"});
  const std::string original = ReadFile(dir / "beach.jpg");
  const auto result = Photos({"publish", "--plain-page", ".", "--overwrite"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "kv38-photos: . is the working folder; publish into a folder of its own\n");
  EXPECT_EQ(ReadFile(dir / "beach.jpg"), original);
}

// Every file under the folder, as paths from it.
std::vector<std::string> AllFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders are listed as well as files, which is why the test below expects "album/web" as an
    // entry of its own.
    files.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  // The order in which a folder is read is not defined; sorted, two lists can be compared as a
  // whole.
  std::sort(files.begin(), files.end());
  return files;
}

// One way of climbing out of the target, directly or by way of a folder inside.
struct OutsideRow {
  std::string name;
  std::string block;  // names a picture beside the working folder, not in it
};

class CopiesOutside : public PublishTest, public ::testing::WithParamInterface<OutsideRow> {};

// A copy goes where the page's name puts it in the target; a name that climbs out of the
// target would put it beside the originals, here over the album's own x.jpg, even with
// --overwrite. It gets no copy, and the rest of the album is published.
TEST_P(CopiesOutside, AreNeverMade) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  // With the folder there, "sub/../../x" leads to a real picture. From album/web both rows would
  // end at album/x.jpg: down and up cancel out, and one step up is left.
  ASSERT_EQ(::mkdir((dir / "album/sub").c_str(), 0700), 0);
  // Another size than the album's own x.jpg, so that a copy of this one could not pass for it.
  MakePicture(dir / "x.jpg", {.width = 80, .height = 60});
  MakePicture(dir / "album/x.jpg");
  MakePicture(dir / "album/beach.jpg");
  const std::string own = ReadFile(dir / "album/x.jpg");
  Script({"!=", GetParam().block, "W1", "!SP", "!=", "beach", "W1", "!SP"}, "album/photo.txt");
  const auto before = AllFiles(dir.path());

  // The picture is found, as seen from album, beside that folder. The error is therefore about
  // where the copy would go and not about a missing picture.
  const auto result =
      Photos({"--folder", "album", "publish", "--plain-page", "album/web", "--overwrite"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "album/photo.txt:3: error: " + GetParam().block +
                            ".jpg would be copied outside album/web; it gets no copy\n");
  // Compared as a truth value, so that a failure prints the words here and not two pictures'
  // bytes.
  EXPECT_TRUE(ReadFile(dir / "album/x.jpg") == own) << "the album's own x.jpg was replaced";
  // The whole tree is compared, not just the album's x.jpg: a copy put anywhere else would show up
  // as one entry too many.
  std::vector<std::string> after = before;
  for (const char* made :
       {"album/web", "album/web/.kv38-photos", "album/web/beach.jpg", "album/web/photo.htm"}) {
    after.push_back(made);
  }
  std::sort(after.begin(), after.end());
  EXPECT_EQ(AllFiles(dir.path()), after);
}

INSTANTIATE_TEST_SUITE_P(Rows, CopiesOutside,
                         ::testing::Values(OutsideRow{"Up", "../x"},
                                           OutsideRow{"DownThenUp", "sub/../../x"}),
                         RowName());

// A copy's folder and name together are one name, 255 bytes at most: one that fits
// exactly is made, one byte more is said at its block, and the rest is published.
TEST_F(PublishTest, ACopyWhoseFolderAndNameAreTooLongIsSaidAtItsLine) {
  // The subtraction below is unsigned and must stay above zero; under 200 leaves at least 30
  // characters for the target's name.
  ASSERT_LT(dir.path().size(), 200u) << "the temp folder leaves no room for the test";
  const std::string target = dir / std::string(229 - dir.path().size(), 't') + "/";
  ASSERT_EQ(target.size(), 230u);
  // With the limit of 255, the target's 230 bytes and 4 for ".jpg" leave 21 letters for the name
  // that fits and 22 for the one that is a byte too long.
  const std::string fits(kMaxFileName - target.size() - 4, 'f');
  const std::string over(kMaxFileName + 1 - target.size() - 4, 'o');
  Picture(fits + ".jpg");
  Picture(over + ".jpg");
  Script({"!=", fits, "W1", "!SP", "!=", over, "W1", "!SP"});

  const auto result = Photos({"publish", "--plain-page", target});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, dir.path() + "photo.txt:7: error: " + dir.path() + over +
                            ".jpg gets no copy: Invalid filename\n");
  EXPECT_GT(ReadCopy(target + fits + ".jpg").width, 0);
  EXPECT_TRUE(Exists(target + "photo.htm"));
}

TEST_F(PublishTest, APageOfOnlyItsHeadIsStillOursToReplace) {
  Picture("beach.jpg");
  // Without a "!=" there is no block at all. The run stops with an error, but only after the head
  // of the page has been written.
  Script({"beach", "W1", "!SP"});
  const auto stopped = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_EQ(stopped.err,
            "kv38-photos: Didn't find any != commands marking Image Display Block spec\n");
  EXPECT_TRUE(Exists(dir / "web/photo.htm"));

  Script({"!=", "beach", "W1", "!SP"});
  // Had the half-made page not been recorded, this run would refuse it as a file no publish wrote.
  const auto fixed = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(fixed.exit_code, 0) << fixed.err;
  EXPECT_TRUE(Exists(dir / "web/beach.jpg"));
}

// The expected text is taken from kv38-cli's own output, so the two programs cannot drift apart
// unnoticed.
TEST_F(PublishTest, AMissingWorkingFolderIsReportedAsKv38CliReportsIt) {
  const auto published = Photos({"publish", "--plain-page", "--folder", "nowhere", "web"});
  const auto cli = Cli({"--folder", "nowhere"});
  EXPECT_EQ(published.exit_code, 1);
  EXPECT_EQ(cli.exit_code, 1);
  // kv38-cli's words, and a pointer to the command that writes a script.
  EXPECT_EQ(published.err,
            AsPhotos(cli.err) +
                "kv38-photos: note: kv38-photos init writes a first script for a folder of "
                "pictures\n");
  EXPECT_FALSE(Exists(dir / "web"));
}

TEST_F(PublishTest, AScriptThatStopsTheRunPublishesNothing) {
  Picture("beach.jpg");
  // Written directly and not with Script, because the missing "!ESF" at the end is what the test
  // is about. The five lines make ":5:" in the message the "!SP".
  WriteFile(dir / "photo.txt", "Data for KV38\r\n!=\r\nbeach\r\nW1\r\n!SP\r\n");
  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 1);
  // Located as kv38-cli locates it: the last line checked for "!ESF".
  EXPECT_EQ(result.err, (dir / "photo.txt") +
                            ":5: error: Last line of file must be \"!ESF\" (<command> End "
                            "Script File)\n");
  // The whole script is checked before any copy is made: the block itself is in order, and still
  // nothing comes of it.
  EXPECT_FALSE(Exists(dir / "web/beach.jpg"));
  EXPECT_FALSE(Exists(dir / "web/photo.htm"));
}

// Ctrl-C while the copies are made: the page is not there yet, the copies made so far are
// recorded, and the next publish carries on without refusing them.
TEST_F(PublishTest, AnInterruptedFirstPublishCarriesOnNextTime) {
  std::vector<std::string> body;
  constexpr int kSmall = 6;
  for (int i = 0; i < kSmall; ++i) {
    const std::string name = "small" + std::to_string(i);
    Picture(name + ".jpg");
    body.insert(body.end(), {"!=", name, "W1", "!SP"});
  }
  // Turned at its own size: decoded and encoded whole, long after the small ones.
  Picture("large.jpg", {.width = 4000, .height = 3000, .orientation = 6});
  body.insert(body.end(), {"!=", "large", "W0", "!SP"});
  Script(body);

  // Started by hand, because the test needs the process number to send the signal while the
  // program is still running.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(KV38_PHOTOS, KV38_PHOTOS, "publish", "--plain-page", "web",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Each copy is recorded just after it takes its name: the interruption comes once every
  // small one is there and recorded.
  const auto all_small = [&] {
    // The files are looked for first, as that is cheap; the record is read only once all of them
    // are there.
    for (int i = 0; i < kSmall; ++i) {
      if (!Exists(dir / ("web/small" + std::to_string(i) + ".jpg"))) return false;
    }
    // The record is read while the other process may still be adding to it, so a copy whose line
    // is not there yet counts as not ready and is looked for again in the next round.
    const photos::Manifest so_far = photos::Manifest::Load(dir / "web/");
    for (int i = 0; i < kSmall; ++i) {
      if (so_far.Find("small" + std::to_string(i) + ".jpg") == nullptr) return false;
    }
    return true;
  };
  int status = 0;
  bool ended = false;
  // At most 20000 waits of 500 microseconds, about 10 seconds, so that a publish that hangs does
  // not hang the tests.
  for (int waited = 0; !all_small() && waited < 20000; ++waited) {
    // Asks without waiting whether the child has ended. A child can be collected only once, so the
    // result is remembered and the second waitpid below left out.
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // Looked at before the signal is sent: if the large copy is there already, the interruption came
  // too late to show anything.
  const bool large_done = Exists(dir / "web/large.jpg");
  ::kill(child, SIGINT);
  if (!ended) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  // Depends on the machine's speed, so a publish that won the race skips the test and does not
  // fail it.
  if (large_done || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    GTEST_SKIP() << "the publish ended before it could be interrupted";
  }
  EXPECT_FALSE(Exists(dir / "web/photo.htm"));
  EXPECT_FALSE(Exists(dir / "web/large.jpg"));
  // Read after the child has ended: the record has to hold what was made without any proper finish
  // of the run.
  const photos::Manifest recorded = photos::Manifest::Load(dir / "web/");
  EXPECT_NE(recorded.Find("small0.jpg"), nullptr);

  const auto again = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // No message at all: the small copies from the first run are taken as its own and not refused.
  EXPECT_EQ(again.err, "");
  EXPECT_TRUE(Exists(dir / "web/photo.htm"));
  // The 4000x3000 picture is stored on its side, so upright it is 4000 high.
  EXPECT_EQ(ReadCopy(dir / "web/large.jpg").height, 4000);
}

// A second publish into the same folder would take the first one's files for another's.
TEST_F(PublishTest, AnotherPublishWritingTheTargetStopsThisOne) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W1", "!SP"});
  ASSERT_EQ(::mkdir((dir / "web").c_str(), 0755), 0);
  // The lock is taken on the folder itself, so there is no lock file that could be left in the
  // target. The test plays the other publish by holding it here.
  const int held = ::open((dir / "web").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto busy = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_EQ(busy.err, "kv38-photos: another publish is writing web; nothing published\n");
  // Not even a record is written before the lock is got.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "web"));
  ::close(held);
  // Closing the descriptor gave up the lock, so the same command now goes through.
  const auto after = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_TRUE(Exists(dir / "web/beach.jpg"));
}

// A publish cut short after a copy took its name and before its line was recorded: the
// files are still known as what a publish writes, a foreign one is still refused.
TEST_F(PublishTest, FilesHoldingWhatAPublishWritesAreKnownWithoutTheirRecord) {
  Picture("beach.jpg");
  Picture("sunset.jpg", {.orientation = 6});
  Picture("dune.jpg");
  Script({"!=", "beach", "W1", "!SP", "!=", "sunset", "W0", "!SP", "!=", "dune", "W1", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  // Removing the record after a whole publish leaves what such a cut would: files in place that
  // nothing vouches for. Then dune.jpg gets content that no publish would write, to tell the two
  // cases apart.
  ASSERT_EQ(::unlink((dir / "web/.kv38-photos").c_str()), 0);
  WriteFile(dir / "web/dune.jpg", "my own dune");
  const auto beach = Stamp("web/beach.jpg");

  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, dir / "photo.txt" +
                            ":11: error: web/dune.jpg exists already and no publish wrote it; "
                            "use --overwrite to replace it\n");
  // The copy is recognised where it lies and not written again, so its stamp stays.
  EXPECT_EQ(Stamp("web/beach.jpg"), beach);
  EXPECT_EQ(ReadFile(dir / "web/dune.jpg"), "my own dune");
  const photos::Manifest recorded = photos::Manifest::Load(dir / "web/");
  // The files recognised are back in the new record. The foreign dune.jpg stays out of it, or the
  // next publish would take it for its own.
  EXPECT_NE(recorded.Find("beach.jpg"), nullptr);
  EXPECT_NE(recorded.Find("sunset.jpg"), nullptr);
  EXPECT_NE(recorded.Find("photo.htm"), nullptr);
  EXPECT_EQ(recorded.Find("dune.jpg"), nullptr);
}

TEST_F(PublishTest, CopiesNoBlockShowsAnyMoreAreRemovedAndSaid) {
  Picture("a.jpg");
  Picture("b.jpg");
  Picture("c.jpg");
  Script({"!=", "a", "W1", "!SP", "!=", "b", "W1", "!SP", "!=", "c", "W1", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  // Three files a clean-up could meet: b.jpg is as the publish wrote it, c.jpg was written by it
  // but changed since, and notes.txt was never its own. Only the first may go.
  WriteFile(dir / "web/notes.txt", "mine");
  WriteFile(dir / "web/c.jpg", "changed by hand");

  Script({"!=", "a", "W1", "!SP"});
  const auto result = Photos({"publish", "--plain-page", "web"});
  // Leaving a changed file behind is worth a message but is not a failure.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err,
            "kv38-photos: removed web/b.jpg, which no block shows any more\n"
            "kv38-photos: left web/c.jpg, which no block shows any more but was changed since a "
            "publish wrote it\n");
  EXPECT_FALSE(Exists(dir / "web/b.jpg"));
  EXPECT_EQ(ReadFile(dir / "web/c.jpg"), "changed by hand");
  EXPECT_EQ(ReadFile(dir / "web/notes.txt"), "mine");
  EXPECT_TRUE(Exists(dir / "web/a.jpg"));
  const photos::Manifest recorded = photos::Manifest::Load(dir / "web/");
  EXPECT_EQ(recorded.Find("b.jpg"), nullptr);
  // The file c.jpg stays, but its entry goes. That is what makes the message come only once.
  EXPECT_EQ(recorded.Find("c.jpg"), nullptr);

  // Said once: the next publish has nothing to remove.
  const auto again = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(again.err, "");
}

// While the old page stays, so do the pictures it shows: a page refused leaves them all.
TEST_F(PublishTest, ARefusedPageRemovesNoCopyTheOldPageShows) {
  Picture("a.jpg");
  Picture("b.jpg");
  Script({"!=", "a", "W1", "!SP", "!=", "b", "W1", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  // One comment added to the page is enough to make it count as changed by hand, while it still
  // shows both pictures.
  const std::string old_page = ReadFile(dir / "web/photo.htm") + "<!-- mine -->";
  WriteFile(dir / "web/photo.htm", old_page);

  Script({"!=", "a", "W1", "!SP"});
  // The script no longer shows b, which would normally have its copy removed. The page is refused,
  // though, so the one still in place needs it.
  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: web/photo.htm was changed since a publish wrote it; use "
            "--overwrite to replace it\n");
  EXPECT_EQ(ReadFile(dir / "web/photo.htm"), old_page);
  EXPECT_TRUE(Exists(dir / "web/b.jpg"));
  // The entry has to stay along with the file, so that a later publish still knows the copy as its
  // own.
  EXPECT_NE(photos::Manifest::Load(dir / "web/").Find("b.jpg"), nullptr);
}

// Two ways to put other content under the same name. Renaming brings in another file, with an
// inode number of its own.
struct SameStampRow {
  std::string name;
  bool in_place;  // written over the old file, else renamed over it
};

class SameStamp : public PublishTest, public ::testing::WithParamInterface<SameStampRow> {};

// Copying a folder back with its times (cp -p, rsync -t, an editor keeping them) can give a
// picture another's content with the same size and time: it is made again all the same.
TEST_P(SameStamp, APictureReplacedWithTheSameSizeAndTimeIsMadeAgain) {
  Picture("beach.jpg", {.width = 64, .height = 48});
  // Orientation 3 is half a turn, so this picture keeps 64x48 and differs from the first in where
  // its white quarter is seen.
  Picture("other.jpg", {.width = 64, .height = 48, .orientation = 3});
  std::string beach = ReadFile(dir / "beach.jpg");
  std::string other = ReadFile(dir / "other.jpg");
  // Bytes after the end of a JPEG are ignored by its readers: both the same size.
  const std::size_t size = std::max(beach.size(), other.size());
  // Both are filled up to the longer one's size; for that one the filling is empty. The padded
  // picture is in place before the first publish, so the record holds the common size.
  WriteFile(dir / "beach.jpg", beach + std::string(size - beach.size(), '\0'));
  other += std::string(size - other.size(), '\0');
  Script({"!=", "beach", "W0", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  const CopyFacts before = ReadCopy(dir / "web/beach.jpg");

  // Taken before the replacement, as writing or renaming gives the name a new time.
  struct stat old_times {};
  ASSERT_EQ(::stat((dir / "beach.jpg").c_str(), &old_times), 0);
  if (GetParam().in_place) {
    WriteFile(dir / "beach.jpg", other);
  } else {
    WriteFile(dir / "new.jpg", other);
    ASSERT_EQ(::rename((dir / "new.jpg").c_str(), (dir / "beach.jpg").c_str()), 0);
  }
  // The access and modification times can be set back like this, but the time of the inode's last
  // change cannot: the system moves it on by itself.
  const timespec times[2] = {old_times.st_atim, old_times.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "beach.jpg").c_str(), times, 0), 0);
  // Makes sure of the test's own premise. With a different size the picture would be made again
  // for that reason, and the test would show nothing.
  ASSERT_EQ(Stamp("beach.jpg").size, static_cast<std::int64_t>(size));

  const auto again = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const CopyFacts after = ReadCopy(dir / "web/beach.jpg");
  // Turned half round: the white quarter moved from the top left to the bottom right.
  EXPECT_GT(before.top_left, before.bottom_right);
  EXPECT_LT(after.top_left, after.bottom_right) << "the old picture's copy was kept";
}

INSTANTIATE_TEST_SUITE_P(Rows, SameStamp,
                         ::testing::Values(SameStampRow{"RenamedOverIt", false},
                                           SameStampRow{"WrittenOverIt", true}),
                         RowName());

// One file of the target that is changed after a publish, with the place its message must name.
struct ChangedRow {
  std::string name;
  std::string file;  // in web/
  // For a copy this is the text that follows "photo.txt:", number and kind included, such as "3:
  // error: ".
  std::string line;  // of the script the message is about, or "page"
};

class ChangedByHand : public PublishTest, public ::testing::WithParamInterface<ChangedRow> {};

TEST_P(ChangedByHand, IsAFileInTheWay) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W1", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  WriteFile(dir / ("web/" + GetParam().file), "changed by hand");

  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 1);
  // A copy's message starts with the script and its line, the page's with the program's name,
  // since no block stands for the page.
  const std::string line =
      GetParam().line == "page" ? "kv38-photos: " : dir / ("photo.txt:" + GetParam().line);
  EXPECT_EQ(result.err, line + "web/" + GetParam().file +
                            " was changed since a publish wrote it; use --overwrite to replace "
                            "it\n");
  // The refused file has to keep its content; the message alone would not show that.
  EXPECT_EQ(ReadFile(dir / ("web/" + GetParam().file)), "changed by hand");

  ASSERT_EQ(Photos({"publish", "--plain-page", "web", "--overwrite"}).exit_code, 0);
  EXPECT_NE(ReadFile(dir / ("web/" + GetParam().file)), "changed by hand");
  // After the overwrite the file is recorded as written by a publish, so the next plain run has
  // nothing to say.
  EXPECT_EQ(Photos({"publish", "--plain-page", "web"}).err, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ChangedByHand,
                         ::testing::Values(ChangedRow{"Copy", "beach.jpg", "3: error: "},
                                           ChangedRow{"Page", "photo.htm", "page"}),
                         RowName());

TEST_F(PublishTest, AnUnchangedPageKeepsItsTime) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W1", "Sand", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  const auto page = Stamp("web/photo.htm");
  // The record counts as well: a publish with nothing to do leaves both files untouched, so a tool
  // that goes by times finds nothing new.
  const auto record = Stamp("web/.kv38-photos");
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  EXPECT_EQ(Stamp("web/photo.htm"), page);
  EXPECT_EQ(Stamp("web/.kv38-photos"), record);

  // Only the caption changes. The picture and its size stay, so it is the page's text that must
  // cause the new page.
  Script({"!=", "beach", "W1", "Sea", "!SP"});
  ASSERT_EQ(Photos({"publish", "--plain-page", "web"}).exit_code, 0);
  EXPECT_NE(Stamp("web/photo.htm"), page);
  EXPECT_NE(ReadFile(dir / "web/photo.htm").find("Sea"), std::string::npos);
  EXPECT_FALSE(Exists(dir / "web/.kv38-photos.page"));
}

TEST_F(PublishTest, APictureThatFailedIsRememberedUntilItChanges) {
  PictureTraits big{.width = 640, .height = 480};
  Picture("cut.jpg", big);
  const std::string bytes = ReadFile(dir / "cut.jpg");
  WriteFile(dir / "cut.jpg", bytes.substr(0, bytes.size() / 2));
  Script({"!=", "cut", "W1", "!SP"});

  const auto first = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(first.exit_code, 1);
  const photos::Manifest recorded = photos::Manifest::Load(dir / "web/");
  ASSERT_NE(recorded.Find("cut.jpg"), nullptr);
  // The entry is there although no copy was made; a failure text that is not empty marks it.
  EXPECT_NE(recorded.Find("cut.jpg")->failure, "");
  // Said again, from the record.
  const auto second = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(second.exit_code, 1);
  // Word for word the same as the first time, with the line of the script in front, and again with
  // exit code 1.
  EXPECT_EQ(second.err, first.err);

  // The whole picture comes back under the same name. The remembered failure belonged to the cut
  // one and must not be held against it.
  WriteFile(dir / "cut.jpg", bytes);
  const auto mended = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(mended.exit_code, 0) << mended.err;
  EXPECT_TRUE(Exists(dir / "web/cut.jpg"));
}

TEST_F(PublishTest, ARecordThatCannotBeReadIsSaidAndNothingIsPublished) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W1", "!SP"});
  ASSERT_EQ(::mkdir((dir / "web").c_str(), 0700), 0);
  // A folder in the record's place makes reading it fail whoever runs the test; taking away the
  // read permission would not stop root.
  ASSERT_EQ(::mkdir((dir / "web/.kv38-photos").c_str(), 0700), 0);
  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: cannot read web/.kv38-photos: Is a directory; nothing published\n");
  // Without its record a publish cannot tell its own files from others, so it stops before it
  // writes anything.
  EXPECT_FALSE(Exists(dir / "web/beach.jpg"));
  EXPECT_FALSE(Exists(dir / "web/photo.htm"));
}

TEST_F(PublishTest, LibvipsWarningsAreSaidAtThePicturesLine) {
  // The picture itself can be read and only its colour profile is wrong, which gives a warning and
  // leaves the exit code at 0.
  MakePatches(dir / "odd.jpg", {{10, 20, 30}}, {.wrong_profile = true});
  Script({"!=", "odd", "W0", "!SP"});
  const auto result = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(result.exit_code, 0);
  // Only the start is compared, because the words after "libvips: " are the library's own.
  EXPECT_TRUE(
      result.err.starts_with(dir / "photo.txt:3: warning: " + dir.path() + "odd.jpg: libvips: "))
      << result.err;
}

// The page keeps the attribute browsers ignore; both batch programs say what it does.
TEST_F(PublishTest, ASizeLetterNeitherWNorHIsWarnedAbout) {
  Picture("beach.jpg");
  Picture("sunset.jpg");
  // The small x takes the place of W or H. The second block is in order, so a single warning is
  // expected.
  Script({"!=", "beach", "x50", "!SP", "!=", "sunset", "W1", "!SP"});
  const auto published = Photos({"publish", "--plain-page", "web"});
  const auto cli = Cli({});
  EXPECT_EQ(published.exit_code, 0);
  EXPECT_EQ(cli.exit_code, 0);
  EXPECT_EQ(published.err, AsPhotos(cli.err));
  EXPECT_EQ(cli.err, dir / "photo.txt" +
                         ":4: warning: The size line \"x50\" starts with neither W nor H: the "
                         "page gets \"error320\", which browsers ignore, showing the picture at "
                         "its own size\n");
  // A check has to give the same warning as a real run, so that it can be relied on beforehand.
  EXPECT_EQ(Cli({"--check"}).err, cli.err);
  // The attribute follows the closing quote without a space, and the page must keep it exactly so.
  EXPECT_NE(ReadFile(dir / "photo.htm").find("<img src=\"beach.jpg\"error320>"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "web/photo.htm"), ReadFile(dir / "photo.htm"));
  EXPECT_EQ(ReadCopy(dir / "web/beach.jpg").width, 64);
}

}  // namespace
}  // namespace kv38::test
