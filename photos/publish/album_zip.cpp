// SPDX-License-Identifier: MIT
#include "photos/publish/album_zip.h"
#include "platform/platform_error.h"
namespace kv38::photos {
void WriteAlbumZip(const std::string&, const std::vector<ZipMember>&) {
  throw PlatformError("stub");
}
}  // namespace kv38::photos
