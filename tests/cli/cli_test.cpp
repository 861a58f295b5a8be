// SPDX-License-Identifier: MIT
// kv38-cli as a whole process: its arguments, exit codes and stderr lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "support/built_paths.h"
#include "support/row_name.h"

#include "support/process.h"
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

// Runs the built program in a temporary folder and judges it from outside: exit code, captured
// stdout and stderr, and the files left behind. Googletest builds a new fixture for each test, so
// every test and every table row starts with its own folder. The usual path is to write a script
// and its pictures into dir, call RunCli, then compare the messages with text built from
// dir.path(), which ends in a slash. The table-driven suites below derive from this class and add
// a row type; the interruption suite starts the process itself because it needs the pid.
class Cli : public ::testing::Test {
 protected:
  test::ProcessResult RunCli(std::vector<std::string> args) {
    // The program must come first, ahead of its own arguments. The vector is a copy, so inserting
    // here leaves a table row's args unchanged.
    args.insert(args.begin(), test::CliProgram());
    return RunProcess(args, dir.path());
  }
  // Takes the name without its extension, as scripts give it. The two bytes are the marker that
  // opens a JPEG file.
  void AddPicture(const std::string& name) { WriteFile(dir / (name + ".jpg"), "\xFF\xD8"); }

  TempDir dir;
};

TEST_F(Cli, WritesThePageOfTheCurrentFolderByDefaultAndSaysNothing) {
  WriteFile(dir / "photo.txt", kGoodScript);
  AddPicture("beach");
  const auto result = RunCli({});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  // The line end is part of the match, so a page written with bare newlines would fail here.
  EXPECT_NE(ReadFile(dir / "photo.htm").find("<img src=\"beach.jpg\" width=320>\r\n"),
            std::string::npos);
}

