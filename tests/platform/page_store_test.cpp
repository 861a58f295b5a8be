// SPDX-License-Identifier: MIT
// The page's way to the disk, tried on real files: what a replaced page keeps, and what
// is refused before anything changes.
#include "platform/page_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/descriptor.h"
#include "platform/text_file.h"
#include "support/folder_closed.h"
#include "support/platform_error.h"
#include "support/process.h"
#include "support/row_name.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::Entries;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct stat StatOf(const std::string& name) {
  struct stat info {};
  ::stat(name.c_str(), &info);
  return info;
}

void WritePage(const std::string& name, std::string_view text,
               Replace replace = Replace::kAllowed) {
  TextFile file;
  file.Rewrite(name, replace);
  file.Write(text);
  file.Close();
}

TEST(PageStore, AReplacedPageKeepsItsOwnerModeAndAttributesButNoSetuid) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "old");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(page.c_str(), 65534, 65534), 0);
  }
  // The owner first: a chown clears setuid and setgid, for root as well, and the page
  // must still carry them when it is replaced.
  ASSERT_EQ(::chmod(page.c_str(), 06775), 0);
  ASSERT_EQ(StatOf(page).st_mode & 07777, 06775u);
  const bool attributes = ::setxattr(page.c_str(), "user.album", "beach", 5, 0) == 0;

  WritePage(page, "new");
  EXPECT_EQ(ReadFile(page), "new");
  const struct stat after = StatOf(page);
  EXPECT_EQ(after.st_mode & 07777, 0775u) << "setuid and setgid are dropped, the rest kept";
  if (root) {
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
  }
  if (attributes) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(page.c_str(), "user.album", value, sizeof value), 5);
    EXPECT_STREQ(value, "beach");
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.htm"});
}

TEST(PageStore, AnAclAndItsMaskSurviveTheReplace) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "old");
  ASSERT_EQ(::chmod(page.c_str(), 0644), 0);
  const auto set = test::RunProcess({"/usr/bin/setfacl", "-m", "u:65534:r", page});
  if (set.exit_code != 0) GTEST_SKIP() << "no setfacl here, or no ACLs on this file system";
  const std::string before = test::RunProcess({"/usr/bin/getfacl", "-cp", page}).out;

  WritePage(page, "new");
  EXPECT_EQ(test::RunProcess({"/usr/bin/getfacl", "-cp", page}).out, before);
  EXPECT_NE(before.find("mask::r--"), std::string::npos) << before;
}

TEST(PageStore, ALinkedPageIsReplacedWhereItLivesAndStaysALink) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "site").c_str(), 0755), 0);
  WriteFile(dir / "site/photo.htm", "old");
  ASSERT_EQ(::symlink("site/photo.htm", (dir / "photo.htm").c_str()), 0);
  WritePage(dir / "photo.htm", "new");
  EXPECT_EQ(ReadFile(dir / "site/photo.htm"), "new");
  struct stat link {};
  ASSERT_EQ(::lstat((dir / "photo.htm").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{"photo.htm"});
}

struct Refusal {
  const char* name;
  void (*make)(const std::string& page);
  std::string text_after_name;  // empty: the table's "File access denied"
};

class Refuses : public ::testing::TestWithParam<Refusal> {};

// Each is refused at once, before any text is written, in a check as in a real run, and
// nothing is created anywhere.
TEST_P(Refuses, BeforeAnythingIsWritten) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  GetParam().make(page);
  const auto before = Entries(dir.path());
  const std::string text =
      GetParam().text_after_name.empty() ? "File access denied" : page + GetParam().text_after_name;
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "check" : "run");
    TextFile file;
    if (check) {
      EXPECT_PLATFORM_ERROR(file.RewriteChecking(page), text);
    } else {
      EXPECT_PLATFORM_ERROR(file.Rewrite(page), text);
    }
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(Entries(dir.path()), before);
  EXPECT_FALSE(Exists(dir / "elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refuses,
    ::testing::Values(
        Refusal{"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                " is a FIFO, not a file; nothing is written to it"},
        Refusal{"LinkToNowhere",
                [](const std::string& p) { ASSERT_EQ(::symlink("elsewhere", p.c_str()), 0); },
                " is a link that leads to no file; it is not followed"},
        // The kernel says ELOOP, not ENOENT; it is a link that leads to no file all the same.
        Refusal{"LinkLoop",
                [](const std::string& p) { ASSERT_EQ(::symlink(p.c_str(), p.c_str()), 0); },
                " is a link that leads to no file; it is not followed"},
        Refusal{"LinkToAFifo",
                [](const std::string& p) {
                  ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0600), 0);
                  ASSERT_EQ(::symlink((p + ".fifo").c_str(), p.c_str()), 0);
                },
                " is a FIFO, not a file; nothing is written to it"},
        Refusal{"Folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
                ""}),
    test::RowName());

