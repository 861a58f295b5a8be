// SPDX-License-Identifier: MIT
#include "generator/html_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/platform_error.h"
#include "support/row_name.h"

#include <algorithm>

#include "support/album_fixture.h"

namespace kv38 {
namespace {

using Lines = std::vector<std::string>;
using test::AlbumTest;
using test::WriteFile;

// The page's first ten lines, without their line ends. The second line is the one that changes for
// a UTF-8 script; tests for that case replace it and take the rest from here.
const Lines kHead = {"<html>",
                     "<head><title>KV38 Generated File</title>",
                     "</head>",
                     "",
                     "<body bgcolor=\"#ffffff\">",
                     "<center><h2>KV38 Generated File</h2></center>",
                     "",
                     "<!-- end of beginning... Image Display Blocks (IDBs) begin -->",
                     "",
                     ""};
// The page's last six lines, written after the final block. The leading empty line belongs to this
// part and not to the block before it.
const Lines kEnd = {"",       "<!-- end of IDBs... final section begins -->", "", "", "</body>",
                    "</html>"};

// Joins the parts in order into one list, so an expected page can be put together from the head,
// the blocks and the end.
Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class HtmlWriter : public AlbumTest {
 protected:
  // The head's second line, which says the page's character set when it has one.
  std::string HeadTitleLine() const {
    // A page that is too short gives an empty string, so the comparison fails with a readable
    // difference and does not read past the list.
    const auto lines = PageLineList();
    return lines.size() > 1 ? lines[1] : std::string();
  }
  // The first line after the first block's "<p>".
  std::string FirstCaption() const {
    // With no captions this returns the "</p>" line, since it takes whatever follows the first
    // "<p>". Both a missing "<p>" and one on the last line give an empty string.
    const auto lines = PageLineList();
    const auto p = std::find(lines.begin(), lines.end(), "<p>");
    return p != lines.end() && p + 1 != lines.end() ? *(p + 1) : std::string();
  }
};

// The one test that compares a simple page in full. The width is 50 percent of 640, which is 320,
// and the total of 24 is made of 10 head lines, 8 block lines and 6 end lines.
TEST_F(HtmlWriter, OneBlockGivesTheWholePageLineForLine) {
  AddPicture("beach");
  const auto result = Run(Album({"!=", "beach", "W50", "A day at the sea", "!SP"}));
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.messages, Lines{});
  const Lines expected = Concat({kHead,
                                 {"<hr>", "<br><br>", "<img src=\"beach.jpg\" width=320>", "<p>",
                                  "A day at the sea", "</p>", "<br><br>", ""},
                                 kEnd});
  ASSERT_EQ(expected.size(), 24u);
  EXPECT_EQ(PageLineList(), expected);
}

// A size line and the exact attribute text it gives, with its leading space, since the result is
// placed directly behind the picture's name.
struct SizeCase {
  const char* name;
  const char* size_line;
  const char* attribute;
};

class Sizing : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizing, ScalesThePercentageOf640) {
  EXPECT_EQ(SizeAttribute(GetParam().size_line, 640), GetParam().attribute);
}

// The number is multiplied by 640 and divided by 100, and the fraction is dropped toward zero: 3
// gives 19.2 and so 19, 4 gives 25.6 and so 25, -1 gives -6.4 and so -6. The largest width comes
// from 5119, at 32761.6. The product must be formed in more than 16 bits, as 5119 times 640 is
// 3276160. "$20" is hexadecimal, 32, and gives 204. A result of zero gives no attribute whatever
// the letter is.
INSTANTIATE_TEST_SUITE_P(
    Table, Sizing,
    ::testing::Values(
        SizeCase{"Width", "W50", " width=320"}, SizeCase{"LowerCase", "w50", " width=320"},
        SizeCase{"Height", "H25", " height=160"}, SizeCase{"ZeroGivesNoAttribute", "W0", ""},
        SizeCase{"Full", "W100", " width=640"}, SizeCase{"One", "W1", " width=6"},
        SizeCase{"FractionDropped", "W3", " width=19"}, SizeCase{"NotRounded", "W4", " width=25"},
        SizeCase{"NegativeTowardZero", "W-1", " width=-6"},
        SizeCase{"NegativeFive", "W-5", " width=-32"},
        SizeCase{"LargestPixels", "W5119", " width=32761"},
        SizeCase{"SmallestPixels", "W-5120", " width=-32768"},
        SizeCase{"SpaceAfterLetter", "W 50", " width=320"}, SizeCase{"Plus", "W+50", " width=320"},
        SizeCase{"Hex", "W$20", " width=204"}, SizeCase{"OtherLetter", "X50", "error320"},
        SizeCase{"OtherLetterZero", "X0", ""}),
    test::RowName());

