// SPDX-License-Identifier: MIT
// preview: publish, serve what was published, and publish again on every change.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frontend/path_fields.h"
#include "frontend/watch.h"
#include "photos/commands.h"
#include "photos/publish/manifest.h"
#include "photos/messages.h"
#include "photos/preview/preview_rules.h"
#include "photos/preview/preview_server.h"
#include "platform/descriptor.h"
#include "platform/files.h"

namespace kv38::photos {
namespace {

// A bound, listening socket, or -1 with the reason.
int Listen(const ListenAddress& address, std::string& problem, int& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.port);
  if (const int error = ::getaddrinfo(address.address.c_str(), service.c_str(), &hints, &found);
      error != 0) {
    problem = error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error);
    return -1;
  }
  int fd = -1;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      problem = std::strerror(errno);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (at->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, 128) == 0) break;
    problem = std::strerror(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  port = address.port;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    if (bound.ss_family == AF_INET)
      port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    if (bound.ss_family == AF_INET6)
      port = ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
  }
  return fd;
}

}  // namespace

int RunPreview(const PhotoOptions& options) {
  const auto address = ParseListen(options.listen);
  if (!address) return kExitUsage;  // the parser has refused it
  const auto fields = TidiedOptionFields(options);
  if (!fields) return kExitStopped;

  std::string problem;
  int port = 0;
  const int listening = Listen(*address, problem, port);
  if (listening < 0) {
    Say("cannot listen on " + options.listen + ": " + problem);
    return kExitStopped;
  }
  // Before any thread starts (libvips', the server's), so that they leave the signals to it.
  const EndSignals signals;
  Watcher watcher;
  if (watcher.Fd() < 0 || signals.Fd() < 0) {
    Say(std::string("cannot watch for changes: ") + std::strerror(errno));
    ::close(listening);
    return kExitStopped;
  }

  const std::string script = JoinFileName(fields->folder, fields->source);
  const std::string page = CompleteFolder(options.target_dir) + fields->output;
  PhotoOptions round = options;
  round.command = Command::kPublish;
  const auto publish = [&] {
    std::vector<std::string> problems;
    WatchAlbum(watcher, fields->folder, script, page, PictureChanges::kContent, problems);
    for (const std::string& text : problems) Say(text);
    return RunPublish(round, true);
  };

  // The page is served as the round left it, taken only when it ends well: a browser never
  // gets a page before the copies it shows. The first round's page is served whatever it
  // says, since there is no earlier one.
  PreviewServer server({options.target_dir, fields->output, address->host, port});
  publish();
  if (auto bytes = ReadBytes(page)) server.SetPage(std::move(*bytes));
  if (!server.Start(listening, problem)) {
    Say("cannot serve " + options.target_dir + ": " + problem);
    return kExitStopped;
  }
  Say("serving " + options.target_dir + " at http://" + address->host + ":" + std::to_string(port) +
      "/" + EncodeUrlPath(fields->output) + " (Ctrl-C ends)");

  while (WaitForChange(watcher, signals) == Wait::kChange) {
    if (publish() != kExitWritten) continue;  // the browsers keep what they have
    if (auto bytes = ReadBytes(page)) {
      server.SetPage(std::move(*bytes));
      server.Reload();
    }
  }
  server.Stop();
  return kExitWritten;
}

}  // namespace kv38::photos
