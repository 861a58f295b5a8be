// SPDX-License-Identifier: MIT
// publish: the page and a web copy of each of its pictures, in a folder of their own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/path_fields.h"
#include "photos/messages.h"
#include "photos/publish/album_blocks.h"
#include "photos/publish/picture_files.h"
#include "photos/publish/web_page.h"

namespace kv38::photos {

struct PublishRequest {
  PathFields fields;       // the folder, source and output, tidied as kv38-cli tidies them
  std::string target_dir;  // TARGET, as the shell gave it
  bool overwrite = false;
  CopySettings copies;
  // kv38-cli's page and one copy per picture at its own name, in place of the web page.
  bool plain_page = false;
  bool zip = false;  // the large copies in one ZIP beside the page, linked from it
  // Another publish writing TARGET meanwhile stops this one, or, with this, holds it until
  // that one ends.
  bool wait_for_others = false;
  // A site's album: copies of the album's cover for a box of this size (the first picture
  // found and read), and a link from the page to the index that lists the album.
  std::optional<PictureBox> cover_box = std::nullopt;
  std::optional<std::string> index_link = std::nullopt;  // from the page's folder
  // Called as the pictures' copies are made (pictures done, pictures to make) in place of
  // the progress line a terminal sees.
  std::function<void(std::size_t, std::size_t)> progress = nullptr;
};

// How a command ended: kWhole when all it was asked for is in place, kStopped when it said
// why not.
enum class Finish { kWhole, kStopped };

// What an index of albums tells of an album a publish wrote.
struct AlbumSummary {
  std::optional<ShortText> title;  // the title line, as the script has it
  std::size_t pictures = 0;        // the pictures its page shows, each once
  // Exif capture times "YYYY:MM:DD HH:MM:SS" of its earliest and latest picture; empty when
  // none has one.
  std::string first_time;
  std::string last_time;
  // The cover's copies, named inside TARGET, when a cover box was asked for and a picture
  // could be read.
  std::optional<WebPicture> cover;
};

// What a publish left. The page may be in place although the publish is not whole (a
// picture that got no copy): a preview shows it all the same.
struct Published {
  Finish finish = Finish::kStopped;
  bool page_in_place = false;   // the page this publish wrote is the one at its name
  std::size_t blocks = 0;       // the page's picture blocks
  std::size_t copies_made = 0;  // copies made anew and put in place
  std::size_t pictures = 0;     // pictures whose copies were to be looked at or made
  AlbumSummary album;           // of the web page, once its page is written
};

// Every line it says goes to `sink` too, when there is one.
Published Publish(const PublishRequest& request, const MessageSink& sink = {});

// What libvips warns about outside any one copy, said as a line of the command's own.
void SayLibvipsWarning(std::string_view text);

}  // namespace kv38::photos
