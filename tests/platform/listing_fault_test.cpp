// SPDX-License-Identifier: MIT
// A folder listing that the system cuts short with an error, which no real file system here
// can be made to do on demand: this test program's own readdir stands in front of the C
// library's and fails when told to, for every caller in the program.
#include <dirent.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folder_index.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace {

// How many more entries readdir gives before it fails with EIO; below 0 it never fails.
std::atomic<int> entries_before_failure = -1;

}  // namespace

extern "C" dirent* readdir(DIR* dir) {
  using Readdir = dirent* (*)(DIR*);
  static const auto real = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  if (entries_before_failure.load() >= 0 && entries_before_failure.fetch_sub(1) == 0) {
    errno = EIO;
    return nullptr;
  }
  return real(dir);
}

namespace kv38 {
namespace {

struct CutShort {
  const char* name;
  int entries_before_failure;
  bool beforehand;  // read on another thread, as a run's helper reads it
};

class ListingCutShort : public ::testing::TestWithParam<CutShort> {
 protected:
  void TearDown() override { entries_before_failure = -1; }
};

// Every name is then looked up by itself: none of the folder's files is reported missing
// because the listing stopped before it, and a near miss is not guessed from half a list.
TEST_P(ListingCutShort, AsksNameByNameAndMissesNothing) {
  const test::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("p" + std::to_string(i) + ".jpg");
  for (const std::string& name : names) test::WriteFile(dir / name, "x");
  test::WriteFile(dir / "BEACH.JPG", "x");

  FolderIndex index(dir.path());
  entries_before_failure = GetParam().entries_before_failure;
  if (GetParam().beforehand) {
    std::thread([&index] { index.ReadListing(); }).join();
  }
  for (const std::string& name : names) EXPECT_TRUE(index.FileExists(name)) << name;
  EXPECT_FALSE(index.FileExists("beach.jpg"));
  EXPECT_EQ(index.NearMiss("beach.jpg"), std::nullopt);
  EXPECT_LT(entries_before_failure.load(), 0) << "the listing was read and failed";
}

INSTANTIATE_TEST_SUITE_P(Table, ListingCutShort,
                         ::testing::Values(CutShort{"AtTheFirstEntry", 0, false},
                                           CutShort{"PartWay", 12, false},
                                           CutShort{"PartWayOnAHelper", 12, true},
                                           CutShort{"JustBeforeTheEnd", 42, false}),
                         test::RowName());

TEST(ListingCutShort, ThatDoesNotFailIsHeldWhole) {
  const test::TempDir dir;
  test::WriteFile(dir / "BEACH.JPG", "x");
  FolderIndex index(dir.path());
  EXPECT_EQ(index.NearMiss("beach.jpg"), std::optional<std::string>("BEACH.JPG"));
}

}  // namespace
}  // namespace kv38
