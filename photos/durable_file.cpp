// SPDX-License-Identifier: MIT
#include "photos/durable_file.h"

#include "platform/page_store.h"

namespace kv38::photos {
namespace {

// Names beside the target, apart from the page's own temp names.
constexpr std::string_view kPhotosTempPrefix = ".kv38-photos-";

}  // namespace

void WriteWholeFile(const std::string& name, std::string_view content) {
  PutWholeFile(name, content, kPhotosTempPrefix);
}

}  // namespace kv38::photos