// Runs `checks` while the page may not be written by this user: for anyone but root its
// mode says so; root, whom no mode stops, meets the immutable flag where the file system
// has one, else a read-only bind mount in a mount namespace of a thread of its own. Says
// what keeps the page from being written; false where no way works here.
bool WithUnwritablePage(const std::string& page,
                        const std::function<void(const char* kept_by)>& checks) {
  if (::geteuid() != 0) {
    if (::chmod(page.c_str(), 0444) != 0) return false;
    checks("its mode");
    return true;
  }
  const Descriptor fd(::open(page.c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (fd.get() >= 0 && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
      ::ioctl(fd.get(), FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) == 0) {
    struct Unfreeze {
      int fd, flags;
      ~Unfreeze() {
        const int mutable_flags = flags & ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &mutable_flags);
      }
    } unfreeze{fd.get(), flags};
    checks("the immutable flag");
    return true;
  }
  // The namespace is the thread's alone and goes with it, so the mount never outlives
  // the test, whatever it finds.
  bool mounted = false;
  std::thread([&] {
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (::mount(page.c_str(), page.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
    if (::mount(nullptr, page.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return;
    }
    mounted = true;
    checks("a read-only mount");
    ::umount2(page.c_str(), MNT_DETACH);
  }).join();
  return mounted;
}

// A page its owner made read-only is refused before anything is written, though the
// folder would let a new file take its name; as root, by what even root may not write.
TEST(PageStore, APageThatMayNotBeWrittenIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "old");
  const bool tried = WithUnwritablePage(page, [&](const char* kept_by) {
    SCOPED_TRACE(std::string("kept from writing by ") + kept_by);
    for (const bool check : {true, false}) {
      SCOPED_TRACE(check ? "check" : "run");
      TextFile file;
      if (check) {
        EXPECT_PLATFORM_ERROR(file.RewriteChecking(page), "File access denied");
      } else {
        EXPECT_PLATFORM_ERROR(file.Rewrite(page), "File access denied");
      }
      EXPECT_FALSE(file.IsOpen());
    }
  });
  if (!tried) {
    GTEST_SKIP() << "root here can neither make the page immutable nor mount it read-only";
  }
  EXPECT_EQ(ReadFile(page), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.htm"});
}

TEST(PageStore, ASocketIsRefused) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  // A socket file needs a bound socket; python or nc are not always there, bash is not
  // enough, so the test binds one itself.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(page.size(), sizeof address.sun_path);
  std::copy(page.begin(), page.end(), address.sun_path);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  TextFile file;
  EXPECT_PLATFORM_ERROR(file.Rewrite(page),
                        page + " is a socket, not a file; nothing is written to it");
  ::close(s);
}

TEST(PageStore, CreateOnlyLeavesAPageThatAppearedMeanwhile) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  TextFile file;
  file.Rewrite(page, Replace::kCreateOnly);
  file.Write("mine");
  WriteFile(page, "theirs");  // another run got there first
  EXPECT_PLATFORM_ERROR(file.Close(),
                        page +
                            " was made by someone else while the page was written; it is "
                            "left as it is");
  EXPECT_EQ(ReadFile(page), "theirs");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.htm"});
}

TEST(PageStore, APageWithoutAnAclGetsNoneFromItsFolder) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "old");
  ASSERT_EQ(::chmod(page.c_str(), 0640), 0);
  const auto set = test::RunProcess({"/usr/bin/setfacl", "-d", "-m", "u:65534:rwx", dir.path()});
  if (set.exit_code != 0) GTEST_SKIP() << "no setfacl here, or no ACLs on this file system";

  WritePage(page, "new");
  EXPECT_EQ(test::RunProcess({"/usr/bin/getfacl", "-cp", page}).out,
            "user::rw-\ngroup::r--\nother::---\n\n");
}

