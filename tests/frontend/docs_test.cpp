// SPDX-License-Identifier: MIT
// The man page's OPTIONS, the README's table and the bash completion are made from
// kv38-cli's option table; these keep the committed copies equal to what it makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "frontend/cli_options.h"
#include "support/built_paths.h"
#include "support/completion.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kv38 {
namespace {

// What stands between the OPTIONS markers of a committed file.
std::string Generated(const std::string& file) {
  const std::string text = test::ReadFile(std::string(test::SourceFolder()) + "/" + file);
  const std::size_t marker = text.find("OPTIONS: made by `make docs`");
  const std::size_t begin = text.find('\n', marker);
  const std::size_t end = text.rfind('\n', text.find("END OPTIONS", begin));
  if (marker == std::string::npos || begin == std::string::npos || end == std::string::npos)
    return "(no OPTIONS markers in " + file + ")";
  return text.substr(begin + 1, end - begin);
}

TEST(Docs, TheManPageOptionsAreTheTables) {
  EXPECT_EQ(Generated("man/kv38-cli.1.in"), ManOptionsSection(CliOptionTable()))
      << "run `make docs` to bring man/kv38-cli.1.in up to date";
}

TEST(Docs, TheReadmeTableIsTheTables) {
  EXPECT_EQ(Generated("README.md"), MarkdownOptionTable(CliOptionTable()))
      << "run `make docs` to bring README.md up to date";
}

struct CompletionCase {
  const char* name;
  std::string words;  // the command line so far; the last word is completed
  std::string replies;
};

class Completes : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(Completes, InBash) {
  test::TempDir dir;
  test::WriteFile(dir / "photo.txt", "");
  ASSERT_EQ(::mkdir((dir / "album").c_str(), 0700), 0);
  const auto result = test::CompleteInBash(dir, BashCompletion("kv38-cli", CliOptionTable()),
                                           "_kv38_cli", GetParam().words);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, GetParam().replies);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Completes,
    ::testing::Values(CompletionCase{"OptionNames", "kv38-cli --o", "--output --overwrite "},
                      CompletionCase{"FoldersForTheFolder", "kv38-cli --folder ''", "album "},
                      CompletionCase{"FilesForTheSource", "kv38-cli --source p", "photo.txt "}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kv38
