// SPDX-License-Identifier: MIT
// The interrupt handlers, each tried in a child process of its own so that the test
// program's own signal dispositions stay as they were.
#include "platform/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kv38 {
namespace {

// Runs `child` in a forked process and returns its wait status.
template <class Child>
int InChild(Child child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(0);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

bool Ignored(int signal_number) {
  struct sigaction now {};
  return ::sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

TEST(InterruptCleanup, ASignalTheCallerIgnoredStaysIgnored) {
  const int status = InChild([] {
    ::signal(SIGHUP, SIG_IGN);
    InstallInterruptCleanup();
    if (!Ignored(SIGHUP)) ::_exit(1);
    if (Ignored(SIGINT)) ::_exit(2);
    // Still ignored in deed, not only in name: the process goes on.
    ::raise(SIGHUP);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InterruptCleanup, RemovesTheFileAndEndsByTheSameSignal) {
  test::TempDir dir;
  const std::string name = dir / ".kv38-page";
  test::WriteFile(name, "half a page");
  const int status = InChild([&] {
    InstallInterruptCleanup();
    SetFileToRemoveOnInterrupt(name.c_str());
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(test::Exists(name));
}

TEST(InterruptCleanup, AFileNoLongerRecordedIsLeftAlone) {
  test::TempDir dir;
  const std::string name = dir / "photo.htm";
  test::WriteFile(name, "the finished page");
  const int status = InChild([&] {
    InstallInterruptCleanup();
    SetFileToRemoveOnInterrupt(name.c_str());
    SetFileToRemoveOnInterrupt(nullptr);
    ::raise(SIGINT);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(test::Exists(name));
}

// kv38-photos' workers each hold a temp name at the same time: every held one goes, a
// dropped one stays.
TEST(InterruptCleanup, EveryHeldFileGoesAndADroppedOneStays) {
  test::TempDir dir;
  const std::vector<std::string> names{dir / ".kv38-photos-a", dir / ".kv38-photos-b",
                                       dir / ".kv38-photos-c", dir / "beach.jpg"};
  for (const std::string& name : names) test::WriteFile(name, "a copy");
  const int status = InChild([&] {
    InstallInterruptCleanup();
    std::vector<int> holds;
    for (const std::string& name : names)
      holds.push_back(HoldFileToRemoveOnInterrupt(name.c_str()));
    for (const int hold : holds) {
      if (hold < 0) ::_exit(1);
    }
    DropFileToRemoveOnInterrupt(holds.back());
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) EXPECT_FALSE(test::Exists(names[i])) << i;
  EXPECT_TRUE(test::Exists(names.back()));
}

}  // namespace
}  // namespace kv38
