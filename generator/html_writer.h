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

// The picture name as it goes into src="...": the bytes that would end the value or
// make a browser ask for another file (% # ? " & and control bytes) become %XX; every
// other byte, spaces and non-ASCII included, stands as typed.
std::string EscapeSrc(std::string_view name);

}  // namespace kv38
