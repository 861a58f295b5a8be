// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes as the path of a request to kv38-photos preview's rules, against a
// folder that holds files, a dot file, a subfolder and links inside and out, and checks
// what must hold for any path: it is decoded once, and what it opens is a regular file
// inside the folder that no dot segment hides. The same bytes go in as the headers of a
// request for a file: a date read is written back the same, a tag listed is matched, and
// a file's type does not depend on its letter case. As a request's target and its Host,
// they are taken only as a path with one Host that the Host rule takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "photos/preview/preview_rules.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what, std::string_view path) {
  std::fprintf(stderr, "path_fuzzer: %s: %.*s\n", what, static_cast<int>(path.size()), path.data());
  std::abort();
}

struct Tree {
  std::string base;  // holds the served folder and a file beside it
  std::string root;  // the served folder, canonical
  int root_fd = -1;
};

Tree g_tree;

void RemoveTree() {
  std::error_code ignored;
  fs::remove_all(g_tree.base, ignored);
}

void Touch(const std::string& name) {
  if (FILE* file = std::fopen(name.c_str(), "wb")) std::fclose(file);
}

const Tree& TheTree() {
  if (g_tree.root_fd >= 0) return g_tree;
  std::error_code error;
  std::string pattern = fs::temp_directory_path(error).string() + "/kv38-path-fuzz-XXXXXX";
  if (error || ::mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder", "");
  g_tree.base = fs::canonical(pattern).string();
  std::atexit(RemoveTree);
  const std::string root = g_tree.base + "/web";
  fs::create_directories(root + "/sub/deeper");
  fs::create_directories(root + "/.private");
  Touch(g_tree.base + "/outside.jpg");
  Touch(root + "/a.jpg");
  Touch(root + "/a b.jpg");
  Touch(root + "/sub/b.jpg");
  Touch(root + "/sub/deeper/c.jpg");
  Touch(root + "/.kv38-photos");
  Touch(root + "/.private/d.jpg");
  fs::create_symlink("a.jpg", root + "/in.jpg", error);
  fs::create_symlink("../a.jpg", root + "/sub/up.jpg", error);
  fs::create_symlink("../outside.jpg", root + "/out.jpg", error);
  fs::create_symlink(g_tree.base + "/outside.jpg", root + "/abs.jpg", error);
  fs::create_symlink(".kv38-photos", root + "/record.jpg", error);
  fs::create_symlink(".private", root + "/hidden", error);
  fs::create_symlink("..", root + "/sub/parent", error);
  fs::create_symlink("/", root + "/top", error);
  fs::create_symlink("loop", root + "/loop", error);
  ::mkfifo((root + "/fifo.jpg").c_str(), 0600);
  g_tree.root = root;
  g_tree.root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (g_tree.root_fd < 0) Fail("cannot open the folder", root);
  return g_tree;
}

// Every segment after the first / is there and starts with no dot.
bool Servable(std::string_view path) {
  if (path.empty()) return false;
  for (std::size_t start = 0;;) {
    const auto end = std::min(path.find('/', start), path.size());
    if (end == start || path[start] == '.') return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

// The header rules of a file's answer, for `raw` as If-Modified-Since, If-None-Match and
// the file's name.
void CheckHeaderRules(const std::string& raw) {
  // Up to the last second of year 9999, which the date's four digits can write.
  constexpr std::time_t kLastDate = 253402300799;
  if (const auto time = kv38::photos::ParseHttpDate(raw);
      time && *time >= 0 && *time <= kLastDate) {
    if (kv38::photos::ParseHttpDate(kv38::photos::HttpDate(*time)) != time)
      Fail("a date is not read back as written", raw);
  }
  const std::string etag = kv38::photos::FileEtag(raw.size(), raw.size() * 7, 1700000000, 5);
  if (!kv38::photos::EtagMatches(raw + ", " + etag, etag)) Fail("a listed tag is not matched", raw);
  if (!kv38::photos::EtagMatches(raw + ",*", etag)) Fail("* is not matched", raw);
  std::string upper = raw;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (kv38::photos::ContentTypeOf(upper) != kv38::photos::ContentTypeOf(raw))
    Fail("a type depends on the letter case", raw);
}

// The target rules for `raw` as a request's target and as its Host header.
void CheckTargetRules(const std::string& raw) {
  using kv38::photos::JudgeTarget;
  const std::string_view host = "127.0.0.1:8038";
  const auto verdict = JudgeTarget(raw, {host}, "0.0.0.0", 8038);
  if (verdict.status == 0) {
    if (!verdict.path.starts_with('/')) Fail("a target taken without a path", raw);
    if (std::any_of(verdict.path.begin(), verdict.path.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
      Fail("a target taken with a space or a control character", raw);
    if (!raw.starts_with('/') && !raw.ends_with(verdict.path) && verdict.path != "/")
      Fail("the absolute form's path is not its own", raw);
  } else if (verdict.status != 400 && verdict.status != 421) {
    Fail("a target judged neither taken, 400 nor 421", raw);
  }
  if (JudgeTarget(raw, {host, host}, "0.0.0.0", 8038).status != 400)
    Fail("two Host headers taken", raw);
  if (JudgeTarget(raw, {}, "0.0.0.0", 8038).status != 400) Fail("no Host header taken", raw);
  // As the Host and the absolute form's authority both: taken only as HostAllowed takes it.
  const auto absolute = JudgeTarget("http://" + raw + "/a.jpg", {raw}, "0.0.0.0", 8038);
  if (absolute.status == 0 && !kv38::photos::HostAllowed(raw, "0.0.0.0", 8038))
    Fail("an authority taken that the Host rule refuses", raw);
  if (JudgeTarget("/a.jpg", {raw}, "0.0.0.0", 8038).status == 0 &&
      !kv38::photos::HostAllowed(raw, "0.0.0.0", 8038))
    Fail("a Host taken that the Host rule refuses", raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& tree = TheTree();
  const std::string raw(reinterpret_cast<const char*>(data), size);
  CheckHeaderRules(raw);

  if (const auto listen = kv38::photos::ParseListen(raw)) {
    if (listen->port < 0 || listen->port > 65535) Fail("a port out of range", raw);
    if (raw.substr(0, raw.rfind(':')) != listen->host) Fail("the host changed", raw);
  }

  CheckTargetRules(raw);

  const auto decoded = kv38::photos::DecodeRequestPath(raw);
  if (!decoded) return 0;
  if (decoded->empty() || decoded->front() != '/') Fail("no leading /", raw);
  if (decoded->find('\0') != std::string::npos) Fail("a NUL", raw);
  if (decoded->find('\\') != std::string::npos) Fail("a backslash", raw);
  // Decoded once: an encoded / never makes a segment, and encoding again gives it back.
  std::size_t raw_slashes = 0;
  for (const char c : raw) raw_slashes += c == '/';
  std::size_t slashes = 0;
  for (const char c : *decoded) slashes += c == '/';
  if (slashes != raw_slashes) Fail("an encoded / became a segment", raw);
  if (kv38::photos::DecodeRequestPath(kv38::photos::EncodeUrlPath(*decoded)) != decoded)
    Fail("encoding does not give the path back", raw);

  const bool servable = kv38::photos::SegmentsServable(*decoded);
  if (servable != Servable(std::string_view(*decoded).substr(1)))
    Fail("segments judged wrongly", raw);
  if (!servable) return 0;

  const kv38::Descriptor file =
      kv38::photos::OpenInside(tree.root_fd, tree.root, decoded->substr(1));
  const int fd = file.get();
  if (fd < 0) return 0;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) Fail("opened no regular file", raw);
  char where[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), where, sizeof where);
  if (length <= 0) Fail("cannot tell what was opened", raw);
  const std::string opened(where, static_cast<std::size_t>(length));
  if (!opened.starts_with(tree.root + "/")) Fail("opened a file outside the folder", raw);
  if (!Servable(std::string_view(opened).substr(tree.root.size() + 1)))
    Fail("opened a file a dot segment hides", raw);
  return 0;
}
