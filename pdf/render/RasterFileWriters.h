#pragma once
// Encoders of a rendered page: 8-bit RGB rows (three bytes a pixel, no
// padding) to BMP, JPEG, PNG and TIFF files, and several pages to one TIFF.
// Each raises nothing and answers false when the target refuses the bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Stream.h"

namespace folio::pdf {

struct TRGBImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Pixels;  // Height rows of Width x 3 bytes, top row first
};

// PixelsPerMetre goes into both resolution fields.
bool WriteBMP(const TRGBImage& Image, int32_t PixelsPerMetre, folio::TStream& Target);
bool WriteJPEG(const TRGBImage& Image, int32_t Quality, int32_t DPI, folio::TStream& Target);
// Colour 0xRRGGBB becomes transparent when Transparent is set.
bool WritePNG(const TRGBImage& Image, int32_t DPI, bool Transparent, uint32_t TransparentColor, folio::TStream& Target);
// One directory per image: RGB (Deflate) or, with Group4, bilevel CCITT
// Group 4 where a pixel is black when its channels sum below 3 x Threshold
// (128 for a threshold of 0 or less).
bool WriteTIFF(const std::vector<TRGBImage>& Pages, double DPI, bool Group4, int32_t Threshold, folio::TStream& Target);

}  // namespace folio::pdf
