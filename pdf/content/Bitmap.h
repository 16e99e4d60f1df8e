#pragma once
// The engine's own bitmap: what image import fills from BMP files, GIF
// frames and TIFF strips that no PDF filter can carry, and then turns into
// image samples. Rows are top to bottom, each ceil(Width x Bits / 8) bytes
// without padding. 24-bit pixels hold blue, green, red; 32-bit pixels four
// bytes (blue, green, red, a fourth); 1-, 4- and 8-bit pixels are palette
// indexes, most significant bits first.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pdf {

struct TPDFPaletteEntry {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  bool operator==(const TPDFPaletteEntry&) const = default;
};

// Whether an image of Width x Height pixels of BitsPerPixel bits fits the
// engine's cap on decoded data (DecodedSizeLimit); sizes of 0 do not.
bool ImageSizeFits(uint64_t Width, uint64_t Height, uint64_t BitsPerPixel);

class TPDFBitmap {
public:
  // A bitmap of the given size and format (1, 4, 8, 24 or 32 bits), every
  // byte 0. False, and the bitmap empty, when the format is another one or
  // the size does not fit ImageSizeFits.
  bool SetSize(int32_t AWidth, int32_t AHeight, int32_t ABits);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t Bits() const { return FBits; }
  bool Empty() const { return FData.empty(); }
  size_t RowBytes() const { return FRowBytes; }
  uint8_t* Row(int32_t Y) { return reinterpret_cast<uint8_t*>(FData.data()) + static_cast<size_t>(Y) * FRowBytes; }
  const uint8_t* Row(int32_t Y) const {
    return reinterpret_cast<const uint8_t*>(FData.data()) + static_cast<size_t>(Y) * FRowBytes;
  }
  // All rows, top to bottom.
  std::string& Data() { return FData; }
  const std::string& Data() const { return FData; }
  // The colours of the indexes of a 1-, 4- or 8-bit bitmap; an index past
  // the table is black.
  std::vector<TPDFPaletteEntry>& Palette() { return FPalette; }
  const std::vector<TPDFPaletteEntry>& Palette() const { return FPalette; }

  // A 24-bit bitmap of 8-bit RGB rows (three bytes a pixel, red first, top
  // row first, no padding). False, and the bitmap empty, when the rows do
  // not hold exactly that many pixels or the size does not fit.
  bool LoadFromRGB(int32_t AWidth, int32_t AHeight, std::span<const uint8_t> Rows);
  // Every pixel of a 24-bit bitmap := Color (0x00BBGGRR).
  void Fill24(uint32_t Color);
  // Turns a 1-, 4-, 8- or 32-bit bitmap into a 24-bit one (palette colours;
  // the fourth byte of 32-bit pixels dropped).
  void ConvertTo24();

  // Loads a BMP file (a file header and a packed DIB). False, and the
  // bitmap empty, for anything it cannot read.
  bool LoadFromBMP(std::string_view Data);
  // Loads a packed DIB: an information header (core, 40-byte or later
  // versions), the colour table or bit masks, and the pixels right after.
  bool LoadFromDIB(std::string_view Data);
  // The DIB with its pixels at PixelOffset (counted from the DIB's start;
  // 0: right after the colour table).
  bool LoadFromDIB(std::string_view Data, uint64_t PixelOffset);
  // The bitmap as a BMP file: a 40-byte information header, rows bottom to
  // top padded to four bytes, and for 1-, 4- and 8-bit pixels a table of
  // every index (the palette, a gray ramp where it has no entry for one).
  // Empty for an empty bitmap or one too large for the file's 32-bit sizes.
  std::string SaveToBMP() const;

private:
  void Clear();

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FBits = 0;
  size_t FRowBytes = 0;
  std::string FData;
  std::vector<TPDFPaletteEntry> FPalette;
};

}  // namespace folio::pdf
