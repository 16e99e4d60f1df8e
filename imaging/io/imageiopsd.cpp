// The Photoshop entries of the image I/O component: the load around the PSD
// reader and the placement of a single layer's transparency.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "imaging/codecs/pxpsd.h"
#include "imaging/io/bitops.h"
#include "imaging/io/imageio.h"
#include "imaging/io/loadallowance.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// What the reader's decode depends on beyond the record's size, depth and
// channels: the colour mode, and the size of a document's only layer, which
// the reader decodes too (0 x 0 for a document of another layer count).
struct TPsdShape {
  int Mode = 0;
  int64_t LayerWidth = 0;
  int64_t LayerHeight = 0;
};

// The shape of the PSD at the stream's position, which is kept; nothing for
// data that stop short of it.
bool ReadPsdShape(folio::TStream& Stream, TPsdShape& Shape) {
  const int64_t start = Stream.GetPosition();
  uint8_t header[26];
  bool read = Stream.Read(header, 26) == 26 && std::memcmp(header, "8BPS", 4) == 0;
  if (read) {
    Shape.Mode = folio::LoadBE16(header + 24);
    // The colour mode data and the image resources, then the layer section:
    // its length, the layer information's length and the layer count.
    uint8_t field[4];
    for (int section = 0; read && section < 2; ++section) {
      read = Stream.Read(field, 4) == 4;
      if (read) Stream.Seek(folio::LoadBE32(field), folio::TSeekOrigin::soCurrent);
    }
    uint8_t layers[10];
    // A document's only layer: its rectangle, top, left, bottom, right.
    uint8_t rect[16];
    if (read && Stream.Read(layers, 10) == 10 && folio::LoadBE32(layers + 4) > 0 &&
        std::abs(static_cast<int16_t>(folio::LoadBE16(layers + 8))) == 1 && Stream.Read(rect, 16) == 16) {
      const auto side = [&](int At) { return static_cast<int64_t>(static_cast<int32_t>(folio::LoadBE32(rect + At))); };
      Shape.LayerHeight = std::max<int64_t>(side(8) - side(0), 0);
      Shape.LayerWidth = std::max<int64_t>(side(12) - side(4), 0);
    }
  }
  Stream.Seek(start, folio::TSeekOrigin::soBeginning);
  return read;
}

// The bits a pixel of the container the reader fills for a colour mode at a
// depth (0: not decoded), and whether it then becomes 24-bit.
int PsdContainerBits(int Depth, int Mode) {
  constexpr int kBitmap = 0, kGrayscale = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kMultichannel = 7, kDuotone = 8,
                kLab = 9;
  if (Depth == 1) return Mode == kBitmap ? 1 : 0;
  if (Depth != 8 && Depth != 16) return 0;
  switch (Mode) {
    case kGrayscale:
    case kDuotone:
      return Depth;
    case kMultichannel:
    case kIndexed:
      return Depth == 8 ? 8 : 0;
    case kRgb:
      return 3 * Depth;
    case kCmyk:
      return 32;
    case kLab:
      return 24;
    default:
      return 0;
  }
}

// What one picture of Width x Height holds in the reader's container (with
// an alpha channel where the mode has one beside its colours), and what its
// 24-bit form takes; 0 for a mode not decoded.
struct TPsdPicture {
  int64_t Colour = 0;
  int64_t Alpha = 0;
  int64_t Converted = 0;  // 0: kept as it is
  int64_t Stored() const { return AddBytes(Colour, Alpha); }
  int64_t Final() const { return AddBytes(Converted > 0 ? Converted : Colour, Alpha); }
};
TPsdPicture PsdPictureBytes(int64_t Width, int64_t Height, int Depth, int Mode, int Channels) {
  const int bits = PsdContainerBits(Depth, Mode);
  if (bits == 0) return {};
  const int colours = Mode == 3 || Mode == 9 ? 3 : Mode == 4 ? 4 : 1;
  const bool alpha = Mode != 0 && Mode != 2 && Channels > colours;
  const bool converted = bits != 1 && !(bits == 24 && Mode == 3);
  return {MultiplyBytes(ComputeRowLength(std::clamp<int64_t>(Width, 0, INT32_MAX), bits, 32), Height),
          alpha ? ContainerBytes(Width, Height, px8g) : 0, converted ? ContainerBytes(Width, Height, px24RGB) : 0};
}

