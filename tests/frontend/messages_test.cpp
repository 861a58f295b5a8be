// SPDX-License-Identifier: MIT
#include "frontend/messages.h"

#include <gtest/gtest.h>

#include "support/row_name.h"

namespace kv38 {
namespace {

// Checks the lines that FormatMessage and FormatError produce for stderr. Both take the program's
// name and the script's name, and the line number decides which one opens the text: the script
// with its line, or the program when there is none. Line numbers go in counted from zero and come
// out counted from one.
struct MessageCase {
  const char* name;
  std::string script_name;
  RunMessage message;
  std::string line;
};

class FormatsMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FormatsMessage, AsItReachesStderr) {
  EXPECT_EQ(FormatMessage("kv38-cli", GetParam().script_name, GetParam().message), GetParam().line);
}

// Control bytes come out as a backslash, x and two hex digits, in the script's name as well as in
// the text. The pair C2 9B is a control character in UTF-8, so both its bytes are escaped, while
// C2 A0, C3 A9 and a lone C2 at the end pass unchanged. A backslash already in the text is not
// doubled. The literal is split after 9B because the digits of 31m would otherwise be read as part
// of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatsMessage,
    ::testing::Values(
        MessageCase{"HeaderIsLineOne", "album/photo.txt", RunMessage{"bad", 0, Severity::kError},
                    "album/photo.txt:1: error: bad\n"},
        MessageCase{"WarningCountsFromOne", "album/photo.txt",
                    RunMessage{"gone", 4, Severity::kWarning},
                    "album/photo.txt:5: warning: gone\n"},
        MessageCase{"Note", "p.txt", RunMessage{"more", 4, Severity::kNote},
                    "p.txt:5: note: more\n"},
        MessageCase{"NoLineNamesTheProgram", "album/photo.txt",
                    RunMessage{"no block", RunMessage::kNoLine, Severity::kError},
                    "kv38-cli: no block\n"},
        MessageCase{"ControlBytesInTheText", "p.txt",
                    RunMessage{"a\x1B[2Jb\nc\rd\te\x7F\x01", 2, Severity::kWarning},
                    "p.txt:3: warning: a\\x1B[2Jb\\x0Ac\\x0Dd\\x09e\\x7F\\x01\n"},
        MessageCase{"Utf8C1ControlsButNotTheLettersAfterThem", "p.txt",
                    RunMessage{"a\xC2\x9B"
                               "31mb\xC2\x85 \xC2\xA0\xC3\xA9\xC2",
                               0, Severity::kWarning},
                    "p.txt:1: warning: a\\xC2\\x9B31mb\\xC2\\x85 \xC2\xA0\xC3\xA9\xC2\n"},
        MessageCase{"ControlBytesInTheName", "new\nline/p.txt",
                    RunMessage{"x", 0, Severity::kError}, "new\\x0Aline/p.txt:1: error: x\n"},
        MessageCase{"HighBytesStand", "caf\xC3\xA9/p.txt",
                    RunMessage{"\xE9t\xE9 \\ 100%", 0, Severity::kError},
                    "caf\xC3\xA9/p.txt:1: error: \xE9t\xE9 \\ 100%\n"},
        MessageCase{"NulByte", "p.txt", RunMessage{std::string("a\0b", 3), 0, Severity::kError},
                    "p.txt:1: error: a\\x00b\n"}),
    test::RowName());

TEST(FormatError, AddsTheFullStopAndTheLineWhenItHasOne) {
  // With no line set, the program's name stands in front and the word error is left out.
  PlatformError error("'5O' is not a valid integer value");
  EXPECT_EQ(FormatError("kv38-cli", "album/photo.txt", error),
            "kv38-cli: '5O' is not a valid integer value.\n");
  // Index 6 is the seventh line, so the same error now opens with the script's name and 7.
  error.SetLine(6);
  EXPECT_EQ(FormatError("kv38-cli", "album/photo.txt", error),
            "album/photo.txt:7: error: '5O' is not a valid integer value.\n");
}

TEST(FormatError, AFullLengthTextKeepsItsFullStop) {
  // Of the 300 characters 255 are kept, and the full stop is added after that cut, so it does not
  // count towards the 255.
  const PlatformError error(std::string(300, 'x'));
  EXPECT_EQ(FormatError("kv38-cli", "p.txt", error), "kv38-cli: " + std::string(255, 'x') + ".\n");
}

}  // namespace
}  // namespace kv38
