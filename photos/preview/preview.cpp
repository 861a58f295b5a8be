// SPDX-License-Identifier: MIT
#include "photos/preview/preview.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/path_fields.h"
#include "frontend/watch.h"
#include "photos/messages.h"
#include "photos/preview/preview_server.h"
#include "photos/publish/manifest.h"
#include "photos/site/site.h"
#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/platform_error.h"

namespace kv38::photos {
namespace {

// Binds and listens on `address` by `listening`; returns the port it listens on. Raises
// PlatformError with the reason when it cannot.
int Listen(const ListenAddress& address, Descriptor& listening) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.port);
  if (const int error = ::getaddrinfo(address.address.c_str(), service.c_str(), &hints, &found);
      error != 0) {
    throw PlatformError(error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error));
  }
  std::string problem;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    listening.reset(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
    const int fd = listening.get();
    if (fd < 0) {
      problem = std::strerror(errno);
      continue;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::] takes IPv4 too, as mapped addresses, whatever the system's default: one socket
    // serves both, so a phone reaches it by either address.
    const int off = 0;
    if (at->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, 128) == 0) break;
    problem = std::strerror(errno);
    listening.reset();
  }
  ::freeaddrinfo(found);
  if (listening.get() < 0) throw PlatformError(problem);
  const int fd = listening.get();
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  int port = address.port;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    if (bound.ss_family == AF_INET)
      port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    if (bound.ss_family == AF_INET6)
      port = ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
  }
  return port;
}

// The hosts a phone on the same network can use to reach a server listening on every
// address: the machine's interface addresses but the loopback ones, IPv6 only when the
// socket takes it, and no link-local IPv6 address, which a browser cannot take without its
// interface. Empty when there is none, or for any other host, which is said as given.
std::vector<std::string> NetworkHosts(const std::string& listen_host) {
  const bool ipv6 = listen_host == "[::]";
  if (!ipv6 && listen_host != "0.0.0.0") return {};
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return {};
  std::vector<std::string> hosts;
  for (const ifaddrs* at = interfaces; at != nullptr; at = at->ifa_next) {
    if (at->ifa_addr == nullptr || (at->ifa_flags & IFF_LOOPBACK) != 0 ||
        (at->ifa_flags & IFF_UP) == 0)
      continue;
    char text[INET6_ADDRSTRLEN] = {};
    std::string host;
    if (at->ifa_addr->sa_family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(at->ifa_addr);
      if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
      host = text;
    } else if (ipv6 && at->ifa_addr->sa_family == AF_INET6) {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(at->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&address->sin6_addr))
        continue;
      if (::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text) == nullptr) continue;
      host = "[" + std::string(text) + "]";
    } else {
      continue;
    }
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  }
  ::freeifaddrs(interfaces);
  // IPv4 first: the one a phone is likeliest to be given.
  std::stable_partition(hosts.begin(), hosts.end(),
                        [](const std::string& host) { return host.front() != '['; });
  return hosts;
}

// What a round said, as the terminal shows it, and whether any of it was trouble.
struct RoundSaid {
  std::string lines;
  std::size_t errors = 0;
  std::size_t warnings = 0;
  bool trouble = false;         // a warning, an error, or a publish that was not whole
  bool script_changed = false;  // while the round read it: the round counts for nothing

  void Keep(const SaidLine& line) {
    lines += line.text;
    if (line.kind == LineKind::kError) ++errors;
    if (line.kind == LineKind::kWarning) ++warnings;
    if (line.kind != LineKind::kPlain) trouble = true;
  }
  // The lines for the overlay; none after a round without trouble.
  std::string_view Overlay() const { return trouble ? std::string_view(lines) : ""; }
};

std::string Counted(std::size_t count, std::string_view word) {
  return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
}

// As kv38-cli --watch ends a round, so that the last line on screen tells how the last
// round went, and a problem fixed since is no longer the last thing said.
// How many errors and warnings a round said, after its line.
std::string WithTrouble(std::string line, const RoundSaid& said) {
  if (said.errors > 0) line += ", " + Counted(said.errors, "error");
  if (said.warnings > 0) line += ", " + Counted(said.warnings, "warning");
  return line;
}

std::string RoundLine(int round, const Published& published, const RoundSaid& said) {
  return WithTrouble("round " + std::to_string(round) + ": page written, " +
                         Counted(published.blocks, "block") + ", " +
                         std::to_string(published.copies_made) +
                         (published.copies_made == 1 ? " copy" : " copies") + " made",
                     said);
}

// The port listened on, or nothing after saying why not.
std::optional<int> StartListening(const ListenAddress& address, const std::string& listen,
                                  Descriptor& listening) {
  try {
    return Listen(address, listening);
  } catch (const PlatformError& failure) {
    Say("cannot listen on " + listen + ": " + failure.Text());
    return std::nullopt;
  }
}

