// The decoder of the images found in a loaded document, its renderer's
// part: an image the engine's own code does not decode (JPEG 2000, JBIG2,
// fax data, Lab, Separation and DeviceN spaces, ...) goes alone onto a
// scratch one-page document, a page of one point per pixel, and the page
// renderer draws that page at 72 dpi. The sizes the image and its coded
// data declare must fit the engine's cap on decoded data first: the
// renderer's decoders allocate what the data ask for.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/Bitmap.h"
#include "pdf/content/ImageDecoder.h"
#include "pdf/core/Document.h"
#include "pdf/core/ObjectCopier.h"
#include "pdf/core/PageTree.h"
#include "pdf/render/PageRenderer.h"
#include "platform/ByteOrder.h"

namespace folio::pdf {

namespace {

// ------------------------------------------------------------- filters

// The filters the renderer undoes, by full and abbreviated name.
bool RendererUndoes(std::string_view Name) {
  static constexpr std::string_view kKnown[] = {
      "ASCIIHexDecode", "AHx", "ASCII85Decode",   "A85",         "LZWDecode",      "LZW",
      "FlateDecode",    "Fl",  "RunLengthDecode", "RL",          "CCITTFaxDecode", "CCF",
      "DCTDecode",      "DCT", "JPXDecode",       "JBIG2Decode", "Crypt"};
  return std::find(std::begin(kKnown), std::end(kKnown), Name) != std::end(kKnown);
}

// Filters that give samples, which only the last place of a chain can hold.
bool GivesSamples(std::string_view Name) {
  return Name == "CCITTFaxDecode" || Name == "CCF" || Name == "DCTDecode" || Name == "DCT" || Name == "JPXDecode" ||
         Name == "JBIG2Decode";
}

// ------------------------------------------------- declared sizes of data

// A bitmap of Width x Height of Bits a pixel fits the cap; one without
// pixels allocates nothing.
bool DeclaredBitmapFits(uint64_t Width, uint64_t Height, uint64_t Bits) {
  return Width == 0 || Height == 0 || ImageSizeFits(Width, Height, Bits);
}

// JPEG data: the frame of the first start-of-frame marker, 8 bits a sample.
// False for data that are no JPEG, or hold no frame before the scan.
bool FoundJPEGSizeFits(std::string_view Data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t size = Data.size();
  if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 1 < size) {
    // Anything between segments is skipped, as the JPEG library does.
    if (bytes[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at + 1 < size && bytes[at + 1] == 0xFF) ++at;
    if (at + 1 >= size) break;
    const uint8_t marker = bytes[at + 1];
    at += 2;
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 8 > size) return false;
      const uint32_t height = folio::LoadBE16(bytes + at + 3), width = folio::LoadBE16(bytes + at + 5);
      const uint32_t components = bytes[at + 7];
      // A height to come from a later marker is not read by the JPEG library.
      return height > 0 && width > 0 && components > 0 && ImageSizeFits(width, height, 8u * components);
    }
    if (at + 2 > size) return false;
    const size_t length = folio::LoadBE16(bytes + at);
    if (length < 2) return false;
    at += length;
  }
  return false;
}

