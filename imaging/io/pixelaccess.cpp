// The pixel container: single-pixel accessors.
#include <cstring>
#include <string>

#include "imaging/io/colorconv.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

// Copying bytes keeps the access valid at addresses not aligned for T, such as a row of 6-byte
// pixels or a 4-byte value at an odd offset.
template <typename T>
T LoadPixel(const uint8_t* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

template <typename T>
void StorePixel(uint8_t* address, T value) {
  std::memcpy(address, &value, sizeof value);
}

constexpr TRGB kWhite{255, 255, 255};
constexpr TRGB Gray(int level) {
  return TRGB{static_cast<uint8_t>(level), static_cast<uint8_t>(level), static_cast<uint8_t>(level)};
}

}  // namespace

// Checks the column against both the width and the row's bytes, since the caller's pixel size may
// not be the format's. In a row of 100 bytes with 4-byte pixels, column 24 ends at byte 100 and
// passes, while column 25 throws even if the image is wider. The sum is done in 64 bits so that a
// large x cannot wrap. The row index is left to GetScanline.
uint8_t* TPxBitmap::PixelAddress(int x, int y, int BytesPerPixel) {
  // The pixel must lie inside the row: also an accessor of the wrong format stays inside the image.
  if (x < 0 || x >= fWidth || (static_cast<int64_t>(x) + 1) * BytesPerPixel > fRowLen) {
    throw EListError("Column index out of bounds (" + std::to_string(x) + ")");
  }
  return GetScanline(y) + static_cast<size_t>(x) * static_cast<size_t>(BytesPerPixel);
}

bool TPxBitmap::GetPixelBit(int x, int y) {
  if (x < 0 || x >= fWidth || x / 8 >= fRowLen)
    throw EListError("Column index out of bounds (" + std::to_string(x) + ")");
  return TestRowBit(GetScanline(y), x) != 0;
}

void TPxBitmap::SetPixelBit(int x, int y, bool Value) {
  if (x < 0 || x >= fWidth || x / 8 >= fRowLen)
    throw EListError("Column index out of bounds (" + std::to_string(x) + ")");
  SetRowBit(GetScanline(y), x, Value);
  // fFull stands for "every pixel byte is 255". The setters only ever clear it: writing white over
  // the last dark pixel does not bring it back, for that SyncFull must scan the image.
  if (!Value) fFull = false;
}

uint8_t TPxBitmap::GetPixelByte(int x, int y) { return *PixelAddress(x, y, 1); }

void TPxBitmap::SetPixelByte(int x, int y, uint8_t Value) {
  *PixelAddress(x, y, 1) = Value;
  if (Value != 255) fFull = false;
}

uint16_t TPxBitmap::GetPixelWord(int x, int y) { return LoadPixel<uint16_t>(PixelAddress(x, y, 2)); }

void TPxBitmap::SetPixelWord(int x, int y, uint16_t Value) {
  StorePixel(PixelAddress(x, y, 2), Value);
  if (Value != 65535) fFull = false;
}

float TPxBitmap::GetPixelFloat(int x, int y) { return LoadPixel<float>(PixelAddress(x, y, 4)); }

void TPxBitmap::SetPixelFloat(int x, int y, float Value) {
  StorePixel(PixelAddress(x, y, 4), Value);
  // Written as a negated test so that NaN clears the flag too.
  if (!(Value >= 1.0f)) fFull = false;
}

uint32_t TPxBitmap::GetPixelCMYK(int x, int y) { return LoadPixel<uint32_t>(PixelAddress(x, y, 4)); }

void TPxBitmap::SetPixelCMYK(int x, int y, uint32_t Value) { StorePixel(PixelAddress(x, y, 4), Value); }

TRGB TPxBitmap::GetPixelRGB(int x, int y) { return LoadPixel<TRGB>(PixelAddress(x, y, 3)); }

void TPxBitmap::SetPixelRGB(int x, int y, TRGB Value) {
  StorePixel(PixelAddress(x, y, 3), Value);
  if (Value != kWhite) fFull = false;
}

// Leaves fFull untouched, so a caller that writes anything but white has to bring the flag up to
// date itself.
void TPxBitmap::SetPixelRGBKeepingFull(int x, int y, TRGB Value) { StorePixel(PixelAddress(x, y, 3), Value); }

// Writes through the returned pointer bypass the fFull bookkeeping of SetPixelRGB.
TRGB* TPxBitmap::GetPixelRGBAddress(int x, int y) { return reinterpret_cast<TRGB*>(PixelAddress(x, y, 3)); }

TRGB48 TPxBitmap::GetPixelRGB48(int x, int y) { return LoadPixel<TRGB48>(PixelAddress(x, y, 6)); }

void TPxBitmap::SetPixelRGB48(int x, int y, TRGB48 Value) {
  StorePixel(PixelAddress(x, y, 6), Value);
  if (Value != TRGB48{65535, 65535, 65535}) fFull = false;
}

TRGB48* TPxBitmap::GetPixelRGB48Address(int x, int y) { return reinterpret_cast<TRGB48*>(PixelAddress(x, y, 6)); }

uint8_t TPxBitmap::GetPixelAlpha(int x, int y) { return *AlphaTarget()->PixelAddress(x, y, 1); }

void TPxBitmap::SetPixelAlpha(int x, int y, uint8_t Value) {
  TPxBitmap* alpha = AlphaTarget();
  *alpha->PixelAddress(x, y, 1) = Value;
  // Both flags go: a transparent pixel means that neither the alpha samples nor the picture as a
  // whole count as full.
  if (Value != 255) {
    alpha->fFull = false;
    fFull = false;
  }
}

// Reduces any handled format to 8 bits per channel for one pixel. Sixteen-bit samples keep their
// high byte, so 0x80FF gives 128. An unhandled format gives black, and a column outside the image
// throws in the accessor used.
TRGB TPxBitmap::PixelAsRGB(int x, int y) {
  switch (fPixelFormat) {
    case px1g:
      return GetPixelBit(x, y) ? kWhite : Gray(0);
    case px8p:
      return GetPaletteColor(GetPixelByte(x, y));
    case px8g:
      return Gray(GetPixelByte(x, y));
    case px16g:
      return Gray(GetPixelWord(x, y) >> 8);
    case px24RGB:
      return GetPixelRGB(x, y);
    case px32f:
      // Truncates rather than rounds: 0.5 becomes 127. TruncToInt saturates and turns NaN into 0,
      // and the clamp then brings values outside 0..1 to 0 or 255.
      return Gray(ClampToByte(TruncToInt(static_cast<long double>(GetPixelFloat(x, y)) * 255)));
    case pxCMYK:
      return CmykToRgbColor(PixelAddress(x, y, 4));
    case px48RGB: {
      const TRGB48 words = GetPixelRGB48(x, y);
      return CreateRGB(static_cast<uint8_t>(words.r >> 8), static_cast<uint8_t>(words.g >> 8),
                       static_cast<uint8_t>(words.b >> 8));
    }
    case pxCIELab:
      return LabToRgbColor(PixelAddress(x, y, 3));
    case px32RGB:
      // Pixels are 4 bytes apart, but only the three colour bytes are read.
      return LoadPixel<TRGB>(PixelAddress(x, y, 4));
    default:
      return Gray(0);
  }
}

}  // namespace folio::imaging
