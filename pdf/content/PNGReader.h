#pragma once
// The engine's PNG reader. Whenever the PNG's own compressed data can serve
// as FlateDecode data with the PNG predictors (no alpha channel, no
// interlacing, no reduction of 16-bit samples), it keeps the joined IDAT
// data unchanged (EmbeddedPredictor). Otherwise it inflates and unfilters
// the image, separates colour and alpha samples, optionally reduces 16-bit
// samples to 8 bits and compresses both planes again.
//
// A missing signature, a first chunk other than IHDR, an unknown method, a
// bit depth the colour type cannot have, a size of 0 or past the engine's
// cap on decoded data, or no IDAT data leave ImageData empty.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Stream.h"

namespace folio::pdf {

class TPNGReader {
public:
  // Reads the PNG from the stream's current position.
  void LoadFromStream(folio::TStream& InStream);
  void LoadFromString(std::string_view Source);
  // The file from its start; a file that cannot be read gives nothing (no
  // size, no data), and no error is raised.
  void LoadFromFile(const std::u16string& FileName);

  uint32_t Width() const { return FWidth; }
  uint32_t Height() const { return FHeight; }
  uint32_t SourceBitDepth() const { return FSourceBitDepth; }
  uint32_t ImageBitDepth() const { return FImageBitDepth; }
  // 0 when the data were kept.
  uint32_t AlphaBitDepth() const { return FAlphaBitDepth; }
  uint8_t ColorType() const { return FColorType; }
  uint8_t CompressionMethod() const { return FCompressionMethod; }
  uint8_t FilterMethod() const { return FFilterMethod; }
  uint8_t InterlaceMethod() const { return FInterlaceMethod; }
  int32_t PaletteSize() const { return FPaletteSize; }
  const std::string& PaletteData() const { return FPaletteData; }
  // Colour samples, zlib-compressed, or the IDAT data as they were.
  const std::string& ImageData() const { return FImageData; }
  // Alpha samples, zlib-compressed; empty when there are none.
  const std::string& AlphaData() const { return FAlphaData; }
  uint32_t HorizontalDPI() const { return FHorizontalDPI; }
  uint32_t VerticalDPI() const { return FVerticalDPI; }
  bool EmbeddedPredictor() const { return FEmbeddedPredictor; }
  int64_t PalettePosition() const { return FPalettePosition; }
  int64_t TransparencyPosition() const { return FTransparencyPosition; }
  int64_t FirstDataPosition() const { return FFirstDataPosition; }

  bool DownSampleImage() const { return FDownSampleImage; }
  void SetDownSampleImage(bool Value) { FDownSampleImage = Value; }
  bool DownSampleAlpha() const { return FDownSampleAlpha; }
  void SetDownSampleAlpha(bool Value) { FDownSampleAlpha = Value; }
  // Read the chunks only: keep no IDAT data and decode nothing.
  bool SkipImageData() const { return FSkipImageData; }
  void SetSkipImageData(bool Value) { FSkipImageData = Value; }

  // The palette for an Indexed colour space: "/DeviceRGB n <hex>".
  std::string MakePDFPalette() const;

private:
  void ReadChunks(std::string_view Source);
  // A colour type and bit depth pair that PNG allows.
  bool ValidFormat() const;
  void Decode();

  uint32_t FWidth = 0;
  uint32_t FHeight = 0;
  uint32_t FSourceBitDepth = 0;
  uint32_t FImageBitDepth = 0;
  uint32_t FAlphaBitDepth = 0;
  uint8_t FColorType = 0;
  uint8_t FCompressionMethod = 0;
  uint8_t FFilterMethod = 0;
  uint8_t FInterlaceMethod = 0;
  int32_t FPaletteSize = 0;
  std::string FPaletteData;
  std::string FTransparencyData;
  std::string FSourceData;
  std::string FImageData;
  std::string FAlphaData;
  uint32_t FHorizontalDPI = 96;
  uint32_t FVerticalDPI = 96;
  bool FEmbeddedPredictor = false;
  bool FDownSampleImage = false;
  bool FDownSampleAlpha = false;
  bool FSkipImageData = false;
  int64_t FPalettePosition = 0;
  int64_t FTransparencyPosition = 0;
  int64_t FFirstDataPosition = 0;
};

}  // namespace folio::pdf
