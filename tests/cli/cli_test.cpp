// kv38-cli as a whole process: its arguments, exit codes and stderr lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/row_name.h"

#include "support/process.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::Exists;
using test::ReadFile;
using test::RunProcess;
using test::TempDir;
using test::WriteFile;

const std::string kGood = "Data for KV38\r\n!=\r\nbeach\r\nW50\r\nSea\r\n!SP\r\n!ESF\r\n";

class Cli : public ::testing::Test {
 protected:
  test::ProcessResult RunCli(std::vector<std::string> args) {
    args.insert(args.begin(), KV38_CLI);
    return RunProcess(args, dir.path());
  }
  void AddPicture(const std::string& name) { WriteFile(dir / (name + ".jpg"), "\xFF\xD8"); }

  TempDir dir;
};

TEST_F(Cli, WritesThePageOfTheCurrentFolderByDefaultAndSaysNothing) {
  WriteFile(dir / "photo.txt", kGood);
  AddPicture("beach");
  const auto result = RunCli({});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  EXPECT_NE(ReadFile(dir / "photo.htm").find("<img src=\"beach.jpg\" width=320>\r\n"),
            std::string::npos);
}

TEST_F(Cli, MissingPicturesAreWarningsOneLineEach) {
  WriteFile(dir / "photo.txt", kGood);
  const auto result = RunCli({"--folder", dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "kv38-cli: Script asks for " + dir.path() +
                            "beach.jpg but it wasn't found. HTML will be assembled with ref to "
                            "it anyway.\n");
  EXPECT_TRUE(Exists(dir / "photo.htm"));
}

TEST_F(Cli, FieldsAreTidiedAsLeavingTheWindowsFieldsTidiesThem) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  WriteFile(dir / "album/my.txt", kGood);
  WriteFile(dir / "album/beach.jpg", "x");
  const auto result =
      RunCli({"--folder=" + dir.path() + "album", "--source", "/my.txt", "--output", "/my.htm"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(dir / "album/my.htm"));
}

TEST_F(Cli, AnExistingPageNeedsOverwriteAndIsOtherwiseUntouched) {
  WriteFile(dir / "photo.txt", kGood);
  AddPicture("beach");
  WriteFile(dir / "photo.htm", "old");
  const auto refused = RunCli({});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "kv38-cli: " + dir.path() +
                             "photo.htm exists already; use --overwrite to replace it\n");
  EXPECT_EQ(ReadFile(dir / "photo.htm"), "old");

  const auto replaced = RunCli({"--overwrite"});
  EXPECT_EQ(replaced.exit_code, 0);
  EXPECT_TRUE(ReadFile(dir / "photo.htm").starts_with("<html>"));
}

TEST_F(Cli, CheckReportsLikeARunAndWritesNothing) {
  WriteFile(dir / "photo.txt", kGood);
  WriteFile(dir / "photo.htm", "old");
  const auto result = RunCli({"--check"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("beach.jpg but it wasn't found"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "photo.htm"), "old");
}

struct StopCase {
  const char* name;
  std::string script;  // empty: no script at all
  std::vector<std::string> args;
  std::string err;
  bool page_created;
};

class CliStops : public Cli, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CliStops, ExitOneWithTheWindowsMessages) {
  if (!GetParam().script.empty()) WriteFile(dir / "photo.txt", GetParam().script);
  const auto result = RunCli(GetParam().args);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Exists(dir / "photo.htm"), GetParam().page_created);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliStops,
    ::testing::Values(
        StopCase{"MissingScript",
                 "",
                 {},
                 "kv38-cli: Source file and/or working foldernot valid.\n",
                 false},
        StopCase{"BadHeaderAndEnd",
                 "Hello\r\n",
                 {},
                 "kv38-cli: Source file must begin with \"Data for KV38\"\n"
                 "kv38-cli: Last line of file must be \"!ESF\" (<command> End Script File)\n",
                 false},
        StopCase{"NoBlock",
                 "Data for KV38\r\n!ESF\r\n",
                 {},
                 "kv38-cli: Didn't find any != commands marking Image Display Block spec\n",
                 true},
        StopCase{"BadSize",
                 "Data for KV38\r\n!=\r\nbeach\r\nW5O\r\n!SP\r\n!ESF\r\n",
                 {},
                 "kv38-cli: '5O' is not a valid integer value.\n",
                 false},
        StopCase{"OutputInMissingFolder",
                 kGood,
                 {"--output", "no/where.htm"},
                 "kv38-cli: Invalid filename.\n",
                 false}),
    test::RowName());

