#pragma once
// The decoder behind the images found in a loaded document: one image
// XObject read into what an image file of its own can hold.
//
// Natively (KeepNative), data that a file of their kind carries unchanged
// stay as they are: DCT data are a JPEG file, CCITT fax data become the one
// strip of a TIFF file. Everything else, and with KeepNative off JPEG and
// fax data too, is decoded into a bitmap kept as a BMP file. The engine's
// own filters and colour code decode what they handle exactly (1-bit,
// 8-bit gray or palette, or 24-bit): gray, RGB and CMYK spaces (device,
// calibrated or ICC-based), Indexed over them, stencil masks, 1 to 16 bits
// per component and Decode arrays. The filters decode no further than the
// samples reach. Samples the data do not hold (data that end early or
// break off) read as 0; data that the cap on decoded data refuses give no
// data (nor a drawing by the renderer).
// The rest (JPEG 2000, JBIG2 with its globals, fax data, Lab, Separation
// and DeviceN spaces with their tint transforms, ...) is drawn by the page
// renderer: the image alone on a scratch page of one point per pixel at 72
// dpi, its soft mask and mask left out, into a 24-bit bitmap. Sizes that
// the image and its coded data declare are checked against the engine's
// cap on decoded data before anything is drawn; an image the renderer
// cannot draw, or may not, gives no data.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/content/Image.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

class TPDFBitmap;
class TPDFDocument;

// The kind of what the decoder found: 1 JPEG data, 3 TIFF data, 4 PNG data,
// else a decoded bitmap.
enum TImageNativeKind : int32_t { nkDecoded = 0, nkJPEG = 1, nkTIFF = 3, nkPNG = 4 };

class TPDFImageDecoder {
public:
  // Keep data a file of their own kind can carry (the default); off, decode
  // every image.
  bool KeepNative = true;

  // Reads the image XObject of Source (the document whose references its
  // dictionary follows). False when it has no usable size; Data may be
  // empty when true (nothing the decoder can give).
  bool LoadFromStream(const TPDFStream& ImageStream, TPDFDocument& Source);

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  TImageNativeKind NativeKind() const { return FNativeKind; }
  // The native file, or the decoded bitmap as a BMP file.
  const std::string& Data() const { return FData; }
  // The colour of the decoded bitmap's centre pixel (0x00BBGGRR); white
  // when nothing was decoded.
  uint32_t CentreColour() const { return FCentreColour; }

  // One filter of the stream's chain: its name (empty when it is not a
  // name) and its parameters (nil without).
  struct TFilter {
    std::string Name;
    const TPDFDictionary* Parms = nullptr;
  };
  // The stream's filters in the order they are undone.
  static std::vector<TFilter> FiltersOf(const TPDFDictionary& Dict);

private:
  enum class TNativeResult {
    nrDecoded,      // the data are kept
    nrForRenderer,  // what the engine does not decode: the renderer's
    nrNoData,       // data that give no picture: nothing is kept
  };
  // The engine's own decoding.
  TNativeResult DecodeNatively(const TPDFStream& ImageStream);
  // The first Needed bytes of decoded samples (run-length data undone too
  // when RunLength) in Samples, fewer when the data end or break off
  // before; false when the cap on decoded data refuses them.
  static bool ReadSamples(const TPDFStream& ImageStream, bool RunLength, size_t Needed, std::string& Samples);
  // The renderer's drawing; false when it gives no data.
  bool DrawWithRenderer(const TPDFStream& ImageStream, TPDFDocument& Source);
  // Data and centre colour from a decoded bitmap.
  void KeepBitmap(const TPDFBitmap& Bitmap);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  TImageNativeKind FNativeKind = nkDecoded;
  std::string FData;
  uint32_t FCentreColour = kWhiteColor;
};

}  // namespace folio::pdf
