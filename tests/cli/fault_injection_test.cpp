// SPDX-License-Identifier: MIT
// kv38-cli with each system call on its way to the disk failing in turn (strace's fault
// injection), for each way the page can be written: whatever fails, the page is the old
// one or the whole new one, the exit status and the one message say which, no temp file
// stays, and the page is never open to more people than before. And, once per way, the
// order of the calls that make a page survive a crash.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/built_paths.h"
#include "support/folder_closed.h"
#include "support/process.h"
#include "support/row_name.h"
#include "support/strace.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::kStrace;
const std::string kScript =
    "Data for KV38\r\nA beach\r\n!=\r\nbeach\r\nW50\r\nAt the beach\r\n!SP\r\n!ESF\r\n";
const std::string kLongOldPage = std::string(4000, 'o') + "\r\n";  // longer than the new one
const std::string kShortOldPage = "old\r\n";
constexpr mode_t kOldMode = 0640;

// In place, the old page is longer than the new one (cut after the write) or shorter.
enum class Way { kNewPage, kReplace, kLinked, kInPlace, kInPlaceGrowing };

const std::string& OldPage(Way way) {
  return way == Way::kInPlaceGrowing ? kShortOldPage : kLongOldPage;
}

struct WayCase {
  const char* name;
  Way way;
};

// One way's album: the script, a picture and (but for a new page) an old page of mode
// 0640 with a user attribute, owned by nobody when the test runs as root.
class Album {
 public:
  explicit Album(Way way) : way_(way) {
    WriteFile(dir_ / "photo.txt", kScript);
    WriteFile(dir_ / "beach.jpg", "\xFF\xD8\xFF\xD9");
    if (way == Way::kNewPage) return;
    if (way == Way::kLinked) {
      std::filesystem::create_directory(dir_ / "site");
      EXPECT_EQ(::symlink("site/photo.htm", (dir_ / "photo.htm").c_str()), 0);
    }
    const std::string page = Target();
    WriteFile(page, OldPage(way));
    ::chmod(page.c_str(), kOldMode);
    attribute_ = ::setxattr(page.c_str(), "user.album", "beach", 5, 0) == 0;
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(page.c_str(), 65534, 65534), 0);
    }
    if (way == Way::kInPlace || way == Way::kInPlaceGrowing) closed_.emplace(dir_.path());
  }

  bool Usable() const { return !closed_ || closed_->closed(); }
  std::string Folder() const { return dir_.path(); }
  std::string Target() const {
    return way_ == Way::kLinked ? dir_ / "site/photo.htm" : dir_ / "photo.htm";
  }
  bool HasAttribute() const { return attribute_; }

  std::vector<std::string> Arguments() const {
    std::vector<std::string> args{test::CliProgram(), "--folder", dir_.path()};
    if (way_ != Way::kNewPage) args.emplace_back("--overwrite");
    return args;
  }

  // Every name in the album's folders but the page's own, so that a temp file left
  // anywhere shows.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.path().string() != Target()) names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  Way way_;
  TempDir dir_;
  bool attribute_ = false;
  std::optional<test::FolderClosedToNewFiles> closed_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The calls of the page's way to the disk, and how each may fail.
struct Injection {
  const char* call;
  const char* error;
};
constexpr Injection kInjections[] = {
    {"newfstatat", "EIO"},   {"access", "EIO"},    {"readlink", "EIO"},
    {"openat", "EIO"},       {"openat", "EACCES"}, {"openat", "EMFILE"},
    {"write", "EIO"},        {"write", "ENOSPC"},  {"fallocate", "ENOSPC"},
    {"ftruncate", "EIO"},    {"fchown", "EIO"},    {"fchown", "EPERM"},
    {"fchmod", "EIO"},       {"listxattr", "EIO"}, {"listxattr", "EOPNOTSUPP"},
    {"getxattr", "EIO"},     {"fsetxattr", "EIO"}, {"fsetxattr", "EOPNOTSUPP"},
    {"fremovexattr", "EIO"}, {"fsync", "EIO"},     {"fsync", "ENOSPC"},
    {"fdatasync", "EIO"},    {"linkat", "EIO"},    {"linkat", "EXDEV"},
    {"rename", "EIO"},       {"rename", "EXDEV"},  {"renameat2", "EXDEV"},
    {"close", "EIO"},
};

std::string Traced(const std::vector<std::string>& args, const std::string& calls,
                   const std::string& trace) {
  std::vector<std::string> argv{kStrace, "-f", "-qq", "-o", trace, "-e", "trace=" + calls};
  argv.insert(argv.end(), args.begin(), args.end());
  test::RunProcess(argv);
  return ReadFile(trace);
}

// How often each call happens in a run that nothing disturbs.
int Occurrences(const std::string& trace, const std::string& call) {
  int count = 0;
  for (const std::string& line : Lines(trace)) {
    if (Contains(line, " " + call + "(") || line.starts_with(call + "(")) ++count;
  }
  return count;
}

class FaultInjection : public ::testing::TestWithParam<WayCase> {
 protected:
  void SetUp() override {
    if (const auto why = test::WhyNoStrace()) GTEST_SKIP() << *why;
  }
};

