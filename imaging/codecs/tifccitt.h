#pragma once
// The CCITT fax decoders of bilevel TIFF rows: modified Huffman (compression
// 2), ITU-T T.4 one- and two-dimensional coding (compression 3) and ITU-T T.6
// (compression 4).
//
// Rows hold one bit per pixel, the most significant bit first, 1 for white
// and 0 for black, ceil(Width / 8) bytes. Data are the strip's bytes; a bit
// position counts from their first bit and is carried by the caller from row
// to row. Fill order 2 reads every byte bit-reversed. No decoder reports an
// error: invalid codes are passed over, and bits past the end of the data
// read as 0 (the end of the data reads as an end of line).
#include <cstdint>

namespace folio::imaging {

// The decoding trees of the run-length codes (one per colour), made from the
// published code tables. Built at the image layer's start-up and freed at its
// shut-down; a decoder that finds them missing builds them itself.
void BuildCcittTrees();
void FreeCcittTrees();
// True when both trees hold every code of their table (a built tree with a
// conflicting code would not).
bool CcittTreesComplete();

// One modified-Huffman row from the start of Data; answers the bytes it
// consumed, rounded up to whole bytes (every row starts on a byte boundary).
int64_t DecodeCcittMh(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int FillOrder, int Width);
// One T.4 one-dimensional row from bit StartBit (a leading end of line is
// passed over); answers the bit position after the row, which is the start
// of the end of line that ended it, if any.
int64_t DecodeCcittT4(uint8_t* Row, const uint8_t* Data, int64_t DataLength, int FillOrder, int64_t StartBit,
                      int Width);
// One two-dimensional row from bit StartBit against RefLine (the previous row,
// all white for a strip's first row). T4Mode: T.4 rows, which begin with an
// end of line and a tag bit choosing one- or two-dimensional coding, with
// fill bits before an end of line; otherwise T.6 rows. Answers the bit
// position after the row; the row is copied into RefLine.
int64_t DecodeCcitt2D(uint8_t* Row, const uint8_t* Data, int64_t DataLength, bool T4Mode, int FillOrder,
                      int64_t StartBit, uint8_t* RefLine, int Width);

}  // namespace folio::imaging