// A size line that cannot be used, with the full text of the error it must raise.
struct SizeError {
  const char* name;
  const char* size_line;
  const char* text;
};

class SizeErrors : public ::testing::TestWithParam<SizeError> {};

TEST_P(SizeErrors, RaiseTheConversionOrRangeError) {
  EXPECT_PLATFORM_ERROR(SizeAttribute(GetParam().size_line, 640), GetParam().text);
}

// Two checks can fail. The pixels must fit 16 bits: 5120 gives 32768, one over the top, and -5121
// gives -32774. The number itself must fit as well, so 40000 is a range error, while a number past
// 32 bits already fails to convert. The quoted text is the line without its first letter and in
// upper case. A space after the number is an error, although one before it is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeErrors,
    ::testing::Values(SizeError{"PixelsPast16Bits", "W5120", "Range check error"},
                      SizeError{"NegativePixelsPast16Bits", "W-5121", "Range check error"},
                      SizeError{"NumberPast16Bits", "W40000", "Range check error"},
                      SizeError{"TrailingSpace", "W50 ", "'50 ' is not a valid integer value"},
                      SizeError{"LetterO", "W5O", "'5O' is not a valid integer value"},
                      SizeError{"LetterAlone", "W", "'' is not a valid integer value"},
                      SizeError{"EmptyLine", "", "'' is not a valid integer value"},
                      SizeError{"QuotedUpperCased", "wabc", "'ABC' is not a valid integer value"},
                      SizeError{"Past32Bits", "W99999999999",
                                "'99999999999' is not a valid integer value"}),
    test::RowName());

TEST_F(HtmlWriter, ASizeErrorEndsTheRunAndGivesThePageUp) {
  AddPicture("beach");
  // The size is "5" followed by the letter O. The picture exists, so the error cannot be mistaken
  // for a complaint about the file.
  const auto result = Run(Album({"!=", "beach", "W5O", "caption", "!SP"}));
  EXPECT_FALSE(result.written);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(*result.error, "'5O' is not a valid integer value");
  EXPECT_FALSE(fields.OutFile.IsOpen()) << "the page is given up, not left open";
}

// Captions go to the page without escaping, so markup in them works and leading spaces stay.
// "!spacer" ends the first block because only its first three characters count.
TEST_F(HtmlWriter, CaptionsStandAsTypedAndAnyBangSpEndsThem) {
  AddPicture("a");
  AddPicture("b");
  // Blank lines may stand between blocks, so "b" is reached. The free text then ends the walk, and
  // the block for "c" after it must not appear on the page.
  const auto result =
      Run(Album({"!=", "a", "W10", "  <b>bold</b> & more", "!spacer", "", "   ", "!=", "b", "H10",
                 "!SP", "", "free text ends the blocks", "!=", "c", "W10", "!SP"}));
  EXPECT_TRUE(result.written);
  EXPECT_EQ(
      PageLineList(),
      Concat({kHead,
              {"<hr>", "<br><br>", "<img src=\"a.jpg\" width=64>", "<p>", "  <b>bold</b> & more",
               "</p>", "<br><br>", ""},
              {"<hr>", "<br><br>", "<img src=\"b.jpg\" height=64>", "<p>", "</p>", "<br><br>", ""},
              kEnd}));
}

TEST_F(HtmlWriter, ABlockStartMustBeExactlyBangEquals) {
  // One space after or before the mark is enough to make it ordinary text. Both runs write to the
  // same page name, so the second also shows that the first left its file closed.
  for (const char* start : {"!= ", " !="}) {
    const auto result = Run(Album({start, "a", "W10", "!SP"}));
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.messages,
              Lines{"Didn't find any != commands marking Image Display Block spec"});
    // The head goes out before the search for a block, so this outcome leaves an unfinished page
    // and not an absent one.
    EXPECT_EQ(PageLineList(), kHead) << "only the head is written";
    EXPECT_FALSE(fields.OutFile.IsOpen());
  }
}

TEST_F(HtmlWriter, AMissingPictureIsReportedAndLinkedAnyway) {
  const auto result = Run(Album({"!=", "gone", "W10", "!SP"}));
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.messages, Lines{"Script asks for " + dir.path() +
                                   "gone.jpg but it wasn't found. HTML will be assembled with ref "
                                   "to it anyway."});
  // The reference is written as if the file were there: 10 percent of 640 is 64.
  EXPECT_EQ(ImageLineOfPage(), "<img src=\"gone.jpg\" width=64>");
}

