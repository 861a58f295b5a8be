// SPDX-License-Identifier: MIT
// Text rules of the album scripts kv38-photos writes: name order, captions, UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv38::photos {

// True when `a` sorts before `b` with runs of digits compared as numbers, img2 before img10,
// and without regard to letter case or accents: "adobe" before "Tom", "Čerešňa" among the
// c's. Names equal that way ("a01", "a1"; "Beach", "beach") fall back to plain byte order.
bool NaturalLess(std::string_view a, std::string_view b);

bool IsValidUtf8(std::string_view text);

// Text from a metadata field as UTF-8: valid UTF-8 stays, anything else is read as
// Latin-1, which is what older cameras and programs wrote there.
std::string AsUtf8(std::string_view text);

// Descriptions cameras write on their own ("OLYMPUS DIGITAL CAMERA"), which say nothing.
bool IsCameraPlaceholder(std::string_view description);

// The script lines of a caption taken from a picture's description: one per line of it,
// with <, > and & escaped, control bytes dropped, lines cut to fit a script line at a
// character boundary, and a leading "!" written as a character reference so that no
// caption line ends the captions. Empty when there is nothing to show.
std::vector<std::string> CaptionLines(std::string_view description);

}  // namespace kv38::photos
