// SPDX-License-Identifier: MIT
// The manifest and the complete-or-nothing writes, on the real kernel, and the web copies
// as the library makes them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vips/vips8>

#include "photos/publish/manifest.h"
#include "photos/publish/picture_files.h"
#include "platform/platform_error.h"
#include "platform/whole_file.h"
#include "support/row_name.h"
#include "support/temp_dir.h"
#include "test_pictures.h"

namespace kv38::photos {
namespace {

using test::Colour;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Kind = PictureBox::Kind;

// Directory iteration promises no order, so the names are sorted before callers compare them with
// a literal list. An entry under any other name, such as a temp file left behind, shows up as an
// extra element.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The record separates its fields with tabs, so a name holding a tab must be escaped on Save and
// restored on Load. The space and the percent sign in the same name check that the escaping does
// not trip over its own characters.
TEST(Manifest, KeepsOddNamesAcrossSaveAndLoad) {
  TempDir dir;
  Manifest manifest;
  // 18446744073709551615 is the largest unsigned 64-bit value: reading the origin back through a
  // signed type would lose it.
  manifest.Set("tab\there 100%.jpg",
               {{12, 34}, "w640 x2 q85 credits", {56, 78}, {}, {18446744073709551615u, 90}});
  // An entry may have an empty source. The initializer stops after the written stamp, so the
  // failure and the origin keep their defaults.
  manifest.Set("photo.htm", {{}, "page", {9, 10}});
  manifest.Save(dir.path());
  const Manifest loaded = Manifest::Load(dir.path());
  ASSERT_EQ(loaded.Size(), 2u);
  const ManifestEntry* entry = loaded.Find("tab\there 100%.jpg");
  ASSERT_NE(entry, nullptr);
  // The extra parentheses are needed: without them the preprocessor splits the braces at the comma
  // and EXPECT_EQ gets too many arguments.
  EXPECT_EQ(entry->source, (FileStamp{12, 34}));
  EXPECT_EQ(entry->settings, "w640 x2 q85 credits");
  EXPECT_EQ(entry->written, (FileStamp{56, 78}));
  EXPECT_EQ(entry->origin, (FileOrigin{18446744073709551615u, 90}));
}

// A record an earlier version wrote still tells whose files are there; its pictures are
// taken as the same while their size and time are.
TEST(Manifest, AnOlderRecordIsStillRead) {
  TempDir dir;
  WriteFile(dir / kManifestName,
            "kv38-photos manifest 1\nbeach.jpg\t12\t34\tw1 x2 q85 credits\t56\t78\t.\n");
  const Manifest loaded = Manifest::Load(dir.path());
  const ManifestEntry* entry = loaded.Find("beach.jpg");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->written, (FileStamp{56, 78}));
  // The old line has seven fields and no origin, so the stamp alone decides. The origin {99, 100}
  // stands nowhere in the record and still matches, while a time of 35 instead of 34 makes it
  // another picture.
  EXPECT_TRUE(entry->SameSource({12, 34}, {99, 100}));
  EXPECT_FALSE(entry->SameSource({12, 35}, {99, 100}));
}

// The failure text holds a tab too, so it needs the same escaping as a name. Its entry has no
// written stamp, which comes back as size -1, distinct from an empty file's 0.
TEST(Manifest, KeepsAFailureAndSkipsALineACrashCutShort) {
  TempDir dir;
  Manifest manifest;
  manifest.Set("cut.jpg", {{12, 34}, "w640 x2 q85 credits", {}, "Premature end of\tinput"});
  manifest.Save(dir.path());
  // The added line stops inside its fourth field and has no newline, as a write cut off by a crash
  // would. Load must drop that line and still keep the whole one before it.
  WriteFile(dir / kManifestName, ReadFile(dir / kManifestName) + "beach.jpg\t1\t2\tw6");
  const Manifest loaded = Manifest::Load(dir.path());
  ASSERT_EQ(loaded.Size(), 1u);
  EXPECT_EQ(loaded.Find("cut.jpg")->failure, "Premature end of\tinput");
  EXPECT_EQ(loaded.Find("cut.jpg")->written.size, -1);
}

// When a name has several lines the last one counts: a.jpg goes from "w1" to "w2", and the size is
// 2, not 3.
TEST(Manifest, LinesAddedOnTheWayReplaceEarlierOnes) {
  TempDir dir;
  Manifest manifest;
  manifest.Set("a.jpg", {{1, 2}, "w1", {3, 4}});
  {
    // The manifest is not saved here, so what Load finds was put on the disk through the log. The
    // inner block ends the log's life before the record is read back.
    ManifestLog log(manifest, dir.path());
    log.Add("a.jpg", {{1, 2}, "w2", {5, 6}});
    log.Add("b.jpg", {{7, 8}, "w1", {9, 10}});
  }
  const Manifest loaded = Manifest::Load(dir.path());
  ASSERT_EQ(loaded.Size(), 2u);
  EXPECT_EQ(loaded.Find("a.jpg")->settings, "w2");
  EXPECT_EQ(loaded.Find("b.jpg")->written, (FileStamp{9, 10}));
}

// The first text lacks the header line. The second has a good header, but its one line stops after
// three fields, though it ends in a newline. Both must load as empty, without an exception, so
// that no file is taken for one of ours on such evidence.
TEST(Manifest, AForeignOrDamagedOneClaimsNothing) {
  TempDir dir;
  WriteFile(dir / kManifestName, "my notes\n");
  EXPECT_EQ(Manifest::Load(dir.path()).Size(), 0u);
  WriteFile(dir / kManifestName, "kv38-photos manifest 1\nbeach.jpg\t1\t2\n");
  EXPECT_EQ(Manifest::Load(dir.path()).Size(), 0u);
}

// Covers both cases, a name already taken and a new one. The list of names at the end shows that
// no temp file outlives either write.
TEST(WholeFile, ReplacesAnEarlierFileAndLeavesNothingElse) {
  TempDir dir;
  WriteFile(dir / "beach.jpg", "old");
  PutWholeFile(dir / "beach.jpg", "new picture", kPhotosTempPrefix);
  PutWholeFile(dir / "sunset.jpg", "another", kPhotosTempPrefix);
  EXPECT_EQ(ReadFile(dir / "beach.jpg"), "new picture");
  EXPECT_EQ(ReadFile(dir / "sunset.jpg"), "another");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"beach.jpg", "sunset.jpg"}));
}

