// SPDX-License-Identifier: MIT
// kv38-photos site: every album folder of a tree published as publish publishes one, the
// index pages that list them, and what a later run clears of an album that is gone.
#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "photos/publish/copy_plan.h"
#include "photos/site/index_page.h"
#include "photos_fixture.h"
#include "platform/whole_file.h"
#include "support/row_name.h"

namespace kv38::test {
namespace {

namespace fs = std::filesystem;

// Leaving out the capture time makes an undated picture, so {"beach"} alone stands for a picture
// the index has no date for.
struct Shot {
  std::string name;               // the picture's name without ".jpg"
  std::string capture_time = {};  // "YYYY:MM:DD HH:MM:SS", or none
};

// An album folder: its pictures and a script that shows each.
void MakeAlbum(const std::string& folder, const std::string& title,
               const std::vector<Shot>& shots) {
  // Makes the missing parents too, so a test can ask for root/2023/crete straight away, and a
  // folder that is already there is fine.
  fs::create_directories(folder);
  std::string script = "Data for KV38\n" + title + "\n";
  for (const Shot& shot : shots) {
    MakePicture(folder + "/" + shot.name + ".jpg", {.capture_time = shot.capture_time});
    script += "!=\n" + shot.name + "\nW50\ncaption\n!SP\n";
  }
  WriteFile(folder + "/photo.txt", script + "!ESF\n");
}

// The short form gives one dated picture called beach. Cover() counts on that name, so an album
// whose index entry is compared byte for byte has to hold a beach.jpg.
void MakeAlbum(const std::string& folder, const std::string& title = "An album") {
  MakeAlbum(folder, title, {{"beach", "2023:07:12 10:00:00"}});
}

class SiteTest : public PhotosTest {
 protected:
  void Album(const std::string& folder, const std::string& title, const std::vector<Shot>& shots) {
    MakeAlbum(dir / folder, title, shots);
  }
  void Album(const std::string& folder, const std::string& title = "An album") {
    MakeAlbum(dir / folder, title);
  }

  // Runs the site command on root with MORE after the fixed arguments. The target "site" is added
  // when MORE is empty or ends in an option: {"--zip"} becomes "--zip site", while {"root/web"}
  // stays as it is. An option whose value is a separate last word would have that value taken for
  // the target.
  ProcessResult Site(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"site", "--folder", "root"};
    args.insert(args.end(), more.begin(), more.end());
    if (more.empty() || more.back().starts_with("-")) args.push_back("site");
    return Photos(args);
  }

  // Every file under TARGET, hidden ones included, with its stamp, inode and change time.
  std::map<std::string, FileState> States(const std::string& target = "site") {
    // Keyed by the path below TARGET, so comparing two of these maps shows files that were added
    // or removed as well as files that were written again.
    std::map<std::string, FileState> states;
    for (const auto& entry : fs::recursive_directory_iterator(dir / target)) {
      if (!entry.is_regular_file()) continue;
      // A file whose state cannot be read still gets an entry, with a default state, so it is not
      // mistaken for a file that is missing.
      states[fs::relative(entry.path(), dir / target).string()] =
          StateOf(entry.path().string()).value_or(FileState{});
    }
    return states;
  }

