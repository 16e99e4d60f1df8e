// The image objects of BMP, PNG and GIF data, and the bitmap conversion
// that BMP, GIF and some TIFF pages share.
#include <algorithm>
#include <cmath>
#include <exception>

#include "pdf/content/Bitmap.h"
#include "pdf/content/GIFDecoder.h"
#include "pdf/content/Image.h"
#include "pdf/content/PNGReader.h"
#include "pdf/content/TIFF.h"
#include "pdf/core/Flate.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

// Turns BMP, GIF and PNG data into image XObjects. BMP and GIF data are decoded into a bitmap,
// which NewImageFromBitmap reduces to gray, RGB or CMYK samples; PNG data go from the reader into
// the stream as they are, described by a matching dictionary. Both paths settle the stream bytes
// first, since NewImageDictionary takes Length from them, and end in RegisterImageObject, which
// binds the image to the object. An image with separate alpha registers two objects, and the last
// one registered is what the image stands for.
constexpr int32_t kPNGMaxOption = 6;

// An 8-bit palette of the 256 gray levels in order.
bool IsGrayRamp(const std::vector<TPDFPaletteEntry>& Palette) {
  // A shorter palette fails even if its entries are gray, because only with all 256 levels in
  // order does each index equal its gray level.
  if (Palette.size() != 256) return false;
  for (size_t i = 0; i < Palette.size(); ++i) {
    const auto level = static_cast<uint8_t>(i);
    if (Palette[i] != TPDFPaletteEntry{level, level, level}) return false;
  }
  return true;
}

// A 1-bit palette that a Decode array can show: black and white entries.
bool IsBlackAndWhite(const std::vector<TPDFPaletteEntry>& Palette) {
  // An empty palette passes; NewImageFromBitmap then takes index 0 as black.
  for (const TPDFPaletteEntry& entry : Palette)
    if (entry != TPDFPaletteEntry{0, 0, 0} && entry != TPDFPaletteEntry{255, 255, 255}) return false;
  return true;
}

// Ties go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
int32_t RoundHalfEven(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

}  // namespace

// Data must be the final, already compressed bytes, because Length is their size. The caller adds
// the colour space, depth and filter, and registers the stream.
TPDFDictionary* TPDFImage::NewImageDictionary(const std::string& Data, int32_t AWidth, int32_t AHeight) {
  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = s.NewDictionary();
  dict->Add("Length", s.NewNumeric(static_cast<double>(Data.size())));
  dict->Add("Type", s.NewName("XObject"));
  dict->Add("Subtype", s.NewName("Image"));
  dict->Add("Width", s.NewNumeric(AWidth));
  dict->Add("Height", s.NewNumeric(AHeight));
  return dict;
}

// ------------------------------------------------------ bitmap conversion

bool TPDFImage::NewImageFromBitmap(TPDFBitmap& Bitmap, const TTIFFPage* Page, bool IsGray8) {
  if (Bitmap.Empty()) return false;
  // The bitmap as it came, before its format changes below.
  if (FNeedData) FImageData = Bitmap.SaveToBMP();
  // Without a page the kind becomes itBMP, for GIF data too.
  FImageType = Page ? TPDFImageType::itTIFF : TPDFImageType::itBMP;
  FWidth = Bitmap.Width();
  FHeight = Bitmap.Height();
  // With a gray ramp the indexes are themselves gray levels, so they can serve as DeviceGray
  // samples without growing to 24 bits.
  if (Bitmap.Bits() == 8 && !IsGray8) IsGray8 = IsGrayRamp(Bitmap.Palette());
  // Formats that have no samples of their own become 24-bit: palettes,
  // 1-bit palettes of other colours than black and white, and 32-bit pixels
  // that are no CMYK page.
  const bool cmykPage = Page && Page->PhotometricInterpretation == piCMYK;
  if ((Bitmap.Bits() == 8 && !IsGray8) || Bitmap.Bits() == 4 || (Bitmap.Bits() == 32 && !cmykPage) ||
      (Bitmap.Bits() == 1 && !Page && !IsBlackAndWhite(Bitmap.Palette())))
    Bitmap.ConvertTo24();

  // Size and ImageData are taken before this move, which may leave the bitmap without pixels; only
  // its bit depth and palette are read from here on.
  std::string samples = std::move(Bitmap.Data());
  const char* space = "DeviceGray";
  int32_t bits = 8;
  switch (Bitmap.Bits()) {
    case 24:
      // Pixels are stored blue, green, red, while DeviceRGB wants red first.
      for (size_t i = 0; i + 2 < samples.size(); i += 3) std::swap(samples[i], samples[i + 2]);
      space = "DeviceRGB";
      break;
    case 32:
      // Only CMYK pages still have 32 bits here. Reversing the four bytes turns stored K, Y, M, C
      // into the C, M, Y, K order of DeviceCMYK.
      for (size_t i = 0; i + 3 < samples.size(); i += 4) {
        std::swap(samples[i], samples[i + 3]);
        std::swap(samples[i + 1], samples[i + 2]);
      }
      space = "DeviceCMYK";
      break;
    case 1:
      bits = 1;
      break;
    default:
      break;
  }
  bool decodeFromZero = false;  // Decode [0 1]: index 0 is black
  if (bits == 1) {
    // A TIFF page states its own polarity; otherwise the first palette entry decides. With the
    // palette white, black, Red is 255, so Decode becomes [1 0] and sample 0 shows as white.
    decodeFromZero = Page ? Page->Reversed : Bitmap.Palette().empty() || Bitmap.Palette()[0].Red == 0;
  }
  if (FCompress == 1) {
    // An empty result counts as failure, and no object has been registered by then.
    samples = FlateCompressString(samples);
    if (samples.empty()) return false;
  }
  TPDFStructure& s = *FStructure;
  TPDFDictionary* dict = NewImageDictionary(samples, FWidth, FHeight);
  dict->Add("ColorSpace", s.NewName(space));
  dict->Add("BitsPerComponent", s.NewNumeric(bits));
  if (FCompress == 1) dict->Add("Filter", s.NewName("FlateDecode"));
  if (bits == 1) dict->Add("Decode", decodeFromZero ? s.NewIntArray({0, 1}) : s.NewIntArray({1, 0}));
  RegisterImageObject(s.NewStreamWithDict(std::move(samples), dict));
  return true;
}

