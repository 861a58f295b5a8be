// SPDX-License-Identifier: MIT
#include "photos/preview/preview_rules.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/percent_encoding.h"

namespace kv38::photos {
namespace {

// Turns untrusted request text into verdicts, names and headers, and published pages into the
// bytes sent. In the server's Answer, a target passes through JudgeTarget, which returns a still
// encoded path, then DecodeRequestPath, then SegmentsServable, and for a file or site page
// OpenInside. That order matters: segments must be judged after decoding, or "%2e%2e" would hide a
// "..". The page functions go together too, as the server pairs WithReloadHook with the charset
// DeclaredCharset finds. No function keeps state between calls, and only OpenInside touches the
// disk.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The sizes are compared first because this form of std::equal reads as many characters of b as a
// has.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Changes ASCII letters only and keeps the length, so an offset found in the result is valid in
// the original text; WithReloadHook relies on that.
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  return lowered;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, so callers must test the sign before
// using it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shared by ParseListen for host names and by DeclaredCharset for charset names, so widening it
// changes what both accept.
bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

bool Ipv6Character(char c) {
  return HexValue(c) >= 0 || c == ':' || c == '.';
}

}  // namespace

std::optional<ListenAddress> ParseListen(std::string_view text) {
  // The last colon splits the text, so "[::1]:8080" gives host "[::1]" and port "8080". An IPv6
  // address without brackets fails later: "::1" gives the host ":", which is no name.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  // At most five digits keeps the number at 99999 or less, which fits an int, so the result of
  // from_chars needs no check. Signs and spaces are refused here too.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int number = 0;
  std::from_chars(port.data(), port.data() + port.size(), number);
  // Five digits still allow 65536 to 99999, which are no ports. Port 0 passes.
  if (number > 65535) return std::nullopt;
  std::string_view address = host;
  // Brackets are for IPv6 alone: "[localhost]:80" is refused since nothing inside them is a colon.
  // Only the characters are checked here, not whether they form an address.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    address = host.substr(1, host.size() - 2);
    if (address.find(':') == std::string_view::npos ||
        !std::all_of(address.begin(), address.end(), Ipv6Character))
      return std::nullopt;
  } else if (host.empty() || !std::all_of(host.begin(), host.end(), NameCharacter)) {
    return std::nullopt;
  }
  return ListenAddress{std::string(host), std::string(address), number};
}

// The port is compared as text, so "localhost:08080" does not match port 8080. The names are tried
// first, and address parsing comes in only when listening on every address.
bool HostAllowed(std::string_view header, std::string_view listen_host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  // A header no longer than the suffix would leave an empty name, so ":8080" alone is refused.
  if (header.size() <= suffix.size() || !header.ends_with(suffix)) return false;
  const std::string_view name = header.substr(0, header.size() - suffix.size());
  for (const std::string_view allowed :
       {std::string_view("localhost"), std::string_view("127.0.0.1"), std::string_view("[::1]"),
        listen_host}) {
    if (EqualIgnoringCase(name, allowed)) return true;
  }
  // With a specific listening host the list above was the whole answer; only the two wildcard
  // hosts go on to accept other addresses.
  if (listen_host != "0.0.0.0" && listen_host != "[::]") return false;
  // Only receives what inet_pton parses; the answer is whether parsing succeeded.
  in6_addr address{};
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    const std::string inner(name.substr(1, name.size() - 2));
    return ::inet_pton(AF_INET6, inner.c_str(), &address) == 1;
  }
  return ::inet_pton(AF_INET, std::string(name).c_str(), &address) == 1;
}

// Checks run from the form of the request to its host, so a malformed target gets 400 even when
// its host would have earned 421. The path comes back encoded, for DecodeRequestPath to decode.
TargetVerdict JudgeTarget(std::string_view target, const std::vector<std::string_view>& hosts,
                          std::string_view listen_host, int port) {
  constexpr unsigned kBadRequest = 400;
  constexpr unsigned kMisdirected = 421;
  // Two Host headers could make the server and a proxy in front of it see two requests.
  if (hosts.size() != 1) return {kBadRequest, {}};
  // A space would have split the request line; the library takes the last one as its end,
  // so a target with one is a request line no client writes.
  if (std::any_of(target.begin(), target.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; }))
    return {kBadRequest, {}};
  const std::string_view host = hosts.front();
  std::string_view path = target;
  constexpr std::string_view kScheme = "http://";
  if (target.size() > kScheme.size() &&
      EqualIgnoringCase(target.substr(0, kScheme.size()), kScheme)) {
    // The absolute form a proxy would be sent: its authority names the server as the Host
    // header does, and the two must not tell of different ones.
    const std::string_view rest = target.substr(kScheme.size());
    const auto end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, end);
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        !EqualIgnoringCase(authority, host))
      return {kBadRequest, {}};
    path = rest.substr(end);
    if (path.empty()) path = "/";
  } else if (target.empty() || target.front() != '/') {
    return {kBadRequest, {}};
  }
  // One check covers both forms, because an absolute target's authority has already been found
  // equal to the Host header.
  if (!HostAllowed(host, listen_host, port)) return {kMisdirected, {}};
  return {0, std::string(path)};
}