TEST_F(HtmlWriter, TheMissingPictureMessageIsAShortText) {
  // The fixed words take 16 characters before the folder and 71 after the name, so with 200 for
  // the name the message needs 287 even without the folder. It has to be cut at the limit.
  const std::string name(200, 'n');
  const auto result = Run(Album({"!=", name, "W10", "!SP"}));
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(result.messages[0].size(), kMaxShortText);
  // This holds only while the folder path is short: 16 and 200 characters are used, so at a limit
  // of 255 it may have up to 39.
  EXPECT_TRUE(result.messages[0].starts_with("Script asks for " + dir.path() + name));
}

TEST_F(HtmlWriter, PictureNamesAreUsedAsTyped) {
  // The extension is added to the name as it stands, so the file is " my beach .jpg" and the space
  // before the dot is an inner one. A name that already ends in ".jpg" gets a second ".jpg".
  AddPicture(" my beach ");
  AddPicture("x.jpg");
  const auto result = Run(Album({"!=", " my beach ", "W10", "!SP", "!=", "x.jpg", "W10", "!SP"}));
  EXPECT_EQ(result.messages, Lines{});
  // Browsers strip a leading space from the value, so it is written escaped.
  EXPECT_EQ(ImageLineOfPage(0), "<img src=\"%20my beach .jpg\" width=64>");
  EXPECT_EQ(ImageLineOfPage(1), "<img src=\"x.jpg.jpg\" width=64>");
}

TEST_F(HtmlWriter, ABlockRightBeforeEsfReadsAnEmptySizeLine) {
  // The script has three lines: header, "!=" and "!ESF". The name line falls on "!ESF" and the
  // size line past the end, where the read gives an empty text that fails to convert.
  const auto result = Run(Album({"!="}));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(*result.error, "'' is not a valid integer value");
  EXPECT_EQ(result.messages, Lines{}) << "the size is read before the picture is looked for";
}

TEST_F(HtmlWriter, CaptionsRunningIntoEsfEndThereWithOneMessage) {
  AddPicture("beach");
  // "!ESFX" is an ordinary caption here, since Album() adds the real "!ESF" after it. The end is
  // found by position, as the last line of the script, and not by searching for the mark.
  const auto result = Run(Album({"!=", "beach", "W50", "a caption", "", "!ESFX"}));
  EXPECT_TRUE(result.written);
  EXPECT_EQ(
      result.messages,
      Lines{"The captions of beach.jpg have no \"!SP\" line before \"!ESF\"; they end there."});
  // A block that ends this way has no "<br><br>" and no empty line after its "</p>", so it is two
  // lines shorter than one closed by "!SP".
  EXPECT_EQ(PageLineList(), Concat({kHead,
                                    {"<hr>", "<br><br>", "<img src=\"beach.jpg\" width=320>", "<p>",
                                     "a caption", "", "!ESFX", "</p>"},
                                    kEnd}));
}

// The line after the size is already the last one, so the paragraph opens and closes at once, and
// the same single message is given as for captions that were cut off.
TEST_F(HtmlWriter, CaptionsStartingAtEsfAreEmpty) {
  AddPicture("beach");
  const auto result = Run(Album({"!=", "beach", "W50"}));
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(
      PageLineList(),
      Concat(
          {kHead, {"<hr>", "<br><br>", "<img src=\"beach.jpg\" width=320>", "<p>", "</p>"}, kEnd}));
}

TEST_F(HtmlWriter, AUtf8ScriptSaysSoInTheHeadAndOthersKeepTheDefault) {
  AddPicture("beach");
  // The bytes C3 A9 and E2 82 AC are complete UTF-8 sequences, so the whole script counts as UTF-8
  // and the page declares it. The caption bytes are passed on unchanged.
  Run(Album({"!=", "beach", "W50", "Caf\xc3\xa9 \xe2\x82\xac", "!SP"}));
  EXPECT_EQ(HeadTitleLine(), "<head><meta charset=\"utf-8\"><title>KV38 Generated File</title>");
  EXPECT_EQ(FirstCaption(), "Caf\xc3\xa9 \xe2\x82\xac");

  // A lone E9 at the end of a line is not valid UTF-8. The page then makes no claim about its
  // character set, and the byte is still written as it was read.
  Run(Album({"!=", "beach", "W50", "Caf\xe9", "!SP"}));
  EXPECT_EQ(HeadTitleLine(), kHead[1]);
  EXPECT_EQ(FirstCaption(), "Caf\xe9");
}

