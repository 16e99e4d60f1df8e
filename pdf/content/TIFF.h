#pragma once
// The engine's TIFF reader: the directory chain of a TIFF structure (a TIFF
// file or the Exif block of a JPEG) and, for each page, what image import
// needs: size, compression, photometric interpretation, resolution, strips
// or tiles with their raw bytes, palette, predictor and fill order. For the
// pages no PDF filter can carry it decodes the strips into a bitmap.
//
// Every offset and count read from the data is checked against it; strip
// bytes past the end are read as far as the data go; the directory walk ends
// on a cycle and after 65535 pages; only the values of the tags a page uses
// are read, and the directories' entries and values all together take no
// more bytes than the file holds (what is past that is not read); the strips
// of a page together stay within the engine's cap on decoded data (else the
// file counts as invalid).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/Bitmap.h"
#include "platform/Stream.h"

namespace folio::pdf {

enum class TTIFFCompression {
  ttUnknown,
  ttCCITT4,
  ttNone,
  ttComp,  // LZW
  ttCCITT31d,
  ttCCITT32d,
  ttPackbits,
  ttJPEG,
  ttDeflate,
};

enum TTIFFPhotometricInterpretation : int32_t {
  piWhiteIsZero = 0,
  piBlackIsZero = 1,
  piRGB = 2,
  piRGBPalette = 3,
  piTransparencyMask = 4,
  piCMYK = 5,
  piYCbCr = 6,
  piCIELab = 7,    // the file's value 8
  piUnknown = -1,  // a value the import does not read
};

enum class TTIFFPlanarConfiguration { pcChunky, pcPlanar };

// One page (image file directory).
struct TTIFFPage {
  int32_t Width = 0;
  int32_t Height = 0;
  TTIFFCompression Compression = TTIFFCompression::ttUnknown;
  int32_t PhotometricInterpretation = piWhiteIsZero;
  // Resolution in whole dots per inch (0 when the directory gives none).
  int32_t XRes = 0;
  int32_t YRes = 0;
  int32_t RowsPerStrip = 0;
  bool Reversed = false;  // photometric 1: black is zero
  int32_t BitsPerSample = 0;
  int32_t SamplesPerPixel = 1;
  int32_t ExtraSamples = 0;
  int32_t Predictor = 1;
  int32_t FillOrder = 1;
  bool StripsAreTiles = false;
  int32_t ColumnsPerTile = 0;
  int32_t RowsPerTile = 0;
  // The raw bytes of each strip or tile, in file order (for JPEG pages each
  // a complete JPEG stream).
  std::vector<std::string> Strips;
  bool EncodedByteAlign = false;
  // The ColorMap: all reds, then all greens, then all blues, 16 bits each.
  std::vector<int32_t> PaletteValues;
  TTIFFPlanarConfiguration PlanarConfiguration = TTIFFPlanarConfiguration::pcChunky;
  // YCbCr chroma subsampling, horizontal and vertical (TIFF's default 2, 2).
  int32_t YCbCrSubsamplingX = 2;
  int32_t YCbCrSubsamplingY = 2;
  // The samples are big-endian ("MM"); matters for 16-bit samples.
  bool BigEndian = false;
  // The chromaticity of the white of CIE Lab samples (0, 0 when not given).
  double WhitePointX = 0;
  double WhitePointY = 0;
};

// CIE L*a*b* samples of a TIFF page as sRGB: relative to D65 when the page
// names that white, else to the D50 white of ICC colour management.
class TLabConverter {
public:
  TLabConverter(double WhitePointX, double WhitePointY);
  // L 0-255 for L* 0-100; a* and b* as they stand. Writes blue, green, red.
  void ToBGR(uint8_t L, int8_t A, int8_t B, uint8_t* Out) const;

private:
  bool FD65 = false;
};

class TPDFTIFF {
public:
  // Parses the TIFF structure held in Source. ReqPageNo -1 parses every
  // page; 0 or more parses only that 0-based page, which becomes page 1.
  // PageCount is the number of pages the file holds either way; a number
  // beyond the last page parses the last page.
  void LoadFromString(std::string_view Source, int32_t ReqPageNo);
  // The whole stream, read from position 0, parsed as LoadFromString does.
  void LoadFromStream(folio::TStream& InStream, int32_t ReqPageNo);
  // Every page of the file; a file that cannot be read leaves the reader
  // invalid, with no pages.
  void LoadFromFile(const std::u16string& FileName);

  // The data start with "II" or "MM" and the version 42, and no page mixes
  // strips and tiles.
  bool ValidTIFF() const { return FValidTIFF; }
  uint16_t PageCount() const { return FPageCount; }
  // Where the header keeps the offset of the first directory: 4 once a
  // valid header was read, else 0.
  int32_t FirstIFDPosition() const { return FFirstIFDPosition; }
  // The file uses JPEG forms that the engine cannot pass through (old-style
  // JPEG, unusual YCbCr settings).
  bool HasJPEGTags() const { return FHasJPEGTags; }
  // Copies page Page (1-based) of the parsed pages into Rec; Rec stays as
  // it was when there is no such page.
  void GetPage(int32_t Page, TTIFFPage& Rec) const;
  const TTIFFPage* Page(int32_t Page) const;

  // Decode the strips of page Page (1-based) into Bitmap: 1-bit, 8-bit gray
  // (or palette indexes), 24-bit (RGB; YCbCr, also with chroma subsampled
  // 2 or 4 across and 1, 2 or 4 down, and CIE Lab turned into RGB) or
  // 32-bit (CMYK, the four samples in reverse order). Extra samples are
  // dropped; 16-bit samples keep their high byte; missing bytes read as 0xFF.
  // SimpleExtract takes uncompressed strips, CompDecode LZW strips; both
  // also take Deflate and PackBits strips. Bitmap stays empty for layouts
  // they cannot decode.
  void SimpleExtract(int32_t Page) { DecodeStrips(Page); }
  void CompDecode(int32_t Page) { DecodeStrips(Page); }
  TPDFBitmap& Bitmap() { return FBitmap; }
  // The samples of a 16-bit gray, RGB or CMYK page (1-based) as a PDF image
  // takes them: big-endian, rows top to bottom, the colour samples of each
  // pixel only (extra samples dropped); missing bytes read as 0xFF. Empty
  // for any other page, or one too large for the cap on decoded data.
  std::string Samples16(int32_t Page) const;

private:
  void DecodeStrips(int32_t Page);
  void DecodeSubsampledYCbCr(const TTIFFPage& Page, int64_t PieceWidth, int64_t PieceHeight, int64_t Across);

  bool FValidTIFF = false;
  uint16_t FPageCount = 0;
  int32_t FFirstIFDPosition = 0;
  std::vector<TTIFFPage> FPages;
  TPDFBitmap FBitmap;
  bool FHasJPEGTags = false;
};

// The inflated form of TIFF PackBits data; runs past the data end there.
// Decoding stops once Limit bytes are out (the last run may pass them).
std::string UnpackBits(std::string_view Data, size_t Limit = SIZE_MAX);
// Reverses the bits of every byte (fill order 2 to 1).
void ReverseBitOrder(std::string& Data);
// A ColorMap as the lookup bytes of an Indexed colour space: the high bytes
// of red, green and blue of each entry, cut or padded with zeros to the
// 2^BitsPerSample entries the indexes can name; and the same as
// "<hex digits>".
std::string TIFFPaletteBytes(const std::vector<int32_t>& PaletteValues, int32_t BitsPerSample);
std::string TIFFPaletteToHex(const std::vector<int32_t>& PaletteValues, int32_t BitsPerSample);

}  // namespace folio::pdf
