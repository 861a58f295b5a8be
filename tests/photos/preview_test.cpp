// SPDX-License-Identifier: MIT
// kv38-photos preview as a whole process, asked over real connections: what it publishes,
// what it serves and refuses, how a save reaches the browsers, and how it ends.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "photos/preview/preview_rules.h"
#include "photos_fixture.h"
#include "support/row_name.h"
#include "support/running_process.h"

namespace kv38::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// kv38-photos preview running in `cwd`, its stderr read line by line.
class PreviewProcess : public RunningProcess {
 public:
  PreviewProcess(const std::string& cwd, std::vector<std::string> args)
      : RunningProcess(WithProgram(std::move(args)), cwd) {}

  std::optional<std::string> NextLine(std::chrono::milliseconds within = 10s) {
    return RunningProcess::NextLine(within);
  }

  // Everything said before the serving line, and the port that line names; 0 when none came.
  int WaitForServing(std::string* before = nullptr) {
    while (const auto line = NextLine()) {
      if (line->starts_with("kv38-photos: serving ")) {
        serving_ = *line;
        // After the first URL's host, which may be an IPv6 address in brackets.
        auto host = line->find("://") + 3;
        if ((*line)[host] == '[') host = line->find(']', host);
        const auto colon = line->find(':', host);
        return std::stoi(line->substr(colon + 1));
      }
      if (before) *before += *line + "\n";
    }
    return 0;
  }
  const std::string& ServingLine() const { return serving_; }

  std::string RestOfStderr() {
    std::string rest;
    while (const auto line = NextLine(2s)) rest += *line + "\n";
    return rest;
  }

 private:
  static std::vector<std::string> WithProgram(std::vector<std::string> args) {
    args.insert(args.begin(), KV38_PHOTOS);
    return args;
  }

  std::string serving_;
};

