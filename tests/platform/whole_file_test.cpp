// SPDX-License-Identifier: MIT
// Whole files on real files: read at once, stamped, and put in place with a temp name
// nobody else takes.
#include "platform/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "support/platform_error.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::Entries;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct ReadCase {
  const char* name;
  void (*make)(const TempDir& dir);  // puts something at dir / "at", or nothing
  std::optional<std::string> bytes;  // what ReadBytes reads; nothing when it cannot
  int error;                         // the errno it gives then
};

// Bigger than one read, so that the pieces must come together in order.
std::string Large() {
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i) text += std::to_string(i) + ' ';
  return text;
}

class ReadAndStamp : public ::testing::TestWithParam<ReadCase> {};

// A stamp is what a file read as bytes has, and only such a file: a folder, or a name that
// leads nowhere, is neither read nor stamped.
TEST_P(ReadAndStamp, ReadsAndStampsOnlyAFileThatIsThere) {
  const ReadCase& row = GetParam();
  TempDir dir;
  row.make(dir);
  int error = 0;
  EXPECT_EQ(ReadBytes(dir / "at", error), row.bytes);
  const auto stamp = StampOf(dir / "at");
  if (!row.bytes) {
    EXPECT_EQ(error, row.error);
    EXPECT_FALSE(stamp);
    return;
  }
  ASSERT_TRUE(stamp);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "at").c_str(), &info), 0);
  EXPECT_EQ(*stamp, (FileStamp{static_cast<std::int64_t>(row.bytes->size()),
                               info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadAndStamp,
    ::testing::Values(
        ReadCase{"AFile", [](const TempDir& dir) { WriteFile(dir / "at", "beach\r\n"); },
                 "beach\r\n", 0},
        ReadCase{"AnEmptyFile", [](const TempDir& dir) { WriteFile(dir / "at", ""); }, "", 0},
        ReadCase{"ALargeFile", [](const TempDir& dir) { WriteFile(dir / "at", Large()); }, Large(),
                 0},
        ReadCase{"ALinkToAFile",
                 [](const TempDir& dir) {
                   WriteFile(dir / "there", "linked");
                   ASSERT_EQ(::symlink("there", (dir / "at").c_str()), 0);
                 },
                 "linked", 0},
        ReadCase{"NoFile", [](const TempDir&) {}, std::nullopt, ENOENT},
        ReadCase{
            "ALinkToNowhere",
            [](const TempDir& dir) { ASSERT_EQ(::symlink("missing", (dir / "at").c_str()), 0); },
            std::nullopt, ENOENT},
        ReadCase{"AFolder",
                 [](const TempDir& dir) { ASSERT_EQ(::mkdir((dir / "at").c_str(), 0700), 0); },
                 std::nullopt, EISDIR}),
    test::RowName());

// Every temp file of kv38 gets its name this way: one taken meanwhile is passed over, any
// other failure ends the search with its errno.
TEST(MakeAtTempName, PassesOverTakenNamesAndStopsAtOtherFailures) {
  TempDir dir;
  std::vector<std::string> tried;
  Descriptor made;
  const auto name = MakeAtTempName(dir.path(), ".t-", [&](const std::string& candidate) {
    tried.push_back(candidate);
    if (tried.size() <= 2) WriteFile(candidate, "someone else's");
    made.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return made.get() >= 0;
  });
  ASSERT_TRUE(name);
  ASSERT_EQ(tried.size(), 3u);
  EXPECT_EQ(*name, tried[2]);
  EXPECT_TRUE(name->starts_with(dir / ".t-")) << *name;
  EXPECT_EQ(ReadFile(tried[0]), "someone else's");

  int calls = 0;
  const auto in_no_folder = MakeAtTempName(dir / "missing/", ".t-", [&](const std::string& c) {
    ++calls;
    return Descriptor(::open(c.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)).get() >= 0;
  });
  EXPECT_FALSE(in_no_folder);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(calls, 1);

  // A folder whose every name seems taken must not hold the run forever.
  const auto never_free = MakeAtTempName(dir.path(), ".t-", [](const std::string&) {
    errno = EEXIST;
    return false;
  });
  EXPECT_FALSE(never_free);
  EXPECT_EQ(errno, EEXIST);
}

// kv38-photos' copies: a link at the name is replaced itself, and nothing of the old file
// is kept; the folder holds nothing else afterwards.
TEST(PutWholeFile, ReplacesALinkItselfAndKeepsNothingOfTheOldFile) {
  TempDir dir;
  WriteFile(dir / "elsewhere.jpg", "not ours");
  ASSERT_EQ(::symlink("elsewhere.jpg", (dir / "beach.jpg").c_str()), 0);
  PutWholeFile(dir / "beach.jpg", "copy", ".t-");
  EXPECT_EQ(ReadFile(dir / "elsewhere.jpg"), "not ours");
  EXPECT_EQ(ReadFile(dir / "beach.jpg"), "copy");
  struct stat link {};
  ASSERT_EQ(::lstat((dir / "beach.jpg").c_str(), &link), 0);
  EXPECT_TRUE(S_ISREG(link.st_mode));

  ASSERT_EQ(::chmod((dir / "beach.jpg").c_str(), 0600), 0);
  PutWholeFile(dir / "beach.jpg", "another copy", ".t-");
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "beach.jpg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~umask_now);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"beach.jpg", "elsewhere.jpg"}));
  EXPECT_PLATFORM_ERROR(PutWholeFile(dir / "missing/beach.jpg", "copy", ".t-"), "Invalid filename");
}

}  // namespace
}  // namespace kv38
