// SPDX-License-Identifier: MIT
// kv38-photos publish with each call that puts its files on the disk failing in turn
// (strace's fault injection): a copy and the page are each the old file or the whole new
// one, the record the old one or that with whole lines added, a failing flush of their
// folder is said and fails the run, no temp file stays, and the next publish heals it all;
// a publish that dies of a fault at any of those calls is healed by the next one as well.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "photos/publish/manifest.h"
#include "photos_fixture.h"
#include "support/row_name.h"
#include "support/running_process.h"
#include "support/strace.h"

namespace kv38 {
namespace {

using test::kStrace;

struct Injection {
  const char* call;
  const char* error;
};
constexpr Injection kInjections[] = {
    {"fsync", "EIO"},    {"fdatasync", "EIO"}, {"fdatasync", "ENOSPC"}, {"linkat", "EIO"},
    {"linkat", "EXDEV"}, {"rename", "EIO"},    {"rename", "EXDEV"},
};

class PhotosFaultInjection : public test::PhotosTest {
 protected:
  void SetUp() override {
    if (const auto why = test::WhyNoStrace()) GTEST_SKIP() << *why;
    Picture("beach.jpg");
    Picture("sunset.jpg");
    Script({"!=", "beach", "W20", "Sand", "!SP", "!=", "sunset", "W30", "Late", "!SP"});
  }

  // strace 6.1 delivers no injected signal to a program traced with --seccomp-bpf.
  test::ProcessResult Publish(const std::string& calls, const std::string& fault = {},
                              bool signal = false) {
    std::vector<std::string> argv{kStrace, "-f", "-qq", "-o", trace_, "-e", "trace=" + calls};
    if (!signal) argv.insert(argv.begin() + 3, "--seccomp-bpf");
    if (!fault.empty()) argv.insert(argv.end(), {"-e", "inject=" + fault});
    argv.insert(argv.end(), {KV38_PHOTOS, "publish"});
    argv.insert(argv.end(), page_.begin(), page_.end());
    argv.insert(argv.end(), {"--overwrite", "web"});
    return test::RunProcess(argv, dir.path());
  }
  bool Injected() const { return test::ReadFile(trace_).find("(INJECTED)") != std::string::npos; }

  // Every file in web/ with its text; temp files show by their names.
  std::map<std::string, std::string> Published(const std::string& target = "web") const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / target))
      files[entry.path().filename().string()] = test::ReadFile(entry.path().string());
    return files;
  }

  std::string trace_ = dir / "trace";
  // kv38-cli's page and its copies at the pictures' names, or the web page's.
  std::vector<std::string> page_ = {"--plain-page"};
};

// The record holds the times of the files it names, which differ from run to run: any
// whole record is as good as another.
bool Same(const std::string& name, const std::string& text, const std::string& other) {
  if (name != ".kv38-photos") return text == other;
  return text.starts_with("kv38-photos manifest 2\n") && text.ends_with("\n") &&
         std::count(text.begin(), text.end(), '\n') == std::count(other.begin(), other.end(), '\n');
}

// A record is written as the publish goes: the old record with a whole line added for each
// file this publish has put in place so far.
bool OldRecordWithWholeLines(const std::string& text, const std::string& old) {
  if (!text.starts_with(old) || !text.ends_with('\n')) return false;
  std::istringstream added(text.substr(old.size()));
  for (std::string line; std::getline(added, line);) {
    if (std::count(line.begin(), line.end(), '\t') != 8) return false;
  }
  return true;
}

bool Same(const std::map<std::string, std::string>& files,
          const std::map<std::string, std::string>& others) {
  if (files.size() != others.size()) return false;
  for (const auto& [name, text] : files) {
    if (others.count(name) == 0 || !Same(name, text, others.at(name))) return false;
  }
  return true;
}

int Occurrences(const std::string& trace, const std::string& call) {
  int count = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" " + call + "(") != std::string::npos) ++count;
  }
  return count;
}

