#pragma once
// The rules of pixel-format conversion that other parts of the image layer
// share: gray levels of a colour and the ordered-dither matrix. The
// conversions themselves are TPxBitmap::SetPixelFormat and
// TPxBitmap::CopyAndConvertFormat (pixelutils.h).
#include <cstdint>

#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

// The 8 x 8 Bayer matrix, indexed [column mod 8][row mod 8]: a pixel of
// level L (0..63) is white when the entry is below L.
extern const uint8_t kOrderedDitherMatrix[8][8];

// (R*54,484 + G*183,241 + B*19,275) div 1,000: 0..65,535.
uint16_t GrayLevel16(TRGB Color);
// (0.2126 R + 0.7152 G + 0.0722 B) / 255.
float GrayLevelFloat(TRGB Color);
// A float gray level within 0..1 (NaN gives 0): values outside the range
// are clamped, never wrapped.
float ClampUnitFloat(float V);
// trunc(v * 255) and trunc(v * 65,535) of the clamped level.
uint8_t FloatToGray8(float V);
uint16_t FloatToGray16(float V);

}  // namespace folio::imaging