// The container's alpha channel becomes the layer's, placed where the layer
// lies on the document; 0 outside the layer.
void PlaceLayerAlpha(TPxLayer& Layer, TPxBitmap& Document) {
  if (Document.IsEmpty() || Layer.Bitmap->IsEmpty()) return;
  TPxBitmap& layerAlpha = *Layer.Bitmap->GetAlphaChannel();
  auto alpha = TPxBitmap::CreateAsAlphaChannel(Document.GetWidth(), Document.GetHeight(), Document.GetLocation());
  if (alpha->IsEmpty()) return;
  alpha->Fill(0);
  layerAlpha.CopyRectTo(*alpha, 0, 0, Layer.PosX, Layer.PosY, layerAlpha.GetWidth(), layerAlpha.GetHeight());
  alpha->SyncFull();
  Document.SetAlphaChannel(std::move(alpha));
}

}  // namespace

void TImageIO::ReadPSDParams(folio::TStream& Stream, TProgressRec& Progress) {
  TPsdShape shape;
  bool shaped = false;
  try {
    shaped = ReadPsdShape(Stream, shape);
  } catch (const std::exception&) {
    shaped = false;
  }
  ReadPsdStream(Stream, nullptr, *fParams, nullptr, false, Progress);
  if (!shaped) return;
  // The merged picture, and a document's only layer (with its alpha), each
  // made 24-bit in turn; then the alpha channel placed on the document from
  // the layer's.
  const TIOParamsVals& p = *fParams;
  fParams->fLoadPixelFormat = PsdContainerBits(p.fBitsPerSample, shape.Mode) == 1 ? px1g : px24RGB;
  const TPsdPicture document = PsdPictureBytes(p.fWidth, p.fHeight, p.fBitsPerSample, shape.Mode, p.fSamplesPerPixel);
  TPsdPicture layer;
  if (shape.LayerWidth > 0 && shape.LayerHeight > 0)
    layer = PsdPictureBytes(shape.LayerWidth, shape.LayerHeight, p.fBitsPerSample, shape.Mode, p.fSamplesPerPixel + 1);
  int64_t bytes = AddBytes(AddBytes(document.Stored(), layer.Stored()), std::max(document.Converted, layer.Converted));
  if (layer.Colour > 0) {
    const int64_t placed = ContainerBytes(p.fWidth, p.fHeight, px8g);
    bytes = std::max(bytes, AddBytes(AddBytes(document.Final(), layer.Final()), placed));
  }
  fParams->fLoadBytes = bytes;
}

void TImageIO::LoadFromFilePSD(const std::u16string& FileName) {
  if (RunAsync([this, FileName] { LoadFromFilePSD(FileName); })) return;
  LoadFileThrough(FileName, &TImageIO::LoadPSDCore);
}

void TImageIO::LoadFromStreamPSD(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamPSD(Stream); })) return;
  LoadPSDCore(Stream);
}

void TImageIO::LoadPSDCore(folio::TStream& Stream) {
  fAborting = false;
  if (!MakeConsistentBitmap({})) {
    Fail();
    return;
  }
  fParams->ResetInfo();
  TProgressRec progress = MakeProgressRecord();
  fPxBitmap->RemoveAlphaChannel(false, 0);
  TPxLayerList layers;
  ReadPsdStream(Stream, fPxBitmap, *fParams, &layers, fParams->fPSD_LoadLayers, progress);
  // There is no layer view here: layers asked for are not kept, but the
  // transparency of a document's only layer is.
  if (layers.size() == 1 && !fParams->GetGetThumbnail()) PlaceLayerAlpha(*layers.front(), *fPxBitmap);
  ApplyDefaultDpi();
  AdjustDpiIfAsked();
  fParams->fFileName.clear();
  fParams->fFileType = ioPSD;
  UpdateViewDPI();
  Update();
  DoFinishWork();
}

}  // namespace folio::imaging