TEST_F(PhotosFaultInjection, EveryFileIsOldOrWholeAndAFailingFlushIsSaid) {
  std::string calls;
  for (const Injection& injection : kInjections) calls += std::string(injection.call) + ",";
  calls.pop_back();
  // Two publishes: one that makes every file, one that replaces them all (the pictures
  // are made anew, so every copy is made again).
  ASSERT_EQ(Publish(calls).exit_code, 0);
  const auto first = Published();
  Picture("beach.jpg", {.width = 80, .height = 60});
  Picture("sunset.jpg", {.width = 80, .height = 60});
  ASSERT_EQ(Publish(calls).exit_code, 0);
  const std::string trace = test::ReadFile(trace_);
  const auto second = Published();
  ASSERT_EQ(second.size(), 4u);  // the page, two copies, the record

  std::map<std::string, int> endings;
  int tried = 0;
  for (const Injection& injection : kInjections) {
    const int occurrences = Occurrences(trace, injection.call);
    for (int when = 1; when <= occurrences; ++when) {
      const std::string fault = std::string(injection.call) + ":error=" + injection.error +
                                ":when=" + std::to_string(when);
      SCOPED_TRACE(fault);
      std::filesystem::remove_all(dir / "web");
      Picture("beach.jpg");
      Picture("sunset.jpg");
      ASSERT_EQ(Photos({"publish", "--plain-page", "--overwrite", "web"}).exit_code, 0);
      const auto before = Published();
      ASSERT_TRUE(Same(before, first));
      Picture("beach.jpg", {.width = 80, .height = 60});
      Picture("sunset.jpg", {.width = 80, .height = 60});
      const auto run = Publish(injection.call, fault);
      if (!Injected()) {
        ++endings["nothing injected"];  // the call happens that often in no one thread
        continue;
      }
      ++tried;
      const auto now = Published();
      EXPECT_EQ(now.size(), 4u) << "a temp file stayed, or a file went";
      for (const auto& [name, text] : now) {
        EXPECT_TRUE(before.count(name) == 1 &&
                    (text == before.at(name) || Same(name, text, second.at(name)) ||
                     (name == ".kv38-photos" && OldRecordWithWholeLines(text, before.at(name)))))
            << name << " is neither the old file nor the whole new one";
      }
      // A file's own flush, a folder's, or the record's line's: none may fail unsaid.
      const bool flush =
          std::string(injection.call) == "fsync" || std::string(injection.call) == "fdatasync";
      const bool all_new = Same(now, second);
      // Whatever the failure left, the next publish carries on without --overwrite: the
      // folder holds nothing that publish did not write.
      const auto again = Photos({"publish", "--plain-page", "web"});
      EXPECT_EQ(again.exit_code, 0) << again.err;
      for (const auto& [name, text] : Published()) {
        EXPECT_TRUE(second.count(name) == 1 && Same(name, text, second.at(name)))
            << "the next publish did not heal " << name << ":\n"
            << text;
      }
      if (run.exit_code == 0) {
        EXPECT_TRUE(all_new) << "exit 0 with a file not written";
        EXPECT_FALSE(flush) << "a failing flush passed unsaid";
        ++endings["all new, exit 0"];
      } else {
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err, "") << "a failure without a message";
        ++endings[all_new ? "all new, exit 1 said" : "some old, exit 1 said"];
      }
    }
  }
  std::string figures = "kv38-photos publish: " + std::to_string(tried) + " cases injected";
  for (const auto& [ending, count] : endings)
    figures += "; " + ending + ": " + std::to_string(count);
  std::cout << figures << "\n";
  RecordProperty("figures", figures);
}

// What each thread of a publish asks of the kernel, in its order, from a trace taken with
// -f and -y: "call(fd<path>...". Calls another thread cut in two are joined again.
std::map<std::string, std::vector<std::string>> CallsByThread(const std::string& trace) {
  std::map<std::string, std::vector<std::string>> calls;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string call = line.substr(line.find_first_not_of(' ', space));
    if (call.starts_with("<... ")) continue;  // the rest of a call already taken
    calls[line.substr(0, space)].push_back(call);
  }
  return calls;
}

