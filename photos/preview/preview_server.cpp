// SPDX-License-Identifier: MIT
#include "photos/preview/preview_server.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "photos/preview/preview_rules.h"
#include "platform/descriptor.h"
#include "platform/percent_encoding.h"
#include "platform/platform_error.h"

namespace kv38::photos {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kEventsPath = "/.kv38/events";
// A request line and header lines longer than this, with their line ends, are refused; the
// connection's memory holds more, so every request up to it reaches the handler.
constexpr std::size_t kLongestRequestHead = 8192;
constexpr std::size_t kEndOfHead = 2;  // the empty line, which is none of them
constexpr std::size_t kConnectionMemory = 64 * 1024;
// A connection gets this long for a whole request head, from its opening or its last
// answer: a slow client holds its connection no longer, and a kept-alive one that has
// nothing more to ask gives its connection back.
constexpr auto kRequestTime = std::chrono::seconds(10);
// A connection that neither sends nor takes a byte this long is closed by the library,
// an answer's slow reader among them.
constexpr auto kIdleTime = std::chrono::seconds(30);
// Browsers' event streams may take this many of the connections; the rest are the files'.
constexpr unsigned kConnectionLimit = 256;
// One address may hold no more than this many: a browser's 6 to 10 parallel connections,
// the event streams of its tabs and a second browser beside it, while the others keep
// their share of the connections whatever one client does.
constexpr unsigned kConnectionsPerAddress = 32;
constexpr std::size_t kStreamLimit = 64;
// Idle streams get a comment this often, well within the idle time and the proxies' own.
constexpr auto kKeepAliveTime = std::chrono::seconds(20);

// A connection as the clock of kRequestTime sees it.
struct Connection {
  int fd = -1;
  Clock::time_point since;
  bool waiting = true;  // for a whole request
  bool cut = false;
};

struct Stream {
  std::mutex* mutex = nullptr;            // the server's, which guards the rest
  std::set<Stream*>* registry = nullptr;  // the server's streams, until this one ends
  MHD_Connection* connection = nullptr;
  std::string pending;
  bool suspended = false;
  bool ended = false;
  std::string page;  // the page it was opened for, inside the folder; empty when not said
};

void FreeStream(void* cls) {
  auto* stream = static_cast<Stream*>(cls);
  {
    const std::lock_guard lock(*stream->mutex);
    stream->registry->erase(stream);
  }
  delete stream;
}

struct Page {
  std::string sent;
  std::string content_type;
};

}  // namespace

struct PreviewServer::State {
  explicit State(ServerSettings given) : settings(std::move(given)) {}

  ServerSettings settings;
  MHD_Daemon* daemon = nullptr;
  std::thread ticker;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::shared_ptr<const Page> page;
  std::string overlay;  // a site's: every page is served with it
  std::set<Connection*> connections;
  std::set<Stream*> streams;

  // Cuts connections that took too long for a request, and keeps the streams alive.
  void Tick() {
    std::unique_lock lock(mutex);
    auto keep_alive_at = Clock::now() + kKeepAliveTime;
    while (!stopping) {
      auto next = keep_alive_at;
      for (const Connection* connection : connections) {
        if (connection->waiting && !connection->cut)
          next = std::min(next, connection->since + kRequestTime);
      }
      wake.wait_until(lock, next);
      if (stopping) break;
      const auto now = Clock::now();
      for (Connection* connection : connections) {
        if (connection->waiting && !connection->cut && now >= connection->since + kRequestTime) {
          // The server's thread sees the end and closes the connection itself; the socket
          // stays open until it has told of that, which waits for this lock.
          ::shutdown(connection->fd, SHUT_RDWR);
          connection->cut = true;
        }
      }
      if (now >= keep_alive_at) {
        SendLocked(": still here\n\n", false);
        keep_alive_at = now + kKeepAliveTime;
      }
    }
  }

  // A resumed connection stays suspended until the server's thread takes it up, so none
  // of these can close in between.
  void SendLocked(std::string_view text, bool end,
                  const std::vector<std::string>* pages = nullptr) {
    for (Stream* stream : streams) {
      if (pages != nullptr && !stream->page.empty() &&
          std::find(pages->begin(), pages->end(), stream->page) == pages->end()) {
        continue;
      }
      stream->pending.append(text);
      stream->ended = stream->ended || end;
      if (stream->suspended) {
        stream->suspended = false;
        MHD_resume_connection(stream->connection);
      }
    }
  }

