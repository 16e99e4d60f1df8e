#pragma once
// The simple resamplers: nearest neighbour (rfNone, any pixel format) and
// the projections to a 1-bit image (rfProjectBW, rfProjectWB), in which a
// destination pixel is black (or white) when any source pixel of its block
// is, so that thin lines survive a reduction.
#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// Destination pixel (i, j) copies source pixel (trunc(rx * i), trunc(ry *
// j)), rx = sw / dw and ry = sh / dh as doubles, the products in extended
// precision. Dst must have Src's pixel format (else nothing); a palette
// comes along. Progress trunc(j * 100 / (dh + 0.5)) when it changes.
void ResampleNearest(TPxBitmap& Src, TPxBitmap& Dst, void* Sender = nullptr,
                     const TPxProgressEvent& OnProgress = nullptr);

// A px1g source (set bit white) or a 24-bit one (white: every byte above
// 128; black: every byte below 128) into a px1g Dst, re-allocated as px1g
// when it is not. KeepWhite false (rfProjectBW): a pixel is black when its
// block holds a black pixel; true (rfProjectWB): white when it holds a white
// one. The block of destination row j spans source rows trunc(ry * (j - 1))
// .. trunc(ry * j) (row 0 alone for j = 0), likewise for columns.
void ResampleProjection1(TPxBitmap& Src, TPxBitmap& Dst, bool KeepWhite, void* Sender = nullptr,
                         const TPxProgressEvent& OnProgress = nullptr);
void ResampleProjection24(TPxBitmap& Src, TPxBitmap& Dst, bool KeepWhite, void* Sender = nullptr,
                          const TPxProgressEvent& OnProgress = nullptr);

}  // namespace folio::imaging