bool TPDFImage::NewImageFromBitmapCompressed(TPDFBitmap& Bitmap, const TTIFFPage* Page, bool IsGray8) {
  // NewImageFromBitmap reads its compression switch from FCompress, so the document's setting is
  // put aside for the call and restored whether it succeeds or not.
  const int32_t compress = FCompress;
  FCompress = 1;
  const bool built = NewImageFromBitmap(Bitmap, Page, IsGray8);
  FCompress = compress;
  return built;
}

// -------------------------------------------------------------------- BMP

bool TPDFImage::NewImageFromBMP(folio::TStream& Stream) {
  try {
    Stream.SetPosition(0);
    const std::string data = Stream.ReadToEnd();
    constexpr size_t kFileHeader = 14;
    // The resolution of a 40-byte or later information header, in pixels
    // per metre.
    if (data.size() >= kFileHeader + 32 && folio::LoadLE32(data.data() + kFileHeader) >= 40) {
      const auto xPels = static_cast<int32_t>(folio::LoadLE32(data.data() + kFileHeader + 24));
      const auto yPels = static_cast<int32_t>(folio::LoadLE32(data.data() + kFileHeader + 28));
      // For example, 2835 pixels per metre give 2.835 * 25.4 = 72.009, so 72 dots per inch.
      FHDPI = RoundHalfEven(xPels / 1000.0 * 25.4);
      FVDPI = RoundHalfEven(yPels / 1000.0 * 25.4);
    }
    TPDFBitmap bitmap;
    if (!bitmap.LoadFromBMP(data)) return false;
    // With IsGray8 false the palette decides: an 8-bit gray ramp stays DeviceGray, other 8-bit
    // palettes become RGB.
    return NewImageFromBitmap(bitmap, nullptr, false);
  } catch (const std::exception&) {
    return false;
  }
}

// -------------------------------------------------------------------- GIF

bool TPDFImage::NewImageFromGIF(folio::TStream& Stream) {
  Stream.SetPosition(0);
  TPDFGIFDecoder decoder;
  decoder.LoadFromStream(Stream);
  // A file without an image block has no samples to show.
  if (decoder.ImageBlocks().empty()) return false;
  TPDFBitmap bitmap;
  if (!decoder.SaveToBitmap(bitmap)) return false;
  return NewImageFromBitmapCompressed(bitmap, nullptr, false);
}

// -------------------------------------------------------------------- PNG

bool TPDFImage::NewImageFromPNGStream(folio::TStream& Stream, int32_t Options) {
  // Negative options count as 0, colour without alpha.
  const int32_t option = Options < 0 ? 0 : Options;
  // No object answers an option past 6.
  if (option > kPNGMaxOption) return false;
  TPNGReader reader;
  // Options 0, 2 and 6 keep 16-bit colour, 3 and 5 reduce it; 1 and 6 keep 16-bit alpha, 2, 4 and
  // 5 reduce it. FContains16Bit in NewImageFromPNG follows the same split, so change both
  // together.
  reader.SetDownSampleImage(option == 3 || option == 5);
  reader.SetDownSampleAlpha(option == 2 || option == 4 || option == 5);
  Stream.SetPosition(0);
  reader.LoadFromStream(Stream);
  if (reader.Width() == 0 || reader.Height() == 0 || reader.ImageData().empty()) return false;
  // Options 1 and 4 have nothing to show without alpha; 2, 5 and 6 go on and simply get no SMask.
  if ((option == 1 || option == 4) && reader.AlphaData().empty()) return false;
  // Palette indexes without a palette have no colours.
  if (reader.ColorType() == 3 && reader.PaletteSize() < 1 && option != 1 && option != 4) return false;
  NewImageFromPNG(reader, option);
  return true;
}

