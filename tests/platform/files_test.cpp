// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/folder_index.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FileExists, OnlyOrdinaryFilesCount) {
  const TempDir dir;
  WriteFile(dir / "a.jpg", "x");
  ASSERT_EQ(::symlink((dir / "a.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone.jpg").c_str(), (dir / "dangling.jpg").c_str()), 0);

  EXPECT_TRUE(FileExists(dir / "a.jpg"));
  EXPECT_TRUE(FileExists(dir / "link.jpg")) << "a link to a file opens like the file";
  EXPECT_FALSE(FileExists(dir / "dangling.jpg"));
  EXPECT_FALSE(FileExists(dir / "missing.jpg"));
  EXPECT_FALSE(FileExists(dir.path())) << "a folder is not a file";
  EXPECT_FALSE(FileExists("/dev/null")) << "a device is not a file";
  EXPECT_FALSE(FileExists(""));
}

TEST(FileExists, ANameOverTheLimitNamesNoFileEvenWhenTheSystemHasOne) {
  const TempDir dir;
  const std::string name = dir / std::string(kMaxFileName + 1 - dir.path().size(), 'n');
  ASSERT_EQ(name.size(), kMaxFileName + 1);
  WriteFile(name, "x");
  ASSERT_TRUE(test::Exists(name));
  EXPECT_FALSE(FileExists(name));
  // One byte shorter is a name like any other.
  const std::string fits = name.substr(0, kMaxFileName);
  WriteFile(fits, "x");
  EXPECT_TRUE(FileExists(fits));
}

TEST(JoinFileName, AddsNothingAndCutsNothing) {
  EXPECT_EQ(JoinFileName("/album", "photo.txt"), "/albumphoto.txt");
  const std::string long_folder(300, 'f');
  EXPECT_EQ(JoinFileName(long_folder, "x").size(), 301u);
}

}  // namespace
}  // namespace kv38

namespace kv38 {
namespace {

// The listing must answer exactly as one lookup per name would.
TEST(FolderIndex, AnswersAsTheExistenceTestDoes) {
  const test::TempDir dir;
  test::WriteFile(dir / "a.jpg", "x");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "folder.jpg").c_str(), 0700), 0);
  test::WriteFile(dir / "sub/b.jpg", "x");
  ASSERT_EQ(::symlink((dir / "a.jpg").c_str(), (dir / "link.jpg").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (dir / "dangling.jpg").c_str()), 0);
  const std::string too_long(kMaxFileName + 1 - dir.path().size(), 'n');
  test::WriteFile(dir / too_long, "x");

  const std::string sub_folder = dir.path() + "sub";  // no separator at its end
  enum class Read { kAtFirstQuestion, kBeforehand, kGivenUp };
  struct Way {
    std::string folder;
    std::size_t max_entries;  // 2 is too small to hold the listing: every name is looked up
    Read read;                // beforehand: on another thread; given up: stopped at once
  };
  for (const auto& [folder, max_entries, read] :
       std::vector<Way>{{dir.path(), FolderIndex::kMaxEntries, Read::kAtFirstQuestion},
                        {dir.path(), FolderIndex::kMaxEntries, Read::kBeforehand},
                        {dir.path(), FolderIndex::kMaxEntries, Read::kGivenUp},
                        {sub_folder, FolderIndex::kMaxEntries, Read::kBeforehand},
                        {dir.path(), 2, Read::kAtFirstQuestion},
                        {dir.path(), 2, Read::kBeforehand}}) {
    FolderIndex index(folder, max_entries);
    if (read == Read::kBeforehand) std::thread([&index] { index.ReadListing(); }).join();
    const std::atomic<bool> stop = true;
    if (read == Read::kGivenUp) index.ReadListing(&stop);
    for (const std::string& name : std::vector<std::string>{
             "a.jpg", "folder.jpg", "link.jpg", "dangling.jpg", "missing.jpg", "sub/b.jpg",
             "../" + dir.path().substr(1) + "a.jpg", ".", "..", "", "/b.jpg", too_long}) {
      EXPECT_EQ(index.FileExists(name), FileExists(JoinFileName(folder, name)))
          << "folder " << folder << ", name " << name << ", read " << static_cast<int>(read);
    }
  }
}

TEST(FolderIndex, AFolderThatCannotBeListedIsAskedNameByName) {
  const test::TempDir dir;
  FolderIndex index(dir / "missing/");
  EXPECT_FALSE(index.FileExists("a.jpg"));
}

// A picture copied from a disk that ignores letter case, or saved as .jpeg, is named.
class NearMissTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"BEACH.JPG", "Beach.jpg", "sea.jpeg", "Sky.JPEG", "sun.jpg.jpg", "rain.png", "Moon.jpg"})
      test::WriteFile(dir / name, "x");
    ASSERT_EQ(::mkdir((dir / "TREE.JPG").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "Moon.jpg").c_str(), (dir / "MOON.JPG").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (dir / "STAR.JPG").c_str()), 0);
  }
  static void ExpectNearMisses(FolderIndex& index);
  test::TempDir dir;
};

TEST_F(NearMissTest, NamesTheFirstFileThatDiffersInCaseOrJpegExtension) {
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "listing read beforehand" : "listing read at the first question");
    FolderIndex index(dir.path());
    if (started) std::thread([&index] { index.ReadListing(); }).join();
    ExpectNearMisses(index);
  }
}

void NearMissTest::ExpectNearMisses(FolderIndex& index) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"beach.jpg", "BEACH.JPG"},  // the first of two in byte order
      {"sea.jpg", "sea.jpeg"},     // the extension only
      {"sky.jpg", "Sky.JPEG"},     // both
      {"moon.jpg", "MOON.JPG"},    // a link to a file counts as a file
      {"tree.jpg", std::nullopt},  // a folder does not
      {"star.jpg", std::nullopt},  // nor a dangling link
      {"rain.jpg", std::nullopt},  // another extension
      {"sun.jpg", std::nullopt},   // ".jpg" twice is not a near miss
      {"cloud.jpg", std::nullopt},     {"Beach.jpg", "BEACH.JPG"},  // never the name itself
      {"sub/beach.jpg", std::nullopt},
  };
  for (const auto& [name, near_miss] : cases) EXPECT_EQ(index.NearMiss(name), near_miss) << name;
}

// The hint comes from the listing that answered the lookups; the folder is not read again.
TEST_F(NearMissTest, IsAnsweredFromTheListingAlreadyRead) {
  FolderIndex index(dir.path());
  EXPECT_FALSE(index.FileExists("beach.jpg"));
  ASSERT_EQ(::unlink((dir / "BEACH.JPG").c_str()), 0);
  ASSERT_EQ(::unlink((dir / "Beach.jpg").c_str()), 0);
  EXPECT_EQ(index.NearMiss("beach.jpg"), "BEACH.JPG");
}

TEST_F(NearMissTest, NoneWhenTheListingIsNotHeld) {
  FolderIndex too_small(dir.path(), 2);
  EXPECT_EQ(too_small.NearMiss("beach.jpg"), std::nullopt);
  FolderIndex unlisted(dir / "missing/");
  EXPECT_EQ(unlisted.NearMiss("beach.jpg"), std::nullopt);
}

}  // namespace
}  // namespace kv38