// False after saying why the changes cannot be waited for.
bool CanWait(const Watcher& watcher, const EndSignals& signals) {
  if (watcher.Fd() >= 0 && signals.Fd() >= 0) return true;
  Say(std::string("cannot watch for changes: ") + std::strerror(errno));
  return false;
}

// Said once the server takes requests: `path` at every address a browser can use.
void SayServing(const std::string& target, const std::string& host, int port,
                const std::string& path) {
  std::vector<std::string> hosts = NetworkHosts(host);
  if (hosts.empty()) hosts.push_back(host);
  std::string urls;
  for (const std::string& each : hosts) {
    if (!urls.empty()) urls += ", ";
    urls += "http://" + each + ":" + std::to_string(port) + "/" + EncodeUrlPath(path);
  }
  Say("serving " + target + " at " + urls + " (Ctrl-C ends)");
}

}  // namespace

Finish Preview(const PreviewRequest& request) {
  const PathFields& fields = request.publish.fields;
  const std::string& target = request.publish.target_dir;
  const ListenAddress& address = request.address;
  Descriptor listening;
  const auto listened = StartListening(address, request.listen, listening);
  if (!listened) return Finish::kStopped;
  const int port = *listened;
  // Before any thread starts (libvips', the server's), so that they leave the signals to it.
  const EndSignals signals;
  Watcher watcher;
  if (!CanWait(watcher, signals)) return Finish::kStopped;

  const std::string script = JoinFileName(fields.folder, fields.source);
  const std::string page = CompleteFolder(target) + fields.output;
  PublishRequest round = request.publish;
  round.wait_for_others = true;
  int rounds = 0;
  // The script as a round starts; a save that lands while the round reads it gives a round
  // of its own, and what this one said of a half-saved script is not said at all.
  const auto script_state = [&script] { return StateOf(script); };
  const auto publish = [&] {
    RoundSaid said;
    const MessageSink keep = [&said](const SaidLine& line) { said.Keep(line); };
    const auto script_before = script_state();
    Published published;
    {
      const HeldMessages held;
      std::vector<std::string> problems;
      WatchAlbum(watcher, fields.folder, script, page, PictureChanges::kContent, problems);
      {
        const KeptMessages watching(keep);
        for (const std::string& text : problems) Say(text);
      }
      if (!problems.empty()) said.trouble = true;
      published = Publish(round, keep);
    }
    ++rounds;
    said.script_changed = script_state() != script_before;
    if (said.script_changed) {
      ::malloc_trim(0);
      return std::pair(published, said);
    }
    WriteHeld(said.lines);
    if (published.finish != Finish::kWhole) said.trouble = true;
    if (published.page_in_place) Say(RoundLine(rounds, published, said));
    // A round's workers leave their memory in glibc's arenas, where the next round's
    // seldom finds it; returned now, the server stays the size one round makes it.
    ::malloc_trim(0);
    return std::pair(published, said);
  };

  // The page is served as the last round that put one in place left it, even when a
  // picture got no copy: a browser then never gets a page before the copies it shows. A
  // round's trouble is shown over it, and stays until a round without any; one that wrote
  // no page shows its trouble over the page before, to a browser that loads it again.
  // The first round's page is served whatever it says, since there is no earlier one.
  PreviewServer server({target, fields.output, address.host, port});
  std::string served;
  const auto [first, first_said] = publish();
  if (auto bytes = ReadBytes(page)) {
    served = std::move(*bytes);
    server.SetPage(served, first_said.Overlay());
  }
  try {
    server.Start(listening);
  } catch (const PlatformError& failure) {
    Say("cannot serve " + target + ": " + failure.Text());
    return Finish::kStopped;
  }
  SayServing(target, address.host, port, fields.output);

  while (WaitForChange(watcher, signals) == Wait::kChange) {
    const auto [published, said] = publish();
    if (said.script_changed) continue;  // the save's own round follows
    if (!published.page_in_place) {
      if (!served.empty()) server.SetPage(served, said.Overlay());
      continue;  // the browsers keep what they have
    }
    if (auto bytes = ReadBytes(page)) {
      served = std::move(*bytes);
      server.SetPage(served, said.Overlay());
      server.Reload();
    }
  }
  server.Stop();
  return Finish::kWhole;
}

