// The metafile import: the metafile drawn by the installed player onto a
// surface of the chosen size, its rows copied into the container, and its
// transparency found by a second drawing over the key colour.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>

#include "imaging/io/imageio.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// RGB(3, 2, 1) as 0x00RRGGBB: pixels the metafile leaves in this colour
// are transparent.
constexpr uint32_t kKeyColor = 0x030201;

// Count pixels 0xffRRGGBB as blue, green, red bytes: four at a time as
// three words, the rest one by one.
void PackRow(const uint32_t* Pixels, uint8_t* Row, int Count) {
  int x = 0;
  for (; x + 4 <= Count; x += 4, Row += 12) {
    const uint32_t a = Pixels[x], b = Pixels[x + 1], c = Pixels[x + 2], d = Pixels[x + 3];
    const uint32_t words[3] = {(a & 0xFFFFFF) | (b << 24), ((b >> 8) & 0xFFFF) | (c << 16),
                               ((c >> 16) & 0xFF) | (d << 8)};
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(Row, words, sizeof words);
    } else {
      for (int i = 0; i < 3; ++i) folio::StoreLE32(Row + 4 * i, words[i]);
    }
  }
  for (; x < Count; ++x, Row += 3) {
    Row[0] = static_cast<uint8_t>(Pixels[x]);
    Row[1] = static_cast<uint8_t>(Pixels[x] >> 8);
    Row[2] = static_cast<uint8_t>(Pixels[x] >> 16);
  }
}

// The drawing size for the arguments, in 64-bit arithmetic: both positive
// set it; one negative keeps the aspect ratio from the other; both negative
// keep the metafile's size. Then the longer side is capped.
void ChooseSize(int64_t& Width, int64_t& Height, int RequestedWidth, int RequestedHeight) {
  const int64_t w = Width, h = Height;
  if (RequestedWidth >= 1 && RequestedHeight >= 1) {
    Width = RequestedWidth;
    Height = RequestedHeight;
  } else if (RequestedWidth < 0 && RequestedHeight > 0) {
    Width = RequestedHeight * w / h;
    Height = RequestedHeight;
  } else if (RequestedHeight < 0 && RequestedWidth > 0) {
    Height = h * RequestedWidth / w;
    Width = RequestedWidth;
  }
  const int64_t cap = MetafileSizeCap;
  if (Width > cap || Height > cap) {
    if (Width < Height) {
      Width = Width * cap / Height;
      Height = cap;
    } else {
      Height = Height * cap / Width;
      Width = cap;
    }
  }
}

// What drawing Metafile at Width x Height (requested as ImportMetaFile
// takes it) with or without its transparency holds: its EMF bytes (a WMF's
// own beside them, held while they are translated), and what
// the installed player holds while it draws, beside the container and the
// alpha channel found by drawing it again over the key colour.
int64_t MetafileLoadBytes(const TPxMetafile& Metafile, int Width, int Height, bool WithAlpha) {
  int64_t width = Metafile.Width(), height = Metafile.Height();
  ChooseSize(width, height, Width, Height);
  if (width <= 0 || height <= 0 || width > MetafileSizeCap || height > MetafileSizeCap) return 0;
  const TMetafileDrawingBytes drawing = GetMetafileDrawingBytes();
  const int64_t player =
      drawing != nullptr ? drawing(Metafile.Emf(), static_cast<int>(width), static_cast<int>(height)) : 0;
  return AddBytes(
      AddBytes(AddBytes(static_cast<int64_t>(Metafile.Emf().size()), Metafile.TranslatedFromBytes()), player),
      AddBytes(ContainerBytes(width, height, px24RGB), WithAlpha ? ContainerBytes(width, height, px8g) : 0));
}

}  // namespace

bool ReadMetafileParams(folio::TStream& Stream, TIOParamsVals& Params) {
  TPxMetafile metafile;
  if (!metafile.LoadFromStream(Stream)) return false;
  Params.fFileType = metafile.IsEnhanced() ? ioEMF : ioWMF;
  Params.fBitsPerSample = 8;
  Params.fSamplesPerPixel = 3;
  const auto side = [](int64_t Pixels) { return static_cast<int>(std::clamp<int64_t>(Pixels, 0, INT32_MAX)); };
  Params.fWidth = Params.fOriginalWidth = side(metafile.Width());
  Params.fHeight = Params.fOriginalHeight = side(metafile.Height());
  Params.SetDpiX(DefaultDpiX);
  Params.SetDpiY(DefaultDpiY);
  Params.FreeColorMap();
  // The load draws it at its own size, with its transparency.
  Params.fLoadPixelFormat = px24RGB;
  Params.fLoadBytes = MetafileLoadBytes(metafile, -1, -1, true);
  return true;
}