// A picture's file name, the value its link must have and the encoding of the script it came from.
// The encoding matters only for bytes above ASCII, so plain rows leave it at its default.
struct EscapeCase {
  const char* name;
  std::string picture;
  std::string src;
  TextEncoding script = TextEncoding::kAscii;
};

class SrcEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(SrcEscaping, KeepsTheLinkOnTheTestedFile) {
  EXPECT_EQ(EscapeSrc(GetParam().picture, GetParam().script), GetParam().src);
}

constexpr TextEncoding kUtf8 = TextEncoding::kUtf8;
constexpr TextEncoding kSingleByte = TextEncoding::kSingleByte;

// A percent sign must be escaped or the browser would decode what follows it, "#" would start a
// fragment and "?" a query. A name that starts with a slash gets "./" in front, so the link stays
// below the page's folder. " /x.jpg" needs no such prefix, because its escaped space already comes
// first. In a UTF-8 page C3 A9 stands as it is, while in a single-byte page each of the two bytes
// is escaped.
INSTANTIATE_TEST_SUITE_P(
    Table, SrcEscaping,
    ::testing::Values(
        EscapeCase{"Plain", "beach.jpg", "beach.jpg"},
        EscapeCase{"SpacesStand", "my beach.jpg", "my beach.jpg"},
        EscapeCase{"NonAsciiStands", "caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg", kUtf8},
        EscapeCase{"Percent", "100%.jpg", "100%25.jpg"}, EscapeCase{"Hash", "#1.jpg", "%231.jpg"},
        EscapeCase{"Question", "why?.jpg", "why%3F.jpg"},
        EscapeCase{"Quote", "a\"b.jpg", "a%22b.jpg"},
        EscapeCase{"Ampersand", "a&b.jpg", "a%26b.jpg"},
        EscapeCase{"Controls", std::string("\x01\x1f\x7f", 3), "%01%1F%7F"},
        EscapeCase{"OthersStand", "<a>'b'+c=d;e.jpg", "<a>'b'+c=d;e.jpg"},
        // Browsers read a backslash as a slash.
        EscapeCase{"Backslash", "sub\\in.jpg", "sub%5Cin.jpg"},
        // They strip spaces at either end of the value.
        EscapeCase{"LeadingSpaces", "  lead.jpg", "%20%20lead.jpg"},
        EscapeCase{"TrailingSpaces", "cut at 255  ", "cut at 255%20%20"},
        EscapeCase{"SpacesOnly", "   ", "%20%20%20"},
        EscapeCase{"InnerSpacesStand", " a  b.jpg", "%20a  b.jpg"},
        // A value of its own that would leave the page's folder.
        EscapeCase{"RootAbsolute", "/etc/x.jpg", ".//etc/x.jpg"},
        EscapeCase{"NetworkHost", "//host/x.jpg", ".///host/x.jpg"},
        EscapeCase{"SlashAfterASpace", " /x.jpg", "%20/x.jpg"},
        EscapeCase{"Scheme", "http:evil.jpg", "http%3Aevil.jpg"},
        EscapeCase{"Drive", "c:drive.jpg", "c%3Adrive.jpg"},
        EscapeCase{"InnerSlashStands", "sub/in.jpg", "sub/in.jpg"},
        // A page without the UTF-8 declaration asks for the bytes, not for their UTF-8.
        EscapeCase{"SingleByte", "caf\xe9.jpg", "caf%E9.jpg", kSingleByte},
        EscapeCase{"Utf8BytesInASingleBytePage", "caf\xc3\xa9.jpg", "caf%C3%A9.jpg", kSingleByte}),
    test::RowName());

// A name that goes through a whole run, so the file looked for on disk and the link on the page
// are checked against each other.
struct PageNameCase {
  const char* name;
  std::string picture;  // the picture name line, which a file of that name answers
  std::string src;
  std::string other_caption = "";  // makes the script single-byte or UTF-8
};

class PageNames : public AlbumTest, public ::testing::WithParamInterface<PageNameCase> {};