// The record's line for a copy reaches the disk before that worker goes on to anything else,
// and the page's move onto its name is followed by a flush of its folder: without them a
// power cut could leave a copy nobody knows is ours, or a page that is not there after all.
TEST_F(PhotosFaultInjection, EachRecordLineAndThePagesMoveAreFlushedBeforeGoingOn) {
  const auto run = test::RunProcess(
      {kStrace, "-f", "-qq", "-y", "-o", trace_, "-e", "trace=write,fdatasync,fsync,rename,linkat",
       KV38_PHOTOS, "publish", "--plain-page", "web"},
      dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  int record_lines = 0;
  int page_moves = 0;
  for (const auto& [thread, calls] : CallsByThread(test::ReadFile(trace_))) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::string& call = calls[i];
      const bool record_line =
          call.starts_with("write(") && call.find("/web/.kv38-photos>") != std::string::npos;
      const bool page_move =
          call.starts_with("rename(") && call.find("/photo.htm\"") != std::string::npos;
      if (!record_line && !page_move) continue;
      const std::string fd = call.substr(call.find('(') + 1, call.find('<') - call.find('(') - 1);
      const std::string flush = record_line ? "fdatasync(" + fd + "<" : std::string("fsync(");
      const bool flushed = i + 1 < calls.size() && calls[i + 1].starts_with(flush) &&
                           (record_line || calls[i + 1].find("/web>") != std::string::npos);
      EXPECT_TRUE(flushed) << "thread " << thread << ": " << call << " followed by "
                           << (i + 1 < calls.size() ? calls[i + 1] : "nothing");
      (record_line ? record_lines : page_moves) += 1;
    }
  }
  EXPECT_EQ(record_lines, 3) << "a line for each copy and the page";
  EXPECT_EQ(page_moves, 1);
}

