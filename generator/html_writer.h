// SPDX-License-Identifier: MIT
// The HTML album writer: the page head, one block of page lines per Image Display
// Block, and the page's end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "generator/run_context.h"
#include "platform/short_text.h"

namespace kv38 {

// Writes the head and moves CurLine to the first "!=" line. Without one it says so,
// closes the page with only the head in it and clears RunOk.
void WriteHead(GenerationRun& run);

// Writes every block from the "!=" line at CurLine on, then the end-of-blocks lines.
void WriteImageBlocks(GenerationRun& run);

void WriteTail(GenerationRun& run);

// The pixel size of an upper-cased size line: the number after its first character, as
// a percentage of ref_width, truncated toward zero. Raises the conversion error for a
// number that is not one and "Range check error" for one past 16 bits, before or after
// scaling.
std::int16_t ScaledPixelSize(std::string_view size_line, std::int16_t ref_width);

// What a size line puts after the src value: " width=N", " height=N", "errorN" for any
// other first letter, or nothing when N is 0. Raises as ScaledPixelSize does.
ShortText SizeAttribute(std::string_view size_line, std::int16_t ref_width);

// The picture name as it goes into src="...", so that every browser asks for exactly the
// file that was looked for, whether the page is opened from disk or from a web host:
// - % # ? " & \ : and control bytes become %XX: they would end the value, start a query
//   or fragment, be read as a separator (\) or make the name a scheme or drive (:);
// - leading and trailing spaces become %20, since browsers strip them;
// - a name that starts with / gets ./ in front, else it would be root-absolute or name a
//   network host (//host/x);
// - bytes above 127 stand as typed only in a page that declares UTF-8 (a UTF-8 script's);
//   in any other page they become %XX, so that the browser asks for the byte-named file
//   rather than the name re-encoded in UTF-8.
// Inner spaces and every other byte stand as typed.
std::string EscapeSrc(std::string_view name, TextEncoding script_encoding);

}  // namespace kv38