std::optional<std::string> DecodeRequestPath(std::string_view raw) {
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t at = 0; at < raw.size(); ++at) {
    char c = raw[at];
    if (c == '%') {
      // Both digits must lie inside the text: in "/a%4" the % is at 2 and the size is 4, so it is
      // refused before anything is read past the end.
      if (at + 2 >= raw.size()) return std::nullopt;
      const int high = HexValue(raw[at + 1]);
      const int low = HexValue(raw[at + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is never decoded again, so "%2541"
      // becomes the text "%41".
      c = static_cast<char>(high * 16 + low);
      at += 2;
      // A / inside a segment would let a name mean two paths.
      if (c == '/') return std::nullopt;
    }
    // Tested after decoding, so "%00" and "%5C" are refused just as the raw characters are.
    if (c == '\0' || c == '\\') return std::nullopt;
    decoded += c;
  }
  return decoded;
}

// Walks the segments between slashes. "/" and "/a/" both end in an empty segment and are refused,
// so a name with a trailing slash never counts as a file.
bool SegmentsServable(std::string_view decoded) {
  if (decoded.empty() || decoded.front() != '/') return false;
  std::size_t start = 1;
  for (;;) {
    const auto end = std::min(decoded.find('/', start), decoded.size());
    const std::string_view segment = decoded.substr(start, end - start);
    if (segment.empty() || segment.front() == '.') return false;
    // Request paths have lost these in DecodeRequestPath already, but OpenInside also passes names
    // resolved on disk, which may hold a backslash.
    if (segment.find('\0') != std::string_view::npos ||
        segment.find('\\') != std::string_view::npos)
      return false;
    if (end == decoded.size()) return true;
    start = end + 1;
  }
}

// The name is judged twice, as asked for and as resolved, and only the resolved one is opened.
// Each refusal returns an empty Descriptor, which the server answers as not found.
Descriptor OpenInside(int root, const std::string& root_path, const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || !SegmentsServable("/" + relative)) {
    return Descriptor();
  }
  // Where the name leads, its links followed: it must stay inside and be servable there.
  const std::string joined = root_path + "/" + relative;
  char* real = ::realpath(joined.c_str(), nullptr);
  if (real == nullptr) return Descriptor();
  const std::string resolved(real);
  std::free(real);
  // The slash belongs to the comparison: without it "/srv/out2/a.jpg" would pass as being inside
  // "/srv/out".
  if (!resolved.starts_with(root_path + "/")) return Descriptor();
  const std::string inside = resolved.substr(root_path.size() + 1);
  // A link with a plain name may lead to a dot file or into a dot folder, so the resolved path
  // must pass the same rule.
  if (!SegmentsServable("/" + inside)) return Descriptor();
  // Opened by the resolved name without following any link, so that a link put in place
  // since cannot lead elsewhere.
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // The kernel itself refuses a path that leaves the root or meets a link in any component.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, root, inside.c_str(), &how, sizeof how));
  // Only a kernel without openat2 gets the plain openat; any other error stands as a refusal.
  // O_NOFOLLOW applies to the last component of the path.
  if (fd < 0 && errno == ENOSYS) {
    fd = ::openat(root, inside.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  }
  if (fd < 0) return Descriptor();
  struct stat status {};
  // Asks the open descriptor, not the name, so the answer is about the very file that will be
  // read. Directories open read-only without error and are turned away here.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const Descriptor refused(fd);
    return Descriptor();
  }
  // Reads of a regular file never block; the flag only kept a FIFO from holding the open.
  ::fcntl(fd, F_SETFL, 0);
  return Descriptor(fd);
}

