// SPDX-License-Identifier: MIT
// The album's ZIP, read back by unzip and by Python's zipfile as those who download it will.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "photos/publish/album_zip.h"
#include "platform/files.h"
#include "platform/platform_error.h"
#include "support/folder_closed.h"
#include "support/process.h"
#include "support/row_name.h"
#include "support/temp_dir.h"
#include "test_pictures.h"

namespace kv38::photos {
namespace {

using test::Entries;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr char kUnzip[] = "/usr/bin/unzip";
constexpr char kPython[] = "/usr/bin/python3";
// unzip writes a name marked as UTF-8 as #Uxxxx escapes unless the locale is UTF-8.
constexpr char kEnv[] = "/usr/bin/env";
constexpr char kUtf8Locale[] = "LC_ALL=C.UTF-8";

// Reads the ZIP as Python does: every entry's CRC right, the entries in order under their
// names (a name not marked as UTF-8 is CP437 to Python, so its bytes are compared), each
// stored, holding its file's bytes, dated with its file's time (DOS time: local, in two
// seconds) and unpacked as an ordinary readable file. Arguments: the ZIP, then each
// member's name and file.
constexpr char kCheckInPython[] = R"(
import os, sys, time, zipfile
zip_name, pairs = sys.argv[1], sys.argv[2:]
expected = list(zip(pairs[0::2], pairs[1::2]))
with zipfile.ZipFile(zip_name) as archive:
    bad = archive.testzip()
    assert bad is None, "bad CRC in " + bad
    infos = archive.infolist()
    assert len(infos) == len(expected), [i.filename for i in infos]
    for info, (name, file) in zip(infos, expected):
        raw = os.fsencode(name)
        if info.flag_bits & 0x800:
            assert info.filename.encode("utf-8") == raw, (info.filename, name)
        else:
            try:
                raw.decode("ascii")
            except UnicodeDecodeError:
                try:
                    raw.decode("utf-8")
                    assert False, name + " is UTF-8 but not marked so"
                except UnicodeDecodeError:
                    pass
            assert info.filename.encode("cp437") == raw, (info.filename, name)
        assert info.compress_type == zipfile.ZIP_STORED, (name, info.compress_type)
        with open(file, "rb") as f:
            assert archive.read(info) == f.read(), name + ": other bytes"
        when = time.localtime(os.stat(file).st_mtime)
        assert info.date_time == tuple(when[:5]) + (when[5] // 2 * 2,), (name, info.date_time)
        assert info.external_attr >> 16 == 0o100644, (name, oct(info.external_attr >> 16))
print("ok")
)";

bool Have(const char* program) {
  return ::access(program, X_OK) == 0;
}

// Sets a file's modification time.
void SetTime(const std::string& file, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

class AlbumZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((dir / "copies").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "site").c_str(), 0755), 0);
  }

  // Members under `names`, each file in copies/ with bytes and a time of its own; the first
  // a real picture, the others plain bytes.
  std::vector<ZipMember> Members(const std::vector<std::string>& names) {
    std::vector<ZipMember> members;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string file = dir / ("copies/" + std::to_string(i) + ".jpg");
      if (i == 0) {
        test::MakePicture(file, {.width = 80, .height = 60});
      } else {
        WriteFile(file, "bytes of " + names[i] + std::string(1000 * i, static_cast<char>(i)));
      }
      SetTime(file, 1'700'000'000 + static_cast<std::time_t>(i) * 86'401);
      members.push_back({names[i], file});
    }
    return members;
  }

  static void ExpectPythonReads(const std::string& zip, const std::vector<ZipMember>& members) {
    std::vector<std::string> argv{kPython, "-X", "utf8", "-c", kCheckInPython, zip};
    for (const ZipMember& member : members) {
      argv.push_back(member.name);
      argv.push_back(member.file);
    }
    const auto run = test::RunProcess(argv);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "ok\n") << run.err;
  }

  // unzip tests it, then unpacks each member under its name with its file's bytes, and
  // nothing else.
  void ExpectUnzipReads(const std::string& zip, const std::vector<ZipMember>& members) {
    const auto tested = test::RunProcess({kEnv, kUtf8Locale, kUnzip, "-t", zip});
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    const std::string out = dir / "unpacked";
    const auto unpacked = test::RunProcess({kEnv, kUtf8Locale, kUnzip, "-q", "-d", out, zip});
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.out << unpacked.err;
    for (const ZipMember& member : members) {
      EXPECT_EQ(ReadFile(out + "/" + member.name), ReadFile(member.file)) << member.name;
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
      if (entry.is_regular_file()) ++files;
    }
    EXPECT_EQ(files, members.size());
  }

  TempDir dir;
};

#define SKIP_WITHOUT_READERS()                                                             \
  do {                                                                                     \
    if (!Have(kUnzip)) GTEST_SKIP() << "no " << kUnzip << " here (make test installs it)"; \
    if (!Have(kPython)) GTEST_SKIP() << "no " << kPython << " here";                       \
  } while (false)

