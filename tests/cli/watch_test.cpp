// SPDX-License-Identifier: MIT
// kv38-cli --watch as a long-running process: what starts a round, how it ends, and what it
// costs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/built_paths.h"
#include "support/running_process.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// How long a test waits for a round that must not come. A change that counts gives its round
// within the longest burst, half a second however long the quiet time is, and the round's own
// time; a shorter wait would pass while a wrong round was still on its way.
constexpr auto kNoRoundWithin = 1s;

std::string Script(const std::string& caption,
                   const std::vector<std::string>& pictures = {"beach"}) {
  std::string script = "Data for KV38\r\n";
  for (const std::string& picture : pictures)
    script += "!=\r\n" + picture + "\r\nW50\r\n" + caption + "\r\n!SP\r\n";
  return script + "!ESF\r\n";
}

// Saves as careful editors do: a new file, renamed over the old one.
void SaveByRename(const std::string& name, const std::string& content) {
  WriteFile(name + ".swp", content);
  ASSERT_EQ(std::rename((name + ".swp").c_str(), name.c_str()), 0);
}

// kv38-cli --watch on a folder, its stderr read line by line.
class WatchProcess : public test::RunningProcess {
 public:
  WatchProcess(const std::string& folder, std::vector<std::string> extra = {})
      : RunningProcess(Arguments(folder, std::move(extra))) {}

  // The next stderr line, or none when nothing comes within the time.
  std::optional<std::string> NextLine(std::chrono::milliseconds within = 5s) {
    return RunningProcess::NextLine(within);
  }

  // The next summary line (each round ends with one); the round's messages go to `messages`.
  std::optional<std::string> NextRound(std::chrono::milliseconds within = 5s,
                                       std::vector<std::string>* messages = nullptr) {
    while (const auto line = NextLine(within)) {
      if (line->starts_with("kv38-cli: round ")) return line;
      if (messages) messages->push_back(*line);
    }
    return std::nullopt;
  }

 private:
  static std::vector<std::string> Arguments(const std::string& folder,
                                            std::vector<std::string> extra) {
    std::vector<std::string> args{test::CliProgram(), "--watch", "--folder", folder};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
};

bool HasStrayFile(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with(".kv38-")) return true;
  return false;
}

// Seconds of CPU the process has used so far (user + system), from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How often the process's main thread, the one that waits, has left the processor so far:
// once each time it woke. Finer than its CPU time, which counts in whole clock ticks.
long Wakeups(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long wakeups = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("voluntary_ctxt_switches:") ||
        line.starts_with("nonvoluntary_ctxt_switches:"))
      wakeups += std::stol(line.substr(line.find(':') + 1));
  }
  return wakeups;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

class Watch : public ::testing::Test {
 protected:
  std::string Page() { return Exists(dir / "photo.htm") ? ReadFile(dir / "photo.htm") : ""; }
  TempDir dir;
};

TEST_F(Watch, RerunsOnARenamedSaveReplacesItsOwnPageAndEndsWithZeroOnCtrlC) {
  WriteFile(dir / "photo.txt", Script("first"));
  WatchProcess watch(dir.path());
  std::vector<std::string> messages;
  const auto first = watch.NextRound(5s, &messages);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "kv38-cli: round 1: page written, 1 block, 1 missing picture; watching " +
                        dir.path() + "photo.txt (Ctrl-C ends)");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with(dir.path() + "photo.txt:3: warning: Script asks for "));
  EXPECT_NE(Page().find("first"), std::string::npos);

  SaveByRename(dir / "photo.txt", Script("second"));
  const auto second = watch.NextRound();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->starts_with("kv38-cli: round 2: page written")) << *second;
  EXPECT_NE(Page().find("second"), std::string::npos) << "no --overwrite needed for its own page";

  WriteFile(dir / "photo.txt", Script("third"));  // written in place
  ASSERT_TRUE(watch.NextRound());
  EXPECT_NE(Page().find("third"), std::string::npos);

  EXPECT_EQ(watch.End(SIGINT), 0);
  EXPECT_FALSE(HasStrayFile(dir));
}

