#include "platform/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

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
  // The last one is too small to hold the listing and looks every name up instead.
  for (const auto& [folder, max_entries] :
       std::vector<std::pair<std::string, std::size_t>>{{dir.path(), FolderIndex::kMaxEntries},
                                                        {sub_folder, FolderIndex::kMaxEntries},
                                                        {dir.path(), 2}}) {
    FolderIndex index(folder, max_entries);
    for (const std::string& name : std::vector<std::string>{
             "a.jpg", "folder.jpg", "link.jpg", "dangling.jpg", "missing.jpg", "sub/b.jpg",
             "../" + dir.path().substr(1) + "a.jpg", ".", "..", "", "/b.jpg", too_long}) {
      EXPECT_EQ(index.FileExists(name), FileExists(JoinFileName(folder, name)))
          << "folder " << folder << ", name " << name;
    }
  }
}

TEST(FolderIndex, AFolderThatCannotBeListedIsAskedNameByName) {
  const test::TempDir dir;
  FolderIndex index(dir / "missing/");
  EXPECT_FALSE(index.FileExists("a.jpg"));
}

}  // namespace
}  // namespace kv38