// Where the folder takes no new file, the page is rewritten in place; the same refusal
// holds there, and a failure still leaves the old page whole.
TEST(PageStoreInPlace, CreateOnlyLeavesAPageThatAppearedMeanwhile) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "theirs");
  const test::FolderClosedToNewFiles closed(dir.path());
  if (!closed.closed()) GTEST_SKIP() << "this file system cannot close a folder to root";
  EXPECT_PLATFORM_ERROR(WritePage(page, "mine", Replace::kCreateOnly),
                        page +
                            " was made by someone else while the page was written; it is "
                            "left as it is");
  EXPECT_EQ(ReadFile(page), "theirs");
}

TEST(PageStoreInPlace, AFileSizeLimitLeavesTheOldPageWhole) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "last week's page\n");
  const test::FolderClosedToNewFiles closed(dir.path());
  if (!closed.closed()) GTEST_SKIP() << "this file system cannot close a folder to root";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WritePage(page, std::string(16384, 'x'));
      ::_exit(0);
    } catch (const PlatformError& error) {
      ::_exit(error.Text() == IoErrorText(kDiskFull) ? 3 : 4);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "0: written past the limit, 4: another error";
  EXPECT_EQ(ReadFile(page), "last week's page\n");
}

TEST(PageStore, NothingChangesOnDiskUntilClose) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "old");
  TextFile file;
  file.Rewrite(page);
  file.WriteLine("<html>");
  EXPECT_EQ(ReadFile(page), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.htm"});
  file.Abandon();
  EXPECT_EQ(ReadFile(page), "old");
}

// What runs just before the page is published finds the previous page whole and no new
// name beside it, whichever way the page is written; raising there stops the commit with
// everything as it was.
struct PublishingCase {
  const char* name;
  const char* previous;  // nullptr: no page yet
  bool linked;           // photo.htm is a link to site/photo.htm
  bool folder_closed;    // the folder takes no new file: the page is rewritten in place
  Replace replace = Replace::kAllowed;
};

class BeforePublishing : public ::testing::TestWithParam<PublishingCase> {};

