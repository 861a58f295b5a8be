// SPDX-License-Identifier: MIT
// What kv38-photos preview decides without the network: the Host header, the request
// target, the page as it is sent, and the headers of a file's answer.
#include "photos/preview/preview_rules.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/row_name.h"

namespace kv38::photos {
namespace {

using test::RowName;

// Calls the preview's rule functions with plain strings and numbers and compares what they return.
// The reload hook has tests of its own; the other rules are tables whose rows reach one test body
// through GetParam(). The listen address and port are passed in as arguments, so rows can stand
// for servers on a LAN address or a wildcard without opening one. Where a rule can refuse, the
// refusal is part of the result: false, an HTTP status, or an empty optional.
TEST(ReloadHook, GoesBeforeTheLastBodyEndInAnyCaseOrAtTheEnd) {
  // With no body end to go before, the script is appended to the page.
  const std::string plain = WithReloadHook("<p>a</p>");
  EXPECT_TRUE(plain.starts_with("<p>a</p><script>")) << plain;
  EXPECT_TRUE(plain.ends_with("</script>")) << plain;
  // The page has two body ends in different case. The script must land after the "x", before the
  // second one, and the tag must keep its own spelling.
  const std::string cased = WithReloadHook("<body></BODY>x</Body>\n</html>");
  EXPECT_TRUE(cased.starts_with("<body></BODY>x<script>")) << cased;
  EXPECT_TRUE(cased.ends_with("</script></Body>\n</html>")) << cased;
}

TEST(ReloadHook, PutsARoundsMessagesInAnOverlayBeforeTheScriptOnlyWhenThereAreAny) {
  const std::string page = "<p>a</p></body>";
  // An empty round gives the same page as leaving the argument out, so a round without messages
  // leaves no empty box behind.
  EXPECT_EQ(WithReloadHook(page, ""), WithReloadHook(page));
  EXPECT_EQ(WithReloadHook(page).find("kv38-round"), std::string::npos);
  const std::string shown = WithReloadHook(page, "a.txt:3: error: <b> & co\nkv38-photos: two\n");
  const auto overlay = shown.find("<div id=\"kv38-round\"");
  // The positions below are all counted from the overlay, so the test cannot go on without it.
  ASSERT_NE(overlay, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(0, overlay), "<p>a</p>");
  // The first '>' after the overlay's start closes its opening tag, and the text begins one
  // further on. The messages' own angle brackets are escaped, so the first "</div>" is the
  // overlay's end. The newline after the last message is not shown.
  const auto text = shown.find('>', overlay) + 1;
  EXPECT_EQ(shown.substr(text, shown.find("</div>") - text),
            "a.txt:3: error: &lt;b&gt; &amp; co\nkv38-photos: two");
  // 6 is the length of "</div>": the script follows the overlay with nothing in between.
  EXPECT_EQ(shown.find("<script>"), shown.find("</div>") + 6);
  EXPECT_TRUE(shown.ends_with("</script></body>")) << shown;
}

// The text is raw bytes and need not be valid UTF-8; shown is what goes into the page.
struct EscapeRow {
  std::string name;
  std::string text;
  std::string shown;
};

class PageEscapes : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(PageEscapes, ShowTheTextInAnyCharset) {
  EXPECT_EQ(EscapeForPage(GetParam().text), GetParam().shown);
}

// Characters beyond ASCII become numeric references, so the output reads the same whatever charset
// the page declares: C4 8C gives 4 * 64 + 12 = 0x10C. Bytes that are not valid UTF-8 give one
// U+FFFD each, so the cut-off E2 82 gives two. C0 AF would be an overlong '/', ED A0 80 the
// surrogate D800, and F4 90 80 80 is 0x110000, one past the last code point. Some literals are
// split because a hex escape swallows following hex digits: "\x80b" would be a single escape.
INSTANTIATE_TEST_SUITE_P(
    Rows, PageEscapes,
    ::testing::Values(
        EscapeRow{"Plain", "photo.txt:3: note", "photo.txt:3: note"},
        EscapeRow{"Markup", "<a href=\"x\">'&amp;'</a>",
                  "&lt;a href=&quot;x&quot;&gt;&#39;&amp;amp;&#39;&lt;/a&gt;"},
        EscapeRow{"TwoBytes",
                  "\xC4\x8C"
                  "ere\xC5\xA1\xC5\x88"
                  "a",
                  "&#x10C;ere&#x161;&#x148;a"},
        EscapeRow{"ThreeAndFourBytes", "\xE2\x82\xAC \xF0\x9F\x93\xB7", "&#x20AC; &#x1F4F7;"},
        EscapeRow{"Latin1Byte", "caf\xE9.jpg", "caf&#xFFFD;.jpg"},
        EscapeRow{"LoneContinuation",
                  "a\x80"
                  "b",
                  "a&#xFFFD;b"},
        EscapeRow{"CutAtTheEnd", "a\xE2\x82", "a&#xFFFD;&#xFFFD;"},
        EscapeRow{"Overlong", "\xC0\xAF", "&#xFFFD;&#xFFFD;"},
        EscapeRow{"Surrogate", "\xED\xA0\x80", "&#xFFFD;&#xFFFD;&#xFFFD;"},
        EscapeRow{"BeyondUnicode", "\xF4\x90\x80\x80", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"}),
    RowName());

// header is the Host value as the browser sends it, port included; listen_host is the address the
// server was told to listen on, without a port.
struct HostRow {
  std::string name;
  std::string header;
  std::string listen_host;
  bool allowed;
};

class HostHeader : public ::testing::TestWithParam<HostRow> {};

TEST_P(HostHeader, IsTakenOnlyForThisMachine) {
  EXPECT_EQ(HostAllowed(GetParam().header, GetParam().listen_host, 8038), GetParam().allowed);
}

// On a wildcard address any numeric host is taken, since the machine's own addresses are not known
// from it, but a name is not: another site's name can be made to resolve to this machine, and its
// pages could then read the preview. "1.2.3.4.example" shows that the whole host must be an
// address, not just its start. The port must be there and match, and an IPv6 address needs its
// brackets.
INSTANTIATE_TEST_SUITE_P(
    Rows, HostHeader,
    ::testing::Values(HostRow{"TheListenHost", "192.168.1.5:8038", "192.168.1.5", true},
                      HostRow{"TheListenName", "Album.Local:8038", "album.local", true},
                      HostRow{"LoopbackBesideALanAddress", "127.0.0.1:8038", "192.168.1.5", true},
                      HostRow{"AnotherAddress", "192.168.1.6:8038", "192.168.1.5", false},
                      HostRow{"AnyAddressOnTheWildcard", "192.168.1.6:8038", "0.0.0.0", true},
                      HostRow{"AnIpv6AddressOnTheWildcard", "[fe80::1]:8038", "[::]", true},
                      HostRow{"NoNameOnTheWildcard", "rebind.example:8038", "0.0.0.0", false},
                      HostRow{"NoNumberLikeNameOnTheWildcard", "1.2.3.4.example:8038", "0.0.0.0",
                              false},
                      HostRow{"NoBareIpv6", "::1:8038", "0.0.0.0", false},
                      HostRow{"TheWrongPort", "localhost:8039", "127.0.0.1", false},
                      HostRow{"NoPort", "localhost", "127.0.0.1", false},
                      HostRow{"Empty", "", "127.0.0.1", false}),
    RowName());

// hosts holds the request's Host values, so it can be empty or have more than one entry. A status
// of 0 means the target is taken; any other is the HTTP status of the refusal.
struct TargetRow {
  std::string name;
  std::string target;
  std::vector<std::string_view> hosts;
  unsigned status;
  std::string path;  // when taken
};

class RequestTarget : public ::testing::TestWithParam<TargetRow> {};

TEST_P(RequestTarget, IsTakenOnlyWithOneHostThatItAgreesWith) {
  const TargetRow& row = GetParam();
  const TargetVerdict verdict = JudgeTarget(row.target, row.hosts, "127.0.0.1", 8038);
  EXPECT_EQ(verdict.status, row.status);
  // A refused target must come back with an empty path, whatever the row says.
  EXPECT_EQ(verdict.path, row.status == 0 ? row.path : "");
}

// Names the same address and port that the test passes to JudgeTarget. The rows keep views of it,
// which stay valid because it lives as long as the program.
constexpr std::string_view kHost = "127.0.0.1:8038";

// 400 is for a request that is malformed or contradicts itself, 421 for a well-formed one that
// names another host. The number of hosts counts first: with kHost and "evil:8038" together the
// answer is 400, not 421. An absolute target must agree with the Host header, though case does not
// matter, and only its path is handed on, "/" if it has none. Percent escapes in a path are left
// as they are.
INSTANTIATE_TEST_SUITE_P(
    Rows, RequestTarget,
    ::testing::Values(
        TargetRow{"APath", "/photo.htm", {kHost}, 0, "/photo.htm"},
        TargetRow{"APathKeptEncoded", "/a%20b.jpg", {kHost}, 0, "/a%20b.jpg"},
        TargetRow{"AbsoluteForm", "http://127.0.0.1:8038/photo.htm", {kHost}, 0, "/photo.htm"},
        TargetRow{"AbsoluteFormInCapitals",
                  "HTTP://LocalHost:8038/a.jpg",
                  {"localhost:8038"},
                  0,
                  "/a.jpg"},
        TargetRow{"AbsoluteFormWithoutAPath", "http://127.0.0.1:8038", {kHost}, 0, "/"},
        TargetRow{"AbsoluteFormElsewhere",
                  "http://rebind.example:8038/",
                  {"rebind.example:8038"},
                  421,
                  ""},
        TargetRow{"AbsoluteFormDisagreeingWithHost", "http://localhost:8038/", {kHost}, 400, ""},
        TargetRow{
            "AbsoluteFormWithUserinfo", "http://a@127.0.0.1:8038/", {"a@127.0.0.1:8038"}, 400, ""},
        TargetRow{"AbsoluteFormWithoutAnAuthority", "http:///photo.htm", {kHost}, 400, ""},
        TargetRow{"AnotherScheme", "https://127.0.0.1:8038/", {kHost}, 400, ""},
        TargetRow{"Asterisk", "*", {kHost}, 400, ""},
        TargetRow{"AuthorityForm", "127.0.0.1:8038", {kHost}, 400, ""},
        TargetRow{"Empty", "", {kHost}, 400, ""}, TargetRow{"NoHost", "/photo.htm", {}, 400, ""},
        TargetRow{"TwoHosts", "/photo.htm", {kHost, kHost}, 400, ""},
        TargetRow{"TwoHostsOneElsewhere", "/photo.htm", {kHost, "evil:8038"}, 400, ""},
        TargetRow{"HostElsewhere", "/photo.htm", {"evil:8038"}, 421, ""},
        TargetRow{"ARawSpace", "/a b.jpg", {kHost}, 400, ""},
        TargetRow{"ARawTab", "/a\tb.jpg", {kHost}, 400, ""},
        TargetRow{"ASpaceInTheAuthority", "http://127.0.0.1:8038 /", {kHost}, 400, ""},
        TargetRow{"AControlCharacter", "/a\x01b.jpg", {kHost}, 400, ""},
        TargetRow{"Delete", "/a\x7f.jpg", {kHost}, 400, ""}),
    RowName());

// An empty time means the text is not taken. 0 could not stand for that, as it is the epoch, a
// valid date.
struct DateRow {
  std::string name;
  std::string text;
  std::optional<std::time_t> time;
};

class HttpDates : public ::testing::TestWithParam<DateRow> {};

// A date is read back as the time it was written from; the form the answers carry is the
// only one taken.
TEST_P(HttpDates, AreReadInTheFormTheyAreWritten) {
  const DateRow& row = GetParam();
  EXPECT_EQ(ParseHttpDate(row.text), row.time);
  // Asks whether there is a time, not whether it is nonzero, so the epoch's 0 is written back and
  // compared too.
  if (row.time) {
    EXPECT_EQ(HttpDate(*row.time), row.text);
  }
}

// 2000 is a leap year although it divides by 100, because it also divides by 400. 1640995199 is
// one second before 2022 begins.
INSTANTIATE_TEST_SUITE_P(
    Rows, HttpDates,
    ::testing::Values(DateRow{"TheEpoch", "Thu, 01 Jan 1970 00:00:00 GMT", 0},
                      DateRow{"ALeapDay", "Tue, 29 Feb 2000 12:34:56 GMT", 951827696},
                      DateRow{"TheLastSecondOfAYear", "Fri, 31 Dec 2021 23:59:59 GMT", 1640995199},
                      DateRow{"AnUnknownMonth", "Thu, 01 Foo 1970 00:00:00 GMT", std::nullopt},
                      DateRow{"NoTime", "Thu, 01 Jan 1970", std::nullopt},
                      DateRow{"Empty", "", std::nullopt},
                      DateRow{"NotADate", "yesterday", std::nullopt}),
    RowName());

struct TypeRow {
  std::string name;
  std::string file;
  std::string type;
};

class ContentTypes : public ::testing::TestWithParam<TypeRow> {};

TEST_P(ContentTypes, FollowTheExtensionInAnyCase) {
  EXPECT_EQ(ContentTypeOf(GetParam().file), GetParam().type);
}

// Only what follows the last dot counts, so "/a.jpg.txt" is plain text. An unknown extension, none
// at all or a bare dot at the end falls back to application/octet-stream. The types come without a
// charset.
INSTANTIATE_TEST_SUITE_P(
    Rows, ContentTypes,
    ::testing::Values(TypeRow{"Jpg", "/beach.jpg", "image/jpeg"},
                      TypeRow{"JpegInCapitals", "/sub/BEACH.JPEG", "image/jpeg"},
                      TypeRow{"Htm", "/photo.htm", "text/html"},
                      TypeRow{"Html", "/photo.Html", "text/html"},
                      TypeRow{"Png", "/a.png", "image/png"}, TypeRow{"Gif", "/a.gif", "image/gif"},
                      TypeRow{"Css", "/a.css", "text/css"}, TypeRow{"Txt", "/a.txt", "text/plain"},
                      TypeRow{"TheLastDotCounts", "/a.jpg.txt", "text/plain"},
                      TypeRow{"Unknown", "/a.raw", "application/octet-stream"},
                      TypeRow{"NoExtension", "/README", "application/octet-stream"},
                      TypeRow{"ADotAtTheEnd", "/a.", "application/octet-stream"}),
    RowName());

struct EtagRow {
  std::string name;
  std::string header;
  bool matches;
};

class IfNoneMatch : public ::testing::TestWithParam<EtagRow> {};

TEST_P(IfNoneMatch, MatchesTheFilesTag) {
  // The tag is the four numbers in hexadecimal, joined by hyphens and put in quotes: 2048 is 800
  // and 1700000000 is 6553f100, which gives "1234-800-6553f100-5".
  const std::string etag = FileEtag(0x1234, 2048, 1700000000, 5);
  EXPECT_EQ(EtagMatches(GetParam().header, etag), GetParam().matches);
}

// The header may be a list with spaces on either side of its commas, and a W/ prefix is ignored,
// as If-None-Match compares weakly. The quotes are part of the tag, so the bare text does not
// match. A difference in the last number alone is enough to make it another tag.
INSTANTIATE_TEST_SUITE_P(Rows, IfNoneMatch,
                         ::testing::Values(EtagRow{"TheTag", "\"1234-800-6553f100-5\"", true},
                                           EtagRow{"AWeakTag", "W/\"1234-800-6553f100-5\"", true},
                                           EtagRow{"AmongOthers",
                                                   "\"a\", \"1234-800-6553f100-5\" ,\"b\"", true},
                                           EtagRow{"Any", "*", true},
                                           EtagRow{"AnotherTag", "\"1234-800-6553f100-6\"", false},
                                           EtagRow{"Unquoted", "1234-800-6553f100-5", false},
                                           EtagRow{"Empty", "", false}),
                         RowName());

}  // namespace
}  // namespace kv38::photos
