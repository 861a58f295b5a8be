// SPDX-License-Identifier: MIT
#include "platform/script_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/descriptor.h"
#include "platform/files.h"
#include "platform/platform_error.h"

namespace kv38 {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Where each line of the text stands; CR LF, LF and CR each end one line.
std::vector<ScriptLines::Span> SplitLines(std::string_view text) {
  std::vector<ScriptLines::Span> spans;
  // Room for a line every two bytes, which only runs of empty lines ended by a lone LF or
  // CR exceed: counting the breaks first would read the text twice more, and room never
  // used costs no memory.
  spans.reserve(text.size() / 2 + 1);
  std::size_t start = 0;
  const auto add = [&](std::size_t end) {
    spans.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
  };
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c != '\r' && c != '\n') continue;
    add(pos);
    if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    start = pos + 1;
  }
  if (start < text.size()) add(text.size());
  return spans;
}

}  // namespace

ScriptLines::ScriptLines(std::vector<std::string> lines) {
  for (const auto& line : lines) {
    spans_.push_back(
        {static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(line.size())});
    text_ += line;
  }
  encoding_ = ClassifyEncoding(text_);
}

std::vector<std::string> ScriptLines::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(spans_.size());
  for (std::size_t i = 0; i < spans_.size(); ++i) lines.emplace_back(Line(i));
  return lines;
}

void ScriptLines::LoadFromFile(const std::string& name) {
  const auto cannot_open = [&name] { return PlatformError("Cannot open file " + name); };
  if (!NamesAFile(name)) throw cannot_open();
  const Descriptor file(OpenForReading(name));
  if (file.get() < 0) throw cannot_open();

  // One byte more than the limit is enough to know the file is too large.
  std::string buffer(kMaxTextSize + 1, '\0');
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t got = ::read(file.get(), buffer.data() + size, buffer.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw cannot_open();
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kMaxTextSize) throw PlatformError("Text greater than 32K");

  buffer.resize(size);
  // What many editors put before a UTF-8 text; it is no part of the first line.
  const bool marked_utf8 = buffer.starts_with(kUtf8ByteOrderMark);
  if (marked_utf8) buffer.erase(0, kUtf8ByteOrderMark.size());
  buffer.resize(std::min(buffer.size(), buffer.find('\0')));
  spans_ = SplitLines(buffer);
  encoding_ = ClassifyEncoding(buffer);
  if (marked_utf8 && encoding_ == TextEncoding::kAscii) encoding_ = TextEncoding::kUtf8;
  text_ = std::move(buffer);
  ++revision_;
}

std::string_view ScriptLines::Get(int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string_view line = Line(static_cast<std::size_t>(index));
  return line.size() <= kMaxShortText ? line : line.substr(0, CutLength(line, encoding_));
}

void ScriptLines::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  spans_.erase(spans_.begin() + index);
  ++revision_;
}

}  // namespace kv38
