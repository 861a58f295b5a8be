// SPDX-License-Identifier: MIT
#pragma once
#include <string>
#include <vector>
namespace kv38::photos {
struct ZipMember {
  std::string name;
  std::string file;
};
void WriteAlbumZip(const std::string& zip_name, const std::vector<ZipMember>& members);
}  // namespace kv38::photos