std::string EncodeUrlPath(std::string_view name) {
  // The slash stays so that a path keeps its segments: "album/page 1.html" becomes
  // "album/page%201.html". A % is not in the set and becomes %25, which one decoding undoes.
  static constexpr ByteSet kStays = ByteSet::Where([](unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
           byte == '~' || byte == '/';
  });
  return PercentEncoded(name, kStays);
}

std::string EscapeForPage(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // As a plain char, bytes from 0x80 up could be negative and pass for ASCII in the test below.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      switch (byte) {
        case '<':
          escaped += "&lt;";
          break;
        case '>':
          escaped += "&gt;";
          break;
        case '&':
          escaped += "&amp;";
          break;
        case '"':
          escaped += "&quot;";
          break;
        case '\'':
          escaped += "&#39;";
          break;
        default:
          // Line feeds pass unchanged, and the overlay's pre-wrap style shows them as line breaks.
          escaped += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    // One UTF-8 sequence, as short as its character allows and no surrogate; else one byte
    // that is none.
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
    // Keeps the lead byte's payload bits. For C3 A9 that is 3, and the loop below makes it 3 * 64
    // + 0x29 = 0xE9, written as "&#xE9;".
    char32_t code = length == 4 ? byte & 0x07u : length == 3 ? byte & 0x0Fu : byte & 0x1Fu;
    // Lead bytes from 0xF5 up could only name characters beyond 0x10FFFF. A sequence cut off by
    // the end of the text is refused before its missing bytes are read.
    bool whole = length > 0 && byte < 0xF5 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      whole = (next & 0xC0u) == 0x80u;
      code = (code << 6) | (next & 0x3Fu);
    }
    // The smallest character that needs each length, indexed by length. C0 80 decodes to 0, below
    // the 0x80 for two bytes, so it is refused as overlong.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    whole = whole && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    // The longest reference, "&#x10FFFF;", takes 10 characters and a NUL.
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%X;",
                  whole ? static_cast<unsigned>(code) : 0xFFFDu);
    escaped += reference;
    // A bad byte is skipped alone, so what follows is still read: E2 41 gives "&#xFFFD;" and then
    // "A".
    at += whole ? length : 1;
  }
  return escaped;
}

std::string WithReloadHook(std::string_view page, std::string_view messages) {
  // EventSource reconnects by itself after a dropped stream; once it gives up (a server
  // that is gone, or full) it is made anew. Back after a loss, the page may be stale. It
  // says which page it is, so that a site's round reloads the pages it changed alone.
  static constexpr std::string_view kHook =
      "<script>(function(){var lost=false;function listen(){var s=new "
      "EventSource(\"/.kv38/"
      "events?page=\"+encodeURIComponent(location.pathname));s.addEventListener(\"reload\","
      "function(){location.reload()"
      "});s.onopen=function(){if(lost)location.reload()};s.onerror=function(){lost=true;if(s."
      "readyState===2){s.close();setTimeout(listen,1000)}}}listen()})();</script>";
  // Above whatever the page shows, and styled whole in place, so that none of the page's
  // own rules reach it; a click puts it away until the next round.
  static constexpr std::string_view kOverlayStart =
      "<div id=\"kv38-round\" role=\"alert\" title=\"A click hides this\" "
      "onclick=\"this.remove()\" style=\"all:initial;display:block;position:fixed;left:0;"
      "right:0;bottom:0;z-index:2147483647;max-height:50vh;overflow:auto;box-sizing:border-box;"
      "margin:0;padding:8px 12px;background:#fff4f2;color:#5c0a00;border-top:3px solid #c0392b;"
      "font:13px/1.45 monospace;white-space:pre-wrap;text-align:left;cursor:pointer\">";
  std::string hook;
  if (!messages.empty()) {
    std::string_view lines = messages;
    if (lines.ends_with('\n')) lines.remove_suffix(1);
    // The messages are escaped before they join the markup, so a file name with < in it shows as
    // text and cannot close the overlay's div.
    hook.append(kOverlayStart).append(EscapeForPage(lines)).append("</div>");
  }
  hook.append(kHook);
  const std::string lowered = Lowered(page);
  // Searches a lowered copy but cuts the original at the same offset. The last match is taken
  // because an earlier one may be text inside a script or a comment.
  const auto at = lowered.rfind("</body>");
  std::string sent;
  sent.reserve(page.size() + hook.size());
  if (at == std::string::npos) {
    sent.append(page);
    sent.append(hook);
  } else {
    sent.append(page.substr(0, at));
    sent.append(hook);
    sent.append(page.substr(at));
  }
  return sent;
}

