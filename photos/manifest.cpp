// SPDX-License-Identifier: MIT
#include "photos/manifest.h"

#include <sys/stat.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include "photos/durable_file.h"

namespace kv38::photos {
namespace {

// Keeps a text list, one line per file, of what earlier publishes put into a folder and the stamps
// to compare it by. Save joins an entry into seven tab-separated fields and hands the whole text
// to WriteWholeFile; Load splits them again and gives an empty manifest if one line does not
// parse. Load compares this header whole, so a change to the fields needs a new header text, which
// makes older lists count as empty.
constexpr std::string_view kHeader = "kv38-photos manifest 1";

// Names come from script lines and may hold tabs; %, tab and line breaks are escaped.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15u];
    } else {
      out += c;
    }
  }
  return out;
}

// Gives nothing for a % without two hex digits behind it, which Escape does not write. "a%09b"
// becomes a, tab, b; "50%" fails because i + 2 runs past the end.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 2 >= text.size()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (error != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

// Empty fields are kept, so "a\t\tb" gives three and an entry without settings still has its
// seven. The views point into the caller's line and last only as long as it is unchanged.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

bool ToInt(std::string_view text, std::int64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<FileStamp> StampOf(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{
      static_cast<std::int64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

Manifest Manifest::Load(const std::string& folder) {
  Manifest manifest;
  std::ifstream in(folder + kManifestName, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return manifest;
  while (std::getline(in, line)) {
    const auto fields = SplitTabs(line);
    if (fields.size() != 7) return {};
    ManifestEntry entry;
    const auto name = Unescape(fields[0]);
    const auto settings = Unescape(fields[3]);
    // The "." closes each line: in a line cut short, a last number that lost digits, 170 of 1700,
    // would still parse.
    if (!name || !settings || !ToInt(fields[1], entry.source.size) ||
        !ToInt(fields[2], entry.source.mtime_ns) || !ToInt(fields[4], entry.written.size) ||
        !ToInt(fields[5], entry.written.mtime_ns) || fields[6] != ".") {
      return {};
    }
    entry.settings = *settings;
    manifest.entries_[*name] = std::move(entry);
  }
  return manifest;
}

void Manifest::Save(const std::string& folder) const {
  std::ostringstream out;
  out << kHeader << '\n';
  for (const auto& [name, entry] : entries_) {
    out << Escape(name) << '\t' << entry.source.size << '\t' << entry.source.mtime_ns << '\t'
        << Escape(entry.settings) << '\t' << entry.written.size << '\t' << entry.written.mtime_ns
        << "\t.\n";
  }
  WriteWholeFile(folder + kManifestName, out.str());
}

const ManifestEntry* Manifest::Find(const std::string& name) const {
  // The pointer stays valid when other names are set, as map nodes do not move; setting the same
  // name changes the entry it points to.
  const auto found = entries_.find(name);
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace kv38::photos
