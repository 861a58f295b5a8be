#include "generator/path_fields.h"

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

ShortText CurrentFolder() {
  // getcwd with no buffer allocates one as long as the path needs.
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return CompleteFolder(cwd ? cwd.get() : "");
}

}  // namespace kv38