// JPEG 2000 data, a code stream or a JP2 file around one: the image area
// of its size marker, 8 or 16 bits for each component. False for data that
// hold no size marker where one belongs.
bool FoundJPXSizeFits(std::string_view Data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(Data.data());
  size_t start = 0, end = Data.size();
  const auto codeStreamAt = [&](size_t At) {
    return At + 4 <= end && bytes[At] == 0xFF && bytes[At + 1] == 0x4F && bytes[At + 2] == 0xFF &&
           bytes[At + 3] == 0x51;
  };
  if (!codeStreamAt(0)) {
    // The boxes of a JP2 file, up to the code stream box.
    size_t at = 0;
    bool found = false;
    while (at + 8 <= end && !found) {
      uint64_t length = folio::LoadBE32(bytes + at);
      const uint32_t type = folio::LoadBE32(bytes + at + 4);
      size_t header = 8;
      if (length == 1) {
        if (at + 16 > end) return false;
        length = folio::LoadBE64(bytes + at + 8);
        header = 16;
      } else if (length == 0) {
        length = end - at;
      }
      if (length < header || length > end - at) return false;
      if (type == 0x6A703263) {  // "jp2c"
        start = at + header;
        end = at + static_cast<size_t>(length);
        found = true;
      }
      at += static_cast<size_t>(length);
    }
    if (!found || !codeStreamAt(start)) return false;
  }
  // SOC, then SIZ: its length, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, the tile
  // grid, Csiz and three bytes for each component.
  const uint8_t* siz = bytes + start + 4;
  if (end - start < 4 + 40) return false;
  const uint32_t x = folio::LoadBE32(siz + 4), y = folio::LoadBE32(siz + 8);
  const uint32_t xOrigin = folio::LoadBE32(siz + 12), yOrigin = folio::LoadBE32(siz + 16);
  const uint32_t components = folio::LoadBE16(siz + 36);
  if (x <= xOrigin || y <= yOrigin || components == 0 || end - start < 4 + 38 + 3 * size_t{components}) return false;
  uint64_t bits = 0;
  for (uint32_t c = 0; c < components; ++c) bits += (siz[38 + 3 * c] & 0x7F) < 8 ? 8 : 16;
  return ImageSizeFits(x - xOrigin, y - yOrigin, bits);
}

// JBIG2 segments (the embedded organisation a PDF stream holds): the page,
// stripe, region, pattern, halftone grid and symbol counts they declare,
// walked as the renderer reads the segment headers. False when a size does
// not fit, a header refers to more segments than the data could name, or
// a segment's length is left open (its end can only be found by decoding).
// PageWidth carries the page width from the globals to the page's data.
bool FoundJBIG2SizesFit(std::string_view Data, uint32_t& PageWidth) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(Data.data());
  const size_t size = Data.size();
  size_t at = 0;
  while (at + 6 <= size) {
    const uint32_t number = folio::LoadBE32(bytes + at);
    const uint8_t flags = bytes[at + 4];
    const uint32_t type = flags & 0x3F;
    uint64_t referred = bytes[at + 5] >> 5;
    at += 6;
    if (referred == 7) {
      if (at + 3 > size) return true;
      referred = folio::LoadBE32(bytes + at - 1) & 0x1FFFFFFF;
      at += 3 + static_cast<size_t>((referred + 9) >> 3);
    }
    const uint64_t referredSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    if (referred * referredSize > size) return false;
    at += static_cast<size_t>(referred * referredSize) + ((flags & 0x40) ? 4 : 1);
    if (at + 4 > size) return true;
    const uint32_t length = folio::LoadBE32(bytes + at);
    at += 4;
    if (length == 0xFFFFFFFF) return false;
    const uint8_t* data = bytes + at;
    const size_t held = std::min<size_t>(length, size - at);
    const auto field = [&](size_t Offset, size_t Bytes) { return Offset + Bytes <= held; };
    switch (type) {
      case 0:  // symbol dictionary: its exported and new symbols
        if (field(0, 2)) {
          const uint32_t dictFlags = folio::LoadBE16(data);
          size_t counts = 2;
          if (!(dictFlags & 1)) counts += ((dictFlags >> 10) & 3) == 0 ? 8 : 2;
          if ((dictFlags & 2) && !((dictFlags >> 12) & 1)) counts += 4;
          if (field(counts, 8) &&
              !DeclaredBitmapFits(uint64_t{folio::LoadBE32(data + counts)} + folio::LoadBE32(data + counts + 4), 1, 64))
            return false;
        }
        break;
      case 16:  // pattern dictionary: the collective bitmap of its patterns
        if (field(0, 7)) {
          const uint64_t patterns = uint64_t{folio::LoadBE32(data + 3)} + 1;
          if (!DeclaredBitmapFits(patterns * data[1], data[2], 1) || !DeclaredBitmapFits(patterns, 1, 64)) return false;
        }
        break;
      case 48:  // page information
        if (field(0, 8)) {
          PageWidth = folio::LoadBE32(data);
          uint32_t height = folio::LoadBE32(data + 4);
          if (height == 0xFFFFFFFF) height = field(17, 2) ? folio::LoadBE16(data + 17) & 0x7FFF : 0;
          if (!DeclaredBitmapFits(PageWidth, height, 1)) return false;
        }
        break;
      case 50:  // end of stripe: the page grows to its row
        if (field(0, 4) && !DeclaredBitmapFits(PageWidth, uint64_t{folio::LoadBE32(data)} + 1, 1)) return false;
        break;
      case 4:
      case 6:
      case 7:
      case 20:
      case 22:
      case 23:
      case 36:
      case 38:
      case 39:
      case 40:
      case 42:
      case 43:  // regions: their bitmap, and the page grown to hold them
        if (field(0, 16)) {
          const uint32_t width = folio::LoadBE32(data), height = folio::LoadBE32(data + 4);
          const uint64_t bottom = uint64_t{folio::LoadBE32(data + 12)} + height;
          if (!DeclaredBitmapFits(width, height, 1) || !DeclaredBitmapFits(PageWidth, bottom, 1)) return false;
        }
        if (type >= 20 && type <= 23 && field(18, 8) &&
            !DeclaredBitmapFits(folio::LoadBE32(data + 18), folio::LoadBE32(data + 22), 32))
          return false;
        break;
      default:
        break;
    }
    if (length > size - at) return true;
    at += length;
  }
  return true;
}

