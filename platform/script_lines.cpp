#include "platform/script_lines.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/files.h"
#include "platform/platform_error.h"

namespace kv38 {
namespace {

// Length of the valid UTF-8 sequence starting at text[pos], or 0 when there is none.
// Overlong forms, surrogates and values past U+10FFFF are not valid.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(text.substr(start, pos - start));
    if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
    start = pos + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TextEncoding ClassifyEncoding(std::string_view text) {
  TextEncoding encoding = TextEncoding::kAscii;
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) return TextEncoding::kSingleByte;
    encoding = TextEncoding::kUtf8;
    pos += length;
  }
  return encoding;
}

ScriptLines::ScriptLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

void ScriptLines::LoadFromFile(const std::string& name) {
  const auto cannot_open = [&name] { return PlatformError("Cannot open file " + name); };
  if (!NamesAFile(name)) throw cannot_open();
  const Descriptor file(OpenForReading(name));
  if (file.get() < 0) throw cannot_open();

  // One byte more than the limit is enough to know the file is too large.
  std::array<char, kMaxTextSize + 1> buffer;
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t got = ::read(file.get(), buffer.data() + size, buffer.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw cannot_open();
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  if (size > kMaxTextSize) throw PlatformError("Text greater than 32K");

  std::string_view text(buffer.data(), size);
  text = text.substr(0, text.find('\0'));
  lines_ = SplitLines(text);
  encoding_ = ClassifyEncoding(text);
  ++revision_;
}

ShortText ScriptLines::Get(int index) const {
  if (index < 0 || index >= Count()) return {};
  return Cut(lines_[static_cast<std::size_t>(index)]);
}

void ScriptLines::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  lines_.erase(lines_.begin() + index);
  ++revision_;
}

}  // namespace kv38