namespace {

namespace fs = std::filesystem;

// A site's pages by their names inside TARGET, with what they are on the disk now.
std::map<std::string, std::optional<FileStamp>> SitePages(const std::string& target) {
  std::map<std::string, std::optional<FileStamp>> pages;
  std::error_code error;
  for (fs::recursive_directory_iterator at(target, error), end; !error && at != end;
       at.increment(error)) {
    const std::string name = at->path().filename().string();
    if (name.starts_with('.')) {
      if (at->is_directory(error)) at.disable_recursion_pending();
      continue;
    }
    if (!at->is_regular_file(error)) continue;
    if (!name.ends_with(".htm") && !name.ends_with(".html")) continue;
    pages[fs::relative(at->path(), target, error).string()] = StampOf(at->path().string());
  }
  return pages;
}

// Every folder of the tree a new album may appear in, and every album's script and
// pictures: one watch for the whole site.
std::vector<std::string> WatchSite(Watcher& watcher, const SiteRequest& site) {
  std::vector<std::pair<std::string, bool>> paths;
  std::vector<std::string> folders;
  const std::string root = site.root.empty() ? "." : site.root;
  std::error_code error;
  const auto target = fs::weakly_canonical(site.target_dir, error);
  const auto visit = [&](const fs::path& folder) {
    std::string given = folder.string();
    if (!given.ends_with('/')) given += '/';
    folders.push_back(given);
    const std::string script = given + site.source;
    // A script that appears makes the folder an album.
    paths.emplace_back(script, true);
    if (FileExists(script)) AddAlbumPaths(given, script, "", PictureChanges::kContent, paths);
  };
  visit(root);
  for (fs::recursive_directory_iterator at(root, error), end; !error && at != end;
       at.increment(error)) {
    if (!at->is_directory(error) || at->is_symlink(error)) continue;
    const std::string name = at->path().filename().string();
    std::error_code same;
    if (name.starts_with('.') || fs::equivalent(at->path(), target, same) ||
        fs::exists(at->path() / kManifestName, same)) {
      at.disable_recursion_pending();
      continue;
    }
    visit(at->path());
  }
  return watcher.Update(paths, folders);
}

// The albums a round need publish: those whose folder, or a folder inside it, changed (a
// picture's name never leads out of its album's folder), so the changed folder and every
// folder above it up to the root. A change that cannot be told, or one outside the root,
// publishes them all; an album that came since the last round is published in any case.
std::optional<std::set<std::string>> ChangedAlbums(
    const std::optional<std::set<std::string>>& folders, const std::string& given_root) {
  if (!folders) return std::nullopt;
  const fs::path root = fs::path(given_root.empty() ? "." : given_root).lexically_normal();
  std::set<std::string> places{""};
  for (const std::string& folder : *folders) {
    const fs::path relative = fs::path(folder).lexically_normal().lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    std::string place;
    for (const auto& part : relative) {
      if (part.empty() || part == ".") continue;
      place += part.string() + "/";
      places.insert(place);
    }
  }
  return places;
}

}  // namespace

Finish PreviewSite(const SitePreviewRequest& request) {
  const SiteRequest& site = request.site;
  const ListenAddress& address = request.address;
  Descriptor listening;
  const auto listened = StartListening(address, request.listen, listening);
  if (!listened) return Finish::kStopped;
  const int port = *listened;
  // Before any thread starts (libvips', the server's), so that they leave the signals to it.
  const EndSignals signals;
  Watcher watcher;
  if (!CanWait(watcher, signals)) return Finish::kStopped;
  int rounds = 0;
  SiteRequest site_round = site;
  // Every page a round wrote anew, and the lines it said, for the overlay.
  const auto publish = [&] {
    RoundSaid said;
    const auto before = SitePages(site.target_dir);
    {
      const KeptMessages kept([&said](const SaidLine& line) { said.Keep(line); });
      for (const std::string& problem : WatchSite(watcher, site)) Say(problem);
      if (PublishSite(site_round) != Finish::kWhole) said.trouble = true;
    }
    ++rounds;
    const auto after = SitePages(site.target_dir);
    std::vector<std::string> changed;
    for (const auto& [name, stamp] : after) {
      const auto was = before.find(name);
      if (was == before.end() || was->second != stamp) changed.push_back(name);
    }
    Say(WithTrouble(
        "round " + std::to_string(rounds) + ": " + Counted(changed.size(), "page") + " written",
        said));
    ::malloc_trim(0);
    return std::pair(changed, said);
  };

  PreviewServer server({site.target_dir, "index.html", address.host, port, true});
  const auto [first, first_said] = publish();
  server.SetOverlay(first_said.Overlay());
  try {
    server.Start(listening);
  } catch (const PlatformError& failure) {
    Say("cannot serve " + site.target_dir + ": " + failure.Text());
    return Finish::kStopped;
  }
  SayServing(site.target_dir, address.host, port, "index.html");

  std::string overlay(first_said.Overlay());
  while (WaitForChange(watcher, signals) == Wait::kChange) {
    site_round.only = ChangedAlbums(watcher.TakeChangedFolders(), site.root);
    const auto [changed, said] = publish();
    const std::string now(said.Overlay());
    server.SetOverlay(now);
    if (now != overlay) {
      // What a round said shows on every page, and goes from them once it is mended.
      overlay = now;
      server.Reload();
    } else if (!changed.empty()) {
      server.Reload(changed);
    }
  }
  server.Stop();
  return Finish::kWhole;
}

}  // namespace kv38::photos