struct Response {
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

std::size_t KeepHeader(char* data, std::size_t size, std::size_t count, void* into) {
  const std::string line(data, size * count);
  if (const auto colon = line.find(':'); colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n") + 1);
    (*static_cast<std::map<std::string, std::string>*>(into))[name] = value;
  }
  return size * count;
}

// One request to `url` as a browser or anything else that reaches the port might send it;
// its path goes out exactly as written.
Response FetchUrl(const std::string& url, const std::string& method = "GET",
                  const std::vector<std::string>& headers = {}) {
  Response response;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_slist* list = nullptr;
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &KeepHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return response;
}

Response Fetch(int port, const std::string& path, const std::string& method = "GET",
               const std::vector<std::string>& headers = {}) {
  return FetchUrl("http://127.0.0.1:" + std::to_string(port) + path, method, headers);
}

// The URLs a serving line names, between " at " and " (Ctrl-C ends)".
std::vector<std::string> UrlsOf(const std::string& line) {
  const auto from = line.find(" at ") + 4;
  const std::string list = line.substr(from, line.rfind(" (") - from);
  std::vector<std::string> urls;
  for (std::size_t at = 0; at <= list.size();) {
    const auto end = std::min(list.find(", ", at), list.size());
    urls.push_back(list.substr(at, end - at));
    at = end + 2;
  }
  return urls;
}

bool HasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// A browser's event stream, read on a thread of its own until the test ends it.
class EventStream {
 public:
  // From `from`, a loopback address, as another machine would be.
  explicit EventStream(int port, std::string from = "127.0.0.1", std::string page = {})
      : from_(std::move(from)), page_(std::move(page)), thread_([this, port] { Read(port); }) {}
  ~EventStream() {
    Leave();
    thread_.join();
  }
  // Without waiting: curl looks at it about once a second.
  void Leave() { stop_ = true; }
  // Waits until the received text holds `what` after `from`; its end then, or nothing.
  std::optional<std::size_t> WaitFor(const std::string& what, std::size_t from,
                                     std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
      {
        const std::lock_guard lock(mutex_);
        if (const auto at = text_.find(what, from); at != std::string::npos)
          return at + what.size();
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

 private:
  static std::size_t Keep(char* data, std::size_t size, std::size_t count, void* self) {
    auto* stream = static_cast<EventStream*>(self);
    const std::lock_guard lock(stream->mutex_);
    stream->text_.append(data, size * count);
    return size * count;
  }
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<EventStream*>(self)->stop_ ? 1 : 0;
  }
  void Read(int port) {
    CURL* curl = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/.kv38/events";
    // As the page's hook names itself: its path as one query value.
    if (!page_.empty()) {
      char* escaped = curl_easy_escape(curl, page_.c_str(), static_cast<int>(page_.size()));
      url += "?page=" + std::string(escaped);
      curl_free(escaped);
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + from_).c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string text_;
  std::string from_;
  std::string page_;
  std::thread thread_;
};

std::string AlbumScript(const std::string& caption, const std::vector<std::string>& pictures) {
  std::string script = "Data for KV38\r\n";
  for (const std::string& picture : pictures)
    script += "!=\r\n" + picture + "\r\nW50\r\n" + caption + "\r\n!SP\r\n";
  return script + "!ESF\r\n";
}

void SaveByRename(const std::string& name, const std::string& content) {
  WriteFile(name + ".new", content);
  ASSERT_EQ(std::rename((name + ".new").c_str(), name.c_str()), 0);
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class PreviewTest : public PhotosTest {
 protected:
  static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

  std::unique_ptr<PreviewProcess> Start(std::vector<std::string> args, int& port,
                                        std::string* before = nullptr) {
    args.insert(args.begin(), {"preview", "--plain-page", "--listen", "127.0.0.1:0"});
    auto preview = std::make_unique<PreviewProcess>(dir.path(), std::move(args));
    port = preview->WaitForServing(before);
    EXPECT_NE(port, 0) << "no serving line";
    return preview;
  }
};

TEST_F(PreviewTest, PublishesAsPublishDoesThenSaysWhereItServes) {
  Picture("beach.jpg");
  Picture("sea side.jpg", {.width = 80, .height = 60});
  Script({"!=", "beach", "W2", "Sand", "!SP", "!=", "sea side", "H3", "Waves", "!SP", "!=", "gone",
          "W1", "!SP"});
  const auto published =
      Photos({"publish", "--plain-page", "--density=1.5", "--quality", "70", "web"});
  ASSERT_EQ(published.exit_code, 0) << published.err;

  std::string said;
  int port = 0;
  auto preview =
      Start({"--density=1.5", "--quality", "70", "--output", "my page.htm", "site"}, port, &said);
  ASSERT_NE(port, 0);
  // The missing picture, said the same way, then how the round went.
  EXPECT_EQ(said, published.err +
                      "kv38-photos: round 1: page written, 3 blocks, 2 copies made, 1 warning\n");
  EXPECT_EQ(preview->ServingLine(), "kv38-photos: serving site at http://127.0.0.1:" +
                                        std::to_string(port) + "/my%20page.htm (Ctrl-C ends)");

  // The same copies, byte for byte, and the same page under another name.
  EXPECT_EQ(ReadFile(dir / "site/my page.htm"), ReadFile(dir / "web/photo.htm"));
  for (const std::string copy : {"beach.jpg", "sea side.jpg"})
    EXPECT_EQ(ReadFile(dir / ("site/" + copy)), ReadFile(dir / ("web/" + copy))) << copy;
  std::vector<std::string> files = FilesUnder(dir / "web");
  std::replace(files.begin(), files.end(), std::string("photo.htm"), std::string("my page.htm"));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(FilesUnder(dir / "site"), files);

  // Only what is sent carries the reload hook, and the round's warning over the page,
  // immediately before the last </body>.
  const std::string page = ReadFile(dir / "site/my page.htm");
  EXPECT_EQ(page.find("kv38-round"), std::string::npos);
  const Response sent = Fetch(port, "/my%20page.htm");
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(sent.body, photos::WithReloadHook(page, published.err));
  const auto hook = sent.body.find("<div id=\"kv38-round\"");
  ASSERT_NE(hook, std::string::npos);
  EXPECT_EQ(sent.body.substr(0, hook), page.substr(0, page.rfind("</body>")));
  EXPECT_NE(sent.body.find("/.kv38/events"), std::string::npos);
  EXPECT_EQ(sent.body.substr(sent.body.rfind("</script>") + 9), page.substr(page.rfind("</body>")));
  EXPECT_EQ(preview->End(SIGINT), 0);
}

// [::] is one socket for IPv6 and IPv4, and the line names the addresses a phone can use,
// each of which answers.
TEST_F(PreviewTest, ListeningOnEveryIpv6AddressTakesIpv4TooAndNamesTheMachinesAddresses) {
  if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
  Picture("beach.jpg");
  WriteFile(dir / "photo.txt", AlbumScript("Sand", {"beach"}));
  auto preview = std::make_unique<PreviewProcess>(
      dir.path(), std::vector<std::string>{"preview", "--plain-page", "--listen", "[::]:0", "web"});
  const int port = preview->WaitForServing();
  ASSERT_NE(port, 0) << "no serving line";
  const std::string at = ":" + std::to_string(port);
  EXPECT_EQ(FetchUrl("http://127.0.0.1" + at + "/photo.htm").status, 200);
  EXPECT_EQ(FetchUrl("http://[::1]" + at + "/photo.htm").status, 200);
  const std::vector<std::string> urls = UrlsOf(preview->ServingLine());
  for (const std::string& url : urls) {
    EXPECT_TRUE(url.ends_with(at + "/photo.htm")) << url;
    EXPECT_EQ(url.find("127.0.0.1"), std::string::npos) << url;
    EXPECT_EQ(url.find("[::1]"), std::string::npos) << url;
    EXPECT_EQ(FetchUrl(url).status, 200) << url;
  }
  EXPECT_EQ(preview->End(SIGINT), 0);
}

struct RequestRow {
  std::string name;
  std::string method;
  std::string path;
  std::string host;  // PORT stands for the port; "-" for none; empty for 127.0.0.1:PORT
  long status;
  std::size_t head_size = 0;  // the request line and header lines, padded to this size
};

// A connection from `from` to the preview on the loopback's `port`; -1 when it fails.
int ConnectFrom(const std::string& from, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &address.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What comes back on `fd` within `within`: up to the end of an answer's head, or "closed".
std::string Heard(int fd, std::chrono::milliseconds within) {
  std::string text;
  const auto until = Clock::now() + within;
  while (text.find("\r\n\r\n") == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    pollfd wait{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return text.empty() ? "closed" : text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

void Link(const char* target, const char* name) {
  if (::symlink(target, name) != 0) std::perror(name);
}

// One preview for a whole table; the album holds every kind of thing a path may name.
class ServedAlbum : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    curl_global_init(CURL_GLOBAL_ALL);
    album_ = new TempDir;
    const TempDir& dir = *album_;
    MakePicture(dir / "beach.jpg");
    ::mkdir((dir / "sub").c_str(), 0755);
    MakePicture(dir / "sub/deep.jpg");
    WriteFile(dir / "photo.txt", AlbumScript("Sand", {"beach", "sub/deep"}));
    preview_ = new PreviewProcess(dir.path(),
                                  {"preview", "--plain-page", "--listen", "127.0.0.1:0", "web"});
    port_ = preview_->WaitForServing();
    // Links inside, outside and to the private record; a dot file, a FIFO.
    Link("beach.jpg", (dir / "web/inside.jpg").c_str());
    Link("sub/../beach.jpg", (dir / "web/roundabout.jpg").c_str());
    Link((dir / "beach.jpg").c_str(), (dir / "web/outside.jpg").c_str());
    Link(".kv38-photos", (dir / "web/record.jpg").c_str());
    Link("sub", (dir / "web/folder-link").c_str());
    WriteFile(dir / "web/.hidden.jpg", "x");
    ::mkfifo((dir / "web/pipe.jpg").c_str(), 0644);
  }
  static void TearDownTestSuite() {
    delete preview_;
    delete album_;
  }

  static TempDir* album_;
  static PreviewProcess* preview_;
  static int port_;
};
TempDir* ServedAlbum::album_ = nullptr;
PreviewProcess* ServedAlbum::preview_ = nullptr;
int ServedAlbum::port_ = 0;

class RequestRules : public ServedAlbum, public ::testing::WithParamInterface<RequestRow> {};

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

TEST_P(RequestRules, GetTheirStatus) {
  ASSERT_NE(port_, 0);
  const RequestRow& row = GetParam();
  const std::string port = std::to_string(port_);
  std::vector<std::string> headers{"Accept:"};
  const std::string host = Replaced(row.host.empty() ? "127.0.0.1:PORT" : row.host, "PORT", port);
  headers.push_back(row.host == "-" ? "Host:" : "Host: " + host);
  if (row.head_size > 0) {
    // "GET /photo.htm HTTP/1.1\r\n" "Host: ...\r\n" "X: ...\r\n", as curl sends them.
    const std::size_t fixed =
        row.method.size() + 1 + row.path.size() + 11 + 6 + host.size() + 2 + 5;
    headers.push_back("X: " + std::string(row.head_size - fixed, 'a'));
  }
  const Response response = Fetch(port_, row.path, row.method, headers);
  EXPECT_EQ(response.status, row.status);
  if (row.status == 405) {
    EXPECT_EQ(response.Header("allow"), "GET, HEAD");
  }
  if (row.status == 302) {
    EXPECT_EQ(response.Header("location"), "/photo.htm");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RequestRules,
    ::testing::Values(
        RequestRow{"Page", "GET", "/photo.htm", "", 200},
        RequestRow{"PageHead", "HEAD", "/photo.htm", "", 200},
        RequestRow{"Copy", "GET", "/beach.jpg", "", 200},
        RequestRow{"CopyInAFolder", "GET", "/sub/deep.jpg", "", 200},
        RequestRow{"EncodedName", "GET", "/be%61ch.jpg", "", 200},
        RequestRow{"QueryIgnored", "GET", "/beach.jpg?v=2", "", 200},
        RequestRow{"RootRedirects", "GET", "/", "", 302},
        RequestRow{"EventsHead", "HEAD", "/.kv38/events", "", 200},
        RequestRow{"Post", "POST", "/photo.htm", "", 405},
        RequestRow{"Put", "PUT", "/beach.jpg", "", 405},
        RequestRow{"Delete", "DELETE", "/beach.jpg", "", 405},
        RequestRow{"Options", "OPTIONS", "/", "", 405},
        RequestRow{"Missing", "GET", "/nothing.jpg", "", 404},
        RequestRow{"DotDot", "GET", "/../photo.txt", "", 404},
        RequestRow{"DotDotInside", "GET", "/sub/../beach.jpg", "", 404},
        RequestRow{"EncodedDotDot", "GET", "/%2e%2e/photo.txt", "", 404},
        RequestRow{"EncodedDotDotMixedCase", "GET", "/sub/%2E%2e/beach.jpg", "", 404},
        RequestRow{"EncodedSlash", "GET", "/sub%2fdeep.jpg", "", 400},
        RequestRow{"EncodedBackslash", "GET", "/sub%5cdeep.jpg", "", 400},
        RequestRow{"Backslash", "GET", "/sub\\deep.jpg", "", 400},
        RequestRow{"Nul", "GET", "/beach.jpg%00.htm", "", 400},
        RequestRow{"BadEscape", "GET", "/beach%zz.jpg", "", 400},
        RequestRow{"CutEscape", "GET", "/beach.jpg%2", "", 400},
        RequestRow{"DecodedOnce", "GET", "/%252e%252e/photo.txt", "", 404},
        RequestRow{"PublishRecord", "GET", "/.kv38-photos", "", 404},
        RequestRow{"DotFile", "GET", "/.hidden.jpg", "", 404},
        RequestRow{"Folder", "GET", "/sub", "", 404},
        RequestRow{"FolderSlash", "GET", "/sub/", "", 404},
        RequestRow{"DoubleSlash", "GET", "//beach.jpg", "", 404},
        RequestRow{"LinkInside", "GET", "/inside.jpg", "", 200},
        RequestRow{"LinkInsideRoundabout", "GET", "/roundabout.jpg", "", 200},
        RequestRow{"LinkOutside", "GET", "/outside.jpg", "", 404},
        RequestRow{"LinkToTheRecord", "GET", "/record.jpg", "", 404},
        RequestRow{"LinkToAFolder", "GET", "/folder-link/deep.jpg", "", 200},
        RequestRow{"Fifo", "GET", "/pipe.jpg", "", 404},
        RequestRow{"OtherEventsPath", "GET", "/.kv38/other", "", 404},
        RequestRow{"HostLocalhost", "GET", "/photo.htm", "localhost:PORT", 200},
        RequestRow{"HostInCapitals", "GET", "/photo.htm", "LocalHost:PORT", 200},
        RequestRow{"HostIpv6Loopback", "GET", "/photo.htm", "[::1]:PORT", 200},
        RequestRow{"HostElsewhere", "GET", "/photo.htm", "rebind.example:PORT", 421},
        RequestRow{"HostWithoutPort", "GET", "/photo.htm", "localhost", 421},
        RequestRow{"HostOtherPort", "GET", "/photo.htm", "localhost:1", 421},
        RequestRow{"HostLoopbackLookalike", "GET", "/photo.htm", "127.0.0.1.example:PORT", 421},
        RequestRow{"HostNone", "GET", "/photo.htm", "-", 400},
        RequestRow{"HostElsewhereRefusedBeforeTheMethod", "POST", "/", "evil:PORT", 421},
        RequestRow{"HeadAtTheLimit", "GET", "/photo.htm", "", 200, 8192},
        RequestRow{"HeadOverTheLimit", "GET", "/photo.htm", "", 431, 8193},
        RequestRow{"HeadFarOverTheLimit", "GET", "/photo.htm", "", 431, 40000}),
    RowName());

struct RawRow {
  std::string name;
  std::string request;  // PORT stands for the port
  std::string status_line;
};

class RawRequests : public ServedAlbum, public ::testing::WithParamInterface<RawRow> {};

// Sent as they are: curl would tidy these up, and the library passes each of them on.
TEST_P(RawRequests, GetTheirStatus) {
  ASSERT_NE(port_, 0);
  const int fd = ConnectFrom("127.0.0.1", port_);
  ASSERT_GE(fd, 0);
  const std::string request = Replaced(GetParam().request, "PORT", std::to_string(port_));
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string heard = Heard(fd, 5s);
  ::close(fd);
  EXPECT_EQ(heard.substr(0, heard.find("\r\n")), GetParam().status_line) << heard;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RawRequests,
    ::testing::Values(
        RawRow{"Path", "GET /photo.htm HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
               "HTTP/1.1 200 OK"},
        RawRow{"AbsoluteForm",
               "GET http://127.0.0.1:PORT/beach.jpg HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
               "HTTP/1.1 200 OK"},
        RawRow{"AbsoluteFormElsewhere",
               "GET http://evil:PORT/photo.htm HTTP/1.1\r\nHost: evil:PORT\r\n\r\n",
               "HTTP/1.1 421 Misdirected Request"},
        RawRow{"AbsoluteFormDisagreeingWithHost",
               "GET http://localhost:PORT/photo.htm HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
               "HTTP/1.1 400 Bad Request"},
        RawRow{"TwoHosts",
               "GET /photo.htm HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nHost: 127.0.0.1:PORT\r\n\r\n",
               "HTTP/1.1 400 Bad Request"},
        RawRow{"TwoHostsInOtherCases",
               "GET /photo.htm HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nhOST: evil:PORT\r\n\r\n",
               "HTTP/1.1 400 Bad Request"},
        RawRow{"ARawSpace", "GET /sub/deep .jpg HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
               "HTTP/1.1 400 Bad Request"},
        RawRow{"ARawTab", "GET /sub/deep\t.jpg HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n",
               "HTTP/1.1 400 Bad Request"},
        RawRow{"NoHostInHttp10", "GET /photo.htm HTTP/1.0\r\n\r\n", "HTTP/1.1 400 Bad Request"}),
    RowName());

TEST_F(PreviewTest, ContentTypesCachingAndNotModified) {
  Picture("beach.jpg");
  Script({"!=", "beach", "W50", "Sand \xC3\xA9t\xC3\xA9", "!SP"});
  WriteFile(dir / "plain.txt", AlbumScript("Sand", {"beach"}));
  int port = 0;
  auto utf8 = Start({"web"}, port);
  int plain_port = 0;
  auto plain = Start({"--source", "plain.txt", "plain"}, plain_port);

  const Response page = Fetch(port, "/photo.htm");
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("cache-control"), "no-cache");
  EXPECT_EQ(Fetch(plain_port, "/photo.htm").Header("content-type"), "text/html");

  const Response copy = Fetch(port, "/beach.jpg");
  EXPECT_EQ(copy.status, 200);
  EXPECT_EQ(copy.Header("content-type"), "image/jpeg");
  EXPECT_EQ(copy.Header("cache-control"), "no-cache");
  EXPECT_EQ(copy.body, ReadFile(dir / "web/beach.jpg"));
  const std::string etag = copy.Header("etag");
  ASSERT_FALSE(etag.empty());
  const Response again = Fetch(port, "/beach.jpg", "GET", {"If-None-Match: " + etag});
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(Fetch(port, "/beach.jpg", "GET", {"If-None-Match: \"other\", " + etag}).status, 304);
  EXPECT_EQ(Fetch(port, "/beach.jpg", "GET", {"If-None-Match: \"other\""}).status, 200);
  const std::string modified = copy.Header("last-modified");
  EXPECT_EQ(Fetch(port, "/beach.jpg", "GET", {"If-Modified-Since: " + modified}).status, 304);
  EXPECT_EQ(
      Fetch(port, "/beach.jpg", "GET", {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT"}).status,
      200);

  // A copy made again is a new one.
  EventStream events(port);
  ASSERT_TRUE(events.WaitFor("retry:", 0, 5s));
  Picture("beach.jpg", {.width = 90, .height = 30});
  ASSERT_TRUE(events.WaitFor("event: reload", 0, 10s));
  const Response remade = Fetch(port, "/beach.jpg", "GET", {"If-None-Match: " + etag});
  EXPECT_EQ(remade.status, 200);
  EXPECT_NE(remade.Header("etag"), etag);
  EXPECT_EQ(utf8->End(SIGTERM), 0);
  EXPECT_EQ(plain->End(SIGTERM), 0);
}

// A picture that gets no copy still lets the round put its page in place: the browsers
// reload and are served that page. Only a round that wrote no page reloads nothing.
TEST_F(PreviewTest,
       ASaveReloadsEveryPageOnlyOnceItsCopiesAreThereAndOnlyARoundWithoutAPageReloadsNothing) {
  Picture("beach.jpg");
  WriteFile(dir / "photo.txt", AlbumScript("First caption", {"beach"}));
  int port = 0;
  auto preview = Start({"web"}, port);
  EventStream first(port);
  EventStream second(port);
  ASSERT_TRUE(first.WaitFor("retry:", 0, 5s));
  ASSERT_TRUE(second.WaitFor("retry:", 0, 5s));

  Picture("new.jpg");
  SaveByRename(dir / "photo.txt", AlbumScript("Second caption", {"beach", "new"}));
  auto reloaded = first.WaitFor("event: reload\n", 0, 10s);
  ASSERT_TRUE(reloaded) << "no reload after the save";
  EXPECT_TRUE(second.WaitFor("event: reload\n", 0, 1s));
  // The page it reloads is the new one, and every copy it shows is there.
  const Response page = Fetch(port, "/photo.htm");
  EXPECT_NE(page.body.find("Second caption"), std::string::npos);
  EXPECT_EQ(Fetch(port, "/new.jpg").status, 200);

  // A picture that cannot be decoded: the page still goes in, and is reloaded.
  PictureTraits big{.width = 640, .height = 480};
  Picture("cut.jpg", big);
  const std::string bytes = ReadFile(dir / "cut.jpg");
  WriteFile(dir / "cut.jpg", bytes.substr(0, bytes.size() / 2));
  SaveByRename(dir / "photo.txt", AlbumScript("Cut caption", {"beach", "cut"}));
  reloaded = first.WaitFor("event: reload\n", *reloaded, 10s);
  ASSERT_TRUE(reloaded) << "no reload after a round that left a picture without a copy";
  EXPECT_NE(Fetch(port, "/photo.htm").body.find("Cut caption"), std::string::npos);
  EXPECT_EQ(Fetch(port, "/cut.jpg").status, 404);

  // A script that stops the run: the page stays what it was, and nobody reloads.
  SaveByRename(dir / "photo.txt", "Not a script\r\n");
  std::optional<std::string> said;
  while ((said = preview->NextLine(10s)) && said->starts_with("kv38-photos: round ")) {
  }
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("photo.txt"), std::string::npos) << *said;
  EXPECT_FALSE(first.WaitFor("event: reload\n", *reloaded, 500ms));
  EXPECT_NE(Fetch(port, "/photo.htm").body.find("Cut caption"), std::string::npos);

  // Deleted and written again, it is seen once more.
  ASSERT_EQ(::unlink((dir / "photo.txt").c_str()), 0);
  std::this_thread::sleep_for(200ms);
  WriteFile(dir / "photo.txt", AlbumScript("Third caption", {"beach"}));
  EXPECT_TRUE(first.WaitFor("event: reload\n", *reloaded, 10s));
  EXPECT_NE(Fetch(port, "/photo.htm").body.find("Third caption"), std::string::npos);
  EXPECT_EQ(preview->End(SIGINT), 0);
}

// A picture being copied in is read once its writer closes it, not when it appears: the
// round then sees the whole picture, and says nothing false about half of one.
TEST_F(PreviewTest, APictureBeingCopiedInIsReadOnceItsWriterClosesIt) {
  Picture("source.jpg", {.width = 640, .height = 480});
  const std::string bytes = ReadFile(dir / "source.jpg");
  WriteFile(dir / "photo.txt", AlbumScript("Late", {"late"}));
  int port = 0;
  auto preview = Start({"web"}, port);
  const int fd = ::open((dir / "late.jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  const std::size_t half = bytes.size() / 2;
  ASSERT_EQ(::write(fd, bytes.data(), half), static_cast<ssize_t>(half));
  // Longer than the longest burst: a round on the picture's creation would have come.
  const auto early = preview->NextLine(1500ms);
  EXPECT_FALSE(early) << "a round while the picture was half written: " << *early;
  ASSERT_EQ(::write(fd, bytes.data() + half, bytes.size() - half),
            static_cast<ssize_t>(bytes.size() - half));
  ASSERT_EQ(::close(fd), 0);
  const auto round = preview->NextLine(10s);
  ASSERT_TRUE(round) << "no round once the picture was whole";
  EXPECT_EQ(*round, "kv38-photos: round 2: page written, 1 block, 1 copy made");
  EXPECT_EQ(Fetch(port, "/late.jpg").status, 200);

  // A name that appears whole at once, as a link does, has no writer to wait for.
  SaveByRename(dir / "photo.txt", AlbumScript("Late", {"late", "linked"}));
  ASSERT_TRUE(preview->NextLine(10s));  // the missing picture
  ASSERT_TRUE(preview->NextLine(10s));  // its round
  ASSERT_EQ(::symlink("source.jpg", (dir / "linked.jpg").c_str()), 0);
  const auto linked = preview->NextLine(10s);
  ASSERT_TRUE(linked) << "no round for a picture that appeared as a link";
  EXPECT_EQ(*linked, "kv38-photos: round 4: page written, 2 blocks, 1 copy made");
  EXPECT_EQ(preview->End(SIGINT), 0);
}

// What a troubled round said, shown over the page it served until a round without trouble.
struct TroubleRow {
  std::string name;
  std::string script;       // saved after a good round; CUT names a picture cut short
  bool reloads;             // the round put a page in place
  std::string shown;        // in the overlay, as the page has it
  std::string round_after;  // the round's own line, or empty when it wrote no page
};

class RoundTrouble : public PreviewTest, public ::testing::WithParamInterface<TroubleRow> {};

TEST_P(RoundTrouble, IsShownOverThePageUntilAGoodRound) {
  const TroubleRow& row = GetParam();
  Picture("beach.jpg");
  PictureTraits big{.width = 640, .height = 480};
  Picture("cut.jpg", big);
  const std::string bytes = ReadFile(dir / "cut.jpg");
  WriteFile(dir / "cut.jpg", bytes.substr(0, bytes.size() / 2));
  WriteFile(dir / "photo.txt", AlbumScript("Good", {"beach"}));
  int port = 0;
  auto preview = Start({"web"}, port);
  EventStream events(port);
  ASSERT_TRUE(events.WaitFor("retry:", 0, 5s));
  const Response good = Fetch(port, "/photo.htm");
  EXPECT_EQ(good.body, photos::WithReloadHook(ReadFile(dir / "web/photo.htm")));

  SaveByRename(dir / "photo.txt", row.script);
  std::string said;
  std::optional<std::string> line;
  while ((line = preview->NextLine(10s)) && !line->starts_with("kv38-photos: round "))
    said += *line + "\n";
  std::optional<std::size_t> reloaded;
  if (row.reloads) {
    ASSERT_TRUE(line) << said;
    EXPECT_EQ(*line, row.round_after);
    reloaded = events.WaitFor("event: reload\n", 0, 10s);
    ASSERT_TRUE(reloaded);
  } else {
    EXPECT_FALSE(line) << *line;
    EXPECT_FALSE(events.WaitFor("event: reload\n", 0, 500ms));
  }
  const std::string page = ReadFile(dir / "web/photo.htm");
  EXPECT_EQ(page.find("kv38-round"), std::string::npos);
  const Response troubled = Fetch(port, "/photo.htm");
  EXPECT_EQ(troubled.body, photos::WithReloadHook(page, said));
  EXPECT_NE(troubled.body.find(row.shown), std::string::npos) << troubled.body;

  SaveByRename(dir / "photo.txt", AlbumScript("Good again", {"beach"}));
  ASSERT_TRUE(events.WaitFor("event: reload\n", reloaded.value_or(0), 10s));
  EXPECT_EQ(Fetch(port, "/photo.htm").body,
            photos::WithReloadHook(ReadFile(dir / "web/photo.htm")));
  line = preview->NextLine(10s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "kv38-photos: round 3: page written, 1 block, 0 copies made");
  EXPECT_EQ(preview->End(SIGINT), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RoundTrouble,
    ::testing::Values(
        TroubleRow{"PictureCutShort", AlbumScript("Cut", {"beach", "cut"}), true,
                   "cut.jpg gets no copy: ",
                   "kv38-photos: round 2: page written, 2 blocks, 0 copies made, 1 error"},
        TroubleRow{"MissingPictureWithMarkupInItsName", AlbumScript("Gone", {"beach", "R&D <1>"}),
                   true, "R&amp;D &lt;1&gt;.jpg",
                   "kv38-photos: round 2: page written, 2 blocks, 0 copies made, 1 warning"},
        TroubleRow{"ScriptError", "Not a script\r\n", false, "photo.txt:1: error: ", ""}),
    RowName());

struct SignalRow {
  std::string name;
  int signal_number;
};

class EndedBy : public PreviewTest, public ::testing::WithParamInterface<SignalRow> {};

TEST_P(EndedBy, ExitsWithZeroAndLeavesNoTempFile) {
  Picture("beach.jpg");
  Picture("sea.jpg");
  WriteFile(dir / "photo.txt", AlbumScript("Sand", {"beach"}));
  int port = 0;
  auto preview = Start({"web"}, port);
  EventStream events(port);
  ASSERT_TRUE(events.WaitFor("retry:", 0, 5s));
  // Signalled while a round is making a copy: that round ends first.
  SaveByRename(dir / "photo.txt", AlbumScript("Sand", {"beach", "sea"}));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(preview->End(GetParam().signal_number), 0);
  std::vector<std::string> expected{"photo.txt", "beach.jpg", "sea.jpg", "web"};
  for (const std::string& name : FilesUnder(dir.path())) {
    if (name.starts_with("web/")) {
      EXPECT_TRUE(name == "web/.kv38-photos" || name == "web/photo.htm" ||
                  name == "web/beach.jpg" || name == "web/sea.jpg")
          << name;
    } else {
      EXPECT_NE(std::find(expected.begin(), expected.end(), name), expected.end()) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBy,
                         ::testing::Values(SignalRow{"Int", SIGINT}, SignalRow{"Term", SIGTERM},
                                           SignalRow{"Hup", SIGHUP}),
                         RowName());

TEST_F(PreviewTest, APortInUseSaysOnlySoAndWritesNothing) {
  Script({"!=", "beach", "W50", "!SP"});
  Picture("beach.jpg");
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string listen = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  const auto result = Photos({"preview", "--listen", listen, "web"});
  ::close(taken);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "kv38-photos: cannot listen on " + listen + ": Address already in use\n");
  EXPECT_FALSE(Exists(dir / "web"));
}

struct UsageRow {
  std::string name;
  std::vector<std::string> args;
};

class PreviewUsage : public PreviewTest, public ::testing::WithParamInterface<UsageRow> {};

TEST_P(PreviewUsage, ExitsWithTwoAndWritesNothing) {
  Script({"!=", "beach", "W50", "!SP"});
  const auto result = Photos(GetParam().args);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_NE(result.err.find("usage: "), std::string::npos) << result.err;
  EXPECT_FALSE(Exists(dir / "web"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PreviewUsage,
    ::testing::Values(UsageRow{"Nonsense", {"preview", "--listen", "nonsense", "web"}},
                      UsageRow{"PortTooLarge", {"preview", "--listen", "127.0.0.1:65536", "web"}},
                      UsageRow{"PortWithLetters", {"preview", "--listen=127.0.0.1:80x", "web"}},
                      UsageRow{"NoPort", {"preview", "--listen", "127.0.0.1", "web"}},
                      UsageRow{"NoTarget", {"preview"}},
                      UsageRow{"UnknownOption", {"preview", "--livereload", "web"}}),
    RowName());

// The event streams of many open pages leave the files their share of the connections.
TEST_F(PreviewTest, ManyOpenPagesDoNotCrowdOutTheFiles) {
  Picture("beach.jpg");
  WriteFile(dir / "photo.txt", AlbumScript("Sand", {"beach"}));
  int port = 0;
  auto preview = Start({"web"}, port);
  // Pages on eight machines, since one address may not hold that many connections.
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 64; ++i)
    streams.push_back(std::make_unique<EventStream>(port, "127.0.0." + std::to_string(2 + i % 8)));
  for (auto& stream : streams) ASSERT_TRUE(stream->WaitFor("retry:", 0, 10s));
  EXPECT_EQ(Fetch(port, "/.kv38/events", "GET").status, 503);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Fetch(port, "/beach.jpg").status, 200);
  for (auto& stream : streams) stream->Leave();
  streams.clear();
  EXPECT_EQ(preview->End(SIGINT), 0);
}

// A client that never finishes its request head is cut off 10 s after it connected; the
// answered connections beside it are not.
TEST_F(PreviewTest, AConnectionWithoutAWholeRequestIsClosedAfterTenSeconds) {
  Picture("beach.jpg");
  WriteFile(dir / "photo.txt", AlbumScript("Sand", {"beach"}));
  int port = 0;
  auto preview = Start({"web"}, port);
  // An open page beside it, whose stream must outlast that time.
  EventStream events(port);
  ASSERT_TRUE(events.WaitFor("retry:", 0, 5s));
  const int fd = ConnectFrom("127.0.0.1", port);
  ASSERT_GE(fd, 0);
  const auto opened = Clock::now();
  // A byte every second keeps the connection from ever being idle.
  const std::string request = "GET /photo.htm HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  bool closed = false;
  for (std::size_t at = 0; Clock::now() - opened < 20s; ++at) {
    if (at < request.size()) ::send(fd, request.data() + at, 1, MSG_NOSIGNAL);
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 1000) > 0) {
      char byte;
      closed = ::recv(fd, &byte, 1, 0) <= 0;
      break;
    }
  }
  const auto after = Clock::now() - opened;
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_GE(after, 9500ms);
  EXPECT_LE(after, 14s);
  EXPECT_EQ(Fetch(port, "/photo.htm").status, 200);
  WriteFile(dir / "photo.txt", AlbumScript("Waves", {"beach"}));
  EXPECT_TRUE(events.WaitFor("event: reload", 0, 10s)) << "the event stream was cut";
  events.Leave();
  EXPECT_EQ(preview->End(SIGINT), 0);
}

// One address gets no more than its share of the connections, enough for a browser's
// parallel requests and pages, each kept alive; another address is answered at once.
TEST_F(PreviewTest, OneAddressCannotTakeEveryConnection) {
  Picture("beach.jpg");
  WriteFile(dir / "photo.txt", AlbumScript("Sand", {"beach"}));
  int port = 0;
  auto preview = Start({"web"}, port);
  const std::string request =
      "GET /beach.jpg HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<int> held;
  for (int i = 0; i < 32; ++i) {
    held.push_back(ConnectFrom("127.0.0.3", port));
    ASSERT_GE(held.back(), 0);
  }
  // A browser's many: each answered, twice on the same connection.
  for (const int fd : held) {
    for (int again = 0; again < 2; ++again) {
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      const std::string heard = Heard(fd, 5s);
      EXPECT_TRUE(heard.starts_with("HTTP/1.1 200 ")) << heard;
      // The body, which the next answer must not be read into.
      const auto length = heard.find("Content-Length: ");
      ASSERT_NE(length, std::string::npos) << heard;
      const std::size_t size = std::stoul(heard.substr(length + 16));
      std::string rest = heard.substr(heard.find("\r\n\r\n") + 4);
      while (rest.size() < size) {
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0);
        rest.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  // More from the same address are closed unanswered.
  for (int i = 0; i < 8; ++i) {
    const int fd = ConnectFrom("127.0.0.3", port);
    ASSERT_GE(fd, 0);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_EQ(Heard(fd, 5s), "closed");
    ::close(fd);
  }
  const int other = ConnectFrom("127.0.0.4", port);
  ASSERT_GE(other, 0);
  ::send(other, request.data(), request.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(Heard(other, 2s).starts_with("HTTP/1.1 200 "));
  ::close(other);
  for (const int fd : held) ::close(fd);
  EXPECT_EQ(preview->End(SIGINT), 0);
}

// A site: one watch for every album, a save in one reloading the browsers that show what
// the round changed, and only those.
class SitePreviewTest : public PreviewTest {
 protected:
  void Album(const std::string& folder, const std::string& title, const std::string& caption) {
    fs::create_directories(dir / folder);
    if (!Exists(dir / (folder + "/beach.jpg"))) MakePicture(dir / (folder + "/beach.jpg"));
    SaveByRename(dir / (folder + "/photo.txt"), "Data for KV38\r\n" + title +
                                                    "\r\n!=\r\nbeach\r\nW50\r\n" + caption +
                                                    "\r\n!SP\r\n!ESF\r\n");
  }
  std::unique_ptr<PreviewProcess> StartSite(int& port) {
    auto preview = std::make_unique<PreviewProcess>(
        dir.path(), std::vector<std::string>{"preview", "--site", "--folder", "root", "--listen",
                                             "127.0.0.1:0", "site"});
    port = preview->WaitForServing();
    EXPECT_NE(port, 0) << "no serving line";
    return preview;
  }
};

TEST_F(SitePreviewTest, ASaveReloadsThePagesItChangedAlone) {
  Album("root/crete", "Crete", "Sand");
  Album("root/alps", "Alps", "Snow");
  int port = 0;
  auto preview = StartSite(port);
  EXPECT_NE(preview->ServingLine().find("/index.html"), std::string::npos)
      << preview->ServingLine();
  EXPECT_EQ(FetchUrl("http://127.0.0.1:" + std::to_string(port) + "/index.html").status, 200);
  EventStream crete(port, "127.0.0.1", "/crete/photo.htm");
  EventStream alps(port, "127.0.0.1", "/alps/photo.htm");
  EventStream index(port, "127.0.0.1", "/index.html");
  for (EventStream* stream : {&crete, &alps, &index}) ASSERT_TRUE(stream->WaitFor("retry:", 0, 5s));

  // A caption the index does not show.
  Album("root/crete", "Crete", "Sand and sea");
  const auto reloaded = crete.WaitFor("event: reload", 0, 10s);
  ASSERT_TRUE(reloaded.has_value()) << preview->RestOfStderr();
  const std::string page =
      FetchUrl("http://127.0.0.1:" + std::to_string(port) + "/crete/photo.htm").body;
  EXPECT_NE(page.find("Sand and sea"), std::string::npos);
  EXPECT_NE(page.find("/.kv38/events"), std::string::npos);  // every page has the hook
  EXPECT_FALSE(alps.WaitFor("event: reload", 0, 1s).has_value());
  EXPECT_FALSE(index.WaitFor("event: reload", 0, 100ms).has_value());

  // A title the index shows.
  Album("root/crete", "Crete in July", "Sand and sea");
  EXPECT_TRUE(index.WaitFor("event: reload", 0, 10s).has_value());
  EXPECT_TRUE(crete.WaitFor("event: reload", *reloaded, 10s).has_value());
  EXPECT_FALSE(alps.WaitFor("event: reload", 0, 500ms).has_value());
  EXPECT_EQ(preview->End(SIGINT), 0);
}

TEST_F(SitePreviewTest, AnAlbumMadeOrRemovedWhileItRunsIsPickedUp) {
  Album("root/crete", "Crete", "Sand");
  int port = 0;
  auto preview = StartSite(port);
  const std::string index = "http://127.0.0.1:" + std::to_string(port) + "/index.html";
  EXPECT_EQ(FetchUrl(index).body.find("alps/photo.htm"), std::string::npos);
  // A folder made, its picture, then its script, as a person would.
  Album("root/2024/alps", "Alps", "Snow");
  const auto until = Clock::now() + 10s;
  while (Clock::now() < until && FetchUrl(index).body.find("2024/index.html") == std::string::npos)
    std::this_thread::sleep_for(50ms);
  EXPECT_NE(FetchUrl(index).body.find("2024/index.html"), std::string::npos);
  EXPECT_TRUE(Exists(dir / "site/2024/alps/photo.htm"));
  fs::remove_all(dir / "root/crete");
  const auto gone = Clock::now() + 10s;
  while (Clock::now() < gone && Exists(dir / "site/crete/photo.htm"))
    std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(Exists(dir / "site/crete/photo.htm"));
  EXPECT_EQ(preview->End(SIGINT), 0);
}

}  // namespace
}  // namespace kv38::test
