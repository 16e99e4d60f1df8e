#pragma once
// Packed device-independent bitmaps, the form in which pictures travel to
// drawing and printing: a 40-byte BITMAPINFOHEADER, the colour table of
// 1-bit (black, white) and 8-bit images (256 entries) and the rows, bottom
// row first, each padded to a multiple of 4 bytes. The container packs
// itself with TPxBitmap::CreateDIB and unpacks with CopyFromDIB.
#include <cstdint>
#include <vector>

#include "imaging/io/pixelutils.h"

namespace folio::imaging {

constexpr int kPackedDibHeaderSize = 40;

// The rectangle from column x1, row y1 up to (not including) column x2,
// row y2 of Bitmap, clipped to the image, packed with a resolution of
// DpiX x DpiY dots per inch. px1g, px8p, px8g and px24RGB images keep their
// pixels; every other format is packed from a px24RGB copy of the
// rectangle. Empty when nothing of the image lies inside the rectangle or
// the packed bitmap would be too large to address.
std::vector<uint8_t> PackDib(TPxBitmap& Bitmap, int x1, int y1, int x2, int y2, int DpiX, int DpiY);

}  // namespace folio::imaging
