#pragma once
// The decoder behind the images found in a loaded document: one image
// XObject read through the engine's filters into what an image file of its
// own can hold.
//
// Natively (KeepNative), data that a file of their kind carries unchanged
// stay as they are: DCT data are a JPEG file, CCITT fax data become the one
// strip of a TIFF file. Everything else, and with KeepNative off JPEG data
// too, is decoded into a bitmap (1-bit, 8-bit gray or palette, or 24-bit)
// and kept as a BMP file: gray, RGB and CMYK spaces (device, calibrated or
// ICC-based), Indexed over them, stencil masks, 1 to 16 bits per component
// and Decode arrays. Samples the data do not hold read as 0. Fax data
// cannot be decoded here and stay TIFF data either way; JPEG 2000, JBIG2,
// other filters and other colour spaces give no data.
#include <cstdint>
#include <string>

#include "pdf/content/Image.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

// The kind of what the decoder found: 1 JPEG data, 3 TIFF data, 4 PNG data,
// else a decoded bitmap.
enum TImageNativeKind : int32_t { nkDecoded = 0, nkJPEG = 1, nkTIFF = 3, nkPNG = 4 };

class TPDFImageDecoder {
public:
  // Keep data a file of their own kind can carry (the default); off, decode
  // what the engine can decode.
  bool KeepNative = true;

  // Reads the image XObject. False when it has no usable size; Data may be
  // empty when true (nothing the decoder can give).
  bool LoadFromStream(const TPDFStream& ImageStream);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TImageNativeKind NativeKind() const { return FNativeKind; }
  // The native file, or the decoded bitmap as a BMP file.
  const std::string& Data() const { return FData; }
  // The colour of the decoded bitmap's centre pixel (0x00BBGGRR); white
  // when nothing was decoded.
  uint32_t CentreColour() const { return FCentreColour; }

private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TImageNativeKind FNativeKind = nkDecoded;
  std::string FData;
  uint32_t FCentreColour = kWhiteColor;
};

}  // namespace folio::pdf
