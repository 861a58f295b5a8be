// SPDX-License-Identifier: MIT
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "support/platform_error.h"
#include "support/row_name.h"

#include <cerrno>
#include <filesystem>

#include "platform/files.h"
#include "platform/platform_error.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Checks the numeric I/O codes with their texts, and the TextFile writer that reports failures
// through them. An errno is mapped to a code by IoCodeFromErrno and the code to a message by
// IoErrorText; ErrnoText and RaiseErrno must arrive at the same words. A TextFile is opened with
// Rewrite or RewriteDiscarding, takes text, and ends with Close, which puts the new content in
// place, or with Abandon, which drops it. The later tests cover failures at creation, while closed
// and at Close.
TEST(IoErrorText, EveryCodeOfTheTableAndTheRest) {
  const std::pair<int, const char*> table[] = {
      {2, "File not found"},     {3, "Invalid filename"},        {4, "Too many open files"},
      {5, "File access denied"}, {15, "Invalid drive"},          {100, "Read beyond end of file"},
      {101, "Disk full"},        {106, "Invalid numeric input"}, {42, "I/O error 42"},
      {102, "I/O error 102"}};
  for (const auto& [code, text] : table) EXPECT_EQ(IoErrorText(code), text) << code;
}

TEST(IoCodeFromErrno, MapsSystemErrorsToTheirCodes) {
  // Several errnos share a code, so the original errno can't be recovered from it. A missing path
  // gives 3, "Invalid filename", and not 2, "File not found".
  const std::pair<int, int> table[] = {{ENOENT, 3},   {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},
                                       {EINVAL, 3},   {EACCES, 5},   {EPERM, 5},        {EROFS, 5},
                                       {EISDIR, 5},   {ETXTBSY, 5},  {EMFILE, 4},       {ENFILE, 4},
                                       {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101}};
  for (const auto& [error, code] : table) EXPECT_EQ(IoCodeFromErrno(error), code) << error;
}

// An errno whose number is one of the table's codes means something else: it is said by
// its number, never by that code's text.
TEST(ErrnoText, AnErrnoWithoutAMeaningOfTheTableIsSaidByItsNumber) {
  const std::pair<int, std::string> table[] = {
      {EIO, "I/O error 5"},           {EINTR, "I/O error 4"},          {ENOTBLK, "I/O error 15"},
      {ENETDOWN, "I/O error 100"},    {ENETUNREACH, "I/O error 101"},  {EISCONN, "I/O error 106"},
      {EXDEV, "I/O error 18"},        {ESRCH, "I/O error 3"},          {ENOENT, "Invalid filename"},
      {EACCES, "File access denied"}, {EMFILE, "Too many open files"}, {ENOSPC, "Disk full"}};
  for (const auto& [error, text] : table) {
    EXPECT_EQ(ErrnoText(error), text) << error;
    // The code must keep such errnos apart from the table's own codes. EIO is 5 on Linux; if it
    // were passed on as plain 5, this would read "File access denied" instead of "I/O error 5".
    EXPECT_EQ(IoErrorText(IoCodeFromErrno(error)), text) << error;
    EXPECT_PLATFORM_ERROR(RaiseErrno(error), text);
  }
  EXPECT_NE(IoCodeFromErrno(EIO), kFileAccessDenied);
}

TEST(TextFile, EachLineEndsWithCrLfAndAnExistingFileIsEmptied) {
  const TempDir dir;
  // The old content is much longer than the new, so a file overwritten without being emptied would
  // show a tail of o's.
  WriteFile(dir / "page.htm", std::string(1000, 'o'));
  TextFile file;
  file.Rewrite(dir / "page.htm");
  file.WriteLine("<html>");
  file.WriteLine("");
  file.Write("a");
  file.Write("b");
  file.EndLine();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadFile(dir / "page.htm"), "<html>\r\n\r\nab\r\n");
}