TEST_P(PageNames, LinkExactlyTheFileThatWasFound) {
  const std::string file = GetParam().picture + ".jpg";
  const auto slash = file.rfind('/');
  // Some names contain slashes, and their folders must exist before the file can be written. For
  // "/etc/x.jpg" the last slash is at index 4, so the part before it is "/etc".
  if (slash != std::string::npos) {
    std::filesystem::create_directories(dir / file.substr(0, slash));
  }
  WriteFile(dir / file, "\xFF\xD8\xFF\xD9");
  const auto result =
      Run(Album({"!=", GetParam().picture, "W10", GetParam().other_caption, "!SP"}));
  EXPECT_TRUE(result.written);
  // An empty list is what proves that the run looked for the name exactly as typed. The link could
  // look right even if the search had gone to another file.
  EXPECT_EQ(result.messages, Lines{}) << "the picture is found";
  EXPECT_EQ(ImageLineOfPage(), "<img src=\"" + GetParam().src + "\" width=64>");
}

// The last row holds the same name bytes as the one before it, but its caption is not valid UTF-8.
// That turns the whole script single-byte, so the name is escaped as C3 and A9 separately. The
// encoding is decided for the script and not for each line.
INSTANTIATE_TEST_SUITE_P(
    Table, PageNames,
    ::testing::Values(PageNameCase{"Backslash", "back\\slash", "back%5Cslash.jpg"},
                      PageNameCase{"LeadingSpace", " lead", "%20lead.jpg"},
                      PageNameCase{"InnerSpace", "my beach", "my beach.jpg"},
                      PageNameCase{"RootAbsolute", "/etc/x", ".//etc/x.jpg"},
                      PageNameCase{"NetworkHost", "//host/x", ".///host/x.jpg"},
                      PageNameCase{"Scheme", "http:evil", "http%3Aevil.jpg"},
                      PageNameCase{"Drive", "c:drive", "c%3Adrive.jpg"},
                      PageNameCase{"Windows1252", "caf\xe9", "caf%E9.jpg"},
                      PageNameCase{"Utf8", "caf\xc3\xa9", "caf\xc3\xa9.jpg"},
                      PageNameCase{"Utf8InAWindows1252Script", "caf\xc3\xa9", "caf%C3%A9.jpg",
                                   "\xe9t\xe9"}),
    test::RowName());

TEST_F(HtmlWriter, ANameEndingInSpacesAtTheCutKeepsThemInItsLink) {
  // The name line fills the short text, so ".jpg" is cut off and the name ends in the
  // line's spaces, which browsers would strip from the link.
  const std::string name = std::string(248, 'a') + std::string(7, ' ');
  // With 248 letters and 7 spaces the name is 255 characters long. Each of the seven spaces
  // becomes "%20" in the link, and no ".jpg" follows them.
  Run(Album({"!=", name, "W10", "!SP"}));
  EXPECT_EQ(ImageLineOfPage(),
            "<img src=\"" + std::string(248, 'a') + "%20%20%20%20%20%20%20\" width=64>");
}

TEST_F(HtmlWriter, ANameTheBrowserWouldReadOtherwiseIsStillLookedForAsTyped) {
  // The page's own sub/in.jpg does not answer for sub\in, and the link does not lead there.
  std::filesystem::create_directories(dir / "sub");
  // These two files are what a browser would ask for if the names were written unescaped. The test
  // fails if the run accepts them in place of the names in the script.
  AddPicture("sub/in");
  AddPicture("beach");
  const auto result = Run(Album({"!=", "sub\\in", "W10", "!SP", "!=", " beach", "W10", "!SP"}));
  EXPECT_EQ(result.messages,
            (Lines{"Script asks for " + dir.path() +
                       "sub\\in.jpg but it wasn't found. HTML will be assembled with ref to it "
                       "anyway.",
                   "Script asks for " + dir.path() +
                       " beach.jpg but it wasn't found. HTML will be assembled with ref to it "
                       "anyway."}));
  EXPECT_EQ(ImageLineOfPage(0), "<img src=\"sub%5Cin.jpg\" width=64>");
  EXPECT_EQ(ImageLineOfPage(1), "<img src=\"%20beach.jpg\" width=64>");
}