  // NAME starts at the test's folder, not at the site, so callers write the "site/" themselves.
  std::string Page(const std::string& name) { return ReadFile(dir / name); }
};

using photos::DateRange;
using photos::IndexEntry;
using photos::IndexPage;
using photos::WebPicture;

// The cover publish makes of a 64x48 picture, named from an index's folder: at its own size,
// since a cover is never shown larger than its picture.
WebPicture Cover(const std::string& prefix) {
  // The sizes and names come from the same planning functions the publisher's header offers, not
  // from literals here. PREFIX is put straight in front of the file name, so it has to end in a
  // slash.
  const auto copies = photos::CopiesForBox({64, 48}, {}, {});
  WebPicture cover;
  cover.width = copies.box.width;
  cover.height = copies.box.height;
  for (const auto& [size, density] : copies.copies) {
    cover.copies.push_back(
        {{prefix + photos::WebCopyName("beach.jpg", size), size.width, size.height}, density});
  }
  return cover;
}

// One tree and what a single run must make of it. The checks are on chosen paths only, so a row
// has to name in ABSENT whatever it wants proved left out.
struct TreeRow {
  std::string name;
  std::function<void(const TempDir&)> make;  // in the test's folder
  std::vector<std::string> target;           // "site" unless given: TARGET and what follows it
  std::vector<std::string> present;          // under the test's folder
  std::vector<std::string> absent;
  std::string said;  // a line stderr holds, or empty for none at all
};

// Joins the site helpers with a row as parameter, so each row runs as a test of its own in a fresh
// fixture.
class SiteTree : public SiteTest, public ::testing::WithParamInterface<TreeRow> {};

TEST_P(SiteTree, TakesTheAlbumFoldersOfTheTree) {
  const TreeRow& row = GetParam();
  // The tree has to be complete before the run. An ASSERT that fails inside MAKE leaves only that
  // function, and the checks below still run.
  row.make(dir);
  const auto result = Site(row.target);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  for (const std::string& name : row.present) EXPECT_TRUE(Exists(dir / name)) << name;
  for (const std::string& name : row.absent) EXPECT_FALSE(Exists(dir / name)) << name;
  // A row with nothing to say demands an empty stderr, so an unexpected notice fails it. Otherwise
  // it is enough that the text occurs somewhere in stderr.
  if (row.said.empty()) {
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_NE(result.err.find(row.said), std::string::npos) << result.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SiteTree,
    ::testing::Values(
        TreeRow{"NestedAlbums",
                [](const TempDir& base) {
                  // Folder a is an album with an album below it, so it gets both its page and an
                  // index. Folder b has nothing below it and gets the page alone, and the root,
                  // which has no script, gets only the index.
                  MakeAlbum(base / "root/a");
                  MakeAlbum(base / "root/a/b");
                },
                {},
                {"site/a/photo.htm", "site/a/b/photo.htm", "site/a/index.html", "site/index.html"},
                {"site/a/b/index.html", "site/photo.htm"},
                ""},
        TreeRow{"TheRootAsAnAlbum",
                [](const TempDir& base) {
                  // The root's own page lands directly in TARGET, beside the index that is needed
                  // because there is a second album to list.
                  MakeAlbum(base / "root");
                  MakeAlbum(base / "root/a");
                },
                {},
                {"site/photo.htm", "site/index.html", "site/a/photo.htm"},
                {"site/a/index.html"},
                ""},
        TreeRow{"TheRootAloneNeedsNoIndex",
                [](const TempDir& base) { MakeAlbum(base / "root"); },
                {},
                {"site/photo.htm"},
                {"site/index.html"},
                ""},
        TreeRow{"PicturesWithoutAScript",
                [](const TempDir& base) {
                  // A picture alone does not make an album, whether it lies directly below the
                  // root or deeper. Such folders are passed over without a word and leave no empty
                  // folder in the site.
                  MakeAlbum(base / "root/a");
                  fs::create_directories(base / "root/loose");
                  MakePicture(base / "root/loose/beach.jpg");
                  fs::create_directories(base / "root/deep/er");
                  MakePicture(base / "root/deep/er/beach.jpg");
                },
                {},
                {"site/a/photo.htm"},
                {"site/loose", "site/deep"},
                ""},
        TreeRow{"ALinkToAFolder",
                [](const TempDir& base) {
                  MakeAlbum(base / "root/a");
                  MakeAlbum(base / "elsewhere");
                  // The link's text is resolved from root/, so it leads to the elsewhere folder
                  // beside root. That folder is a complete album, so only its being reached
                  // through a link keeps it out.
                  ASSERT_EQ(::symlink("../elsewhere", (base / "root/linked").c_str()), 0);
                },
                {},
                {"site/a/photo.htm"},
                {"site/linked"},
                "kv38-photos: left out root/linked/: a link to a folder, which site does not "
                "follow\n"},
        TreeRow{"ADotFolder",
                [](const TempDir& base) {
                  MakeAlbum(base / "root/a");
                  MakeAlbum(base / "root/.hidden");
                  // A normal name below the hidden folder shows that the whole branch is skipped,
                  // not just the folder with the dot.
                  MakeAlbum(base / "root/.hidden/inside");
                },
                {},
                {"site/a/photo.htm"},
                {"site/.hidden"},
                ""},
        TreeRow{"AFolderAPublishWroteInto",
                [](const TempDir& base) {
                  MakeAlbum(base / "root/a");
                  MakeAlbum(base / "root/published");
                  // The marker is empty here: its being there is enough to leave the folder out,
                  // although photo.txt and a picture are in it too.
                  WriteFile(base / "root/published/.kv38-photos", "");
                },
                {},
                {"site/a/photo.htm"},
                {"site/published"},
                ""},
        // Even before the site has written anything into it, and with a script of its own.
        TreeRow{"TheTargetInsideTheRoot",
                [](const TempDir& base) {
                  MakeAlbum(base / "root/a");
                  // The target has a script and a picture, so it would count as an album if it
                  // were not the target. Its photo.txt must survive, and neither root/web/web nor
                  // a page for it may appear.
                  MakeAlbum(base / "root/web");
                },
                {"root/web"},
                {"root/web/a/photo.htm", "root/web/index.html", "root/web/photo.txt"},
                {"root/web/web", "root/web/photo.htm"},
                ""}),
    test::RowName());

TEST_F(SiteTest, TheTargetInsideTheRootIsLeftOutOnTheNextRunsToo) {
  Album("root/a");
  ASSERT_EQ(Site({"root/web"}).exit_code, 0);
  // The first run has filled root/web with published albums. The second run must neither take
  // those for sources nor say anything about them.
  const auto result = Site({"root/web"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(Exists(dir / "root/web/web"));
}

TEST_F(SiteTest, ATargetThatHoldsTheRootIsRefused) {
  Album("root/a");
  // The first target is the root itself and the second is the folder around it. Either would mix
  // published files with the sources.
  for (const std::string target : {"root", "."}) {
    const auto result = Site({target});
    EXPECT_EQ(result.exit_code, 1) << target;
    EXPECT_NE(result.err.find("publish the site into a folder of its own"), std::string::npos)
        << result.err;
  }
  // These are the places album a would have gone to: root/a for the target "root", and a for the
  // target ".".
  EXPECT_FALSE(Exists(dir / "root/a/photo.htm"));
  EXPECT_FALSE(Exists(dir / "a"));
}

TEST_F(SiteTest, ATreeWithoutAnAlbumPublishesNothing) {
  // The folder exists but has no script, so the run fails for want of an album, not because the
  // root is missing.
  fs::create_directories(dir / "root/empty");
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: root holds no album: no folder in it or below it has photo.txt; "
            "nothing published\n");
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{});
}

// The index pages of a small tree, byte for byte as the index page writer makes them of what
// the albums hold.
TEST_F(SiteTest, IndexPagesListTheAlbumsAndSubFolders) {
  Album("root/2023/crete", "Crete", {{"beach", "2023:07:12 10:00:00"}});
  Album("root/rome", "Rome <b>in</b> spring", {{"beach", "2024:04:02 10:00:00"}});
  const auto result = Site();
  ASSERT_EQ(result.exit_code, 0) << result.err;

  // The title is handed over with its markup as the script has it, which leaves any treatment of
  // it to the page writer on both sides of the comparison.
  IndexEntry rome{.link = "rome/photo.htm",
                  .title = "Rome <b>in</b> spring",
                  .folder_name = "rome",
                  .pictures = 1,
                  .first_time = "2024:04:02 10:00:00",
                  .last_time = "2024:04:02 10:00:00",
                  .cover = Cover("rome/"),
                  .folder = false};
  // The folder 2023 is no album, so its entry has no title and links an index. Its count, times
  // and cover come from crete below it, and the cover's path goes through 2023/crete/ because it
  // is read from the top index.
  IndexEntry year{.link = "2023/index.html",
                  .title = std::nullopt,
                  .folder_name = "2023",
                  .pictures = 1,
                  .first_time = "2023:07:12 10:00:00",
                  .last_time = "2023:07:12 10:00:00",
                  .cover = Cover("2023/crete/"),
                  .folder = true};
  // The order is part of the expected bytes: rome, from 2024, comes before the folder whose
  // pictures are from 2023. The top index has no page to link upwards.
  EXPECT_EQ(Page("site/index.html"),
            IndexPage({.title = "Albums", .up_link = std::nullopt, .entries = {rome, year}}));
  // The same album seen from its parent's index: the link and the cover's path now start at
  // site/2023, so they no longer hold "2023/".
  IndexEntry crete{.link = "crete/photo.htm",
                   .title = "Crete",
                   .folder_name = "crete",
                   .pictures = 1,
                   .first_time = "2023:07:12 10:00:00",
                   .last_time = "2023:07:12 10:00:00",
                   .cover = Cover("crete/"),
                   .folder = false};
  EXPECT_EQ(Page("site/2023/index.html"),
            IndexPage({.title = "2023", .up_link = "../index.html", .entries = {crete}}));
  // Each album page links the index of its folder's parent.
  EXPECT_NE(Page("site/2023/crete/photo.htm").find("href=\"../index.html\""), std::string::npos);
  EXPECT_NE(Page("site/rome/photo.htm").find("href=\"../index.html\""), std::string::npos);
}

TEST_F(SiteTest, AnAlbumWithAlbumsInsideIsListedFirstInItsOwnIndex) {
  // The top album is older than the one inside it. Sorted by date it would come last, so finding
  // it first proves that its place does not depend on the date.
  Album("root", "Everything", {{"beach", "2020:01:01 10:00:00"}});
  Album("root/later", "Later", {{"beach", "2024:01:01 10:00:00"}});
  ASSERT_EQ(Site().exit_code, 0);
  // The album at the top links the index beside it, which lists it.
  EXPECT_NE(Page("site/photo.htm").find("href=\"index.html\""), std::string::npos);
  const std::string index = Page("site/index.html");
  // The opening quote is part of the search, since a bare photo.htm would also match inside
  // later/photo.htm.
  const std::size_t own = index.find("href=\"photo.htm\"");
  const std::size_t later = index.find("href=\"later/photo.htm\"");
  ASSERT_NE(own, std::string::npos) << index;
  ASSERT_NE(later, std::string::npos) << index;
  EXPECT_LT(own, later) << index;
}

TEST_F(SiteTest, IndexesShowTitlesAndDateRanges) {
  // The later picture comes first in the script, so the range from 12 to 19 July must come from
  // comparing times, not from the first and last picture. The title is already escaped and must
  // not be escaped again, as "&amp;amp;" would not match.
  Album("root/crete", "Crete &amp; Santorini",
        {{"beach", "2023:07:19 10:00:00"}, {"hill", "2023:07:12 09:00:00"}});
  // Two albums in one folder, from April and May, so that the folder's range can be that of
  // neither album alone.
  Album("root/2024/rome", "Rome", {{"forum", "2024:04:02 10:00:00"}});
  Album("root/2024/paris", "Paris", {{"tower", "2024:05:30 10:00:00"}});
  Album("root/undated", "Undated", {{"beach"}});
  ASSERT_EQ(Site().exit_code, 0);
  const std::string index = Page("site/index.html");
  EXPECT_NE(index.find("Crete &amp; Santorini"), std::string::npos) << index;
  EXPECT_NE(index.find(DateRange("2023:07:12 09:00:00", "2023:07:19 10:00:00")), std::string::npos)
      << index;
  // A sub-folder spans all of its albums.
  EXPECT_NE(index.find(DateRange("2024:04:02 10:00:00", "2024:05:30 10:00:00")), std::string::npos)
      << index;
  EXPECT_NE(Page("site/2024/index.html").find("Paris"), std::string::npos);
}

TEST_F(SiteTest, TheIndexListsTheNewestFirstAndTheUndatedByNameAfter) {
  // The albums are made neither in date order nor in name order, so the order expected below
  // cannot come from the order they were created in.
  Album("root/older", "Older", {{"beach", "2021:03:01 10:00:00"}});
  Album("root/b-undated", "B", {{"beach"}});
  Album("root/newer", "Newer", {{"beach", "2024:03:01 10:00:00"}});
  Album("root/a-undated", "A", {{"beach"}});
  ASSERT_EQ(Site().exit_code, 0);
  const std::string index = Page("site/index.html");
  std::vector<std::size_t> at;
  for (const char* link :
       {"newer/photo.htm", "older/photo.htm", "a-undated/photo.htm", "b-undated/photo.htm"}) {
    at.push_back(index.find(link));
    ASSERT_NE(at.back(), std::string::npos) << link << "\n" << index;
  }
  // Each offset is where a link first occurs, gathered in the order the links should have, so
  // rising offsets mean the page lists them that way.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << index;
}

TEST_F(SiteTest, AnUnchangedTreeWritesNothing) {
  // The tree has an album at the top, a folder with two albums and a plain album, so pages,
  // archives and indexes at two levels all have to be left alone.
  Album("root", "Top");
  Album("root/2023/crete");
  Album("root/2023/rhodes");
  Album("root/rome");
  ASSERT_EQ(Site({"--zip"}).exit_code, 0);
  const auto before = States();
  const auto result = Site({"--zip"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // The states hold inode and change time, so even a file replaced by one with the same bytes
  // would show up here.
  EXPECT_EQ(States(), before);
}

// One way for root/2023/crete to stop being an album. REMOVE runs between two runs of the site,
// and SAID is compared with the whole of stderr, not searched for in it.
struct GoneRow {
  std::string name;
  std::function<void(const TempDir&)> remove;
  std::string said;
  bool folder_stays;
};

class SiteGoneAlbums : public SiteTest, public ::testing::WithParamInterface<GoneRow> {};

TEST_P(SiteGoneAlbums, HaveTheirOwnFilesRemovedOnTheNextRun) {
  Album("root/a");
  Album("root/2023/crete");
  // A second album keeps the folder 2023 and its index in use, so the test sees crete leave an
  // index that itself remains.
  Album("root/2023/rhodes");
  ASSERT_EQ(Site().exit_code, 0);
  ASSERT_TRUE(Exists(dir / "site/2023/crete/photo.htm"));
  // Taken before the album goes, so the list holds the names the first run wrote, the picture
  // copies among them.
  const std::vector<std::string> copies = Entries(dir / "site/2023/crete");
  GetParam().remove(dir);
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, GetParam().said);
  EXPECT_FALSE(Exists(dir / "site/2023/crete/photo.htm"));
  EXPECT_FALSE(Exists(dir / "site/2023/crete/.kv38-photos"));
  for (const std::string& name : copies) {
    if (name != "notes.txt") {
      EXPECT_FALSE(Exists(dir / ("site/2023/crete/" + name))) << name;
    }
  }
  EXPECT_EQ(Exists(dir / "site/2023/crete"), GetParam().folder_stays);
  EXPECT_TRUE(Exists(dir / "site/2023/rhodes/photo.htm"));
  EXPECT_EQ(Page("site/2023/index.html").find("crete"), std::string::npos);
  // And only once.
  const auto again = Site();
  // The run that removes the album must also forget it, or the same notice would come back each
  // time.
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SiteGoneAlbums,
    ::testing::Values(
        GoneRow{"TheFolder", [](const TempDir& base) { fs::remove_all(base / "root/2023/crete"); },
                "kv38-photos: removed site/2023/crete: its album is gone from root/2023/crete\n",
                false},
        GoneRow{"TheScript",
                [](const TempDir& base) { fs::remove(base / "root/2023/crete/photo.txt"); },
                "kv38-photos: removed site/2023/crete: its album is gone from root/2023/crete\n",
                false},
        GoneRow{"WithAFileNoPublishWrote",
                [](const TempDir& base) {
                  // Written after the first run, so it is a file the site has no claim on. It
                  // keeps the folder in place, and the notice then speaks of the album's own files
                  // only.
                  WriteFile(base / "site/2023/crete/notes.txt", "mine");
                  fs::remove_all(base / "root/2023/crete");
                },
                "kv38-photos: removed the album's own files from site/2023/crete: its album is "
                "gone from root/2023/crete\n",
                true}),
    test::RowName());

TEST_F(SiteTest, AGoneAlbumKeepsWhatNoPublishWroteAndWhatWasChangedSince) {
  Album("root/a");
  Album("root/b");
  ASSERT_EQ(Site().exit_code, 0);
  WriteFile(dir / "site/b/notes.txt", "mine");
  // The new text no longer fits what the first run wrote, so the page is now kept like a
  // stranger's file, with a line on stderr to say so.
  WriteFile(dir / "site/b/photo.htm", "edited by hand");
  fs::remove_all(dir / "root/b");
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "site/b/notes.txt"), "mine");
  EXPECT_EQ(ReadFile(dir / "site/b/photo.htm"), "edited by hand");
  EXPECT_NE(result.err.find("left site/b/photo.htm"), std::string::npos) << result.err;
  // The marker goes although the folder stays, so what is left no longer counts as a published
  // album.
  EXPECT_FALSE(Exists(dir / "site/b/.kv38-photos"));
}

TEST_F(SiteTest, AnIndexNoLongerNeededIsRemoved) {
  Album("root/a");
  Album("root/2023/crete");
  ASSERT_EQ(Site().exit_code, 0);
  ASSERT_TRUE(Exists(dir / "site/2023/index.html"));
  // Takes away the only album below 2023. Its index then has nothing to list, and once that is
  // gone too the empty folder can go.
  fs::remove_all(dir / "root/2023");
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("kv38-photos: removed site/2023/index.html, which lists no albums "
                            "any more\n"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(Exists(dir / "site/2023"));
  // TARGET's own still lists the album that is left.
  EXPECT_TRUE(Exists(dir / "site/index.html"));
}

TEST_F(SiteTest, AFolderThatCannotBeListedLosesNothing) {
  Album("root/a");
  Album("root/closed/b");
  ASSERT_EQ(Site().exit_code, 0);
  // Root reads any folder: the site runs as another user then.
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  // The other user has to read the sources and write over what the first run made, so the whole
  // tree is opened up, and then the test's folder, which the walk does not visit itself.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
  }
  fs::permissions(dir.path(), fs::perms::all, fs::perm_options::add);
  // This has to come after the loop, which would otherwise open the folder again.
  fs::permissions(dir / "root/closed", fs::perms::none);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The folder is entered while the process still has its first user, and the relative paths
    // below depend on it. Statuses 126 and 127 keep a failed setup apart from the 1 expected of
    // the program.
    if (::chdir(dir.path().c_str()) != 0 || (user != ::geteuid() && ::setuid(user) != 0)) {
      ::_exit(126);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(KV38_PHOTOS, KV38_PHOTOS, "site", "--folder", "root", "site",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Opened again before anything is checked, so that a failed check cannot leave behind a folder
  // that is hard to remove.
  fs::permissions(dir / "root/closed", fs::perms::all, fs::perm_options::add);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // An album that could not be looked at is not an album that is gone: its published page has to
  // outlast the failed run.
  EXPECT_TRUE(Exists(dir / "site/closed/b/photo.htm"));
  EXPECT_TRUE(Exists(dir / "site/a/photo.htm"));
}

TEST_F(SiteTest, AFailingAlbumIsSaidAtItsLineAndTheOthersArePublished) {
  Album("root/a");
  Album("root/c");
  fs::create_directories(dir / "root/b");
  // This script breaks off after the picture's name, so the album fails on its script, while the
  // script of d below is complete and fails on its picture.
  WriteFile(dir / "root/b/photo.txt", "Data for KV38\nBroken\n!=\nbeach\n");
  fs::create_directories(dir / "root/d");
  WriteFile(dir / "root/d/photo.txt", "Data for KV38\nCut\n!=\nbeach\nW50\ncaption\n!SP\n!ESF\n");
  WriteFile(dir / "root/d/beach.jpg", "\xFF\xD8\xFF\xE0 not a whole picture");
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("root/b/photo.txt:"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("root/d/photo.txt:4: error: "), std::string::npos) << result.err;
  EXPECT_TRUE(Exists(dir / "site/a/photo.htm"));
  EXPECT_TRUE(Exists(dir / "site/c/photo.htm"));
  EXPECT_FALSE(Exists(dir / "site/b/photo.htm"));
  const std::string index = Page("site/index.html");
  EXPECT_NE(index.find("a/photo.htm"), std::string::npos);
  EXPECT_NE(index.find("c/photo.htm"), std::string::npos);
  EXPECT_EQ(index.find("b/photo.htm"), std::string::npos);
}

TEST_F(SiteTest, AnAlbumThatFailsLaterStaysListedAsItWas) {
  Album("root/a", "Alpha");
  Album("root/b", "Beta");
  ASSERT_EQ(Site().exit_code, 0);
  const std::string before = Page("site/index.html");
  // Album b now fails, but it was published before. Its old entry has to stay in the index, unlike
  // that of an album that failed from the start, which is not listed.
  WriteFile(dir / "root/b/photo.txt", "Data for KV38\nBeta\n!=\nbeach\n");
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("root/b/photo.txt:"), std::string::npos) << result.err;
  EXPECT_EQ(Page("site/index.html"), before);
}

TEST_F(SiteTest, AnIndexInTheWayIsLeftUnlessOverwriteIsGiven) {
  Album("root/a");
  fs::create_directories(dir / "site");
  WriteFile(dir / "site/index.html", "my own page");
  auto result = Site();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("kv38-photos: site/index.html exists already and no publish wrote "
                            "it; use --overwrite to replace it\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dir / "site/index.html"), "my own page");
  // Only the index is held back. The album is published all the same, and the exit code tells of
  // the page that was left.
  EXPECT_TRUE(Exists(dir / "site/a/photo.htm"));

  // Changed by hand after the site wrote it, likewise.
  result = Site({"--overwrite"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(ReadFile(dir / "site/index.html"), "my own page");
  WriteFile(dir / "site/index.html", "edited");
  // A new album changes what the index should hold, so the run has a reason to write it and meets
  // the hand-made change.
  Album("root/b");
  result = Site();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("site/index.html was changed since a publish wrote it"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadFile(dir / "site/index.html"), "edited");
}

TEST_F(SiteTest, OneSiteAtATimeWritesATarget) {
  Album("root/a");
  ASSERT_EQ(Site().exit_code, 0);
  // The lock is taken on the record file itself, which exists only after a first run. This
  // descriptor is a separate open of the file, so its lock stands against the program's own.
  const int held = ::open((dir / "site/.kv38-site").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Gives the blocked run something to publish, so that the missing site/b proves it stopped
  // before writing albums.
  Album("root/b");
  const auto result = Site();
  ::close(held);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "kv38-photos: another site is being published into site; nothing "
            "published\n");
  EXPECT_FALSE(Exists(dir / "site/b"));
}

TEST_F(SiteTest, ARecordItCannotReadCountsForNone) {
  Album("root/a");
  ASSERT_EQ(Site().exit_code, 0);
  // The album line looks like a usable one, but the heading has a number the program does not
  // accept, so nothing in the record may be acted on.
  WriteFile(dir / "site/.kv38-site", "kv38-photos site 99\nalbum\ta/\t-\n");
  fs::remove_all(dir / "root/a");
  Album("root/b");
  const auto result = Site();
  // Nothing of the album it no longer knows is removed, and its index is not taken for its
  // own.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(Exists(dir / "site/a/photo.htm"));
  EXPECT_NE(result.err.find("site/index.html exists already"), std::string::npos) << result.err;
}

// The record sits in TARGET, which is copied to servers and back: a name in it that leads out
// of TARGET is nobody's, whatever stamp it carries.
TEST_F(SiteTest, ARecordsNamesNeverLeadOutOfTheTarget) {
  Album("root/a");
  Album("elsewhere");
  // The outside album is a real publish with its own marker and page, so nothing but its place
  // outside TARGET speaks against removing it.
  ASSERT_EQ(Photos({"publish", "--folder", "elsewhere", "outside"}).exit_code, 0);
  ASSERT_EQ(Site().exit_code, 0);
  const auto page = StampOf(dir / "outside/photo.htm");
  ASSERT_TRUE(page);
  std::string record = ReadFile(dir / "site/.kv38-site");
  record += "album\t../outside/\t-\n";
  // The page's true size and time go into the record, so the page cannot be spared merely because
  // it seems to have been changed.
  record += "index\t../outside/photo.htm\t" + std::to_string(page->size) + "\t" +
            std::to_string(page->mtime_ns) + "\n";
  WriteFile(dir / "site/.kv38-site", record);
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Exists(dir / "outside/photo.htm"));
  EXPECT_TRUE(Exists(dir / "outside/.kv38-photos"));
  // The record is written anew without these names, so they do not come up again on a later run.
  EXPECT_EQ(ReadFile(dir / "site/.kv38-site").find("outside"), std::string::npos);
}

// What is said of an album on a terminal lands between the lines the progress draws.
TEST_F(SiteTest, ATerminalSeesOneLineForTheWholeSite) {
  Album("root/a", "A", {{"one"}, {"two"}});
  Album("root/b", "B", {{"three"}});
  fs::create_directories(dir / "root/c");
  // The broken album counts among the three albums but adds nothing to the pictures: the total of
  // 3 is two from a and one from b.
  WriteFile(dir / "root/c/photo.txt", "Data for KV38\nBroken\n!=\nbeach\n");
  int terminal = -1;
  // The child gets a terminal for its standard streams, which is what makes it draw progress. Its
  // output and errors arrive mixed in one stream.
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(KV38_PHOTOS, KV38_PHOTOS, "site", "--folder", "root", "site",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  char buffer[256];
  // Reads until the child's side is closed, which may show as an error instead of an end of file.
  // Waiting for the child first could hang, as it may block on a full terminal.
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << seen;
  EXPECT_NE(seen.find("\rkv38-photos: 1 of 3 albums, 0 of 3 pictures, a"), std::string::npos)
      << seen;
  EXPECT_NE(seen.find("\rkv38-photos: 2 of 3 albums, 3 of 3 pictures, b"), std::string::npos)
      << seen;
  // Publish's own count of one album's pictures does not show.
  EXPECT_EQ(seen.find("of 2 pictures"), std::string::npos) << seen;
  // The broken album's line starts where the cleared line was.
  const std::size_t said = seen.find("root/c/photo.txt:");
  ASSERT_NE(said, std::string::npos) << seen;
  EXPECT_EQ(seen.find("root/c/photo.txt:", said + 1), std::string::npos) << seen;
  // The clearing sequence is four characters long: return, escape, "[" and "K". Finding the last
  // one at said - 4 means nothing stands between it and the message.
  EXPECT_EQ(seen.rfind("\r\x1b[K", said), said - 4) << seen;
  // The last thing written is a clearing too, so no progress line is left on the terminal when the
  // program ends.
  EXPECT_TRUE(seen.ends_with("\r\x1b[K")) << seen;
}

TEST_F(SiteTest, NoProgressInAPipeOrALog) {
  Album("root/a", "A", {{"one"}, {"two"}});
  Album("root/b", "B", {{"three"}});
  // The same two good albums as in the terminal test, but with stderr captured, so silence here
  // comes from where the output goes and not from having too little to do.
  const auto result = Site();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace kv38::test
