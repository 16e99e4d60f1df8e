#pragma once
// Rendering of the pixel container: the per-pixel combination of a source
// and a destination pixel. The drawing itself is done by TPxBitmap's
// RenderToTPxBitmap, RenderToTPxBitmapEx and StretchRectTo (pixelutils.h);
// the toolkit side (imaging/qt) draws onto its bitmaps and canvases with them.
#include <cstdint>

#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// Combines the source pixel Src into the destination pixel Dst (three bytes
// each: blue, green, red) by Operation; Row is the destination row (the
// stereo operations look at it). An operation beyond the table leaves Dst.
void CombinePixel(const uint8_t* Src, uint8_t* Dst, TPxRenderOperation Operation, int Row);

}  // namespace folio::imaging