TEST_F(Cli, MissingPicturesAreWarningsOneLineEach) {
  WriteFile(dir / "photo.txt", kGoodScript);
  // The folder is given in full this time, and the expected message repeats it before both the
  // script's name and the picture's.
  const auto result = RunCli({"--folder", dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, dir.path() + "photo.txt:3: warning: Script asks for " + dir.path() +
                            "beach.jpg but it wasn't found. HTML will be assembled with ref to "
                            "it anyway.\n");
  EXPECT_TRUE(Exists(dir / "photo.htm"));
}

TEST_F(Cli, FieldsAreTidiedAsLeavingTheWindowsFieldsTidiesThem) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  WriteFile(dir / "album/my.txt", kGoodScript);
  WriteFile(dir / "album/beach.jpg", "x");
  // The folder lacks its closing slash and both names have an opening one, yet they must join to
  // album/my.txt and album/my.htm rather than point at the root. The first option also covers the
  // --name=value form.
  const auto result =
      RunCli({"--folder=" + dir.path() + "album", "--source", "/my.txt", "--output", "/my.htm"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(Exists(dir / "album/my.htm"));
}

TEST_F(Cli, AnExistingPageNeedsOverwriteAndIsOtherwiseUntouched) {
  WriteFile(dir / "photo.txt", kGoodScript);
  AddPicture("beach");
  WriteFile(dir / "photo.htm", "old");
  // Both runs share one folder: the refusal has to leave "old" in place, and the second run then
  // finds the same page and replaces it.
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
  WriteFile(dir / "photo.txt", kGoodScript);
  WriteFile(dir / "photo.htm", "old");
  // A page exists and --overwrite is absent, which would stop a normal run with exit code 1; with
  // --check the run still ends with 0.
  const auto result = RunCli({"--check"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NE(result.err.find("beach.jpg but it wasn't found"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "photo.htm"), "old");
}

// One run that must end with exit code 1, together with everything it may print and whether
// photo.htm is there afterwards.
struct StopCase {
  const char* name;
  std::string script;  // empty: no script at all
  std::vector<std::string> args;
  std::string err;  // "SCRIPT" stands for the script's joined name
  // True just for NoBlock: that run fails but still leaves a page, so a failing exit code does not
  // by itself mean that nothing was written.
  bool page_created;
};

// Puts the temporary folder's real path into a row's text, since the rows are written before that
// path is known. The token must not be empty, or the search would match forever.
std::string Substituted(std::string text, std::string_view token, const std::string& by) {
  // The search resumes behind the inserted text, so a replacement that contains the token itself
  // is not replaced again. BadHeaderAndEnd needs the loop, as its text holds the token twice.
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
    text.replace(at, token.size(), by);
  return text;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one Cli already has.
class CliStops : public Cli, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CliStops, ExitOneWithTheWindowsMessages) {
  if (!GetParam().script.empty()) WriteFile(dir / "photo.txt", GetParam().script);
  const auto result = RunCli(GetParam().args);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, Substituted(GetParam().err, "SCRIPT", dir / "photo.txt"));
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
                 "SCRIPT:1: error: Source file must begin with \"Data for KV38\"\n"
                 "SCRIPT:1: error: Last line of file must be \"!ESF\" (<command> End Script "
                 "File)\n",
                 false},
        StopCase{"NoBlock",
                 "Data for KV38\r\n!ESF\r\n",
                 {},
                 "kv38-cli: Didn't find any != commands marking Image Display Block spec\n",
                 true},
        StopCase{"BadSize",
                 "Data for KV38\r\n!=\r\nbeach\r\nW5O\r\n!SP\r\n!ESF\r\n",
                 {},
                 "SCRIPT:4: error: '5O' is not a valid integer value.\n",
                 false},
        StopCase{"OutOfRangeSize",
                 "Data for KV38\r\nfree text\r\n!=\r\nbeach\r\nW5120\r\n!SP\r\n!ESF\r\n",
                 {},
                 "SCRIPT:5: error: Range check error.\n",
                 false},
        StopCase{"EndAfterTrailingBlankLines",
                 "Data for KV38\r\n!=\r\nbeach\r\nW5\r\n!SP\r\n!ESX\r\n\r\n  \r\n",
                 {},
                 "SCRIPT:6: error: Last line of file must be \"!ESF\" (<command> End Script "
                 "File)\n",
                 false},
        StopCase{"OutputInMissingFolder",
                 kGoodScript,
                 {"--output", "no/where.htm"},
                 "kv38-cli: Invalid filename.\n",
                 false}),
    test::RowName());

TEST_F(Cli, AFullDiskIsAnErrorWithItsFullStop) {
  WriteFile(dir / "photo.txt", kGoodScript);
  AddPicture("beach");
  // Folder and output join to /dev/full, a Linux device whose writes fail for lack of space. It
  // exists already, hence --overwrite. The script is reached from /dev/ by going up one level:
  // /tmp/x/ becomes ../tmp/x/photo.txt, and substr(1) drops the leading slash for that.
  const auto result =
      RunCli({"--folder", "/dev/", "--source", "../" + dir.path().substr(1) + "photo.txt",
              "--output", "full", "--overwrite"});
  EXPECT_EQ(result.exit_code, 1);
  // Only the end is compared, which leaves room for warnings printed before the disk error.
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
  // Each warning is over 100 bytes, so a thousand of them exceed 100,000 bytes, more than the
  // 65,536 a Linux pipe holds by default.
  for (int i = 0; i < 1000; ++i)
    script += "!=\r\nmissing" + std::to_string(i) + "\r\nW1\r\n!SP\r\n";
  script += "!ESF\r\n";
  WriteFile(dir / "photo.txt", script);
  WriteFile(dir / "photo.htm", "last week's page");
  // Looks for a leftover file whose name starts with .kv38-. It is called once the process has
  // ended, when none may remain.
  const auto stray = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with(".kv38-")) return true;
    return false;
  };

  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  // Closed before the fork, so the child inherits no read end either and its writes find a broken
  // pipe from the first message on. In the other case the end stays open but unread, which makes
  // the writes block.
  if (GetParam().reader_quits) ::close(err_pipe[0]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child resets SIGPIPE so that the program cannot owe its survival to an ignored signal
  // inherited from the test runner. _exit is reached only if execl fails, and it skips the exit
  // handlers and buffers copied from the parent.
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(err_pipe[1], 2);
    ::execl(test::CliProgram(), test::CliProgram(), "--folder", dir.path().c_str(), "--overwrite",
            nullptr);
    ::_exit(127);
  }
  ::close(err_pipe[1]);
  if (!GetParam().reader_quits) {
    ::usleep(200000);  // let it block on the full pipe, in the middle of the page
    ::kill(pid, SIGINT);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Kept open until the process is gone; closing it sooner would turn the blocked write into a
  // broken pipe and test the other case.
  if (!GetParam().reader_quits) ::close(err_pipe[0]);

  EXPECT_FALSE(stray());
  if (GetParam().reader_quits) {
    // Exit code 0 and the closing tag together show that losing the messages neither killed the
    // run nor cut the page short.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ReadFile(dir / "photo.htm").ends_with("</html>\r\n"));
  } else {
    // The process must die of SIGINT itself, not exit with a code of its own, so that a calling
    // shell can tell it was interrupted.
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
  // The text between "kv38-cli: " and the first line end; the usage line after it is the same for
  // every row.
  std::string first_line;
};

class CliUsage : public Cli, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitTwoWithAUsageLine) {
  // With a good script in place a run without arguments would succeed, so the arguments alone
  // cause the failure and a missing page shows that no work was begun.
  WriteFile(dir / "photo.txt", kGoodScript);
  const auto result = RunCli(GetParam().args);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, "kv38-cli: " + GetParam().first_line +
                            "\nusage: kv38-cli [--folder DIR] [--source NAME] [--output NAME] "
                            "[--overwrite] [--check] [--watch]\n");
  EXPECT_FALSE(Exists(dir / "photo.htm"));
}

