#pragma once
// Helpers the font builders share (not part of the font's interface).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FontService.h"

namespace folio::pdf {

// Four upper-case hexadecimal digits of a 16-bit value.
std::string HexWord(uint32_t Value);
// Two upper-case hexadecimal digits of a byte.
std::string HexByte(uint32_t Value);

// The program of an installed face as a stand-alone sfnt: the face's data
// as the system hands them out and, for a face of a collection, its table
// offsets moved to count from its own directory. When the face's tables do
// not all lie after its directory (so that moving the offsets would leave
// them pointing outside the data), the tables are copied into a new sfnt.
// Empty when the file cannot be read. The program of an installed face is
// made once and shared while its file stays as it was.
std::shared_ptr<const std::string> EmbeddableFontData(const folio::TFontFace& Face);

// The ", Bold" style suffix of a PDF font name: ",Bold", ",Italic",
// ",BoldItalic" or empty.
std::string StyleSuffix(bool Bold, bool Italic);

// One ToUnicode line: codes First..Last map to Target onwards.
struct TRangeLine {
  uint32_t First = 0;
  uint32_t Last = 0;
  uint32_t Target = 0;
  bool Pair = false;  // Target is a surrogate pair (such lines are never merged)
};
// Merges neighbouring lines into ranges (consecutive codes and targets,
// codes of one high byte) and writes them in blocks of at most 100 bfrange
// lines.
std::string BfrangeBlocks(std::vector<TRangeLine> Lines);

// The metrics of a standard font (FontIndex 1 to 14); nil for another index.
struct TStandardFontMetrics {
  const char* BaseFont;
  int32_t Llx, Lly, Urx, Ury, Ascent, Descent;
};
const TStandardFontMetrics* StandardFontMetrics(int32_t FontIndex);

// The standard font (1 to 14) a font name is an alias of, the last one
// whose alias list holds it; 0 when none does ("Arial,Bold" gives 6,
// Helvetica-Bold).
int32_t StandardFontOfName(const std::string& Name);
// Its base font name ("Helvetica-Bold"); empty for another index.
std::string StandardFontName(int32_t FontIndex);

// The width blocks of the predefined Japanese or Korean fonts.
std::string CJKWidthBlocks(bool Korean);

}  // namespace folio::pdf