TEST(TextFile, ThePreviousFileStaysWholeUntilCloseAndAnAbandonedOneLeavesNothing) {
  const TempDir dir;
  WriteFile(dir / "page.htm", "old");
  TextFile file;
  file.Rewrite(dir / "page.htm");
  file.WriteLine(std::string(100000, 'n'));
  EXPECT_EQ(ReadFile(dir / "page.htm"), "old");
  file.Abandon();
  EXPECT_EQ(ReadFile(dir / "page.htm"), "old");

  // The same object is opened again after Abandon, so abandoning must leave it ready for another
  // Rewrite.
  file.Rewrite(dir / "page.htm");
  file.WriteLine("new");
  file.Close();
  EXPECT_EQ(ReadFile(dir / "page.htm"), "new\r\n");
  // Counts what is left in the folder, because a working file forgotten by either Abandon or Close
  // would not show in the content of page.htm.
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "page.htm");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(TextFile, ManyLinesPastTheBufferArriveInOrder) {
  const TempDir dir;
  std::string expected;
  TextFile file;
  file.Rewrite(dir / "page.htm");
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i);
    file.WriteLine(line);
    expected += line + "\r\n";
  }
  file.Close();
  EXPECT_EQ(ReadFile(dir / "page.htm"), expected);
}

TEST(TextFile, DiscardingTouchesNoFile) {
  TextFile file;
  file.RewriteDiscarding();
  EXPECT_TRUE(file.IsOpen());
  file.WriteLine(std::string(100000, 'x'));
  file.Close();
  EXPECT_FALSE(file.IsOpen());
}

// Code 103 has no text of its own, so the message falls back to the number.
TEST(TextFile, WritingToAClosedFileRaises) {
  TextFile file;
  EXPECT_PLATFORM_ERROR(file.WriteLine("x"), "I/O error 103");
}

struct CreateFailure {
  const char* name;
  std::string output;  // below the test's folder
  const char* text;
};

class CreateFails : public ::testing::TestWithParam<CreateFailure> {};

TEST_P(CreateFails, WithTheCodesText) {
  const TempDir dir;
  // The rows rely on this folder and on the plain file beside it: "sub" is a name already taken by
  // a folder, and "file/page.htm" runs through something that is not one.
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  WriteFile(dir / "file", "x");
  TextFile file;
  EXPECT_PLATFORM_ERROR(file.Rewrite(dir / GetParam().output), GetParam().text);
  EXPECT_FALSE(file.IsOpen());
}

// The first two rows match the errno mapping above, where ENOENT and ENOTDIR both become code 3; a
// folder in the file's place gives the text of code 5.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateFails,
    ::testing::Values(CreateFailure{"MissingFolder", "nowhere/page.htm", "Invalid filename"},
                      CreateFailure{"AFileAsFolder", "file/page.htm", "Invalid filename"},
                      CreateFailure{"NameIsAFolder", "sub", "File access denied"},
                      CreateFailure{"EmptyName", "", "File access denied"}),
    test::RowName());

TEST(TextFile, ANameOverTheLimitIsInvalidAndNothingIsCreated) {
  const TempDir dir;
  // The filling is measured from the folder's own length, so the complete path exceeds
  // kMaxFileName and not merely its last part.
  const std::string name = dir / std::string(kMaxFileName + 1 - dir.path().size(), 'p');
  TextFile file;
  EXPECT_PLATFORM_ERROR(file.Rewrite(name), "Invalid filename");
  EXPECT_FALSE(test::Exists(name));
  EXPECT_FALSE(test::Exists(name.substr(0, kMaxFileName))) << "the name was cut to fit";
}

TEST(TextFile, AFullDiskIsReportedAtCloseWhenTheWholeTextGoesOut) {
  // One line is 102 bytes with its break, and 10000 lines are 1,020,000 bytes. For both sizes the
  // writes must pass quietly and the error must wait for Close.
  for (const int lines : {1, 10000}) {
    SCOPED_TRACE(lines);
    TextFile file;
    // On Linux, writing to this device fails with ENOSPC, which maps to code 101 and its text
    // "Disk full".
    file.Rewrite("/dev/full");
    for (int i = 0; i < lines; ++i) file.WriteLine(std::string(100, 'x'));
    EXPECT_PLATFORM_ERROR(file.Close(), "Disk full");
    // A Close that raises must still leave the object closed.
    EXPECT_FALSE(file.IsOpen());
  }
}

}  // namespace
}  // namespace kv38