TEST_F(Cli, AFullDiskIsAnErrorWithItsFullStop) {
  WriteFile(dir / "photo.txt", kGood);
  AddPicture("beach");
  const auto result =
      RunCli({"--folder", "/dev/", "--source", "../" + dir.path().substr(1) + "photo.txt",
              "--output", "full", "--overwrite"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.err.ends_with("kv38-cli: Disk full.\n")) << result.err;
}

struct Interruption {
  const char* name;
  bool reader_quits;  // else the run is interrupted with SIGINT
};

class CliInterrupted : public Cli, public ::testing::WithParamInterface<Interruption> {};

// Ctrl-C ends the run and leaves last week's page; a reader of the messages that quits
// early costs only the messages, and the page is finished.
TEST_P(CliInterrupted, LeavesNoStrayFileAndAWholePage) {
  // Enough missing pictures that their messages fill a pipe nobody reads: the run then
  // waits in the middle of the page until the signal comes.
  std::string script = "Data for KV38\r\n";
  for (int i = 0; i < 1000; ++i)
    script += "!=\r\nmissing" + std::to_string(i) + "\r\nW1\r\n!SP\r\n";
  script += "!ESF\r\n";
  WriteFile(dir / "photo.txt", script);
  WriteFile(dir / "photo.htm", "last week's page");
  const auto stray = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with(".kv38-")) return true;
    return false;
  };

  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  if (GetParam().reader_quits) ::close(err_pipe[0]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(err_pipe[1], 2);
    ::execl(KV38_CLI, KV38_CLI, "--folder", dir.path().c_str(), "--overwrite", nullptr);
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  if (!GetParam().reader_quits) {
    ::usleep(200000);  // let it block on the full pipe, in the middle of the page
    ::kill(pid, SIGINT);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!GetParam().reader_quits) ::close(err_pipe[0]);

  EXPECT_FALSE(stray());
  if (GetParam().reader_quits) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ReadFile(dir / "photo.htm").ends_with("</html>\r\n"));
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(ReadFile(dir / "photo.htm"), "last week's page");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CliInterrupted,
                         ::testing::Values(Interruption{"CtrlC", false},
                                           Interruption{"ReaderQuits", true}),
                         test::RowName());

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string first_line;
};

class CliUsage : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitTwoWithAUsageLine) {
  WriteFile(dir / "photo.txt", kGood);
  const auto result = RunCli(GetParam().args);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "kv38-cli: " + GetParam().first_line +
                            "\nusage: kv38-cli [--folder DIR] [--source NAME] [--output NAME] "
                            "[--overwrite] [--check]\n");
  EXPECT_FALSE(Exists(dir / "photo.htm"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliUsage,
    ::testing::Values(UsageCase{"UnknownOption", {"--fast"}, "unknown argument '--fast'"},
                      UsageCase{"Positional", {"photo.txt"}, "unknown argument 'photo.txt'"},
                      UsageCase{"MissingValue", {"--source"}, "option --source needs a value"},
                      UsageCase{"ValueOnAFlag", {"--check=yes"}, "option --check takes no value"}),
    test::RowName());

TEST_F(Cli, DoubleDashEndsTheOptions) {
  WriteFile(dir / "photo.txt", kGood);
  AddPicture("beach");
  WriteFile(dir / "photo.htm", "old");
  const auto result = RunCli({"--overwrite", "--"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ReadFile(dir / "photo.htm").starts_with("<html>"));
}

TEST_F(Cli, HelpOrVersionThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    const auto result =
        RunProcess({"/bin/sh", "-c", std::string(KV38_CLI) + " " + option + " >/dev/full"});
    EXPECT_EQ(result.exit_code, 1) << option;
  }
}

TEST_F(Cli, HelpAndVersionPrintToStdout) {
  const auto help = RunCli({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: kv38-cli")) << help.out;
  EXPECT_NE(help.out.find("--overwrite"), std::string::npos);
  const auto version = RunCli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "kv38-cli " KV38_VERSION "\n");
}

}  // namespace
}  // namespace kv38
