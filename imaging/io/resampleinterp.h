#pragma once
// The area-coverage resamplers of rfBilinear and rfBicubic. The source and
// destination pixel grids are laid over each other; every overlap piece of
// a source and a destination pixel adds its area times a sample value, and
// a destination pixel is the sum of its pieces divided by its area. Along a
// growing axis the sample value is interpolated (bilinear, or cubic
// convolution) at the piece's far edge instead of being the source pixel's
// own value. Source rows are read once, through a window of four.
#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// Cubic convolution (parameter -1) of p0 .. p3 at positions -1 .. 2,
// evaluated at t in 0 .. 1, then limited to Min .. Max.
double CubicInterpolate(double p0, double p1, double p2, double Max, double Min, double p3, double t);

// px24RGB and px8g (8-bit samples) into the same format; Bicubic false
// interpolates bilinearly. Other formats, or a Dst of another format, do
// nothing. Progress: trunc(rows done / dh * 100) after every row.
void ResampleInterpolated8(TPxBitmap& Src, TPxBitmap& Dst, bool Bicubic, void* Sender,
                           const TPxProgressEvent& OnProgress);
// px48RGB and px16g (16-bit samples), as above.
void ResampleInterpolated16(TPxBitmap& Src, TPxBitmap& Dst, bool Bicubic, void* Sender,
                            const TPxProgressEvent& OnProgress);

}  // namespace folio::imaging