TEST_F(Watch, SurvivesTheScriptBeingDeletedAndWrittenAgain) {
  WriteFile(dir / "photo.txt", Script("first"));
  WatchProcess watch(dir.path());
  ASSERT_TRUE(watch.NextRound());
  ASSERT_EQ(::unlink((dir / "photo.txt").c_str()), 0);
  std::vector<std::string> messages;
  const auto gone = watch.NextRound(5s, &messages);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->starts_with("kv38-cli: round 2: stopped")) << *gone;
  EXPECT_EQ(messages,
            std::vector<std::string>{"kv38-cli: Source file and/or working foldernot valid."});
  WriteFile(dir / "photo.txt", Script("again"));
  const auto back = watch.NextRound();
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->starts_with("kv38-cli: round 3: page written")) << *back;
  EXPECT_NE(Page().find("again"), std::string::npos);
  EXPECT_EQ(watch.End(SIGTERM), 0);
}

TEST_F(Watch, APictureAppearingOrGoingStartsARoundOtherFilesDoNot) {
  WriteFile(dir / "photo.txt", Script("c"));
  WatchProcess watch(dir.path());
  ASSERT_TRUE(watch.NextRound());
  WriteFile(dir / "unrelated.jpg", "x");
  WriteFile(dir / "photo.txt.bak", "x");
  EXPECT_EQ(watch.NextRound(kNoRoundWithin), std::nullopt);

  WriteFile(dir / "beach.jpg", "x");
  const auto appeared = watch.NextRound();
  ASSERT_TRUE(appeared);
  EXPECT_NE(appeared->find("1 block, 0 missing pictures"), std::string::npos) << *appeared;
  WriteFile(dir / "beach.jpg", "changed");  // a picture's content does not matter
  EXPECT_EQ(watch.NextRound(kNoRoundWithin), std::nullopt);
  ASSERT_EQ(::rename((dir / "beach.jpg").c_str(), (dir / "BEACH.JPG").c_str()), 0);
  std::vector<std::string> messages;
  const auto went = watch.NextRound(5s, &messages);
  ASSERT_TRUE(went);
  EXPECT_NE(went->find("1 missing picture"), std::string::npos) << *went;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find(": note: " + dir.path() + "BEACH.JPG is there"), std::string::npos);
}

// Blank lines, empty or of spaces only, may stand between blocks: the blocks after them name
// pictures as well, and one of those appearing starts a round.
TEST_F(Watch, APictureOfABlockAfterBlankLinesStartsARound) {
  WriteFile(dir / "photo.txt",
            "Data for KV38\r\n!=\r\nfirst\r\nW50\r\nc\r\n!SP\r\n\r\n   \r\n"
            "!=\r\nsecond\r\nW50\r\nc\r\n!SP\r\n!ESF\r\n");
  WatchProcess watch(dir.path());
  const auto first = watch.NextRound();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("kv38-cli: round 1: page written, 2 blocks, 2 missing pictures"))
      << *first;
  WriteFile(dir / "second.jpg", "x");
  const auto appeared = watch.NextRound();
  ASSERT_TRUE(appeared) << "the picture of the block after the blank lines is not watched";
  EXPECT_TRUE(
      appeared->starts_with("kv38-cli: round 2: page written, 2 blocks, 1 missing picture;"))
      << *appeared;
}

TEST_F(Watch, ABurstOfChangesGivesOneRound) {
  WriteFile(dir / "photo.txt", Script("c", {"a", "b", "c"}));
  WatchProcess watch(dir.path());
  ASSERT_TRUE(watch.NextRound());
  for (const char* picture : {"a.jpg", "b.jpg", "c.jpg"}) {
    WriteFile(dir / picture, "x");
    ::usleep(5000);
  }
  SaveByRename(dir / "photo.txt", Script("d", {"a", "b", "c"}));
  const auto round = watch.NextRound();
  ASSERT_TRUE(round);
  EXPECT_TRUE(round->starts_with("kv38-cli: round 2: page written, 3 blocks, 0 missing")) << *round;
  EXPECT_EQ(watch.NextRound(kNoRoundWithin), std::nullopt);
}

