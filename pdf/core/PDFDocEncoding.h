#pragma once
// The PDFDocEncoding table: the character of each of the 256 byte codes of
// PDF text strings. It is built once, on first use, and read-only after.
#include <array>

namespace folio::pdf {

using TPDFDocEncodingTable = std::array<char16_t, 256>;

// The table; safe to call at any time, also before start-up ran.
const TPDFDocEncodingTable& PDFDocEncodingTable();

// Builds the table now (start-up calls it so that no later call pays for it).
void BuildPDFDocEncodingTable();

}  // namespace folio::pdf