// A file-size limit makes the kernel refuse the write half-way; the earlier file must stay
// whole and no part of the new one may remain.
TEST(WholeFile, AWriteTheKernelRefusesLeavesTheEarlierFileWhole) {
  TempDir dir;
  WriteFile(dir / "beach.jpg", "the earlier copy");
  // The limit set below holds for a whole process, so the write runs in a child and the test
  // runner keeps its own limits.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With 100 bytes allowed and 1000 to write, the kernel stops the file part of the way. SIGXFSZ
    // has to be ignored first: its default action would kill the child before write could return
    // the error.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child leaves through _exit on both paths, so it runs no destructors, such as that of its
    // own copy of dir, and no exit handlers of the test runner. Code 0 means the error was raised,
    // 1 that the write claimed success.
    try {
      PutWholeFile(dir / "beach.jpg", std::string(1000, 'x'), kPhotosTempPrefix);
    } catch (const PlatformError&) {
      ::_exit(0);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED comes first because a child killed by a signal has no exit code to read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not raise";
  EXPECT_EQ(ReadFile(dir / "beach.jpg"), "the earlier copy");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"beach.jpg"}));
}

// The copy made of `file` for these boxes, written beside it as "copy.jpg".
std::string CopyOf(const TempDir& dir, const std::string& file, std::vector<PictureBox> boxes,
                   CopySettings settings = {}, std::vector<std::string>* warnings = nullptr) {
  std::string bytes;
  try {
    // Warnings are appended to the caller's list, not put in place of it, and are dropped when no
    // list is given.
    WebCopy copy = MakeWebCopy(dir / file, boxes, settings);
    if (warnings != nullptr)
      warnings->insert(warnings->end(), copy.warnings.begin(), copy.warnings.end());
    bytes = std::move(copy.bytes);
  } catch (const PictureError& failure) {
    // ASSERT macros need a function returning void, so the failure is recorded and the run goes
    // on. An empty copy.jpg is then written, and the caller's own checks may fail as well.
    ADD_FAILURE() << failure.what();
  }
  // The name is fixed, so a second call in the same folder replaces the first copy. Read one copy
  // before making the next.
  WriteFile(dir / "copy.jpg", bytes);
  return dir / "copy.jpg";
}

const std::vector<Colour> kColours = {{255, 255, 255}, {254, 0, 0},    {0, 0, 250},
                                      {64, 64, 64},    {128, 60, 200}, {20, 180, 90}};