// A script saved again and again (an editor's autosave, a sync tool) still gets its rounds:
// a burst ends after half a second however long the changes go on.
TEST_F(Watch, ChangesThatNeverStopStillGiveARoundWithinTheLongestBurst) {
  WriteFile(dir / "photo.txt", Script("first"));
  WatchProcess watch(dir.path());
  ASSERT_TRUE(watch.NextRound());
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    for (int i = 0; !stop; ++i) {
      WriteFile(dir / "photo.txt", Script("save " + std::to_string(i)));
      std::this_thread::sleep_for(10ms);
    }
  });
  const auto start = Clock::now();
  const auto round = watch.NextRound(2s);
  const auto waited = Clock::now() - start;
  stop = true;
  saver.join();
  ASSERT_TRUE(round) << "no round within 2 s of changes that never stopped";
  EXPECT_LT(waited, 2s);
}

TEST_F(Watch, APageThatWasThereBeforeStillNeedsOverwrite) {
  WriteFile(dir / "photo.txt", Script("c"));
  WriteFile(dir / "photo.htm", "last week's page");
  WatchProcess refused(dir.path());
  EXPECT_EQ(refused.NextLine(),
            "kv38-cli: " + dir.path() + "photo.htm exists already; use --overwrite to replace it");
  EXPECT_EQ(refused.NextLine(), std::nullopt) << "no watch after a refusal";
  EXPECT_EQ(Page(), "last week's page");

  WatchProcess allowed(dir.path(), {"--overwrite"});
  ASSERT_TRUE(allowed.NextRound());
  EXPECT_NE(Page().find("<html>"), std::string::npos);
}

// A check writes nothing, so a page already there is no reason to stop watching.
TEST_F(Watch, ACheckBesideAnExistingPageKeepsWatching) {
  WriteFile(dir / "photo.txt", Script("first"));
  WriteFile(dir / "photo.htm", "last week's page");
  WatchProcess watch(dir.path(), {"--check"});
  ASSERT_TRUE(watch.NextRound());
  SaveByRename(dir / "photo.txt", Script("second"));
  const auto second = watch.NextRound();
  ASSERT_TRUE(second) << "no second round after a save";
  EXPECT_TRUE(second->starts_with("kv38-cli: round 2: ")) << *second;
  EXPECT_EQ(Page(), "last week's page");
  EXPECT_EQ(watch.End(SIGINT), 0);
}

TEST_F(Watch, TheScriptAsItsOutputIsRefusedOnceNotEveryRound) {
  WriteFile(dir / "photo.txt", Script("c"));
  WatchProcess watch(dir.path(), {"--output", "photo.txt", "--overwrite"});
  const auto refusal = watch.NextLine();
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("is the source file"), std::string::npos) << *refusal;
  EXPECT_EQ(watch.NextLine(), std::nullopt) << "no watch after a refusal";
  EXPECT_EQ(ReadFile(dir / "photo.txt"), Script("c"));
}

// Someone else's page that appears between rounds is not ours to replace.
TEST_F(Watch, APageThatAnotherProgramPutThereIsRefused) {
  WriteFile(dir / "photo.txt", Script("c"));
  WatchProcess watch(dir.path());
  ASSERT_TRUE(watch.NextRound());
  ASSERT_EQ(::unlink((dir / "photo.htm").c_str()), 0);
  WriteFile(dir / "photo.htm", "someone else's");
  SaveByRename(dir / "photo.txt", Script("d"));
  const auto round = watch.NextRound();
  ASSERT_TRUE(round);
  EXPECT_TRUE(round->starts_with("kv38-cli: round 2: stopped")) << *round;
  EXPECT_EQ(Page(), "someone else's");
}

TEST_F(Watch, AFolderOfThousandsOfOtherFiles) {
  for (int i = 0; i < 5000; ++i) WriteFile(dir / ("other" + std::to_string(i) + ".jpg"), "");
  WriteFile(dir / "photo.txt", Script("c"));
  WatchProcess watch(dir.path());
  ASSERT_TRUE(watch.NextRound());
  for (int i = 0; i < 2000; ++i) WriteFile(dir / ("more" + std::to_string(i) + ".jpg"), "");
  EXPECT_EQ(watch.NextRound(kNoRoundWithin), std::nullopt);
  SaveByRename(dir / "photo.txt", Script("d"));
  const auto round = watch.NextRound();
  ASSERT_TRUE(round);
  EXPECT_TRUE(round->starts_with("kv38-cli: round 2: page written")) << *round;
  EXPECT_NE(Page().find("d\r\n"), std::string::npos);
}

