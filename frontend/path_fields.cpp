// SPDX-License-Identifier: MIT
#include "frontend/path_fields.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace kv38 {

ShortText CompleteFolder(std::string_view folder) {
  ShortText completed(folder);
  if (completed.empty() || completed.back() != kPathSeparator) completed += kPathSeparator;
  return completed;
}

ShortText StripLeadingSeparator(std::string_view name) {
  if (!name.empty() && name.front() == kPathSeparator) name.remove_prefix(1);
  return ShortText(name);
}

std::optional<ShortText> DefaultWorkingFolder() {
  // getcwd with no buffer allocates one as long as the path needs.
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  // Linux reports a removed folder as "/old/path (deleted)" through /proc, but getcwd
  // itself fails, or answers with a path that does not start at the root.
  if (!cwd || cwd.get()[0] != kPathSeparator) return std::nullopt;
  return CompleteFolder(cwd.get());
}

PathFields TidiedFields(std::string_view folder, std::string_view source, std::string_view output) {
  return {CompleteFolder(folder), StripLeadingSeparator(source), StripLeadingSeparator(output)};
}

std::optional<PathFields> OptionFields(const std::optional<std::string>& folder,
                                       std::string_view source, std::string_view output) {
  if (folder) return TidiedFields(*folder, source, output);
  const auto current = DefaultWorkingFolder();
  if (!current) return std::nullopt;
  return TidiedFields(*current, source, output);
}

}  // namespace kv38
