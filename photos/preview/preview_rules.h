// SPDX-License-Identifier: MIT
// What kv38-photos preview decides about a request and a page without the network: the
// listening address, the Host header, the path and the file it may name, the page as it is
// sent, and the headers of a file's answer. Kept apart from the server so that a fuzzer can
// drive it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"

namespace kv38::photos {

// --listen HOST:PORT. `host` is as given (an IPv6 address in brackets), `address` the same
// without the brackets, for the resolver.
struct ListenAddress {
  std::string host;
  std::string address;
  int port = 0;
};
std::optional<ListenAddress> ParseListen(std::string_view text);

// The Host header a browser sends for the preview, ignoring letter case: localhost,
// 127.0.0.1, [::1] or the --listen HOST, each with :PORT. Anything else may be a page
// elsewhere that reached the port through DNS rebinding. Listening on every address
// (0.0.0.0, [::]), any address written as one is taken too: a rebound name never is.
bool HostAllowed(std::string_view header, std::string_view listen_host, int port);

// What the preview makes of a request's target (as the library gives it, without its query)
// and of its Host headers, before its method: `status` 0 and the target's path, still
// encoded, when it is taken; 400 for no Host header or two, a space or another control
// character in the target, or a target that is neither a path nor an http:// URL whose
// authority is the Host header's (in any letter case); 421 for a Host, or that authority,
// that HostAllowed refuses.
struct TargetVerdict {
  unsigned status = 0;
  std::string path;
};
TargetVerdict JudgeTarget(std::string_view target, const std::vector<std::string_view>& hosts,
                          std::string_view listen_host, int port);

// The path of a request target (without its query), percent-decoded once. Nothing when it
// cannot name a file: no leading /, a bad or encoded / or \, a NUL, a raw backslash.
std::optional<std::string> DecodeRequestPath(std::string_view raw);

// Whether a decoded path may name a file inside the served folder: non-empty segments, none
// of them starting with "." (so no "..", and the publish record stays private).
bool SegmentsServable(std::string_view decoded);

// Opens the regular file at `relative` (decoded, servable) inside the folder open at
// `root` (`root_path` its canonical name). A link is followed only to a regular file
// inside the folder whose path there is servable too. Returns the open descriptor, or one
// that holds none.
Descriptor OpenInside(int root, const std::string& root_path, const std::string& relative);

// A name for a URL: every byte other than A-Z a-z 0-9 - . _ ~ / as %XX.
std::string EncodeUrlPath(std::string_view name);

// The page as the preview sends it: a script that reloads it on the server's "reload"
// event, immediately before the last </body> (any letter case), or at the end. With
// `messages` (lines as the terminal shows them, each with its line feed), an overlay that
// lists them goes in before the script.
std::string WithReloadHook(std::string_view page, std::string_view messages = {});

// Text as HTML shows it whatever charset the page declares: <, >, &, " and ' as entities,
// every other character beyond ASCII as a character reference, and a byte that is no
// UTF-8 as U+FFFD.
std::string EscapeForPage(std::string_view text);

// The charset the page declares in a meta element, or empty.
std::string DeclaredCharset(std::string_view page);

// An HTTP date (IMF-fixdate), in English whatever the locale.
std::string HttpDate(std::time_t time);
// The time an HTTP date in that form names; nothing for any other text.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

// The Content-Type of a file by its name's extension, in any letter case.
std::string_view ContentTypeOf(std::string_view name);

// A file's entity tag, quoted, from what changes when the file is replaced or written.
std::string FileEtag(std::uint64_t inode, std::uint64_t size, std::int64_t mtime_sec,
                     long mtime_nsec);
// Whether an If-None-Match header (a list of tags, weak ones among them, or *) matches `etag`.
bool EtagMatches(std::string_view header, std::string_view etag);

}  // namespace kv38::photos