// A save that lands while a picture is read: the plan saw one file, the decoder another.
// strace holds the decoder's open of the picture back while the test saves a new one.
TEST_F(PhotosFaultInjection, APictureSavedWhileItIsReadIsReadAgainNotReported) {
  Picture("late.jpg", {.width = 640, .height = 480});
  const std::string whole = test::ReadFile(dir / "late.jpg");
  test::WriteFile(dir / "late.jpg", whole.substr(0, whole.size() / 3));
  Script({"!=", "late", "W20", "!SP"});
  test::RunningProcess run(
      {kStrace, "-f", "-qq", "-o", trace_, "-P", dir / "late.jpg", "-e", "trace=openat", "-e",
       "inject=openat:delay_enter=3000000:when=1", KV38_PHOTOS, "publish", "--plain-page", "web"},
      dir.path());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Still being saved: half of the new picture so far.
  test::WriteFile(dir / "late.new", whole.substr(0, whole.size() / 2));
  ASSERT_EQ(std::rename((dir / "late.new").c_str(), (dir / "late.jpg").c_str()), 0);
  std::string said;
  while (const auto line = run.NextLine(std::chrono::seconds(20))) said += *line + "\n";
  EXPECT_EQ(run.Wait(), 1);
  if (test::ReadFile(trace_).find("(DELAYED)") == std::string::npos) {
    GTEST_SKIP() << "strace held no open of the picture back";
  }
  EXPECT_EQ(said, dir / "photo.txt" + ":3: note: " + dir.path() +
                      "late.jpg changed while it was read; the next publish reads it again\n");
  const photos::ManifestEntry* late = photos::Manifest::Load(dir / "web/").Find("late.jpg");
  EXPECT_TRUE(late == nullptr || late->failure.empty()) << "remembered as a failure";

  test::WriteFile(dir / "late.jpg", whole);
  const auto again = Photos({"publish", "--plain-page", "web"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(test::Exists(dir / "web/late.jpg"));
}

// A save in place that lands while a preview round reads the script: strace holds the
// round's second read back until the script is half written. The round says nothing of that
// half; the save's own round, once the script is closed, is the one that speaks.
TEST_F(PhotosFaultInjection, AScriptSavedWhileARoundReadsItGivesNoFalseError) {
  const std::string script = dir / "photo.txt";
  const auto text = [](const std::string& caption) {
    return "Data for KV38\r\n!=\r\nbeach\r\nW20\r\n" + caption + "\r\n!SP\r\n!ESF\r\n";
  };
  test::WriteFile(script, text("First"));
  // Each round opens the script twice: for the watch, then for the run. The fourth open is
  // the second round's run.
  test::RunningProcess preview(
      {kStrace, "-f", "-qq", "-o", trace_, "-P", script, "-e", "trace=openat", "-e",
       "inject=openat:delay_enter=2500000:when=4", KV38_PHOTOS, "preview", "--plain-page",
       "--listen", "127.0.0.1:0", "web"},
      dir.path());
  std::optional<std::string> line;
  while ((line = preview.NextLine(std::chrono::seconds(20))) &&
         !line->starts_with("kv38-photos: serving ")) {
  }
  ASSERT_TRUE(line) << "no serving line";
  test::WriteFile(script + ".new", text("Second"));
  ASSERT_EQ(std::rename((script + ".new").c_str(), script.c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const std::string third = text("Third");
  const int fd = ::open(script.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  const std::size_t half = third.size() / 2;
  ASSERT_EQ(::write(fd, third.data(), half), static_cast<ssize_t>(half));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  ASSERT_EQ(::write(fd, third.data() + half, third.size() - half),
            static_cast<ssize_t>(third.size() - half));
  ASSERT_EQ(::close(fd), 0);
  std::string said;
  while ((line = preview.NextLine(std::chrono::seconds(5)))) {
    said += *line + "\n";
    if (line->starts_with("kv38-photos: round ")) break;
  }
  // strace passes no signal on to the program it started: the program is ended itself.
  const std::string children = test::ReadFile("/proc/" + std::to_string(preview.Pid()) + "/task/" +
                                              std::to_string(preview.Pid()) + "/children");
  ASSERT_FALSE(children.empty()) << "the preview ended early: " << said;
  ::kill(std::stoi(children), SIGTERM);
  preview.Wait();
  if (test::ReadFile(trace_).find("(DELAYED)") == std::string::npos) {
    GTEST_SKIP() << "strace held no read of the script back";
  }
  EXPECT_EQ(said, "kv38-photos: round 3: page written, 1 block, 0 copies made\n");
  EXPECT_NE(test::ReadFile(dir / "web/photo.htm").find("Third"), std::string::npos);
}

struct CrashRow {
  std::string name;
  const char* signal;
  bool web = false;  // the web page and its copies at names of their sizes
};

class Crashes : public PhotosFaultInjection, public ::testing::WithParamInterface<CrashRow> {};

// Dies just after each call in turn that puts a file in place, while it replaces an
// earlier publish: with the page, a copy or the record under a name of its own, or just
// after one took its name and before it was recorded. The next publish takes the copies for its
// own, clears away the half-made files, and finishes the job.
TEST_P(Crashes, APublishThatDiesMidWayIsHealedByTheNext) {
  const auto remake_pictures = [this](int width) {
    Picture("beach.jpg", {.width = width, .height = 60});
    Picture("sunset.jpg", {.width = width, .height = 60});
  };
  if (GetParam().web) page_.clear();
  const auto publish = [this](const std::string& target) {
    std::vector<std::string> args{"publish"};
    args.insert(args.end(), page_.begin(), page_.end());
    args.push_back(target);
    return Photos(args);
  };
  remake_pictures(80);
  ASSERT_EQ(publish("whole").exit_code, 0);
  const std::map<std::string, std::string> wanted = Published("whole");
  std::map<std::string, int> killed;
  for (const char* call : {"fdatasync", "fsync", "linkat", "rename"}) {
    for (int when = 1; when <= 4; ++when) {
      const std::string fault =
          std::string(call) + ":signal=" + GetParam().signal + ":when=" + std::to_string(when);
      SCOPED_TRACE(fault);
      std::filesystem::remove_all(dir / "web");
      remake_pictures(64);
      ASSERT_EQ(publish("web").exit_code, 0);
      remake_pictures(80);
      const auto run = Publish(call, fault, true);
      if (test::ReadFile(trace_).find("+++ killed by") == std::string::npos) continue;
      ++killed[call];
      EXPECT_NE(run.exit_code, 0);
      const auto again = publish("web");
      EXPECT_EQ(again.exit_code, 0) << again.err;
      // The web page's copies of the old size are named by it: the healing publish removes
      // those the killed one had not removed yet, and says so.
      std::istringstream said(again.err);
      for (std::string line; std::getline(said, line);) {
        EXPECT_TRUE(GetParam().web && line.starts_with("kv38-photos: removed web/64x60/") &&
                    line.ends_with(", which no block shows any more"))
            << line;
      }
      EXPECT_TRUE(Same(Published(), wanted))
          << "not healed: " << ::testing::PrintToString(Published());
    }
  }
  EXPECT_EQ(killed.size(), 4u) << "each call kills a publish at least once";
}

INSTANTIATE_TEST_SUITE_P(Rows, Crashes,
                         ::testing::Values(CrashRow{"Segfault", "SIGSEGV"},
                                           CrashRow{"Abort", "SIGABRT"},
                                           CrashRow{"WebPageSegfault", "SIGSEGV", true},
                                           CrashRow{"WebPageAbort", "SIGABRT", true}),
                         test::RowName());

}  // namespace
}  // namespace kv38