std::string DeclaredCharset(std::string_view page) {
  // Only the first 4096 bytes are searched, and the charset comes back in lower case.
  const std::string lowered = Lowered(page.substr(0, std::min<std::size_t>(page.size(), 4096)));
  for (std::size_t meta = lowered.find("<meta"); meta != std::string::npos;
       meta = lowered.find("<meta", meta + 1)) {
    const auto close = lowered.find('>', meta);
    const std::string_view element = std::string_view(lowered).substr(
        meta, close == std::string::npos ? std::string::npos : close - meta);
    // Finds both forms, charset="utf-8" as an attribute and "text/html; charset=utf-8" inside
    // content. A meta element without it is passed over for the next.
    const auto at = element.find("charset=");
    if (at == std::string_view::npos) continue;
    std::string_view value = element.substr(at + 8);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    // Stops at the closing quote, a space or anything else no charset name holds, which keeps such
    // characters out of the Content-Type header built from it.
    const auto end = std::find_if_not(value.begin(), value.end(), [](char c) {
      return NameCharacter(c) || c == '_' || c == ':';
    });
    std::string charset(value.begin(), end);
    if (!charset.empty()) return charset;
  }
  return {};
}

namespace {

// Sunday and January come first because tm_wday and tm_mon count from them; ParseHttpDate also
// turns a position in kMonths back into tm_mon.
constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Takes its names from the tables because those of strftime follow the locale. Time 0 gives "Thu,
// 01 Jan 1970 00:00:00 GMT".
std::string HttpDate(std::time_t time) {
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                std::string(kDays[parts.tm_wday]).c_str(), parts.tm_mday,
                std::string(kMonths[parts.tm_mon]).c_str(), parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  char day[4] = {};
  char month[4] = {};
  int date = 0, year = 0, hour = 0, minute = 0, second = 0;
  const std::string copy(text);
  // The width 3 leaves room for the NUL in the four-byte arrays. All seven fields must be read;
  // the weekday is read but not compared with the date.
  if (std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", day, &date, month, &year, &hour,
                  &minute, &second) != 7)
    return std::nullopt;
  // A year no calendar of the C library can hold is no date.
  if (year < std::numeric_limits<int>::min() + 1900) return std::nullopt;
  const auto found = std::find(std::begin(kMonths), std::end(kMonths), std::string_view(month));
  if (found == std::end(kMonths)) return std::nullopt;
  std::tm parts{};
  parts.tm_mday = date;
  parts.tm_mon = static_cast<int>(found - std::begin(kMonths));
  parts.tm_year = year - 1900;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the fields as UTC, where mktime would apply the local time zone and shift the
  // If-Modified-Since comparison.
  return ::timegm(&parts);
}

// A name without a dot has an empty extension and falls through to the general type. For a site,
// the text/html answer also makes the server send the file through ServeSitePage, with the reload
// hook, instead of ServeFile.
std::string_view ContentTypeOf(std::string_view name) {
  const auto dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? "" : name.substr(dot + 1));
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char
  // parameter.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "htm" || extension == "html") return "text/html";
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  if (extension == "css") return "text/css";
  if (extension == "txt") return "text/plain";
  return "application/octet-stream";
}

// Inode 26, size 4096 and a time of 1 second and 0 nanoseconds give "1a-1000-1-0", quotes
// included. A file renamed into place has another inode even if its size and time are equal.
std::string FileEtag(std::uint64_t inode, std::uint64_t size, std::int64_t mtime_sec,
                     long mtime_nsec) {
  char etag[96];
  std::snprintf(etag, sizeof etag, "\"%llx-%llx-%llx-%lx\"", static_cast<unsigned long long>(inode),
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(mtime_sec),
                static_cast<unsigned long>(mtime_nsec));
  return etag;
}

// Splitting at commas suits the tags FileEtag makes, since they hold only hex digits, hyphens and
// quotes.
bool EtagMatches(std::string_view header, std::string_view etag) {
  std::size_t start = 0;
  while (start <= header.size()) {
    const auto end = std::min(header.find(',', start), header.size());
    std::string_view tag = header.substr(start, end - start);
    while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
    while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
    // Weak and strong tags compare alike, as If-None-Match asks: W/"1a-1000-1-0" matches the same
    // tag without its prefix.
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    // After the last tag this is one past the header's size, which ends the loop.
    start = end + 1;
  }
  return false;
}

}  // namespace kv38::photos
