// SPDX-License-Identifier: MIT
// A run that fails must leave last time's page as it was, and nothing else behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/album_fixture.h"
#include "support/folder_closed.h"
#include "support/row_name.h"

namespace kv38 {
namespace {

using Lines = std::vector<std::string>;
using test::AlbumTest;
using test::ReadFile;
using test::RunResult;
using test::WriteFile;

// Most tests here put a known page in the album folder, run the generator, then compare the page
// and the folder's listing with what should be left. Table rows make a run fail in its script, in
// its arithmetic or at a file size limit, and expect the old bytes back. The later tests cover
// runs that do replace the page, and what must hold for its permission bits, a link in its place
// and a folder that takes no new file. Limits, signal handlers and the umask belong to the whole
// process, so each is put back after use.
constexpr const char* kPreviousPage = "last week's good page\r\n";

// Sorted, since readdir() promises no order and callers compare with a literal list. A folder that
// can't be opened gives an empty list, just as an empty one does.
Lines FolderEntries(const std::string& folder) {
  Lines names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Follows links. A failed stat() gives 0, which matches none of the modes expected here.
mode_t ModeOf(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Files may grow only so far: past it write() fails with EFBIG, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process, so it must be ignored before the limit applies for
    // write() to return an error.
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Lowers just the soft limit: without privilege a lowered hard limit could not be raised again
    // by the destructor.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes first and the handler second, so the low limit is never in force with the
  // signal's old action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_handler_;
};

struct FailingRun {
  const char* name;
  Lines script;
  const char* error;  // empty: the run stops with a message instead
};

class PreviousPage : public AlbumTest, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(PreviousPage, SurvivesAFailingRun) {
  AddPicture("a");
  WriteFile(dir / "photo.htm", kPreviousPage);
  Lines script = GetParam().script;
  // The expected error also picks the setup: a row that says "Disk full" gets the long script and
  // the limit.
  const bool disk_full = std::string(GetParam().error) == "Disk full";
  // Enough captions that the page passes the size limit, in a script that stays within it.
  if (disk_full) script.insert(script.begin() + 4, 900, "a caption line of some length");
  // Written before the limit starts: the 900 captions of 29 characters make 26,100, more than the
  // 16,384 bytes allowed.
  WriteFile(dir / "photo.txt", Script(script));
  std::optional<FileSizeLimit> limit;
  if (disk_full) limit.emplace(16 * 1024);
  const auto result = RunExisting();
  limit.reset();

  EXPECT_FALSE(result.written);
  if (*GetParam().error != '\0') {
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, GetParam().error);
  }
  EXPECT_EQ(ReadFile(dir / "photo.htm"), kPreviousPage);
  // The exact list also catches a temporary file left beside the page.
  EXPECT_EQ(FolderEntries(dir.path()), (Lines{"a.jpg", "photo.htm", "photo.txt"}));
}

// NotANumber fails in its second block, after a good first one. If the full width is 640 pixels,
// W5120 gives 5120 * 640 / 100 = 32768, one more than a signed 16-bit number holds.
INSTANTIATE_TEST_SUITE_P(
    Table, PreviousPage,
    ::testing::Values(
        FailingRun{"NotANumber",
                   {"Data for KV38", "!=", "a", "W50", "!SP", "!=", "a", "W5O", "!SP", "!ESF"},
                   "'5O' is not a valid integer value"},
        FailingRun{"PixelsPast16Bits",
                   {"Data for KV38", "!=", "a", "W5120", "!SP", "!ESF"},
                   "Range check error"},
        FailingRun{"DiskFull", {"Data for KV38", "!=", "a", "W50", "!SP", "!ESF"}, "Disk full"},
        FailingRun{"BadLastLine", {"Data for KV38", "!=", "a", "W50", "!SP", "!ESF", "more"}, ""}),
    test::RowName());

TEST_F(AlbumTest, AHeadOnlyPageReplacesThePreviousOneLikeAnyFinishedPage) {
  WriteFile(dir / "photo.htm", kPreviousPage);
  const auto result = Run(Album({"no blocks here"}));
  // Here a false result does not mean the old page stayed: the ten lines counted next are the new
  // page.
  EXPECT_FALSE(result.written);
  EXPECT_EQ(PageLineList().size(), 10u);
  EXPECT_EQ(FolderEntries(dir.path()), (Lines{"photo.htm", "photo.txt"}));
}

TEST_F(AlbumTest, AReplacedPageKeepsItsPermissionBitsAndANewOneFollowsTheUmask) {
  AddPicture("a");
  const mode_t saved_mask = ::umask(022);
  const std::string script = Album({"!=", "a", "W50", "!SP"});
  ASSERT_TRUE(Run(script).written);
  EXPECT_EQ(ModeOf(dir / "photo.htm"), 0644u);

  // 0640 differs from the 0644 that the umask gives a new file (0666 without 022), so a page made
  // afresh would show.
  ASSERT_EQ(::chmod((dir / "photo.htm").c_str(), 0640), 0);
  ASSERT_TRUE(RunExisting().written);
  EXPECT_EQ(ModeOf(dir / "photo.htm"), 0640u);
  ::umask(saved_mask);
  EXPECT_EQ(FolderEntries(dir.path()), (Lines{"a.jpg", "photo.htm", "photo.txt"}));
}

// Renaming a new file over the page needs write permission on the folder alone, so the page's own
// bits have to be respected separately.
TEST_F(AlbumTest, AReadOnlyPageIsStillRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any page";
  AddPicture("a");
  WriteFile(dir / "photo.htm", kPreviousPage);
  ASSERT_EQ(::chmod((dir / "photo.htm").c_str(), 0444), 0);
  const auto result = Run(Album({"!=", "a", "W50", "!SP"}));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(*result.error, "File access denied");
  EXPECT_EQ(ReadFile(dir / "photo.htm"), kPreviousPage);
  EXPECT_EQ(FolderEntries(dir.path()), (Lines{"a.jpg", "photo.htm", "photo.txt"}));
}

TEST_F(AlbumTest, ALinkedPageIsWrittenThroughAndStaysALink) {
  AddPicture("a");
  WriteFile(dir / "real.htm", kPreviousPage);
  ASSERT_EQ(::symlink("real.htm", (dir / "photo.htm").c_str()), 0);
  ASSERT_TRUE(Run(Album({"!=", "a", "W50", "!SP"})).written);
  struct stat info {};
  // lstat() looks at the link itself, where stat() would report real.htm and hide a replaced link.
  ASSERT_EQ(::lstat((dir / "photo.htm").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(ReadFile(dir / "real.htm").starts_with("<html>\r\n"));
}

TEST_F(AlbumTest, AFolderThatTakesNoNewFileStillLetsAnExistingPageBeRewritten) {
  AddPicture("a");
  WriteFile(dir / "photo.htm", kPreviousPage);
  // The script must be there before the folder closes, so the run below uses the existing one.
  WriteFile(dir / "photo.txt", Album({"!=", "a", "W50", "!SP"}));
  RunResult result;
  {
    const test::FolderClosedToNewFiles closed(dir.path());
    if (!closed.closed()) GTEST_SKIP() << "this file system cannot close a folder to root";
    result = RunExisting();
  }
  EXPECT_TRUE(result.written) << result.error.value_or("");
  EXPECT_TRUE(Page().starts_with("<html>\r\n"));
}

}  // namespace
}  // namespace kv38