TEST_P(FaultInjection, EveryFailingCallEndsWithTheOldPageOrTheWholeNewOne) {
  const Way way = GetParam().way;
  const bool root = ::geteuid() == 0;
  std::string new_page;
  std::string trace;
  {
    Album clean(way);
    if (!clean.Usable()) GTEST_SKIP() << "this file system cannot close a folder to root";
    const TempDir scratch;
    std::string calls;
    for (const Injection& injection : kInjections) calls += std::string(injection.call) + ",";
    calls.pop_back();
    trace = Traced(clean.Arguments(), calls, scratch / "trace");
    new_page = ReadFile(clean.Target());
    ASSERT_TRUE(new_page != OldPage(way) && new_page.starts_with("<html>"))
        << "the clean run failed";
  }
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  const mode_t new_mode = way == Way::kNewPage ? (0666 & ~umask_now) : kOldMode;

  std::map<std::string, int> endings;
  int tried = 0;
  for (const Injection& injection : kInjections) {
    const int occurrences = Occurrences(trace, injection.call);
    for (int when = 1; when <= occurrences; ++when) {
      const std::string fault = std::string(injection.call) + ":error=" + injection.error +
                                ":when=" + std::to_string(when);
      SCOPED_TRACE(fault);
      Album album(way);
      const auto before = album.Names();
      const TempDir scratch;
      std::vector<std::string> argv{kStrace,
                                    "-f",
                                    "-qq",
                                    "-o",
                                    scratch / "trace",
                                    "-e",
                                    std::string("trace=") + injection.call,
                                    "-e",
                                    "inject=" + fault};
      const auto args = album.Arguments();
      argv.insert(argv.end(), args.begin(), args.end());
      const auto run = test::RunProcess(argv);
      // strace counts the calls of each thread apart: the helper thread's share of a call
      // leaves the main thread with fewer than the whole run.
      if (ReadFile(scratch / "trace").find("(INJECTED)") == std::string::npos) {
        ++endings["nothing injected"];
        EXPECT_EQ(run.exit_code, 0) << run.err;
        continue;
      }
      ++tried;

      const auto lines = Lines(run.err);
      const std::string error = injection.error;
      EXPECT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.exit_code << run.err;
      EXPECT_EQ(album.Names(), before) << "a file was left or lost";
      if (error == "EIO") {
        EXPECT_FALSE(Contains(run.err, "File access denied")) << run.err;
      }

      const bool exists = test::Exists(album.Target());
      const std::string page = exists ? ReadFile(album.Target()) : std::string();
      struct stat status {};
      ::stat(album.Target().c_str(), &status);
      const bool is_new = exists && page == new_page;
      const bool is_old = way == Way::kNewPage ? !exists : page == OldPage(way);
      std::string ending;
      if (run.exit_code == 0) {
        EXPECT_TRUE(is_new) << "exit 0 without the whole new page";
        EXPECT_LE(lines.size(), 1u) << run.err;
        if (!lines.empty()) {
          EXPECT_TRUE(Contains(run.err, " is in place, but closing it failed (")) << run.err;
        }
        // Which failures a run may pass over (or only warn of) is worth seeing.
        ending = std::string(lines.empty() ? "new page, exit 0" : "new page, exit 0, a warning") +
                 " (" + injection.call + " " + error + ")";
      } else {
        EXPECT_EQ(lines.size(), 1u) << "one message: " << run.err;
        if (is_old) {
          ending = "old page, exit 1, an error";
        } else if (is_new &&
                   Contains(run.err, "is in place, but its folder could not be flushed")) {
          ending = "new page, exit 1, the folder's flush said";
        } else if ((way == Way::kInPlace || way == Way::kInPlaceGrowing) &&
                   Contains(run.err, " may not be whole")) {
          ending = "rewritten page not flushed, exit 1, said";
        } else if ((way == Way::kInPlace || way == Way::kInPlaceGrowing) &&
                   Contains(run.err, " is damaged,") &&
                   Contains(run.err, "and so did writing the old page back (")) {
          // Only a write-back that fails as well may leave the page part new, part old.
          ending = "damaged page, exit 1, the write-back's failure said";
        } else {
          ADD_FAILURE() << "exit 1 with neither the old page nor a said new one: " << run.err;
          ending = "wrong";
        }
      }
      if (exists) {
        EXPECT_EQ(status.st_mode & 07777 & ~new_mode, 0u) << "broader than before";
        if (is_new && way != Way::kNewPage) {
          if (root && error != "EPERM") {
            EXPECT_EQ(status.st_uid, 65534u);
          }
          if (album.HasAttribute() && error != "EOPNOTSUPP") {
            char value[8] = {};
            EXPECT_EQ(::getxattr(album.Target().c_str(), "user.album", value, sizeof value), 5)
                << "attribute lost";
          }
          EXPECT_EQ(status.st_mode & 07777, new_mode);
        }
      }
      ++endings[ending];
    }
  }
  std::string figures =
      std::string(GetParam().name) + ": " + std::to_string(tried) + " cases injected";
  for (const auto& [ending, count] : endings)
    figures += "; " + ending + ": " + std::to_string(count);
  std::cout << figures << "\n";
  RecordProperty("figures", figures);
}

