// SPDX-License-Identifier: MIT
// kv38-cli run as careless and hostile callers run it: closed standard files, signals
// at any moment, two runs at once, outputs that are not pages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "support/built_paths.h"
#include "support/process.h"
#include "support/row_name.h"
#include "support/scripts.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::Exists;
using test::kGoodScript;
using test::ReadFile;
using test::RunProcess;
using test::TempDir;
using test::WriteFile;

// A script of many blocks whose pictures are missing: its run takes long enough, and
// says enough, to be caught in the middle.
std::string LongScript() {
  std::string script = "Data for KV38\r\n";
  for (int i = 0; i < 1000; ++i)
    script += "!=\r\nmissing" + std::to_string(i) + "\r\nW1\r\n!SP\r\n";
  return script + "!ESF\r\n";
}

int Stray(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".kv38-")) ++count;
  return count;
}

class Hardening : public ::testing::Test {
 protected:
  test::ProcessResult Sh(const std::string& command) {
    return RunProcess({"/bin/sh", "-c", command}, dir.path());
  }
  TempDir dir;
  const std::string cli = test::CliProgram();
};

TEST_F(Hardening, AClosedStderrKeepsMessagesOutOfThePage) {
  WriteFile(dir / "photo.txt", kGoodScript);  // beach.jpg is missing: one message
  const auto result = Sh(cli + " 2>&-");
  EXPECT_EQ(result.exit_code, 0);
  const std::string page = ReadFile(dir / "photo.htm");
  EXPECT_TRUE(page.starts_with("<html>\r\n")) << page.substr(0, 80);
  EXPECT_EQ(page.find("kv38-cli"), std::string::npos);
}

TEST_F(Hardening, AFailedRunLeavesTheLinkedPageWhole) {
  ASSERT_EQ(::mkdir((dir / "site").c_str(), 0755), 0);
  WriteFile(dir / "site/photo.htm", "last week's page");
  ASSERT_EQ(::symlink("site/photo.htm", (dir / "photo.htm").c_str()), 0);
  WriteFile(dir / "photo.txt", "Data for KV38\r\n!=\r\nbeach\r\nW5O\r\n!SP\r\n!ESF\r\n");
  EXPECT_EQ(Sh(cli + " --overwrite").exit_code, 1);
  EXPECT_EQ(ReadFile(dir / "site/photo.htm"), "last week's page");
}

struct ScriptOutput {
  const char* name;
  const char* output;
  bool link;  // the output is a link to the script rather than its name
};

class ScriptAsOutput : public Hardening, public ::testing::WithParamInterface<ScriptOutput> {};

TEST_P(ScriptAsOutput, IsRefusedEvenWithOverwrite) {
  WriteFile(dir / "photo.txt", kGoodScript);
  if (GetParam().link) {
    ASSERT_EQ(::symlink("photo.txt", (dir / GetParam().output).c_str()), 0);
  }
  for (const char* check : {"", " --check"}) {
    const auto result = Sh(cli + " --overwrite --output " + GetParam().output + check);
    EXPECT_EQ(result.exit_code, 1) << check;
    EXPECT_EQ(result.err, "kv38-cli: The output file " + dir.path() + GetParam().output +
                              " is the source file; the page is not written over it.\n");
  }
  EXPECT_EQ(ReadFile(dir / "photo.txt"), kGoodScript);
}

INSTANTIATE_TEST_SUITE_P(Table, ScriptAsOutput,
                         ::testing::Values(ScriptOutput{"SameName", "photo.txt", false},
                                           ScriptOutput{"DotSlash", "./photo.txt", false},
                                           ScriptOutput{"Link", "script.htm", true}),
                         test::RowName());

struct CheckFailure {
  const char* name;
  const char* output;
  const char* err;
};

class CheckSeesTheOutput : public Hardening, public ::testing::WithParamInterface<CheckFailure> {};

