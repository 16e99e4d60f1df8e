#pragma once
// Packed device-independent bitmaps on Qt canvases: decoding one into a
// QImage, drawing it stretched onto a QPainter, and printing a rectangle of
// the container through such a bitmap.
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <span>

#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// A bitmap (BITMAPINFO with its colour table in Info, rows in Bits) as a
// top-down 24-bit image in the colours GDI paints it in (a 1-bit bitmap in
// the two colours of its table); null for a bitmap that cannot be decoded
// or is too large.
QImage PackedDibImage(std::span<const uint8_t> Info, std::span<const uint8_t> Bits);

// Draws the source rectangle (xSrc, ySrc, dxSrc, dySrc) of the packed
// bitmap Dib stretched onto the destination rectangle of Canvas (in its
// current coordinates) as a plain copy, each destination pixel taking the
// nearest source pixel. As in every DIB coordinate, source rows count from
// the bitmap's last row when its rows are stored bottom-up. Extents whose
// signs differ between source and destination mirror the picture. False,
// and nothing drawn, for an inactive canvas, an empty rectangle or a bitmap
// that cannot be decoded.
bool DrawPackedDib(QPainter& Canvas, std::span<const uint8_t> Dib, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
                   int ySrc, int dxSrc, int dySrc);

// Packs the Source rectangle (right and bottom exclusive) of Bitmap at
// 200 x 200 dots per inch and draws it with DrawPackedDib onto the
// destination rectangle of Canvas, a printer's page as a rule; each of the
// three steps is written to the print log first (printlog.h). False when
// nothing was drawn.
bool PrintPackedBitmap(QPainter& Canvas, int xDst, int yDst, int dxDst, int dyDst, const TPxRect& Source,
                       TPxBitmap& Bitmap);

}  // namespace folio::imaging
