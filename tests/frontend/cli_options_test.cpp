// SPDX-License-Identifier: MIT
// kv38-cli's options, parsed in memory: arguments in, options or a usage error out.
#include "frontend/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/row_name.h"

namespace kv38 {
namespace {

using Args = std::vector<std::string>;

// Two tables drive ParseCliArguments: Parses holds argument lists that must yield options, and
// Refuses holds lists that must yield a usage error with an exact text. Parsing returns one of the
// two alternatives, so each table's test first asserts which one came back and only then reads it.
// The last test needs no parsing: it holds the help text against the option table it describes.
struct ParseCase {
  const char* name;
  Args args;
  CliOptions expected;
};

class Parses : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parses, IntoOptions) {
  const auto parsed = ParseCliArguments(GetParam().args);
  // The streamed text is evaluated only when the assertion fails, which is when the result holds
  // the UsageError, so the std::get there does not throw. On failure the assertion also leaves the
  // test before the options are read below.
  ASSERT_TRUE(std::holds_alternative<CliOptions>(parsed)) << std::get<UsageError>(parsed).problem;
  const CliOptions& got = std::get<CliOptions>(parsed);
  const CliOptions& want = GetParam().expected;
  // The options are compared one field at a time, so a field added to CliOptions is checked only
  // once it has its own line here.
  EXPECT_EQ(got.folder, want.folder);
  EXPECT_EQ(got.source, want.source);
  EXPECT_EQ(got.output, want.output);
  EXPECT_EQ(got.overwrite, want.overwrite);
  EXPECT_EQ(got.check, want.check);
  EXPECT_EQ(got.help, want.help);
  EXPECT_EQ(got.version, want.version);
}

// Builds a row's expected options from the defaults, so a row states only what its arguments
// change and the comparison also proves that the other fields kept their defaults. The parameter
// is a plain function pointer, so the lambdas passed in cannot capture.
CliOptions With(void (*change)(CliOptions&)) {
  CliOptions options;
  change(options);
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Parses,
    ::testing::Values(
        ParseCase{"NothingGivesTheDefaults", {}, {}},
        ParseCase{"ValueAsTheNextArgument",
                  {"--folder", "album", "--source", "s.txt", "--output", "o.htm"},
                  With([](CliOptions& o) {
                    o.folder = "album";
                    o.source = "s.txt";
                    o.output = "o.htm";
                  })},
        ParseCase{"ValueAfterAnEqualsSign", {"--output=a=b.htm"}, With([](CliOptions& o) {
                    // The argument is split at its first equals sign only: --output=a=b.htm gives
                    // the value a=b.htm.
                    o.output = "a=b.htm";
                  })},
        ParseCase{"AValueMayLookLikeAnOption", {"--source", "--check"}, With([](CliOptions& o) {
                    // An option that needs a value takes the next argument whatever it looks like.
                    // Here --check becomes the source name, and check must still be false.
                    o.source = "--check";
                  })},
        ParseCase{"TheLastOfTwoWins", {"--output", "a", "--output", "b"}, With([](CliOptions& o) {
                    o.output = "b";
                  })},
        ParseCase{"Flags", {"--overwrite", "--check"}, With([](CliOptions& o) {
                    o.overwrite = true;
                    o.check = true;
                  })},
        ParseCase{"DoubleDashEndsTheOptions", {"--overwrite", "--"}, With([](CliOptions& o) {
                    // The double dash is accepted and sets nothing itself. An argument after it is
                    // an operand, which the table of refusals shows is not taken.
                    o.overwrite = true;
                  })},
        ParseCase{"ShortHelp", {"-h"}, With([](CliOptions& o) { o.help = true; })},
        ParseCase{"Version", {"--version"}, With([](CliOptions& o) { o.version = true; })}),
    test::RowName());

struct RefusalCase {
  const char* name;
  Args args;
  std::string problem;
};

class Refuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refuses, WithAUsageError) {
  const auto parsed = ParseCliArguments(GetParam().args);
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
  EXPECT_EQ(std::get<UsageError>(parsed).problem, GetParam().problem);
}

// Each row has one thing wrong. An argument that is not recognised is quoted whole, while a fault
// in a known option names the option without its value: --check=yes is reported as --check. The
// equals sign alone counts as giving a value, so --overwrite= is refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, Refuses,
    ::testing::Values(
        RefusalCase{"UnknownOption", {"--fast"}, "unknown argument '--fast'"},
        RefusalCase{"Operand", {"photo.txt"}, "unknown argument 'photo.txt'"},
        RefusalCase{"OperandAfterDoubleDash", {"--", "x"}, "unknown argument 'x'"},
        RefusalCase{"SingleDash", {"-"}, "unknown argument '-'"},
        RefusalCase{"UnknownShort", {"-x"}, "unknown argument '-x'"},
        // Short options are not bundled: -h followed by anything is not help.
        RefusalCase{"HelpBundledWithAnUndefinedShort", {"-hx"}, "unknown argument '-hx'"},
        RefusalCase{"HelpTwiceInOne", {"-hh"}, "unknown argument '-hh'"},
        RefusalCase{"PrefixIsNotEnough", {"--over"}, "unknown argument '--over'"},
        RefusalCase{"MissingValue", {"--source"}, "option --source needs a value"},
        RefusalCase{"ValueOnAFlag", {"--check=yes"}, "option --check takes no value"},
        RefusalCase{
            "ValueOnAFlagEvenEmpty", {"--overwrite="}, "option --overwrite takes no value"}),
    test::RowName());

TEST(CliHelp, ListsEveryOptionWithItsHelpWithin80Columns) {
  const std::string help = CliHelp();
  EXPECT_TRUE(
      help.starts_with("usage: kv38-cli [--folder DIR] [--source NAME] [--output NAME] "
                       "[--overwrite] [--check] [--watch]\n"));
  for (const OptionDef& def : CliOptionTable()) {
    const std::string flag = "--" + std::string(def.name);
    // An option that takes a value must be followed by a space in the help; for a flag the name
    // alone is enough.
    EXPECT_NE(help.find(flag + (def.value_name.empty() ? "" : " ")), std::string::npos) << flag;
    // Takes the start of the help up to the first space at index 10 or later, or all of it when
    // there is none. A help of "Write over an old page" would be searched for as "Write over", so
    // a line break further on does not matter.
    const std::string first_words(def.help.substr(0, def.help.find(' ', 10)));
    EXPECT_NE(help.find(first_words), std::string::npos) << flag;
  }
  const std::string list = HelpOptionList(CliOptionTable());
  EXPECT_NE(help.find(list), std::string::npos);
  std::size_t start = 0;
  // The length leaves out the newline, so a line of exactly 80 characters passes.
  for (std::size_t end; (end = list.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << list.substr(start, end - start);
}

}  // namespace
}  // namespace kv38
