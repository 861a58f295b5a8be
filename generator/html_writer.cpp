// SPDX-License-Identifier: MIT
#include "generator/html_writer.h"

#include <algorithm>

#include "generator/block_cursor.h"
#include "generator/output_page.h"
#include "generator/picture_checks.h"
#include "platform/conversions.h"
#include "platform/percent_encoding.h"
#include "platform/platform_error.h"

namespace kv38 {
namespace {

// The bytes that stand as typed in src, in a page that declares UTF-8 and in one that
// does not.
constexpr ByteSet SrcStays(bool keeps_non_ascii) {
  return ByteSet::Where([keeps_non_ascii](unsigned char byte) {
    const char c = static_cast<char>(byte);
    return !(byte < 32 || byte == 127 || c == '%' || c == '#' || c == '?' || c == '"' || c == '&' ||
             c == '\\' || c == ':' || (!keeps_non_ascii && byte > 127));
  });
}

constexpr ByteSet kSrcStaysInUtf8Page = SrcStays(true);
constexpr ByteSet kSrcStaysInOtherPage = SrcStays(false);

// Only a UTF-8 script's page declares UTF-8 (see WriteHead).
const ByteSet& SrcStaysFor(TextEncoding script_encoding) {
  return script_encoding == TextEncoding::kUtf8 ? kSrcStaysInUtf8Page : kSrcStaysInOtherPage;
}

// Most names need no escape; those go to the page as they stand, with no copy.
void WriteEscapedSrc(TextFile& page, std::string_view name, TextEncoding script_encoding) {
  const ByteSet& stays = SrcStaysFor(script_encoding);
  const bool as_typed =
      name.empty() ||
      (name.front() != ' ' && name.front() != '/' && name.back() != ' ' &&
       std::all_of(name.begin(), name.end(), [&stays](char c) { return stays.Has(c); }));
  if (as_typed) {
    page.Write(name);
  } else {
    page.Write(EscapeSrc(name, script_encoding));
  }
}

// What stands before the pixel size, chosen by the upper-cased size line's first letter.
std::string_view AttributeName(std::string_view size_line) {
  const char kind = size_line.empty() ? '\0' : size_line.front();
  return kind == 'W' ? " width=" : kind == 'H' ? " height=" : "error";
}

ShortText WithPixelSize(std::string_view name, std::int16_t pixel_size) {
  return pixel_size == 0 ? ShortText() : Join({name, IntToStr(pixel_size)}, TextEncoding::kAscii);
}

// ReadScript has made LineCount - 1 the "!ESF" line; the blocks end there.
int EsfLine(const GenerationRun& run) {
  return run.LineCount - 1;
}

void WriteEndOfBlocks(TextFile& page) {
  page.WriteLine("");
  page.WriteLine("<!-- end of IDBs... final section begins -->");
  page.WriteLine("");
  page.WriteLine("");
}

}  // namespace

void WriteHead(GenerationRun& run) {
  TextFile& page = run.fields.OutFile;
  const ScriptLines& lines = run.host.Script();
  page.WriteLine("<html>");
  // A single-byte script keeps the browser's default; a UTF-8 one says so, or its
  // captions would show as mojibake.
  page.WriteLine(lines.Encoding() == TextEncoding::kUtf8
                     ? "<head><meta charset=\"utf-8\"><title>KV38 Generated File</title>"
                     : "<head><title>KV38 Generated File</title>");
  page.WriteLine("</head>");
  page.WriteLine("");
  page.WriteLine("<body bgcolor=\"#ffffff\">");
  page.WriteLine("<center><h2>KV38 Generated File</h2></center>");
  page.WriteLine("");
  page.WriteLine("<!-- end of beginning... Image Display Blocks (IDBs) begin -->");
  page.WriteLine("");
  page.WriteLine("");

  const BlockCursor first_block(lines, EsfLine(run), run.CurLine);
  run.CurLine = static_cast<std::int16_t>(first_block.Line());
  if (!first_block.AtBlock()) {
    run.host.ShowMessage({"Didn't find any != commands marking Image Display Block spec",
                          RunMessage::kNoLine, Severity::kError});
    CloseOutput(run);
    run.RunOk = false;
  }
}

namespace {

// Writes every block from the cursor on; the pictures it asks for wait in run.pictures.
void WalkBlocks(GenerationRun& run, BlockCursor& block) {
  WriterFields& f = run.fields;
  TextFile& page = f.OutFile;
  const ScriptLines& lines = run.host.Script();
  const TextEncoding encoding = lines.Encoding();

  for (; block.AtBlock(); block.Next()) {
    page.WriteLine("<hr>");
    page.WriteLine("<br><br>");

    f.LineBuf = PictureName(lines, block.NameLine());
    f.SizeLine = UpperCase(lines.Get(block.SizeLine()));
    f.SizeAttr = AttributeName(f.SizeLine);
    try {
      f.PixelSize = ScaledPixelSize(f.SizeLine, f.RefWidth);
    } catch (PlatformError& error) {
      // The size line, so that a front end can point at it; a block cut short by the end
      // of the script points at its last line.
      error.SetLine(std::min(block.SizeLine(), lines.Count() - 1));
      throw;
    }
    f.SizeAttr = WithPixelSize(f.SizeAttr, f.PixelSize);
    if (f.SizeAttr.starts_with("error")) {
      run.pictures.Show({Join({"The size line \"", lines.Get(block.SizeLine()),
                               "\" starts with neither W nor H: the page gets \"", f.SizeAttr,
                               "\", which browsers ignore, showing the picture at its own size"},
                              encoding),
                         block.SizeLine(), Severity::kNote, true});
    }

    run.pictures.Add(block.NameLine());
    page.Write("<img src=\"");
    WriteEscapedSrc(page, f.LineBuf, encoding);
    page.Write("\"");
    page.Write(f.SizeAttr);
    page.WriteLine(">");
    page.WriteLine("<p>");

    const ShortText picture = f.LineBuf;
    while (const auto caption = block.NextCaption()) {
      f.LineBuf = *caption;
      page.WriteLine(f.LineBuf);
    }
    if (block.AtEnd()) {
      run.pictures.Show({Join({"The captions of ", picture,
                               " have no \"!SP\" line before \"!ESF\"; they end there."},
                              encoding),
                         block.Start(), Severity::kWarning});
      page.WriteLine("</p>");
      break;
    }
    page.WriteLine("</p>");
    page.WriteLine("<br><br>");
    page.WriteLine("");
  }
  WriteEndOfBlocks(page);
}

}  // namespace

void WriteImageBlocks(GenerationRun& run) {
  run.pictures.Begin(run.host.WorkingFolder());
  BlockCursor block(run.host.Script(), EsfLine(run), run.CurLine);
  WalkBlocks(run, block);
  run.CurLine = static_cast<std::int16_t>(block.Line());
  run.pictures.Seal();
}

void WriteTail(GenerationRun& run) {
  run.fields.OutFile.WriteLine("</body>");
  run.fields.OutFile.WriteLine("</html>");
}

std::int16_t ScaledPixelSize(std::string_view size_line, std::int16_t ref_width) {
  const std::int16_t number = RangeCheck16(StrToInt(size_line.substr(size_line.empty() ? 0 : 1)));
  // In 32 bits the product cannot overflow; division truncates toward zero.
  return RangeCheck16(std::int32_t{number} * ref_width / 100);
}

ShortText SizeAttribute(std::string_view size_line, std::int16_t ref_width) {
  const ShortText upper = UpperCase(size_line);
  return WithPixelSize(AttributeName(upper), ScaledPixelSize(upper, ref_width));
}

std::string EscapeSrc(std::string_view name, TextEncoding script_encoding) {
  // Spaces before first and after last count as the value's leading and trailing ones;
  // a name of spaces only is all leading.
  const std::size_t first = std::min(name.find_first_not_of(' '), name.size());
  const std::size_t last = name.find_last_not_of(' ');
  const std::size_t end = last == std::string_view::npos ? name.size() : last + 1;
  constexpr ByteSet kNoByteStays;
  std::string escaped;
  escaped.reserve(name.size() + 2);
  if (name.starts_with('/')) escaped += "./";
  AppendPercentEncoded(escaped, name.substr(0, first), kNoByteStays);
  AppendPercentEncoded(escaped, name.substr(first, end - first), SrcStaysFor(script_encoding));
  AppendPercentEncoded(escaped, name.substr(end), kNoByteStays);
  return escaped;
}

}  // namespace kv38
