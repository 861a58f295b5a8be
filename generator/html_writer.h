// The HTML album writer: the page head, one block of page lines per Image Display
// Block, and the page's end.
#pragma once

#include <string>
#include <string_view>

#include "generator/run_context.h"

namespace kv38 {

// Writes the head and moves CurLine to the first "!=" line. Without one it says so,
// closes the page with only the head in it and clears RunOk.
void WriteHead(GenerationRun& run);

// Writes every block from the "!=" line at CurLine on, then the end-of-blocks lines.
void WriteImageBlocks(GenerationRun& run);

void WriteTail(GenerationRun& run);

// The picture name as it goes into src="...": the bytes that would end the value or
// make a browser ask for another file (% # ? " & and control bytes) become %XX; every
// other byte, spaces and non-ASCII included, stands as typed.
std::string EscapeSrc(std::string_view name);

}  // namespace kv38
