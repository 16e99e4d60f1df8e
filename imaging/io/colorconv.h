#pragma once
// One-colour conversions of the container's pxCMYK and pxCIELab encodings.
//
// Only the arithmetic conversions exist so far; the colour-managed CMYK path
// (built-in CMYK profile through lcms2, taking precedence when available) and
// the row converter are still to be built on top of these.
#include <cstdint>

#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

// A pxCMYK pixel: four bytes C, M, Y, K, each 255 minus the ink amount.
TRGB CmykToRgbColor(const uint8_t* Cmyk);
// A pxCIELab pixel: L (v stands for L* = v*100/255), then a and b as signed bytes.
TRGB LabToRgbColor(const uint8_t* Lab);

}  // namespace folio::imaging