  static ssize_t ReadStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
    auto* stream = static_cast<Stream*>(cls);
    const std::lock_guard lock(*stream->mutex);
    if (stream->pending.empty()) {
      if (stream->ended) return MHD_CONTENT_READER_END_OF_STREAM;
      // Nothing to say: the connection leaves the server's loop until there is.
      stream->suspended = true;
      MHD_suspend_connection(stream->connection);
      return 0;
    }
    const std::size_t size = std::min(max, stream->pending.size());
    std::memcpy(buffer, stream->pending.data(), size);
    stream->pending.erase(0, size);
    return static_cast<ssize_t>(size);
  }

  static MHD_Result Queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
  }

  static MHD_Result Plain(MHD_Connection* connection, unsigned status, std::string_view text) {
    MHD_Response* response = MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", "text/plain; charset=utf-8");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
      MHD_add_response_header(response, "Allow", "GET, HEAD");
    return Queue(connection, status, response);
  }

  MHD_Result ServePage(MHD_Connection* connection) {
    std::shared_ptr<const Page> current;
    {
      const std::lock_guard lock(mutex);
      current = page;
    }
    if (!current) return Plain(connection, MHD_HTTP_NOT_FOUND, "Not Found\n");
    MHD_Response* response = MHD_create_response_from_buffer(
        current->sent.size(), const_cast<char*>(current->sent.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", current->content_type.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-cache");
    return Queue(connection, MHD_HTTP_OK, response);
  }

  MHD_Result ServeEvents(MHD_Connection* connection, bool head) {
    auto* stream = new Stream;
    stream->mutex = &mutex;
    stream->registry = &streams;
    stream->connection = connection;
    // Said at once, so that a browser (and a test) knows the stream is open.
    stream->pending = "retry: 1000\n\n";
    // The page the hook opened it for, so that a site's round reloads only the pages it
    // changed; the value stands as the request has it.
    if (const char* named =
            MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "page")) {
      // The hook sends its path as one query value (encodeURIComponent), which is undone
      // first; then the path is read as a request's is.
      if (const auto path = PercentDecoded(named)) {
        if (const auto decoded = DecodeRequestPath(*path)) stream->page = decoded->substr(1);
      }
    }
    {
      const std::lock_guard lock(mutex);
      if (stopping || streams.size() >= kStreamLimit) {
        delete stream;
        return Plain(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Too many pages open\n");
      }
      if (!head) streams.insert(stream);
    }
    MHD_Response* response;
    if (head) {
      delete stream;
      response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    } else {
      response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 1024, &ReadStream, stream,
                                                   &FreeStream);
    }
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    MHD_add_response_header(response, "Cache-Control", "no-cache");
    return Queue(connection, MHD_HTTP_OK, response);
  }

  // The file at `relative` inside the served folder, as the rules allow it to be opened.
  Descriptor OpenFileInside(const std::string& root_path, const std::string& relative) const {
    const Descriptor root(::open(root_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return Descriptor();
    return OpenInside(root.get(), root_path, relative);
  }

  MHD_Result ServeFile(MHD_Connection* connection, const std::string& decoded) {
    char* real = ::realpath(settings.folder.c_str(), nullptr);
    if (real == nullptr) return Plain(connection, MHD_HTTP_NOT_FOUND, "Not Found\n");
    const std::string root_path(real);
    std::free(real);
    const Descriptor file = OpenFileInside(root_path, decoded.substr(1));
    if (file.get() < 0) return Plain(connection, MHD_HTTP_NOT_FOUND, "Not Found\n");
    struct stat status {};
    ::fstat(file.get(), &status);
    const std::string etag = FileEtag(status.st_ino, static_cast<std::uint64_t>(status.st_size),
                                      status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    const std::string modified = HttpDate(status.st_mtim.tv_sec);
    bool unchanged = false;
    if (const char* match =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-None-Match")) {
      unchanged = EtagMatches(match, etag);
    } else if (const char* since =
                   MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "If-Modified-Since")) {
      const auto time = ParseHttpDate(since);
      unchanged = time && status.st_mtim.tv_sec <= *time;
    }
    MHD_Response* response;
    unsigned code = MHD_HTTP_OK;
    if (unchanged) {
      response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
      code = MHD_HTTP_NOT_MODIFIED;
    } else {
      // The answer closes the descriptor it is given once it is sent: it gets one of its own.
      const int given = ::fcntl(file.get(), F_DUPFD_CLOEXEC, 0);
      response = given < 0 ? nullptr
                           : MHD_create_response_from_fd64(
                                 static_cast<std::uint64_t>(status.st_size), given);
      if (response == nullptr) {
        const Descriptor unused(given);
        return Plain(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "Cannot read the file\n");
      }
      MHD_add_response_header(response, "Content-Type",
                              std::string(ContentTypeOf(decoded)).c_str());
    }
    MHD_add_response_header(response, "ETag", etag.c_str());
    MHD_add_response_header(response, "Last-Modified", modified.c_str());
    MHD_add_response_header(response, "Cache-Control", "no-cache");
    return Queue(connection, code, response);
  }

  // A site's page, as the disk holds it now, with the hook and the round's overlay.
  MHD_Result ServeSitePage(MHD_Connection* connection, const std::string& decoded) {
    char* real = ::realpath(settings.folder.c_str(), nullptr);
    if (real == nullptr) return Plain(connection, MHD_HTTP_NOT_FOUND, "Not Found\n");
    const std::string root_path(real);
    std::free(real);
    const Descriptor file = OpenFileInside(root_path, decoded.substr(1));
    if (file.get() < 0) return Plain(connection, MHD_HTTP_NOT_FOUND, "Not Found\n");
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::read(file.get(), buffer, sizeof buffer)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        return Plain(connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "Cannot read the file\n");
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    std::string shown;
    {
      const std::lock_guard lock(mutex);
      shown = overlay;
    }
    const std::string sent = WithReloadHook(bytes, shown);
    const std::string charset = DeclaredCharset(bytes);
    MHD_Response* response = MHD_create_response_from_buffer(
        sent.size(), const_cast<char*>(sent.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(
        response, "Content-Type",
        (charset.empty() ? "text/html" : "text/html; charset=" + charset).c_str());
    MHD_add_response_header(response, "Cache-Control", "no-cache");
    return Queue(connection, MHD_HTTP_OK, response);
  }

  MHD_Result Answer(MHD_Connection* connection, std::string_view url, std::string_view method) {
    if (const auto* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        info != nullptr && info->header_size > kLongestRequestHead + kEndOfHead) {
      return Plain(connection, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                   "Request Header Fields Too Large\n");
    }
    std::vector<std::string_view> hosts;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &State::KeepHost, &hosts);
    const TargetVerdict target = JudgeTarget(url, hosts, settings.listen_host, settings.port);
    if (target.status == MHD_HTTP_MISDIRECTED_REQUEST)
      return Plain(connection, MHD_HTTP_MISDIRECTED_REQUEST, "Misdirected Request\n");
    if (target.status != 0) {
      return Plain(connection, MHD_HTTP_BAD_REQUEST,
                   hosts.empty() ? "Host needed\n" : "Bad Request\n");
    }
    url = target.path;
    const bool head = method == "HEAD";
    if (!head && method != "GET") {
      return Plain(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed\n");
    }
    if (url == kEventsPath) return ServeEvents(connection, head);
    if (url == "/") {
      MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
      MHD_add_response_header(response, "Location", ("/" + EncodeUrlPath(settings.page)).c_str());
      return Queue(connection, MHD_HTTP_FOUND, response);
    }
    const auto decoded = DecodeRequestPath(url);
    if (!decoded) return Plain(connection, MHD_HTTP_BAD_REQUEST, "Bad Request\n");
    if (!settings.every_page && decoded->substr(1) == settings.page) return ServePage(connection);
    if (!SegmentsServable(*decoded)) return Plain(connection, MHD_HTTP_NOT_FOUND, "Not Found\n");
    if (settings.every_page && ContentTypeOf(*decoded).starts_with("text/html")) {
      return ServeSitePage(connection, *decoded);
    }
    return ServeFile(connection, *decoded);
  }

  static MHD_Result KeepHost(void* cls, MHD_ValueKind, const char* key, const char* value) {
    if (::strcasecmp(key, "Host") == 0)
      static_cast<std::vector<std::string_view>*>(cls)->emplace_back(value);
    return MHD_YES;
  }

  Connection* ConnectionOf(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<Connection*>(info->socket_context);
  }

  static MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url,
                           const char* method, const char*, const char*, std::size_t*,
                           void** request) {
    auto* state = static_cast<State*>(cls);
    // The first call has the head, the next one the whole request. The library keeps a
    // connection alive only for an answer queued once the request is whole.
    static char head_seen;
    if (*request == nullptr) {
      *request = &head_seen;
      if (Connection* known = state->ConnectionOf(connection)) {
        const std::lock_guard lock(state->mutex);
        known->waiting = false;
      }
      return MHD_YES;
    }
    return state->Answer(connection, url, method);
  }

  static void Completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode) {
    auto* state = static_cast<State*>(cls);
    if (Connection* known = state->ConnectionOf(connection)) {
      const std::lock_guard lock(state->mutex);
      known->waiting = true;
      known->since = Clock::now();
    }
    state->wake.notify_one();
  }

  static void Notify(void* cls, MHD_Connection* connection, void** socket_context,
                     MHD_ConnectionNotificationCode code) {
    auto* state = static_cast<State*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* known = new Connection;
      if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        known->fd = info->connect_fd;
      known->since = Clock::now();
      {
        const std::lock_guard lock(state->mutex);
        state->connections.insert(known);
      }
      *socket_context = known;
      state->wake.notify_one();
    } else if (auto* known = static_cast<Connection*>(*socket_context)) {
      {
        const std::lock_guard lock(state->mutex);
        state->connections.erase(known);
      }
      delete known;
      *socket_context = nullptr;
    }
  }

  // The path as the request has it: the rules decode it themselves, once.
  static std::size_t KeepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }
};

