#pragma once
// A rendered page as a GIF file: one image of at most 256 colours, LZW
// coded. A page of at most 256 colours keeps them exactly; more are mapped
// to the nearest colour of a fixed 6 x 7 x 6 palette.
#include "pdf/render/RasterFileWriters.h"
#include "platform/Stream.h"

namespace folio::pdf {

// False for an empty image, one wider or higher than 65535 pixels, or a
// target that refuses the bytes.
bool WriteGIF(const TRGBImage& Image, folio::TStream& Target);

}  // namespace folio::pdf