// A round that says more than the stderr pipe holds waits until the test reads it: the
// test can then change things while that round is still running.
std::vector<std::string> ManyMissing() {
  std::vector<std::string> pictures;
  for (int i = 0; i < 1000; ++i) pictures.push_back("m" + std::to_string(i));
  return pictures;
}

TEST_F(Watch, APageMadeWhileARoundWroteNothingIsNotTaken) {
  std::string stopping = Script("c", ManyMissing());
  stopping.insert(stopping.size() - std::string("!ESF\r\n").size(), "!=\r\nlast\r\nW5O\r\n!SP\r\n");
  WriteFile(dir / "photo.txt", stopping);
  WatchProcess watch(dir.path());
  std::this_thread::sleep_for(200ms);  // round 1 is held by its messages
  WriteFile(dir / "photo.htm", "someone else's");
  const auto first = watch.NextRound();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("kv38-cli: round 1: stopped")) << *first;

  SaveByRename(dir / "photo.txt", Script("d"));
  std::vector<std::string> messages;
  const auto second = watch.NextRound(5s, &messages);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->starts_with("kv38-cli: round 2: stopped")) << *second;
  EXPECT_EQ(messages, std::vector<std::string>{"kv38-cli: " + dir.path() +
                                               "photo.htm exists already; use --overwrite to "
                                               "replace it"});
  EXPECT_EQ(Page(), "someone else's");
}

TEST_F(Watch, AnEditWhileTheFirstRoundRunsStartsAnother) {
  WriteFile(dir / "photo.txt", Script("c", ManyMissing()));
  WatchProcess watch(dir.path());
  std::this_thread::sleep_for(200ms);  // round 1 is held by its messages
  SaveByRename(dir / "photo.txt", Script("edited"));
  ASSERT_TRUE(watch.NextRound());
  const auto second = watch.NextRound();
  ASSERT_TRUE(second) << "the edit made during round 1 was missed";
  EXPECT_TRUE(second->starts_with("kv38-cli: round 2: page written")) << *second;
  EXPECT_NE(Page().find("edited"), std::string::npos);
}

// The most events an inotify queue holds before the kernel drops the rest.
int QueuedEventsLimit() {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  int events = 0;
  limit >> events;
  return events;
}

// More changes than inotify's queue holds, made while a round is busy: the kernel drops the
// rest, the script's save among them, and says only that it did. That is a change like any
// other, so a full round follows rather than silence.
TEST_F(Watch, ChangesLostToAFullQueueStillGiveARound) {
  const int limit = QueuedEventsLimit();
  if (limit <= 0 || limit > (1 << 20)) GTEST_SKIP() << "inotify queue of " << limit << " events";
  WriteFile(dir / "photo.txt", Script("c", ManyMissing()));
  WriteFile(dir / "flood-a", "");
  WatchProcess watch(dir.path());
  // Its first message: round 1 runs, the folder is watched, and its messages hold it there.
  ASSERT_TRUE(watch.NextLine());
  // Each rename gives two events, never one like the last, which the kernel would fold in.
  for (int i = 0; i < limit; ++i) {
    const std::string from = dir / (i % 2 == 0 ? "flood-a" : "flood-b");
    const std::string to = dir / (i % 2 == 0 ? "flood-b" : "flood-a");
    ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0);
  }
  SaveByRename(dir / "photo.txt", Script("after the flood"));
  ASSERT_TRUE(watch.NextRound());
  const auto second = watch.NextRound();
  ASSERT_TRUE(second) << "changes lost to the full queue gave no round";
  EXPECT_TRUE(second->starts_with("kv38-cli: round 2: page written, 1 block, 1 missing picture;"))
      << *second;
  EXPECT_NE(Page().find("after the flood"), std::string::npos);
}

TEST_F(Watch, AScriptThatIsALinkIsWatchedWhereItLeads) {
  ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0755), 0);
  WriteFile(dir / "shared/album.txt", Script("c"));
  ASSERT_EQ(::symlink("../shared/album.txt", (dir / "album/photo.txt").c_str()), 0);
  WatchProcess watch(dir / "album");
  ASSERT_TRUE(watch.NextRound());
  SaveByRename(dir / "shared/album.txt", Script("edited"));
  const auto second = watch.NextRound();
  ASSERT_TRUE(second) << "an edit where the link leads was missed";
  EXPECT_NE(ReadFile(dir / "album/photo.htm").find("edited"), std::string::npos);
}