// EmptyOutputAfterAnUnknown fixes which complaint wins: the empty --output= comes first on the
// command line, but the unknown --fast is the one reported. In the last row -hx is refused whole
// instead of being taken as a request for help.
INSTANTIATE_TEST_SUITE_P(
    Table, CliUsage,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--fast"}, "unknown argument '--fast'"},
        UsageCase{"Positional", {"photo.txt"}, "unknown argument 'photo.txt'"},
        UsageCase{"MissingValue", {"--source"}, "option --source needs a value"},
        UsageCase{
            "EmptyFolder", {"--folder", ""}, "option --folder needs a value that is not empty"},
        UsageCase{
            "EmptyOutputAfterAnUnknown", {"--output=", "--fast"}, "unknown argument '--fast'"},
        UsageCase{"ValueOnAFlag", {"--check=yes"}, "option --check takes no value"},
        UsageCase{"HelpBundledWithAnUndefinedShort", {"-hx"}, "unknown argument '-hx'"}),
    test::RowName());

// What editors read from a compiler's output, written out: Vim's default 'errorformat'
// entries for "file:line:column:message" and "file:line:message", and the "gnu" entry of
// Emacs' compilation-error-regexp-alist (groups: 1 file, 2 line, 8 warning, 9 note/info;
// neither of the last two means an error).
const std::regex kVimFileLineColumn(R"(^(.+?):([0-9]+):([0-9]+):(.*)$)");
// The lazy first group stops at the earliest colon, number, colon: "album/photo.txt:5: note: ..."
// gives album/photo.txt and 5.
const std::regex kVimFileLine(R"(^(.+?):([0-9]+):(.*)$)");
// The optional opening part lets a program name such as "kv38-cli: " stand before the file. Group
// 5 is a column after the line number. The alternatives for an error capture nothing, so an error
// shows as groups 8 and 9 both unmatched.
const std::regex kEmacsGnu(
    R"(^(?:[[:alpha:]][-[:alnum:].]+: ?|[ \t]+(?:in |from))?)"
    R"(((?:[0-9]*[^0-9\n])(?:[^\n :]| [^-/\n]|:[^ \n])*?)(?::[ \t]*)?([0-9]+))"
    R"((?:-([0-9]+)(?:\.([0-9]+))?|[.:]([0-9]+)(?:-(?:([0-9]+)\.)?([0-9]+))?)?:)"
    R"((?: *(FutureWarning|RuntimeWarning|W(?:arning)|warning))"
    R"(| *([Ii]nfo(?:\b|formationa?l?)|I:|\[ skipping .+ \]|instantiated from|required from|[Nn]ote))"
    R"(| *(?:[Ee]rror)|[0-9]?(?:[^0-9\n]|$)|[0-9][0-9][0-9]))");

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text closed by a newline counts as a line: "a\nb\n" gives two entries and no empty third,
  // while an unfinished tail is dropped.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

