// SPDX-License-Identifier: MIT
// kv38-photos preview's HTTP server: the published folder, the page as the last good round
// left it, and an event stream that tells the browsers to reload.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"

namespace kv38::photos {

struct ServerSettings {
  std::string folder;       // what is served, as given
  std::string page;         // the page's name inside it, as the URL path has it decoded
  std::string listen_host;  // as given to --listen, for the Host header
  int port = 0;             // the port listened on
  // A site: every page in the folder is served from the disk with the reload hook and the
  // round's overlay, and "/" leads to `page`, its top index.
  bool every_page = false;
};

class PreviewServer {
 public:
  explicit PreviewServer(ServerSettings settings);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Serves on `listening`, a bound and listening socket, until Stop. Raises PlatformError
  // with the reason when the server cannot start.
  void Start(const Descriptor& listening);

  // The page from now on, with an overlay that lists `messages` when there are any (the
  // lines of the round that left it, as the terminal shows them); the browsers keep what
  // they have until Reload.
  void SetPage(std::string page, std::string_view messages = {});
  // Tells every open page to load itself again.
  void Reload();
  // Tells the open pages among `pages` (paths inside the folder, "a/photo.htm") to load
  // themselves again, and those that did not say which page they are.
  void Reload(const std::vector<std::string>& pages);
  // A site's round: the overlay every page is served with from now on, empty for none.
  void SetOverlay(std::string_view messages);
  // Ends the event streams and closes every connection.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kv38::photos