// The page named as one of the pictures, in another spelling, must not start a round each
// time the round writes it.
TEST_F(Watch, ThePageAsAPictureStartsNoRoundOfItsOwn) {
  WriteFile(dir / "photo.txt", Script("c", {"page"}));
  WatchProcess watch(dir.path(), {"--output", "./page.jpg", "--overwrite"});
  ASSERT_TRUE(watch.NextRound());
  WriteFile(dir / "photo.txt", Script("d", {"page"}));
  ASSERT_TRUE(watch.NextRound());
  EXPECT_EQ(watch.NextRound(kNoRoundWithin), std::nullopt);
}

// Watching needs read access to the folder; a folder only passed through says so rather
// than watching nothing in silence.
TEST_F(Watch, AFolderThatCannotBeWatchedIsSaid) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may watch every folder";
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0755), 0);
  WriteFile(dir / "album/photo.txt", Script("c"));
  ASSERT_EQ(::chmod((dir / "album").c_str(), 0311), 0);
  WatchProcess watch(dir / "album", {"--check"});
  std::vector<std::string> messages;
  ASSERT_TRUE(watch.NextRound(5s, &messages));
  ::chmod((dir / "album").c_str(), 0755);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(),
            "kv38-cli: cannot watch " + dir.path() + "album for changes: Permission denied");
}

// The figures of the watch: how soon a save shows in the page, and what waiting costs.
TEST_F(Watch, SaveToPageWithinAHundredMillisecondsAtTheMedianAndIdleCostsNoCpu) {
  WriteFile(dir / "photo.txt", Script("caption 0"));
  WriteFile(dir / "beach.jpg", "x");
  WatchProcess watch(dir.path());
  ASSERT_TRUE(watch.NextRound());

  // Stops at the first sign of failure: a save that never shows, or so many slow ones that
  // the median is lost whatever the rest do.
  constexpr int kSaves = 21;
  constexpr double kMedianMs = 100.0;
  std::vector<double> latencies_ms;
  int slow = 0;
  for (int i = 1; i <= kSaves; ++i) {
    const std::string caption = "caption " + std::to_string(i);
    const auto shown = [&] { return Page().find(caption + "\r\n") != std::string::npos; };
    const auto saved = Clock::now();
    SaveByRename(dir / "photo.txt", Script(caption));
    while (!shown() && Clock::now() - saved < 5s) ::usleep(500);
    ASSERT_TRUE(shown()) << "save " << i << " never reached the page";
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - saved).count());
    if (latencies_ms.back() > kMedianMs && ++slow > kSaves / 2)
      FAIL() << slow << " of " << i << " saves took over " << kMedianMs << " ms";
    ASSERT_TRUE(watch.NextRound());
  }
  std::sort(latencies_ms.begin(), latencies_ms.end());
  const double median_ms = latencies_ms[latencies_ms.size() / 2];

  // One second tells a watch that polls or spins from one that sleeps as well as five do.
  const double cpu_before = CpuSeconds(watch.Pid());
  const long wakeups_before = Wakeups(watch.Pid());
  ::sleep(1);
  const double idle_cpu = CpuSeconds(watch.Pid()) - cpu_before;
  const long idle_wakeups = Wakeups(watch.Pid()) - wakeups_before;
  rusage usage{};
  EXPECT_EQ(watch.End(SIGINT, &usage), 0);
  const double total_cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);

  std::cout << "watch: save to page, median " << median_ms << " ms (min " << latencies_ms.front()
            << ", max " << latencies_ms.back() << ", " << kSaves
            << " saves); CPU while idle 1 s: " << idle_cpu * 1000 << " ms, woken " << idle_wakeups
            << " times; CPU of the whole watch (22 rounds): " << total_cpu * 1000 << " ms\n";
  RecordProperty("save_to_page_median_ms", std::to_string(median_ms));
  RecordProperty("idle_1s_cpu_ms", std::to_string(idle_cpu * 1000));
  EXPECT_LE(median_ms, kMedianMs);
  EXPECT_LE(idle_cpu, 0.011) << "at most one clock tick while idle";
  EXPECT_LE(idle_wakeups, 2) << "a watch that sleeps is not woken";
  EXPECT_FALSE(HasStrayFile(dir));
}

}  // namespace
}  // namespace kv38