const std::vector<Colour> kGrays = {{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {255, 255, 255}};
// This profile comes from an installed Ghostscript, not from libvips. Where the file is absent,
// its row is skipped.
const char* const kOtherCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The traits say how the source picture is made, the boxes what size is asked of the copy, and
// bands how many the copy must have: 3 for colour, 1 for gray. An empty box asks for the picture's
// own size.
struct ColourRow {
  std::string name;
  std::vector<Colour> colours;
  test::PatchTraits traits;
  std::vector<PictureBox> boxes;
  int bands;
};

class Colours : public ::testing::TestWithParam<ColourRow> {};

// A picture without a profile keeps its values; one with a profile looks as that profile
// says; a gray one stays gray. Each patch's middle to within the JPEG's own rounding.
TEST_P(Colours, CopiesShowThePicturesOwnColours) {
  const ColourRow& row = GetParam();
  // A leading slash marks a profile given as a file path. Names such as "p3" and "cmyk" are built
  // into libvips and need no file.
  if (row.traits.profile.starts_with('/') && !std::filesystem::exists(row.traits.profile)) {
    GTEST_SKIP() << "no " << row.traits.profile << " here";
  }
  TempDir dir;
  test::MakePatches(dir / "patches.jpg", row.colours, row.traits);
  const int count = static_cast<int>(row.colours.size());
  // Without a profile the drawn values are themselves the expectation. With one, the same numbers
  // mean other colours, so the expectation is read from the source picture, and the copy must show
  // those colours in its plain values.
  const std::vector<Colour> wanted =
      row.traits.profile.empty() ? row.colours : test::PatchMeans(dir / "patches.jpg", count, true);
  const std::string copy = CopyOf(dir, "patches.jpg", row.boxes);
  EXPECT_EQ(test::ReadCopy(copy).bands, row.bands);
  const std::vector<Colour> seen = test::PatchMeans(copy, count);
  for (std::size_t i = 0; i < row.colours.size(); ++i) {
    for (std::size_t band = 0; band < 3; ++band) {
      // A gray patch has one value, so all three bands read from the copy are held against the
      // first.
      const double want = row.traits.gray ? wanted[i][0] : wanted[i][band];
      EXPECT_NEAR(seen[i][band], want, 3.0) << "patch " << i << " band " << band;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Colours,
    ::testing::Values(
        ColourRow{"UntaggedAtItsOwnSize", kColours, {}, {{}}, 3},
        ColourRow{"UntaggedMadeSmaller", kColours, {}, {{Kind::kWidth, 48}}, 3},
        ColourRow{"GrayStaysGray", kGrays, {.gray = true}, {{}}, 1},
        ColourRow{"GrayMadeSmallerStaysGray", kGrays, {.gray = true}, {{Kind::kWidth, 32}}, 1},
        ColourRow{"DisplayP3", kColours, {.profile = "p3"}, {{}}, 3},
        ColourRow{"DisplayP3MadeSmaller", kColours, {.profile = "p3"}, {{Kind::kHeight, 8}}, 3},
        ColourRow{"CmykWithLibvipsProfile", kColours, {.profile = "cmyk"}, {{}}, 3},
        ColourRow{"CmykWithAProfileOfItsOwn", kColours, {.profile = kOtherCmyk}, {{}}, 3}),
    test::RowName());

TEST(Copies, WhatLibvipsWarnsAboutIsPassedOn) {
  TempDir dir;
  test::MakePatches(dir / "odd.jpg", kColours, {.wrong_profile = true});
  std::vector<std::string> warnings;
  CopyOf(dir, "odd.jpg", {{}}, {}, &warnings);
  // Exactly one warning is expected, so the same message passed on twice would fail too.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("profile"), std::string::npos) << warnings[0];
}

// Boxes are in page pixels, before the density is applied; size is in the copy's own pixels.
struct SizeRow {
  std::string name;
  int width;  // upright
  int height;
  std::vector<PictureBox> boxes;
  double density;
  CopySize size;
};

class Sizes : public ::testing::TestWithParam<SizeRow> {};

// The box fixes one side at its pixels times the density, and the other follows the picture's
// shape. For 800x1200 with a height of 256 at density 2, the height is 512 and the width 800 * 512
// / 1200 = 341.3, so 341.
TEST_P(Sizes, TheFixedSideIsExact) {
  const SizeRow& row = GetParam();
  EXPECT_EQ(CopySizeFor(row.width, row.height, row.boxes, row.density), row.size);
}

// The edge rows: 45 * 1.5 = 67.5 becomes 68; a height of 64 * 3 = 192 exceeds the picture's 100,
// so it stays 300x100; of the boxes 40 wide and 60 high on 300x200, the second needs the larger
// copy, 90x60; and 10 * 1 / 1000 is raised to 1, since a side of 0 is no picture.
INSTANTIATE_TEST_SUITE_P(
    Rows, Sizes,
    ::testing::Values(
        SizeRow{"TurnedCameraPictureByHeight", 800, 1200, {{Kind::kHeight, 256}}, 2, {341, 512}},
        SizeRow{"TallPictureByHeight", 700, 3000, {{Kind::kHeight, 256}}, 2, {119, 512}},
        SizeRow{"CameraPictureByWidth", 6016, 4016, {{Kind::kWidth, 640}}, 2, {1280, 854}},
        SizeRow{"NeverAboveItsOwnSize", 100, 50, {{Kind::kWidth, 640}}, 2, {100, 50}},
        SizeRow{"HeightAboveItsOwn", 300, 100, {{Kind::kHeight, 64}}, 3, {300, 100}},
        SizeRow{"OwnSizeWins", 300, 200, {{Kind::kWidth, 10}, {}}, 2, {300, 200}},
        SizeRow{
            "LargestOfTwoBoxes", 300, 200, {{Kind::kWidth, 40}, {Kind::kHeight, 60}}, 1, {90, 60}},
        SizeRow{"FractionalDensity", 1000, 500, {{Kind::kWidth, 45}}, 1.5, {68, 34}},
        SizeRow{"NeverBelowOnePixel", 1000, 10, {{Kind::kWidth, 1}}, 1, {1, 1}}),
    test::RowName());

// Every W and H the page can give a camera picture, at the default density: the side the
// block fixes is the page's times two.
TEST(Sizes, CameraSizesAtEveryPageSizeAreExact) {
  const std::vector<std::pair<int, int>> cameras = {
      {6016, 4016}, {6000, 4000}, {5472, 3648}, {4032, 3024}, {4000, 3000}, {3264, 2448},
      {6240, 4160}, {5184, 3456}, {4608, 3456}, {8256, 5504}, {7952, 5304}, {4896, 3264},
      {3840, 2160}, {2592, 1944}, {6720, 4480}, {9504, 6336}};
  for (const auto& [long_side, short_side] : cameras) {
    for (const bool upright : {false, true}) {
      const int width = upright ? short_side : long_side;
      const int height = upright ? long_side : short_side;
      // The integer division gives widths from 32 to 640 page pixels; 7 percent, for one, is 44.
      // Doubled, the largest is 1280, below the shortest side listed, 1944, so this sweep is about
      // exact rounding and not about the cap.
      for (int percent = 5; percent <= 100; ++percent) {
        const int pixels = percent * 640 / 100;
        const CopySize by_width = CopySizeFor(width, height, {{Kind::kWidth, pixels}}, 2);
        const CopySize by_height = CopySizeFor(width, height, {{Kind::kHeight, pixels}}, 2);
        EXPECT_EQ(by_width.width, std::min(2 * pixels, width)) << width << "x" << height;
        EXPECT_EQ(by_height.height, std::min(2 * pixels, height)) << width << "x" << height;
      }
    }
  }
}

struct TurnedSizeRow {
  std::string name;
  int width;  // stored
  int height;
  int orientation;
  PictureBox box;
  double density;
};

class TurnedSizes : public ::testing::TestWithParam<TurnedSizeRow> {};

TEST_P(TurnedSizes, TheCopyIsAsLargeAsTheLibrarySays) {
  const TurnedSizeRow& row = GetParam();
  TempDir dir;
  test::MakePicture(dir / "p.jpg",
                    {.width = row.width, .height = row.height, .orientation = row.orientation});
  // Exif orientations 5 to 8 turn the picture by a quarter, which swaps its sides. A file stored
  // as 1200x800 with orientation 6 is 800x1200 to the viewer, and the box applies to that upright
  // shape.
  const bool sideways = row.orientation >= 5;
  const int upright_width = sideways ? row.height : row.width;
  const int upright_height = sideways ? row.width : row.height;
  const CopySize size = CopySizeFor(upright_width, upright_height, {row.box}, row.density);
  // The cast loses nothing, as the densities in these rows are whole. The largest fixed side from
  // the loop, 256 * 3 = 768, still fits the shorter side of 800, so the cap does not change it.
  const int fixed = static_cast<int>(row.box.pixels * row.density);
  EXPECT_EQ(row.box.kind == Kind::kWidth ? size.width : size.height, fixed);
  // The size of the real file is compared with the computed one, so a side that the image library
  // rounds differently while shrinking fails here.
  const test::CopyFacts copy =
      test::ReadCopy(CopyOf(dir, "p.jpg", {row.box}, {.density = row.density}));
  EXPECT_EQ(copy.width, size.width);
  EXPECT_EQ(copy.height, size.height);
  // The pixels are already turned, and an orientation left in the copy would make viewers turn
  // them again.
  EXPECT_EQ(copy.orientation, 0);
}

// Builds 6 orientations by 2 sides by 3 densities, 36 rows, and adds two more. GoogleTest needs a
// different name for each row, so the name carries all three values that vary.
std::vector<TurnedSizeRow> TurnedSizeRows() {
  std::vector<TurnedSizeRow> rows;
  for (const int orientation : {1, 3, 5, 6, 7, 8}) {
    for (const Kind kind : {Kind::kWidth, Kind::kHeight}) {
      for (const int density : {1, 2, 3}) {
        rows.push_back({"Orientation" + std::to_string(orientation) +
                            (kind == Kind::kWidth ? "W" : "H") + "40Density" +
                            std::to_string(density),
                        1200,
                        800,
                        orientation,
                        {kind, 256},
                        static_cast<double>(density)});
      }
    }
  }
  rows.push_back({"TallByHeight", 700, 3000, 1, {Kind::kHeight, 256}, 2});
  rows.push_back({"CameraSizeByWidth", 6016, 4016, 1, {Kind::kWidth, 640}, 2});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, TurnedSizes, ::testing::ValuesIn(TurnedSizeRows()), test::RowName());

// Nothing changes the pixels of an upright picture without a profile at its own size: its
// own JPEG data is kept, with the metadata rule applied.
TEST(Copies, AtItsOwnSizeAPictureKeepsItsOwnData) {
  TempDir dir;
  test::MakePicture(dir / "q60.jpg", {.width = 320,
                                      .height = 240,
                                      .gps = true,
                                      .artist = "Ann Author",
                                      .thumbnail = true,
                                      .quality = 60});
  const std::string copy = CopyOf(dir, "q60.jpg", {{}});
  // The copy is smaller because metadata such as the thumbnail is gone, not because the picture
  // was compressed harder.
  EXPECT_LT(ReadFile(copy).size(), ReadFile(dir / "q60.jpg").size());
  const vips::VImage before = vips::VImage::new_from_file((dir / "q60.jpg").c_str());
  const vips::VImage after = vips::VImage::new_from_file(copy.c_str());
  // A maximum difference of 0 means every decoded pixel is the same. Encoding a lossy JPEG again
  // would be expected to shift some values.
  EXPECT_EQ((before - after).abs().max(), 0);
  const test::CopyFacts facts = test::ReadCopy(copy);
  EXPECT_FALSE(facts.has_gps);
  EXPECT_FALSE(facts.has_thumbnail);
  // The credit has to survive in both places, Exif and XMP, while the position and the thumbnail
  // go.
  EXPECT_EQ(facts.artist, "Ann Author");
  EXPECT_EQ(facts.xmp_creator, "Ann Author");
  EXPECT_LT(facts.xmp_packet, 1000u);
}

TEST(Copies, ACopyWithNoCreditsCarriesNoXmp) {
  TempDir dir;
  test::MakePicture(dir / "p.jpg", {.exif_description = "Beach", .xmp_description = "Beach"});
  // The two boxes take different paths: the first keeps the picture's own JPEG data, the second
  // makes a smaller picture. A description is not a credit, so both paths must drop it from Exif
  // and leave no XMP packet.
  for (const PictureBox& box : {PictureBox{}, PictureBox{Kind::kWidth, 10}}) {
    const test::CopyFacts facts = test::ReadCopy(CopyOf(dir, "p.jpg", {box}));
    EXPECT_EQ(facts.xmp_packet, 0u);
    EXPECT_EQ(facts.exif_description, "");
  }
}

// Even with keep_metadata some things must go. The pixels are turned upright, so an orientation
// kept in Exif or XMP would be false, and the old thumbnail goes with it. The position stays,
// which shows that the setting was obeyed.
TEST(Copies, KeptMetadataSaysNothingOfTheOldTurn) {
  TempDir dir;
  test::MakePicture(dir / "p.jpg", {.orientation = 6, .gps = true, .thumbnail = true});
  for (const PictureBox& box : {PictureBox{}, PictureBox{Kind::kHeight, 10}}) {
    const test::CopyFacts facts =
        test::ReadCopy(CopyOf(dir, "p.jpg", {box}, {.keep_metadata = true}));
    EXPECT_TRUE(facts.has_gps);
    EXPECT_EQ(facts.orientation, 0);
    EXPECT_EQ(facts.xmp_orientation, "");
    EXPECT_FALSE(facts.has_thumbnail);
  }
}

}  // namespace
}  // namespace kv38::photos