TEST_P(BeforePublishing, SeesThePreviousPageAndCanStopTheCommit) {
  const PublishingCase& c = GetParam();
  for (const bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "raising" : "returning");
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "site").c_str(), 0755), 0);
    const std::string target = c.linked ? dir / "site/photo.htm" : dir / "photo.htm";
    if (c.linked) {
      ASSERT_EQ(::symlink("site/photo.htm", (dir / "photo.htm").c_str()), 0);
    }
    if (c.previous != nullptr) WriteFile(target, c.previous);
    const std::string folder = c.linked ? dir / "site" : dir.path();
    const std::vector<std::string> before = Entries(folder);
    std::optional<test::FolderClosedToNewFiles> closed;
    if (c.folder_closed) {
      closed.emplace(folder);
      if (!closed->closed()) GTEST_SKIP() << "this file system cannot close a folder to root";
    }
    const auto as_it_was = [&] {
      EXPECT_EQ(Entries(folder), before);
      if (c.previous != nullptr) {
        EXPECT_EQ(ReadFile(target), c.previous);
      }
    };

    TextFile file;
    file.Rewrite(dir / "photo.htm", c.replace);
    file.Write("new");
    int calls = 0;
    const auto hook = [&] {
      ++calls;
      as_it_was();
      if (raise) throw std::runtime_error("stopped");
    };
    if (raise) {
      EXPECT_THROW(file.Close(hook), std::runtime_error);
      as_it_was();
    } else {
      file.Close(hook);
      EXPECT_EQ(ReadFile(target), "new");
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(file.IsOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BeforePublishing,
                         ::testing::Values(PublishingCase{"NewPage", nullptr, false, false},
                                           PublishingCase{"NewPageCreateOnly", nullptr, false,
                                                          false, Replace::kCreateOnly},
                                           PublishingCase{"ReplacedPage", "old", false, false},
                                           PublishingCase{"LinkedPage", "old", true, false},
                                           PublishingCase{"RewrittenInPlace", "old", false, true}),
                         test::RowName());

TEST(PageStore, BeforePublishingADeviceComesBeforeItsWrite) {
  TextFile file;
  file.Rewrite("/dev/full");
  file.Write("new");
  bool called = false;
  // /dev/full refuses every write: reaching the hook at all shows it came first.
  EXPECT_PLATFORM_ERROR(file.Close([&called] { called = true; }), "Disk full");
  EXPECT_TRUE(called);
}

// A link in a sticky folder that everyone may write, owned by someone else: the kernel
// refuses to follow it for root (fs.protected_symlinks), and so does the page store.
TEST(PageStore, ALinkPlantedInAStickyFolderIsNotFollowedWhereTheKernelRefuses) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root follows another user's link";
  const char* const setting = "/proc/sys/fs/protected_symlinks";
  const std::string was = Exists(setting) ? ReadFile(setting) : std::string();
  if (was.empty()) GTEST_SKIP() << "no fs.protected_symlinks here";
  if (was != "1\n" && ::access(setting, W_OK) != 0) GTEST_SKIP() << "fs.protected_symlinks is off";
  struct Restore {
    std::string setting, value;
    ~Restore() {
      if (value != "1\n") WriteFile(setting, value);
    }
  } restore{setting, was};
  if (was != "1\n") WriteFile(setting, "1\n");

  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
  WriteFile(dir / "victim.htm", "root's own file");
  const std::string link = dir / "shared/photo.htm";
  ASSERT_EQ(::symlink((dir / "victim.htm").c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);

  EXPECT_PLATFORM_ERROR(WritePage(link, "planted"), "File access denied");
  EXPECT_EQ(ReadFile(dir / "victim.htm"), "root's own file");
  EXPECT_EQ(Entries(dir / "shared"), std::vector<std::string>{"photo.htm"});
}

// Opening a device can do something of its own (a tape rewinds): a check only asks.
TEST(PageStore, ACheckOnADeviceDoesNotOpenIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes a device node";
  TempDir dir;
  const std::string device = dir / "tape";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device nodes here";
  const Descriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  ASSERT_GE(::inotify_add_watch(watch.get(), device.c_str(), IN_OPEN), 0);

  TextFile file;
  file.RewriteChecking(device);
  file.Close();
  alignas(inotify_event) char events[256];
  EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "the check opened the device";

  file.Rewrite(device);  // a run opens it, to write
  file.Write("page");
  file.Close();
  EXPECT_GT(::read(watch.get(), events, sizeof events), 0);
}

// --watch's own page: replaced only while it is still the file the watch wrote.
TEST(PageStore, APageReplacedMeanwhileByAnotherProgramIsLeftAlone) {
  TempDir dir;
  const std::string page = dir / "photo.htm";
  WriteFile(page, "the watch's");
  const auto own = IdentityAt(page);
  ASSERT_TRUE(own);

  TextFile file;
  file.Rewrite(page, Replace::kAllowed, own);
  file.Write("next round");
  WriteFile(dir / "theirs", "theirs");
  ASSERT_EQ(::rename((dir / "theirs").c_str(), page.c_str()), 0);  // an editor's save
  EXPECT_PLATFORM_ERROR(
      file.Close(),
      page + " was changed by someone else while the page was written; it is left as it is");
  EXPECT_EQ(ReadFile(page), "theirs");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"photo.htm"});

  // Already changed when the round starts: refused at once.
  EXPECT_PLATFORM_ERROR(file.Rewrite(page, Replace::kAllowed, own),
                        page +
                            " was changed by someone else while the page was written; it is "
                            "left as it is");
  // Still the same file: replaced as ever.
  file.Rewrite(page, Replace::kAllowed, IdentityAt(page));
  file.Write("next round");
  file.Close();
  EXPECT_EQ(ReadFile(page), "next round");
}

}  // namespace
}  // namespace kv38