// Names as album scripts give them: the ZIP keeps each, in the album's order.
struct NamesRow {
  const char* name;
  std::vector<std::string> names;
};

class AlbumZipNames : public AlbumZipTest, public ::testing::WithParamInterface<NamesRow> {};

TEST_P(AlbumZipNames, UnzipAndPythonReadEveryMemberBack) {
  SKIP_WITHOUT_READERS();
  const std::vector<ZipMember> members = Members(GetParam().names);
  const std::string zip = dir / "site/album.zip";
  WriteAlbumZip(zip, members);
  ExpectPythonReads(zip, members);
  ExpectUnzipReads(zip, members);
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{"album.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AlbumZipNames,
    ::testing::Values(NamesRow{"Plain", {"beach.jpg"}},
                      NamesRow{"InTheAlbumsOrder", {"zebra.jpg", "apple.jpg", "mango.jpg"}},
                      NamesRow{"WithASpace", {"sea side.jpg", "  two  spaces .jpg"}},
                      NamesRow{"InSubfolders",
                               {"2024/sea side.jpg", "2024/05/beach.jpg", "top.jpg"}},
                      NamesRow{"Utf8", {"été/plage à Nice.jpg", "日本/富士山.jpg", "emoji 🌅.jpg"}},
                      // Latin-1 bytes, as a script saved in a single-byte encoding names them.
                      NamesRow{"NotUtf8", {"caf\xe9.jpg", "\xe9t\xe9/plage.jpg", "beach.jpg"}}),
    test::RowName());

// The name that takes the ZIP: whatever was there is gone whole, a link itself included,
// and the ZIP has the mode a new file gets.
TEST_F(AlbumZipTest, ReplacesAnOlderZipWhole) {
  SKIP_WITHOUT_READERS();
  const std::string zip = dir / "site/album.zip";
  WriteAlbumZip(zip, Members({"old one.jpg", "old two.jpg", "old three.jpg"}));
  ASSERT_EQ(::chmod(zip.c_str(), 0600), 0);
  const mode_t umask_before = ::umask(027);
  const std::vector<ZipMember> members = Members({"new.jpg"});
  WriteAlbumZip(zip, members);
  ::umask(umask_before);
  ExpectPythonReads(zip, members);
  struct stat info {};
  ASSERT_EQ(::stat(zip.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{"album.zip"});

  WriteFile(dir / "elsewhere.zip", "not ours");
  ASSERT_EQ(::unlink(zip.c_str()), 0);
  ASSERT_EQ(::symlink("../elsewhere.zip", zip.c_str()), 0);
  WriteAlbumZip(zip, members);
  EXPECT_EQ(ReadFile(dir / "elsewhere.zip"), "not ours");
  ASSERT_EQ(::lstat(zip.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  ExpectPythonReads(zip, members);
}

// Refuses to open the files named "locked.jpg", as a file root may not read would be.
int RefuseLocked(const char* name) {
  if (std::string_view(name).ends_with("/locked.jpg")) {
    errno = EACCES;
    return -1;
  }
  return ::open(name, O_RDONLY | O_CLOEXEC);
}

// A member that cannot be read, after others were written into the ZIP: the error names
// its file, and the folder is as it was, the older ZIP byte for byte and no temp beside it.
struct UnreadableRow {
  const char* name;
  const char* file;  // in copies/
  void (*make)(const std::string& file);
  int error;
};

class AlbumZipUnreadable : public AlbumZipTest,
                           public ::testing::WithParamInterface<UnreadableRow> {};

TEST_P(AlbumZipUnreadable, RaisesNamingItAndLeavesTheOlderZip) {
  const UnreadableRow& row = GetParam();
  const std::string zip = dir / "site/album.zip";
  WriteAlbumZip(zip, Members({"older.jpg"}));
  const std::string older = ReadFile(zip);
  std::vector<ZipMember> members = Members({"first.jpg", "second.jpg", "third.jpg"});
  const std::string file = dir / (std::string("copies/") + row.file);
  if (row.make != nullptr) row.make(file);
  members[1].file = file;
  const auto before = Entries(dir / "site");

  SetOpenForReading(RefuseLocked);
  try {
    WriteAlbumZip(zip, members);
    ADD_FAILURE() << "no PlatformError";
  } catch (const PlatformError& failure) {
    EXPECT_EQ(failure.Text(), "cannot read " + file + ": " + std::strerror(row.error));
  }
  SetOpenForReading(nullptr);
  EXPECT_EQ(Entries(dir / "site"), before);
  EXPECT_EQ(ReadFile(zip), older);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AlbumZipUnreadable,
    ::testing::Values(
        UnreadableRow{"Missing", "gone.jpg", nullptr, ENOENT},
        UnreadableRow{"AFolder", "folder.jpg",
                      [](const std::string& file) { ASSERT_EQ(::mkdir(file.c_str(), 0755), 0); },
                      EISDIR},
        // A FIFO would hold the write up until someone wrote into it.
        UnreadableRow{"AFifo", "fifo.jpg",
                      [](const std::string& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); },
                      EINVAL},
        UnreadableRow{"NotToBeOpened", "locked.jpg",
                      [](const std::string& file) { WriteFile(file, "bytes"); }, EACCES}),
    test::RowName());

// Names that would unpack outside the folder they are unpacked into, or as a folder, a name
// given twice, one that cannot be kept as it is, and no member at all: refused, and nothing
// is left of what was made.
struct RefusedRow {
  const char* name;
  std::vector<std::string> names;
  const char* reason;
};

class AlbumZipRefused : public AlbumZipTest, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(AlbumZipRefused, RaisesAndMakesNothing) {
  const RefusedRow& row = GetParam();
  const std::string zip = dir / "site/album.zip";
  WriteFile(zip, "older");
  const std::vector<ZipMember> members = Members(row.names);
  try {
    WriteAlbumZip(zip, members);
    ADD_FAILURE() << "no PlatformError";
  } catch (const PlatformError& failure) {
    EXPECT_EQ(failure.Text(), "cannot write " + zip + ": " + row.reason);
  }
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{"album.zip"});
  EXPECT_EQ(ReadFile(zip), "older");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AlbumZipRefused,
    ::testing::Values(
        RefusedRow{"NoMember", {}, "it would hold no picture"},
        RefusedRow{"Empty", {"a.jpg", ""}, "\"\" is no name for a file in a ZIP"},
        RefusedRow{
            "Absolute", {"/etc/cron.d/x"}, "\"/etc/cron.d/x\" is no name for a file in a ZIP"},
        RefusedRow{"Up", {"../up.jpg"}, "\"../up.jpg\" is no name for a file in a ZIP"},
        RefusedRow{
            "UpInside", {"a/../../b.jpg"}, "\"a/../../b.jpg\" is no name for a file in a ZIP"},
        RefusedRow{"Here", {"./a.jpg"}, "\"./a.jpg\" is no name for a file in a ZIP"},
        RefusedRow{"EmptyPart", {"a//b.jpg"}, "\"a//b.jpg\" is no name for a file in a ZIP"},
        RefusedRow{"AFolder", {"photos/"}, "\"photos/\" is no name for a file in a ZIP"},
        RefusedRow{"Twice", {"a.jpg", "b.jpg", "a.jpg"}, "a.jpg is named twice"},
        // Shaped like UTF-8 but not valid (an overlong '/', a surrogate): marked as UTF-8,
        // they would keep Python from opening the ZIP at all.
        RefusedRow{"OverlongUtf8",
                   {"a.jpg", "a\xc0\xaf.jpg"},
                   "\"a\xc0\xaf.jpg\" is not UTF-8, but too like it for libzip"},
        RefusedRow{"Surrogate",
                   {"\xed\xa0\x80.jpg"},
                   "\"\xed\xa0\x80.jpg\" is not UTF-8, but too like it for libzip"}),
    test::RowName());

// A folder the ZIP cannot be made in: raises, and makes nothing there.
TEST_F(AlbumZipTest, AFolderThatTakesNoFileRaises) {
  const std::vector<ZipMember> members = Members({"beach.jpg"});
  const std::string missing = dir / "nowhere/album.zip";
  try {
    WriteAlbumZip(missing, members);
    ADD_FAILURE() << "no PlatformError";
  } catch (const PlatformError& failure) {
    EXPECT_EQ(failure.Text(), "cannot write " + missing + ": " + std::strerror(ENOENT));
  }

  const std::string zip = dir / "site/album.zip";
  WriteFile(zip, "older");
  const test::FolderClosedToNewFiles closed(dir / "site");
  if (!closed.closed()) GTEST_SKIP() << "this file system cannot close a folder to root";
  try {
    WriteAlbumZip(zip, members);
    ADD_FAILURE() << "no PlatformError";
  } catch (const PlatformError& failure) {
    EXPECT_TRUE(failure.Text().starts_with("cannot write " + zip + ": ")) << failure.Text();
  }
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{"album.zip"});
  EXPECT_EQ(ReadFile(zip), "older");
}

// The disk fills while the ZIP is written: the older one stays, and nothing is left beside.
TEST_F(AlbumZipTest, AFileSizeLimitLeavesTheOlderZipWhole) {
  const std::string zip = dir / "site/album.zip";
  WriteFile(zip, "older");
  std::vector<ZipMember> members;
  for (int i = 0; i < 4; ++i) {
    const std::string file = dir / ("copies/" + std::to_string(i) + ".jpg");
    WriteFile(file, std::string(65536, static_cast<char>('a' + i)));
    members.push_back({std::to_string(i) + ".jpg", file});
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100'000, 100'000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteAlbumZip(zip, members);
      ::_exit(0);
    } catch (const PlatformError& error) {
      ::_exit(error.Text() == "cannot write " + zip + ": " + std::strerror(EFBIG) ? 3 : 4);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << "0: written past the limit, 4: another error";
  EXPECT_EQ(ReadFile(zip), "older");
  EXPECT_EQ(Entries(dir / "site"), std::vector<std::string>{"album.zip"});
}

}  // namespace
}  // namespace kv38::photos
