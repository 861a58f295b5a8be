// SPDX-License-Identifier: MIT
// The album as one ZIP to download: its pictures as they are, written by libzip.
#pragma once

#include <string>
#include <vector>

namespace kv38::photos {

// A file to put into the ZIP: its name inside the ZIP (a picture's name as the album names
// it, e.g. "beach.jpg" or "2024/sea side.jpg") and the file on disk that holds its bytes.
struct ZipMember {
  std::string name;
  std::string file;
};

// Writes the ZIP of `members`, in their order, at `zip_name`, replacing the file there (a
// link itself, not where it leads): the ZIP is whole on the disk in a file nobody sees
// (unnamed, or under a kPhotosTempPrefix name) before it takes the name, so that a reader or
// a crash never sees half a ZIP. The file gets the mode a new file there gets.
//
// Members are stored as they are (JPEG does not shrink), each with the modification time of
// its file, read one at a time while the ZIP is written. A name that is valid UTF-8 is
// marked as UTF-8; any other is kept byte for byte, as unzip and Python read an unmarked
// name. A name that would be unpacked outside the folder it is unpacked into (absolute, or
// with an empty, "." or ".." part), or one given twice, is refused before anything is made;
// so is, while the ZIP is written, one that is not UTF-8 but that libzip takes for it (an
// overlong form, a surrogate), which it keeps in no other way than marked as UTF-8.
//
// Raises PlatformError with the reason (the system's or libzip's) when the ZIP cannot be
// written, naming the member's file when it is one that cannot be read, and leaves the
// folder as it was: the earlier file at the name, and no temp. libzip writes no ZIP without
// a member, so an empty `members` raises as well.
void WriteAlbumZip(const std::string& zip_name, const std::vector<ZipMember>& members);

}  // namespace kv38::photos