// A page rewritten in place that fails halfway (its cut to the new length, here) gets the
// old page written back; only when that fails as well is it left part new and part old,
// and the message tells the two apart.
TEST(InPlaceFault, APageRewrittenInPlaceThatFailsHalfwayGetsTheOldPageBack) {
  if (const auto why = test::WhyNoStrace()) GTEST_SKIP() << *why;
  for (const bool back_fails : {false, true}) {
    SCOPED_TRACE(back_fails ? "the write-back fails too" : "the write-back works");
    Album album(Way::kInPlace);
    if (!album.Usable()) GTEST_SKIP() << "this file system cannot close a folder to root";
    const TempDir scratch;
    std::vector<std::string> argv{
        kStrace,
        "-f",
        "-qq",
        "-o",
        scratch / "trace",
        "-e",
        "trace=ftruncate",
        "-e",
        std::string("inject=ftruncate:error=EIO:when=") + (back_fails ? "1+" : "1")};
    const auto args = album.Arguments();
    argv.insert(argv.end(), args.begin(), args.end());
    const auto run = test::RunProcess(argv);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    if (back_fails) {
      EXPECT_TRUE(Contains(run.err,
                           " is damaged, part new and part old: rewriting it in place "
                           "failed (I/O error 5), and so did writing the old page back "
                           "(I/O error 5)"))
          << run.err;
    } else {
      EXPECT_EQ(ReadFile(album.Target()), OldPage(Way::kInPlace));
      EXPECT_TRUE(Contains(run.err,
                           " is the old page still: rewriting it in place failed (I/O "
                           "error 5), and the old page was written back"))
          << run.err;
    }
  }
}

// The data reaches the disk before the page takes its name, and the folder right after;
// a replaced page's new file is the writer's alone until it has the old page's mode.
TEST_P(FaultInjection, FlushesInTheOrderThatSurvivesACrash) {
  const Way way = GetParam().way;
  Album album(way);
  if (!album.Usable()) GTEST_SKIP() << "this file system cannot close a folder to root";
  const TempDir scratch;
  const std::string trace =
      Traced(album.Arguments(),
             "openat,write,fsync,fdatasync,fchmod,fsetxattr,linkat,rename,renameat2,ftruncate",
             scratch / "trace");
  std::vector<std::string> calls;
  for (const std::string& line : Lines(trace)) {
    // The page's own calls that did something; the messages' writes, the script's open
    // and the helper thread's listing of the folder are not.
    if (Contains(line, "resumed>") || Contains(line, "photo.txt") || Contains(line, "write(2,") ||
        Contains(line, "= -1") || (Contains(line, "O_DIRECTORY") && Contains(line, "O_NONBLOCK")))
      continue;
    for (const char* call : {"openat(", "write(", "fsync(", "fdatasync(", "fchmod(", "fsetxattr(",
                             "linkat(", "rename(", "renameat2(", "ftruncate("}) {
      if (Contains(line, call)) {
        std::string word = call;
        word.pop_back();
        if (word == "openat" && Contains(line, "O_TMPFILE")) {
          word += Contains(line, ", 0600") ? " tmpfile 0600" : " tmpfile";
        } else if (word == "openat") {
          word += Contains(line, "O_DIRECTORY") ? " folder"
                  : Contains(line, "O_PATH")    ? " link"
                                                : " page";
        }
        if (calls.empty() || calls.back() != word) calls.push_back(word);
        break;
      }
    }
  }
  std::string order;
  for (const std::string& call : calls) order += (order.empty() ? "" : ", ") + call;
  const std::map<Way, std::string> expected{
      {Way::kNewPage, "openat folder, openat tmpfile, write, fdatasync, linkat, fsync"},
      {Way::kReplace,
       "openat folder, openat tmpfile 0600, write, fsetxattr, fchmod, fsync, linkat, rename, "
       "fsync"},
      {Way::kLinked,
       "openat link, openat folder, openat tmpfile 0600, write, fsetxattr, fchmod, fsync, linkat, "
       "rename, "
       "fsync"},
      {Way::kInPlace, "openat folder, openat page, write, ftruncate, fdatasync"},
      {Way::kInPlaceGrowing, "openat folder, openat page, write, fdatasync"},
  };
  std::string want = expected.at(way);
  if (!album.HasAttribute()) {
    const auto at = want.find("fsetxattr, ");
    if (at != std::string::npos) want.erase(at, 11);
  }
  EXPECT_EQ(order, want);
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultInjection,
                         ::testing::Values(WayCase{"NewPage", Way::kNewPage},
                                           WayCase{"Replace", Way::kReplace},
                                           WayCase{"LinkedPage", Way::kLinked},
                                           WayCase{"InPlace", Way::kInPlace},
                                           WayCase{"InPlaceGrowing", Way::kInPlaceGrowing}),
                         test::RowName());

}  // namespace
}  // namespace kv38