// Reports no failure, so the caller must have checked the option range, the size and the presence
// of data, as NewImageFromPNGStream does.
void TPDFImage::NewImageFromPNG(const TPNGReader& Reader, int32_t Option) {
  if (FNeedData) FImageData = Reader.ImageData();
  FImageType = TPDFImageType::itPNG;
  FWidth = static_cast<int32_t>(Reader.Width());
  FHeight = static_cast<int32_t>(Reader.Height());
  // The cap keeps a huge unsigned resolution from turning negative in the cast.
  FHDPI = static_cast<int32_t>(std::min<uint32_t>(Reader.HorizontalDPI(), INT32_MAX));
  FVDPI = static_cast<int32_t>(std::min<uint32_t>(Reader.VerticalDPI(), INT32_MAX));
  FDPIUnits = 2;
  const bool colour = Option == 0 || Option == 2 || Option == 3 || Option == 5 || Option == 6;
  const bool alphaAsImage = Option == 1 || Option == 4;
  const bool alpha = Option != 0 && Option != 3;
  FContains16Bit = ((Option == 0 || Option == 2 || Option == 6) && Reader.ImageBitDepth() == 16) ||
                   ((Option == 1 || Option == 6) && Reader.AlphaBitDepth() == 16);

  TPDFStructure& s = *FStructure;
  TPDFStream* alphaStream = nullptr;
  TPDFIndRef* alphaRef = nullptr;
  // The alpha object comes first because the colour image's SMask needs its object number.
  if (alpha && !Reader.AlphaData().empty()) {
    TPDFDictionary* dict = NewImageDictionary(Reader.AlphaData(), FWidth, FHeight);
    dict->Add("ColorSpace", s.NewName("DeviceGray"));
    dict->Add("BitsPerComponent", s.NewNumeric(Reader.AlphaBitDepth()));
    dict->Add("Filter", s.NewName("FlateDecode"));
    alphaStream = s.NewStreamWithDict(Reader.AlphaData(), dict);
    RegisterImageObject(alphaStream);
    // Registering the colour image below rebinds FIndRef, so the alpha reference is kept here.
    alphaRef = FIndRef;
  }
  // For options 1 and 4 the image stays bound to the alpha object.
  if (alphaAsImage || !colour) return;

  TPDFDictionary* dict = NewImageDictionary(Reader.ImageData(), FWidth, FHeight);
  const uint8_t type = Reader.ColorType();
  if (type == 3) {
    // At most the 256 entries an 8-bit index can name.
    constexpr int32_t kMaxEntries = 256;
    // Indexed takes the highest index, not the count: 16 entries give 15 and a table of 48 bytes.
    const int32_t entries = std::min(Reader.PaletteSize(), kMaxEntries);
    TPDFArray* indexed =
        s.NewArray({s.NewName("Indexed"), s.NewName("DeviceRGB"), s.NewNumeric(entries - 1),
                    s.NewString(std::string_view(Reader.PaletteData()).substr(0, 3 * static_cast<size_t>(entries)),
                                TPDFStringMode::smHex)});
    dict->Add("ColorSpace", indexed);
  } else {
    // Types 0 and 4 are gray, without and with alpha; the alpha never counts as a colour component
    // here.
    dict->Add("ColorSpace", s.NewName(type == 0 || type == 4 ? "DeviceGray" : "DeviceRGB"));
  }
  dict->Add("BitsPerComponent", s.NewNumeric(Reader.ImageBitDepth()));
  dict->Add("Filter", s.NewName("FlateDecode"));
  // The data still carry PNG's row filters, which the PDF reader must undo. It finds the rows from
  // Columns, Colors and BitsPerComponent: 100 RGB pixels of 8 bits make 300 bytes after each
  // filter byte. Palette indexes need no Colors, as its default is 1.
  if (Reader.EmbeddedPredictor()) {
    TPDFDictionary* parms = s.NewDictionary();
    parms->Add("Predictor", s.NewNumeric(15));
    if (type == 0 || type == 2) parms->Add("Colors", s.NewNumeric(type == 0 ? 1 : 3));
    parms->Add("BitsPerComponent", s.NewNumeric(Reader.ImageBitDepth()));
    parms->Add("Columns", s.NewNumeric(FWidth));
    dict->Add("DecodeParms", parms);
  }
  if (alphaRef) dict->Add("SMask", s.NewIndirectRef(alphaRef->ObjNum, alphaRef->GenNum));
  // Registered last, so that the image is bound to the colour object and not to its mask.
  RegisterImageObject(s.NewStreamWithDict(Reader.ImageData(), dict));
}

}  // namespace folio::pdf