TEST_F(HtmlWriter, AUtf8ScriptWithAByteOrderMarkGivesAUtf8Page) {
  AddPicture("caf\xc3\xa9");
  // The mark stands directly before the header, and the run still succeeds, so it must be taken
  // off before the header is compared with the required text.
  const auto result =
      Run("\xEF\xBB\xBF" + Album({"!=", "caf\xc3\xa9", "W50", "Caf\xc3\xa9 \xe2\x82\xac", "!SP"}));
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.messages, Lines{});
  // Only the second head line differs from the usual head, so the list takes the first line, the
  // changed one and then everything from index 2 on.
  const Lines expected =
      Concat({{kHead[0], "<head><meta charset=\"utf-8\"><title>KV38 Generated File</title>"},
              Lines(kHead.begin() + 2, kHead.end()),
              {"<hr>", "<br><br>", "<img src=\"caf\xc3\xa9.jpg\" width=320>", "<p>",
               "Caf\xc3\xa9 \xe2\x82\xac", "</p>", "<br><br>", ""},
              kEnd});
  EXPECT_EQ(PageLineList(), expected);
  EXPECT_EQ(ClassifyEncoding(Page()), TextEncoding::kUtf8);

  // An ASCII script with the mark still says it is UTF-8.
  AddPicture("beach");
  // Nothing but the mark says UTF-8 here, as the other bytes are ASCII. The encoding must
  // therefore be settled with the mark still known, not from the remaining text alone.
  Run("\xEF\xBB\xBF" + Album({"!=", "beach", "W50", "!SP"}));
  EXPECT_EQ(PageLineList()[1], expected[1]);
}

// A text that is too long by a little, placed so that the cut falls in the middle of a two-byte
// character.
struct RunCutCase {
  const char* name;
  std::string other_caption;  // makes the script single-byte or UTF-8
  std::size_t kept;           // of a text whose 255th and 256th bytes are one UTF-8 character
};

class RunCuts : public AlbumTest, public ::testing::WithParamInterface<RunCutCase> {};

TEST_P(RunCuts, EndOnAWholeCharacterOnlyInAUtf8Script) {
  const std::string e_acute = "\xc3\xa9";
  // The 254 letters put the two bytes of the character at positions 255 and 256. Cutting at 255
  // keeps the first byte alone, while backing off keeps 254.
  const std::string caption = std::string(254, 'c') + e_acute + " more";
  const std::string prefix = "Script asks for " + dir.path();
  // The name is filled up so that the message reaches 254 characters just before the same
  // character. The subtraction is unsigned, so the fixed words and the folder together must not
  // exceed 254.
  const std::string picture = std::string(254 - prefix.size(), 'n') + e_acute;
  const auto result = Run(Album({"!=", picture, "W10", caption, GetParam().other_caption, "!SP"}));
  EXPECT_TRUE(result.written);
  const Lines lines = PageLineList();
  ASSERT_GT(lines.size(), 14u);
  // Index 14 is the first caption: the head takes 0 to 9, and the rule, the breaks, the picture
  // and "<p>" take 10 to 13.
  EXPECT_EQ(lines[14], caption.substr(0, GetParam().kept));
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(result.messages[0], (prefix + picture).substr(0, GetParam().kept));
  // Only the UTF-8 row keeps less than the full limit. Its message may be pure ASCII once the
  // character is gone, so the test only rules out the single-byte class, whereas the page still
  // holds another UTF-8 caption.
  if (GetParam().kept < kMaxShortText) {
    EXPECT_EQ(ClassifyEncoding(Page()), TextEncoding::kUtf8);
    EXPECT_NE(ClassifyEncoding(result.messages[0]), TextEncoding::kSingleByte) << "valid UTF-8";
  }
}

// Both scripts contain the same complete character at the cut. What differs is the other caption:
// a lone E9 makes the script single-byte, and then the cut is made at 255 whatever it splits.
INSTANTIATE_TEST_SUITE_P(Table, RunCuts,
                         ::testing::Values(RunCutCase{"Utf8ScriptBacksOff", "caf\xc3\xa9", 254},
                                           RunCutCase{"SingleByteScriptCutsBytes", "caf\xe9", 255}),
                         test::RowName());

// Escaping applies to the link alone. "a&b" is found under its typed name, and the message for
// "50%" shows the percent sign as typed, while both links carry the escaped form.
TEST_F(HtmlWriter, AnEscapedNameIsTestedAndReportedAsTyped) {
  AddPicture("a&b");
  const auto result = Run(Album({"!=", "a&b", "W10", "!SP", "!=", "50%", "W10", "!SP"}));
  EXPECT_EQ(result.messages, Lines{"Script asks for " + dir.path() +
                                   "50%.jpg but it wasn't found. HTML will be assembled with ref "
                                   "to it anyway."});
  EXPECT_EQ(ImageLineOfPage(0), "<img src=\"a%26b.jpg\" width=64>");
  EXPECT_EQ(ImageLineOfPage(1), "<img src=\"50%25.jpg\" width=64>");
}

}  // namespace
}  // namespace kv38