struct EditorCase {
  const char* name;
  std::string script;
  std::vector<std::string> pictures;
  std::string line;  // the message as kv38-cli writes it, run in the folder "album"
  // Kept as text because it is compared with what the regex groups captured.
  std::string line_number;
  char kind;  // 'w'arning, 'e'rror or 'n'ote, as Emacs tells them
};

class CliForEditors : public Cli, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(CliForEditors, VimAndEmacsFindTheFileAndLine) {
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  WriteFile(dir / "album/photo.txt", GetParam().script);
  // The pictures are empty files; the rows depend on their names alone.
  for (const std::string& picture : GetParam().pictures) WriteFile(dir / ("album/" + picture), "");
  // A relative folder keeps the temporary path out of the messages, so the rows can spell out
  // whole lines.
  const auto result = RunCli({"--folder", "album"});
  const auto lines = Lines(result.err);
  ASSERT_NE(std::find(lines.begin(), lines.end(), GetParam().line), lines.end()) << result.err;

  // The match results point into the searched string. GetParam() returns a reference to the stored
  // row, so they stay valid for the checks below.
  std::smatch vim;
  // A match here would make Vim take part of the message for a column.
  EXPECT_FALSE(std::regex_match(GetParam().line, vim, kVimFileLineColumn));
  ASSERT_TRUE(std::regex_match(GetParam().line, vim, kVimFileLine));
  EXPECT_EQ(vim[1], "album/photo.txt");
  EXPECT_EQ(vim[2], GetParam().line_number);

  std::smatch emacs;
  ASSERT_TRUE(std::regex_search(GetParam().line, emacs, kEmacsGnu));
  EXPECT_EQ(emacs[1], "album/photo.txt");
  EXPECT_EQ(emacs[2], GetParam().line_number);
  EXPECT_FALSE(emacs[5].matched) << "no column";
  // These two checks cover all three kinds: for 'e' both groups must be unmatched.
  EXPECT_EQ(emacs[8].matched, GetParam().kind == 'w');
  EXPECT_EQ(emacs[9].matched, GetParam().kind == 'n');
}

const std::string kMissingAtLine5 =
    "Data for KV38\r\nMy holidays\r\n\r\n!=\r\nbeach\r\nW50\r\nSea\r\n!SP\r\n!ESF\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, CliForEditors,
    ::testing::Values(
        EditorCase{"MissingPicture",
                   kMissingAtLine5,
                   {},
                   "album/photo.txt:5: warning: Script asks for album/beach.jpg but it wasn't "
                   "found. HTML will be assembled with ref to it anyway.",
                   "5",
                   'w'},
        EditorCase{"BadSize",
                   "Data for KV38\r\nMy holidays\r\n\r\n\r\n!=\r\nbeach\r\nW5O\r\n!SP\r\n!ESF\r\n",
                   {"beach.jpg"},
                   "album/photo.txt:7: error: '5O' is not a valid integer value.",
                   "7",
                   'e'},
        EditorCase{"LetterCase",
                   kMissingAtLine5,
                   {"BEACH.JPG"},
                   "album/photo.txt:5: note: album/BEACH.JPG is there, but its name differs in "
                   "letter case; names must match exactly",
                   "5",
                   'n'},
        EditorCase{"Extension",
                   kMissingAtLine5,
                   {"beach.jpeg"},
                   "album/photo.txt:5: note: album/beach.jpeg is there, but its extension is "
                   "not \".jpg\", which the script's names get",
                   "5",
                   'n'},
        EditorCase{"LetterCaseAndExtension",
                   kMissingAtLine5,
                   {"BEACH.JPEG"},
                   "album/photo.txt:5: note: album/BEACH.JPEG is there, but its name differs in "
                   "letter case and its extension is not \".jpg\"; names must match exactly, "
                   "with the \".jpg\" the script's names get",
                   "5",
                   'n'},
        EditorCase{"ASizeLinePastTheEnd",
                   "Data for KV38\r\n!=\r\n!ESF\r\n",
                   {},
                   "album/photo.txt:3: error: '' is not a valid integer value.",
                   "3",
                   'e'},
        EditorCase{"Header",
                   "Data for KV39\r\n!ESF\r\n",
                   {},
                   "album/photo.txt:1: error: Source file must begin with \"Data for KV38\"",
                   "1",
                   'e'}),
    test::RowName());