// The coded data of the chain's last filter declare sizes that fit.
bool CodedSizesFit(const TPDFStream& ImageStream, const TPDFImageDecoder::TFilter& Last) {
  const std::string& name = Last.Name;
  if (name == "CCITTFaxDecode" || name == "CCF") {
    // Two lines of coding positions of the declared width.
    const int32_t columns = Last.Parms ? Last.Parms->IntValue("Columns", 1728) : 1728;
    return DeclaredBitmapFits(static_cast<uint64_t>(std::max(columns, 1)), 2, 64);
  }
  const bool jpeg = name == "DCTDecode" || name == "DCT";
  if (!jpeg && name != "JPXDecode" && name != "JBIG2Decode") return true;
  // The filters before the last one undone.
  const std::string data = const_cast<TPDFStream&>(ImageStream).GetDecodedStream();
  if (jpeg) return FoundJPEGSizeFits(data);
  if (name == "JPXDecode") return FoundJPXSizeFits(data);
  uint32_t pageWidth = 0;
  if (auto* globals = Last.Parms ? FollowedValue<TPDFStream>(Last.Parms, "JBIG2Globals") : nullptr) {
    if (!FoundJBIG2SizesFit(globals->GetDecodedStream(), pageWidth)) return false;
  }
  return FoundJBIG2SizesFit(data, pageWidth);
}

// ----------------------------------------------------------------- drawing

// The entries of the image dictionary that its drawing needs, by full and
// abbreviated name. Its soft mask and mask stay behind (the image's own
// samples are wanted, as an extraction gives them), and so do optional
// content, which could hide it, and an external file.
constexpr std::string_view kDrawnImageKeys[] = {"ColorSpace",  "CS",     "BitsPerComponent", "BPC", "Filter",
                                                "DecodeParms", "DP",     "Decode",           "D",   "ImageMask",
                                                "IM",          "Intent", "SMaskInData"};