void TImageIO::ImportMetaFile(TPxMetafile& Metafile, int Width, int Height, bool WithAlpha) {
  fAborting = false;
  if (Metafile.Width() <= 0 || Metafile.Height() <= 0) {
    fAborting = true;
    return;
  }
  if (Width == 0 || Height == 0 || !MakeConsistentBitmap({})) return;
  const TMetafilePlayer play = GetMetafilePlayer();
  if (play == nullptr) {
    fAborting = true;  // nothing on this side can draw it
    return;
  }
  fParams->ResetInfo();
  int64_t width = Metafile.Width(), height = Metafile.Height();
  ChooseSize(width, height, Width, Height);
  // A side that comes to nothing (a picture far longer than wide) fails
  // rather than drawing an empty image.
  if (width <= 0 || height <= 0 || width > MetafileSizeCap || height > MetafileSizeCap) {
    fAborting = true;
    return;
  }
  Metafile.SetSize(width, height);
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  fParams->fFileName.clear();
  fParams->fFileType = Metafile.IsEnhanced() ? ioEMF : ioWMF;
  fParams->fBitsPerSample = 8;
  fParams->fSamplesPerPixel = 3;
  fParams->fWidth = fParams->fOriginalWidth = w;
  fParams->fHeight = fParams->fOriginalHeight = h;
  fParams->SetDpiX(DefaultDpiX);
  fParams->SetDpiY(DefaultDpiY);
  fParams->FreeColorMap();
  UpdateViewDPI();

  // The drawing and its transparency's drawing together do the work the
  // picture's size and data allow them (loadallowance.h). They fill storage
  // of their own under the container's settings: one ended early (refused,
  // or the load aborted) fails the import and leaves the container as it
  // was, and frees what it drew.
  const TPictureWorkScope ownWork(width * height, static_cast<int64_t>(Metafile.Emf().size()));
  TPxBitmap previous;
  const bool fullReallocate = fPxBitmap->GetFullReallocate();
  fPxBitmap->SwitchTo(previous);
  const auto fail = [&] {
    previous.SwitchTo(*fPxBitmap);
    fPxBitmap->SetFullReallocate(fullReallocate);
    fAborting = true;
  };
  TProgressRec progress = MakeProgressRecord();
  BeginProgressSteps(progress, 100);
  const auto draw = [&](uint32_t Ground, int First, int Last, const TMetafileRows& Rows) {
    TMetafileWork work(&progress, First, Last);
    play(Metafile.Emf(), w, h, Ground, work, Rows);
    return !work.Ended();
  };
  // The picture over the background: the container takes its rows.
  const TColor background = fBackground;
  const uint32_t ground = ((background & 0xFF) << 16) | (background & 0xFF00) | ((background >> 16) & 0xFF);
  bool held = false;
  if (!draw(ground, 0, WithAlpha ? 50 : 100,
            [&](int Y, const uint32_t* Pixels) {
              if (Y == 0) held = fPxBitmap->Allocate(w, h, px24RGB);
              if (held) PackRow(Pixels, fPxBitmap->GetScanline(Y), w);
            }) ||
      !held) {
    fail();
    return;
  }
  fPxBitmap->RemoveAlphaChannel(false, 0);

  if (WithAlpha) {
    // Drawn again over the key colour: what keeps it is transparent.
    TPxBitmap* alpha = fPxBitmap->GetAlphaChannel();
    if (!draw(kKeyColor, 50, 100, [&](int Y, const uint32_t* Pixels) {
          if (alpha == nullptr) return;
          uint8_t* row = alpha->GetScanline(Y);
          for (int x = 0; x < w; ++x) row[x] = (Pixels[x] & 0xFFFFFF) == kKeyColor ? 0 : 255;
        })) {
      fail();
      return;
    }
    if (alpha != nullptr) alpha->SyncFull();
  }
  if (previous.GetEncapsulatedFromMemory() || previous.GetEncapsulatedFromTBitmap()) {
    // Storage the caller lent takes the picture, as any load into it does.
    TPxBitmap drawn;
    fPxBitmap->SwitchTo(drawn);
    previous.SwitchTo(*fPxBitmap);
    fPxBitmap->Assign(drawn);
    if (fPxBitmap->IsEmpty()) fAborting = true;
  }
  Update();
}

void TImageIO::ImportMetafile(const std::u16string& FileName, int Width, int Height, bool WithAlpha) {
  if (RunAsync([this, FileName, Width, Height, WithAlpha] { ImportMetafile(FileName, Width, Height, WithAlpha); }))
    return;
  fAborting = true;
  // A file that cannot be opened is the caller's to hear of, after the
  // final report.
  const std::unique_ptr<folio::TStream> file = OpenInsideLoad(FileName);
  try {
    TPxMetafile metafile;
    if (metafile.LoadFromStream(*file)) {
      ImportMetaFile(metafile, Width, Height, WithAlpha);
      fParams->fFileName = FileName;
    }
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
}

void TImageIO::ImportMetafile(folio::TStream& Stream, int Width, int Height, bool WithAlpha) {
  fAborting = true;
  try {
    TPxMetafile metafile;
    if (metafile.LoadFromStream(Stream)) ImportMetaFile(metafile, Width, Height, WithAlpha);
  } catch (const std::exception&) {
    fAborting = true;
  }
  DoFinishWork();
}

void TImageIO::LoadFromFileMetafile(const std::u16string& FileName) { ImportMetafile(FileName, -1, -1, true); }

void TImageIO::LoadFromStreamMetafile(folio::TStream& Stream) {
  if (RunAsync([this, &Stream] { LoadFromStreamMetafile(Stream); })) return;
  ImportMetafile(Stream, -1, -1, true);
}

}  // namespace folio::imaging
