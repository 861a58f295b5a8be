// SPDX-License-Identifier: MIT
// The album folders of a tree: every folder in it or below it that holds the album script,
// found without following a link to a folder.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv38::photos {

struct TreeWalk {
  std::string root;    // the tree's top folder as it is opened, ending with a separator
  std::string source;  // the album script's name inside each folder
  // The folder an album's script is read from as publish is given it, from the folder's
  // place below the root ("" for the root itself, else "2023/crete/"): the walk measures it
  // against the longest name a file may have.
  std::function<std::string(const std::string&)> album_folder;
  // A folder left out wherever it stands: the site's own TARGET, by device and inode.
  std::optional<std::pair<dev_t, ino_t>> skip;
};

struct AlbumTree {
  // Each album's place below the root, "" for the root itself, else ending with a separator;
  // a folder before the folders inside it, sub-folders by name.
  std::vector<std::string> albums;
  // Places below the root that could not be looked into, said already: nothing is known of
  // what is in them.
  std::vector<std::string> unlisted;
  bool root_listed = true;  // false when the root itself could not be opened, said already
};

// Folders whose name starts with ".", folders a publish or a site wrote into and the `skip`
// folder are left out with everything in them; a link to a folder is never followed, and
// said when the script is in the folder it leads to.
AlbumTree FindAlbums(const TreeWalk& walk);

}  // namespace kv38::photos