// The image alone on a page of one point per pixel over Background (a
// colour operator), drawn at 72 dpi.
bool DrawFoundImageAlone(const TPDFStream& ImageStream, TPDFDocument& Source, int32_t Width, int32_t Height,
                         std::string_view Background, TRGBImage& Pixels) {
  std::string file;
  {
    TPDFDocument scratch;
    if (!scratch.CreateBlank() || !scratch.PageTree()) return false;
    TPDFStructure& s = *scratch.Structure();
    TPDFObjectCopier copier(scratch, Source);
    TPDFDictionary* dict = s.NewDictionary();
    dict->Add("Type", s.NewName("XObject"));
    dict->Add("Subtype", s.NewName("Image"));
    dict->Add("Width", s.NewNumeric(Width));
    dict->Add("Height", s.NewNumeric(Height));
    const TPDFDictionary& source = *ImageStream.Dictionary();
    for (const std::string_view key : kDrawnImageKeys) {
      if (const TPDFObject* value = source.FindValueByKeyName(key)) dict->Add(key, copier.Copy(*value));
    }
    TPDFStream* image = s.NewStreamWithDict(std::string(ImageStream.Data()), dict);
    TPDFPageTree& tree = *scratch.PageTree();
    tree.SetPage(1);
    tree.SetPageWidth(Width);
    tree.SetPageHeight(Height);
    tree.UseXObject("Im", scratch.NewObjRef(image));
    const std::string w = std::to_string(Width), h = std::to_string(Height);
    std::string content = "q ";
    content.append(Background).append(" 0 0 ").append(w).append(" ").append(h).append(" re f Q q ");
    content.append(w).append(" 0 0 ").append(h).append(" 0 0 cm /Im Do Q");
    tree.SetContent(content);
    file = scratch.SaveToString();
  }
  TPDFRenderer renderer;
  std::string error;
  if (file.empty() || !renderer.Open(std::move(file), "", error)) return false;
  TRenderSettings settings;
  settings.DPI = 72;  // one pixel a point
  return renderer.RenderPageImage(0, settings, Pixels, error) && Pixels.Width == Width && Pixels.Height == Height;
}

// Every pixel has the first one's colour.
bool AllPixelsAlike(const TRGBImage& Pixels) {
  const std::vector<uint8_t>& p = Pixels.Pixels;
  for (size_t i = 3; i + 2 < p.size(); i += 3)
    if (p[i] != p[0] || p[i + 1] != p[1] || p[i + 2] != p[2]) return false;
  return true;
}

}  // namespace

bool TPDFImageDecoder::DrawWithRenderer(const TPDFStream& ImageStream, TPDFDocument& Source) {
  const TPDFDictionary& dict = *ImageStream.Dictionary();
  if (!ImageSizeFits(static_cast<uint64_t>(FWidth), static_cast<uint64_t>(FHeight), 24)) return false;
  // A filter the renderer does not know would leave the page blank.
  const std::vector<TFilter> chain = FiltersOf(dict);
  for (size_t i = 0; i < chain.size(); ++i) {
    if (!RendererUndoes(chain[i].Name) || (i + 1 < chain.size() && GivesSamples(chain[i].Name))) return false;
  }
  if (!chain.empty() && !CodedSizesFit(ImageStream, chain.back())) return false;

  // A stencil mask paints black on the white page. Any other image covers
  // its page: drawn over a colour, a page of nothing but that colour is an
  // image the renderer could not draw (a colour space or function it
  // refused) unless the image shows the same over another colour.
  const auto* maskFlag = dynamic_cast<const TPDFBoolean*>(
      dict.FindValueByKeyName(dict.FindIndexByKeyName("ImageMask") >= 0 ? "ImageMask" : "IM", true));
  const bool stencil = maskFlag && maskFlag->AsBoolean();
  TRGBImage pixels;
  if (!DrawFoundImageAlone(ImageStream, Source, FWidth, FHeight, stencil ? "1 g" : "0.8 0.1 0.6 rg", pixels))
    return false;
  if (!stencil && AllPixelsAlike(pixels)) {
    TRGBImage other;
    if (!DrawFoundImageAlone(ImageStream, Source, FWidth, FHeight, "0.1 0.7 0.3 rg", other) ||
        other.Pixels != pixels.Pixels)
      return false;
  }
  TPDFBitmap bitmap;
  if (!bitmap.LoadFromRGB(pixels.Width, pixels.Height, pixels.Pixels)) return false;
  pixels = TRGBImage{};
  KeepBitmap(bitmap);
  return !FData.empty();
}

}  // namespace folio::pdf
