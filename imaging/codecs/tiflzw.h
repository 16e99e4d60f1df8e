#pragma once
// The LZW decoder of TIFF strips (compression 5): the TIFF 6.0 variant, codes
// packed most significant bit first, 256 the clear code, 257 the end of
// information, 258 the first free code, and the code width growing one code
// early (at 511, 1023 and 2047).
//
// The decoder works one row at a time and keeps its state between the rows
// of a strip; it is the image layer's default TIFF LZW decoder (installed in
// DefaultTIFFLZWDecompFunc at start-up and copied into the parameter record's
// fTIFF_LZWDecompFunc).
#include <cstdint>

namespace folio::imaging {

// One row of RowBytes bytes from the strip Data of DataLength bytes.
//   State nullptr: makes the state for Data, DataLength, RowBytes and
//     FillOrder (2: every byte bit-reversed), then decodes the first row.
//   State set, Data not nullptr: the next row (Data, DataLength and RowBytes
//     are not looked at again).
//   State set, Data nullptr: frees the state; answers nullptr.
// Answers the decoder's buffer, whose first RowBytes bytes are the row (valid
// until the next call), or nullptr for a corrupt code stream (a code after a
// clear code that names no string yet, a table grown past 4096 codes). A row
// that ends early (end of information, a code beyond the table, or the end of
// the strip's bytes) is completed with zeros. Every strip ends with the
// freeing call, also after a failure.
uint8_t* DecodeTiffLzw(const uint8_t* Data, int64_t DataLength, int RowBytes, void*& State, int FillOrder);

// What the state of one strip's decode holds at the most, for rows of
// RowBytes bytes: the string table and the row buffer, which a string
// running past the row's end grows.
int64_t TiffLzwStateBytes(int64_t RowBytes);

}  // namespace folio::imaging