PreviewServer::PreviewServer(ServerSettings settings)
    : state_(std::make_unique<State>(std::move(settings))) {}

PreviewServer::~PreviewServer() {
  Stop();
}

void PreviewServer::Start(const Descriptor& listening) {
  State& state = *state_;
  // The daemon closes the socket it is given when it stops: it gets one of its own.
  const int given = ::fcntl(listening.get(), F_DUPFD_CLOEXEC, 0);
  if (given < 0) throw PlatformError(std::strerror(errno));
  state.daemon = MHD_start_daemon(
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr,
      nullptr, &State::Handle, &state, MHD_OPTION_LISTEN_SOCKET, given,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(kIdleTime.count()),
      MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      kConnectionsPerAddress, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_UNESCAPE_CALLBACK, &State::KeepEscapes, nullptr, MHD_OPTION_NOTIFY_CONNECTION,
      &State::Notify, &state, MHD_OPTION_NOTIFY_COMPLETED, &State::Completed, &state,
      MHD_OPTION_END);
  if (state.daemon == nullptr) {
    const std::string problem = std::strerror(errno);
    const Descriptor unused(given);
    throw PlatformError(problem);
  }
  state.ticker = std::thread([&state] { state.Tick(); });
}

void PreviewServer::SetPage(std::string page, std::string_view messages) {
  auto next = std::make_shared<Page>();
  const std::string charset = DeclaredCharset(page);
  next->content_type = charset.empty() ? "text/html" : "text/html; charset=" + charset;
  next->sent = WithReloadHook(page, messages);
  const std::lock_guard lock(state_->mutex);
  state_->page = std::move(next);
}

void PreviewServer::Reload() {
  const std::lock_guard lock(state_->mutex);
  state_->SendLocked("event: reload\ndata: \n\n", false);
}

void PreviewServer::Reload(const std::vector<std::string>& pages) {
  const std::lock_guard lock(state_->mutex);
  state_->SendLocked("event: reload\ndata: \n\n", false, &pages);
}

void PreviewServer::SetOverlay(std::string_view messages) {
  const std::lock_guard lock(state_->mutex);
  state_->overlay = messages;
}

void PreviewServer::Stop() {
  State& state = *state_;
  {
    const std::lock_guard lock(state.mutex);
    if (state.stopping) return;
    state.stopping = true;
    // Every stream is resumed to end, since the server cannot stop with one suspended.
    state.SendLocked("", true);
  }
  state.wake.notify_one();
  if (state.ticker.joinable()) state.ticker.join();
  if (state.daemon != nullptr) {
    MHD_stop_daemon(state.daemon);
    state.daemon = nullptr;
  }
}

}  // namespace kv38::photos
