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

// The image as a packed DIB: a 40-byte information header, then 24-bit
// rows bottom to top; PixelsPerMetre goes into both resolution fields.
// Empty for an empty image or one too large for the 32-bit sizes.
std::string PackedDIB(const TRGBImage& Image, int32_t PixelsPerMetre);
bool WriteBMP(const TRGBImage& Image, int32_t PixelsPerMetre, folio::TStream& Target);
// Metafiles holding the image as one stretched DIB: an enhanced metafile on
// the 96-dpi reference device, and a placeable Windows metafile of DPI
// units an inch (sides up to 32767 pixels).
bool WriteEMF(const TRGBImage& Image, folio::TStream& Target);
// A dual EMF+ file: the enhanced metafile WriteEMF makes, whose EMF+
// records draw the same picture, the image as a PNG of DPI, over the same
// rectangle of the 96-dpi reference device. A reader of EMF+ draws those
// records and one without draws the blit.
bool WriteEMFPlus(const TRGBImage& Image, int32_t DPI, folio::TStream& Target);
bool WriteWMF(const TRGBImage& Image, int32_t DPI, folio::TStream& Target);
// An HTML5 page whose canvas draws the image (a PNG of DPI) at its size.
bool WriteHTML5(const TRGBImage& Image, int32_t DPI, folio::TStream& Target);
bool WriteJPEG(const TRGBImage& Image, int32_t Quality, int32_t DPI, folio::TStream& Target);
// Colour 0xRRGGBB becomes transparent when Transparent is set.
bool WritePNG(const TRGBImage& Image, int32_t DPI, bool Transparent, uint32_t TransparentColor, folio::TStream& Target);
// One directory per image: RGB (Deflate) or, with Group4, bilevel CCITT
// Group 4 where a pixel is black when its channels sum below 3 x Threshold
// (128 for a threshold of 0 or less).
bool WriteTIFF(const std::vector<TRGBImage>& Pages, double DPI, bool Group4, int32_t Threshold, folio::TStream& Target);

}  // namespace folio::pdf