TEST_F(Cli, TheNoteFollowsItsWarningAndCountsNothingElse) {
  WriteFile(dir / "photo.txt", kGoodScript);
  AddPicture("BEACH");
  const auto result = RunCli({});
  EXPECT_EQ(result.exit_code, 0);  // a note changes no outcome
  const auto lines = Lines(result.err);
  // Has to stop the test on a mismatch, because both entries are indexed below.
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_TRUE(lines[0].starts_with(dir.path() + "photo.txt:3: warning: Script asks for "));
  EXPECT_EQ(lines[1], dir.path() + "photo.txt:3: note: " + dir.path() +
                          "BEACH.jpg is there, but its name differs in letter case; names must "
                          "match exactly");
}

TEST_F(Cli, LinesWithoutALocationAreNotReadAsOne) {
  WriteFile(dir / "photo.txt", "Data for KV38\r\n!ESF\r\n");
  const auto result = RunCli({});
  // The exact comparison also guarantees the one line that is taken out next.
  ASSERT_EQ(result.err, "kv38-cli: Didn't find any != commands marking Image Display Block spec\n");
  const std::string line = Lines(result.err)[0];
  EXPECT_FALSE(std::regex_search(line, kVimFileLine));
  // The digits in the program's name must not pass for a line number; the pattern wants a colon
  // after them, and here "-cli" follows.
  EXPECT_FALSE(std::regex_search(line, kEmacsGnu));
}

// Bytes of the script and the folder's name reach the terminal escaped: no sequence can
// clear or retitle it, and a newline cannot split a message.
TEST_F(Cli, ControlBytesAreEscapedOneLinePerMessage) {
  const std::string folder = dir.path() + "new\nline\x7F/";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The picture's name carries a terminal title sequence, from ESC to BEL, so a raw copy in the
  // warning would act on the terminal.
  WriteFile(folder + "photo.txt",
            "Data for KV38\r\n!=\r\nbeach\x1B]0;owned\x07\r\nW5\r\n!SP\r\n!ESF\r\n");
  const auto result = RunCli({"--folder", folder});
  EXPECT_EQ(result.exit_code, 0);
  // Each control byte becomes a backslash, an x and two upper-case hex digits: the newline is
  // shown as \x0A and the delete byte as \x7F.
  const std::string shown = dir.path() + "new\\x0Aline\\x7F/";
  EXPECT_EQ(result.err, shown + "photo.txt:3: warning: Script asks for " + shown +
                            "beach\\x1B]0;owned\\x07.jpg but it wasn't found. HTML will be "
                            "assembled with ref to it anyway.\n");
}

TEST_F(Cli, DoubleDashEndsTheOptions) {
  WriteFile(dir / "photo.txt", kGoodScript);
  AddPicture("beach");
  WriteFile(dir / "photo.htm", "old");
  // An option ahead of the double dash keeps its effect, and the dash itself is not refused as an
  // unknown argument.
  const auto result = RunCli({"--overwrite", "--"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ReadFile(dir / "photo.htm").starts_with("<html>"));
}

TEST_F(Cli, HelpOrVersionThatCannotBeWrittenFails) {
  for (const char* option : {"--help", "--version"}) {
    // A shell is needed for the redirection. Writes to /dev/full fail, so the program has to
    // notice that its text never got out and not report success.
    const auto result = RunProcess(
        {"/bin/sh", "-c", std::string(test::CliProgram()) + " " + option + " >/dev/full"});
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
  // KV38_VERSION is joined to its neighbours at compile time, so it must be defined as a string
  // literal.
  EXPECT_EQ(version.out, "kv38-cli " KV38_VERSION "\n");
}

}  // namespace
}  // namespace kv38