TEST_P(CheckSeesTheOutput, AndFailsWhereTheRunWould) {
  WriteFile(dir / "photo.txt", kGoodScript);
  WriteFile(dir / "beach.jpg", "x");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string output = GetParam().output;
  if (output == "LONG") output = std::string(256 - dir.path().size(), 'x');
  for (const char* check : {" --check", ""}) {
    const auto result = Sh("timeout 10 " + cli + check + " --output '" + output + "'");
    EXPECT_EQ(result.exit_code, 1) << check;
    std::string err = GetParam().err;
    if (err.starts_with(" ")) err = "kv38-cli: " + dir.path() + output + err;
    EXPECT_EQ(result.err, err) << check;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckSeesTheOutput,
    ::testing::Values(
        CheckFailure{"AFolder", "folder", "kv38-cli: File access denied.\n"},
        CheckFailure{"AMissingFolder", "nowhere/photo.htm", "kv38-cli: Invalid filename.\n"},
        CheckFailure{"ANameOfMaxPlusOne", "LONG", "kv38-cli: Invalid filename.\n"},
        CheckFailure{"AFifo", "fifo", " is a FIFO, not a file; nothing is written to it.\n"}),
    test::RowName());

// A user who may replace a page of another group's (the folder lets them) cannot give the
// new page that group: the group it gets instead has only what the others had, and an ACL
// written for the old group does not come along.
struct ForeignPage {
  const char* name;
  uid_t owner;
  gid_t group;
  mode_t mode;
  const char* acl;  // for setfacl -m, or empty
  mode_t mode_after;
};

class ForeignGroup : public ::testing::TestWithParam<ForeignPage> {};

TEST_P(ForeignGroup, GetsNoRightsOfTheOldOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a page of another group";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  // A copy nobody can reach, wherever the build is.
  const std::string cli = dir / "kv38-cli";
  std::filesystem::copy_file(test::CliProgram(), cli);
  WriteFile(dir / "photo.txt", kGoodScript);
  WriteFile(dir / "beach.jpg", "");
  const std::string page = dir / "photo.htm";
  WriteFile(page, "old");
  ASSERT_EQ(::chown(page.c_str(), GetParam().owner, GetParam().group), 0);
  ASSERT_EQ(::chmod(page.c_str(), GetParam().mode), 0);
  if (*GetParam().acl != '\0' &&
      RunProcess({"/usr/bin/setfacl", "-m", GetParam().acl, page}).exit_code != 0)
    GTEST_SKIP() << "no setfacl here, or no ACLs on this file system";

  const auto result = RunProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                  "--clear-groups", cli, "--folder", dir.path(), "--overwrite"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  struct stat after {};
  ASSERT_EQ(::stat(page.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, GetParam().mode_after);
  EXPECT_EQ(RunProcess({"/usr/bin/getfacl", "-cps", page}).out, "") << "an ACL is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignGroup,
    ::testing::Values(ForeignPage{"TheWritersOwnGroupWritable", 65534, 0, 0664, "", 0644},
                      ForeignPage{"RootsWithAnAclForTheWriter", 0, 0, 0640, "u:65534:rw", 0600}),
    test::RowName());

// Without --folder the page goes into the current folder; where that cannot be told as a
// path from the root, nothing is written anywhere and the user is told what to do.
struct LostFolder {
  const char* name;
  std::string command;  // run in the test's folder, with the program as $0
};

class CurrentFolder : public Hardening, public ::testing::WithParamInterface<LostFolder> {};

TEST_P(CurrentFolder, ThatCannotBeToldIsSaidAndNothingIsWritten) {
  WriteFile(dir / "photo.txt", kGoodScript);
  std::filesystem::create_directories(dir / "album");
  WriteFile(dir / "album/photo.txt", kGoodScript);
  std::filesystem::copy_file(cli, dir / "album/kv38-cli");
  const auto result =
      RunProcess({"/bin/sh", "-c", GetParam().command, dir.path() + "/album/kv38-cli"}, dir.path());
  if (result.exit_code == 77) GTEST_SKIP() << "cannot change the root here";
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_EQ(result.err, "kv38-cli: the current folder cannot be told; name one with --folder\n");
  EXPECT_FALSE(Exists(dir / "photo.htm"));
  EXPECT_FALSE(Exists(dir / "album/photo.htm"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrentFolder,
    ::testing::Values(
        LostFolder{"Removed", "mkdir gone && cd gone && rmdir ../gone && exec \"$0\""},
        // The folder above the process's root has no path from that root. Only root may
        // change the root, and only a static program runs in one with nothing else in it.
        LostFolder{"OutsideTheRoot",
                   "exec perl -e 'chroot(\"album\") or exit 77; exec(\"/kv38-cli\") or exit 77'"}),
    test::RowName());

TEST_F(Hardening, AFileSizeLimitIsADiskFullNotASilentEnd) {
  WriteFile(dir / "photo.txt", LongScript());
  const auto result = Sh("ulimit -f 8; " + cli + " 2>&1 >/dev/null | tail -n 1");
  EXPECT_EQ(result.out, "kv38-cli: Disk full.\n");
  EXPECT_FALSE(Exists(dir / "photo.htm"));
  EXPECT_EQ(Stray(dir.path()), 0);
}

// A page that is a mount point (a bind mount, as containers make) cannot be replaced by
// renaming; it is rewritten in place instead of failing with "I/O error 16".
TEST_F(Hardening, AMountedPageIsRewrittenInPlace) {
  WriteFile(dir / "photo.txt", kGoodScript);
  WriteFile(dir / "beach.jpg", "x");
  WriteFile(dir / "photo.htm", "old");
  WriteFile(dir / "mounted", "old");
  const auto result = Sh("unshare -m sh -c 'mount --bind mounted photo.htm || exit 77; " + cli +
                         " --overwrite; s=$?; cat photo.htm; exit $s'");
  if (result.exit_code == 77 || result.err.find("unshare") != std::string::npos) {
    GTEST_SKIP() << "no mount namespace here: " << result.err;
  }
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("<html>\r\n"));
  EXPECT_TRUE(ReadFile(dir / "mounted").ends_with("</html>\r\n")) << "written through the mount";
  EXPECT_EQ(Stray(dir.path()), 0);
}

// Too little memory is a message like any error, not a crash or std::bad_alloc. Where
// the limit lies depends on the machine, so a range of limits is tried; below them the
// program cannot even start.
TEST_F(Hardening, OutOfMemoryIsSaidPlainly) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than any limit here leaves";
#else
  WriteFile(dir / "photo.txt", LongScript());
  bool said = false;
  for (int kib = 1100; kib <= 4000 && !said; kib += 100) {
    const auto result = Sh("ulimit -v " + std::to_string(kib) + "; exec " + cli + " 2>err");
    said = result.exit_code == 1 && ReadFile(dir / "err").ends_with("kv38-cli: Out of memory.\n");
    if (result.exit_code == 0) break;
  }
  EXPECT_TRUE(said);
  EXPECT_EQ(Stray(dir.path()), 0);
#endif
}

// Where no thread can be had, the run checks its pictures itself: the same messages, in
// the same order, and the same page. A default thread stack larger than the address space
// allowed makes the helper's start fail for real, root or not.
TEST_F(Hardening, ARunWithoutItsHelperThreadSaysAndWritesTheSame) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit here leaves";
#else
  WriteFile(dir / "photo.txt",
            "Data for KV38\r\n!=\r\nbeach\r\nW50\r\n!SP\r\n!=\r\nsea\r\nW10\r\n!SP\r\n"
            "!=\r\ngone\r\nW10\r\n!SP\r\n!ESF\r\n");
  WriteFile(dir / "BEACH.JPG", "");
  WriteFile(dir / "sea.jpg", "");
  const auto with_helper = Sh(cli + " --output with.htm");
  const auto without =
      Sh("ulimit -s 4194304 && ulimit -v 2097152 && exec " + cli + " --output without.htm");
  EXPECT_EQ(with_helper.exit_code, 0);
  EXPECT_EQ(without.exit_code, 0);
  EXPECT_NE(with_helper.err.find("BEACH.JPG is there"), std::string::npos) << with_helper.err;
  std::string expected = with_helper.err;
  for (std::size_t at; (at = expected.find("with.htm")) != std::string::npos;)
    expected.replace(at, 8, "without.htm");
  EXPECT_EQ(without.err, expected);
  EXPECT_EQ(ReadFile(dir / "without.htm"), ReadFile(dir / "with.htm"));
#endif
}

// Two runs without --overwrite race for a new page: one writes it, the other is told,
// and never do both succeed.
TEST_F(Hardening, OfTwoRunsCreatingOnePageOnlyOneWins) {
  WriteFile(dir / "photo.txt", LongScript());
  int both = 0;
  int neither = 0;
  for (int round = 0; round < 40; ++round) {
    std::filesystem::remove(dir / "photo.htm");
    const auto result = Sh(cli + " 2>/dev/null & a=$!; " + cli +
                           " 2>/dev/null & b=$!; "
                           "wait $a; x=$?; wait $b; y=$?; echo $x$y");
    if (result.out == "00\n") ++both;
    if (result.out == "11\n") ++neither;
    EXPECT_TRUE(ReadFile(dir / "photo.htm").ends_with("</html>\r\n"));
  }
  EXPECT_EQ(both, 0);
  EXPECT_EQ(neither, 0);
  EXPECT_EQ(Stray(dir.path()), 0);
}

// Signals at random moments of hundreds of runs: the page is always last week's or the
// whole new one, and no temp file is ever left.
TEST_F(Hardening, SignalsAtAnyMomentLeaveNoTempFileAndAWholePage) {
  WriteFile(dir / "photo.txt", LongScript());
  const std::string old_page = "last week's page";
  std::mt19937 random(20261222);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  int interrupted = 0;
  for (int run = 0; run < 300; ++run) {
    WriteFile(dir / "photo.htm", old_page);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::freopen("/dev/null", "w", stderr) == nullptr) ::_exit(126);
      ::execl(cli.c_str(), cli.c_str(), "--folder", dir.path().c_str(), "--overwrite", nullptr);
      ::_exit(127);
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 6000)(random));
    ::kill(pid, signals[run % 4]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++interrupted;
    const std::string page = ReadFile(dir / "photo.htm");
    ASSERT_TRUE(page == old_page || page.ends_with("</html>\r\n")) << run;
    ASSERT_EQ(Stray(dir.path()), 0) << run;
  }
  RecordProperty("interrupted", interrupted);
  EXPECT_GT(interrupted, 0);
}

}  // namespace
}  // namespace kv38
