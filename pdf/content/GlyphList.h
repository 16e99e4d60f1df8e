#pragma once
// The glyph-name list: the Unicode value of every name of the Adobe Glyph
// List, with which fonts turn the glyph names of an encoding's Differences
// into ToUnicode values. Kept deflated in the program, inflated once.
#include <string>
#include <string_view>

namespace folio::pdf {

// The inflated table (first-letter index, then length byte, name and
// little-endian value per entry); built on first use, empty only if the
// built-in data were damaged.
const std::string& GlyphList();

// The value of a glyph name; 0 for a name not in the list (algorithmic
// names such as "uni0041" included).
char16_t GlyphNameToUnicode(std::string_view name);

// Start-up of the engine's encoding tables: inflates the glyph list and
// builds the PDFDocEncoding table before any document exists.
void EncodingUnitInitialization();

}  // namespace folio::pdf
