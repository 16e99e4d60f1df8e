#pragma once
// The fast linear family: the algorithm of rfFastLinear, the only resampling
// a conversion runs. Along each axis it interpolates linearly between two
// neighbours (17-bit fractions) when the axis grows and averages a box of
// pixels when it shrinks or keeps its length; the horizontal pass comes
// first. Integer arithmetic only.
//
// Src and Dst are allocated, Dst at the target size. A call whose formats do
// not fit the routine (say so below) does nothing. Work memory is a few rows
// of the destination's width; std::bad_alloc when even that cannot be had.
#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// Three-byte pixels (px24RGB, pxCIELab) into three-byte pixels; the bytes
// are treated alike. Progress: trunc(100 / (sh + dh + 0.5) * k) after each
// of the sh + dh steps k = 0, 1, ... (source rows, then destination rows).
void ResampleFastLinear(TPxBitmap& Src, TPxBitmap& Dst, void* Sender = nullptr,
                        const TPxProgressEvent& OnProgress = nullptr);
// One byte per pixel (px8g images, alpha channels) into one byte per pixel.
void ResampleFastLinearGray(TPxBitmap& Src, TPxBitmap& Dst, void* Sender = nullptr,
                            const TPxProgressEvent& OnProgress = nullptr);
// px1g into a 24-bit gray image (a set bit is 255). When either side grows
// both passes interpolate (a shrinking height then samples rows); when both
// shrink, ResampleBoxBW of the whole image.
void ResampleFastLinearBW(TPxBitmap& Src, TPxBitmap& Dst, void* Sender = nullptr,
                          const TPxProgressEvent& OnProgress = nullptr);
// Averages boxes of the rectangle (X1, Y1)-(X2, Y2) of a px1g image into a
// 24-bit gray image: each destination pixel is 255 * set bits div pixels of
// its box. Boxes are clipped to the source; an empty rectangle does nothing.
void ResampleBoxBW(TPxBitmap& Src, int X1, int Y1, int X2, int Y2, TPxBitmap& Dst);

}  // namespace folio::imaging
