// The metafile import: the metafile drawn by the installed player onto a
// 24-bit surface of the chosen size, copied into the container, and its
// transparency found by a second drawing over the key colour.
#include <algorithm>
#include <cstring>
#include <exception>

#include "imaging/io/imageio.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxmetafile.h"
#include "imaging/io/pxstreams.h"

namespace folio::imaging {
namespace {

// RGB(3, 2, 1): pixels the metafile leaves in this colour are transparent.
constexpr uint8_t kKeyRed = 3, kKeyGreen = 2, kKeyBlue = 1;

// Every pixel of a 24-bit surface becomes the colour (red, green, blue).
void FillSurface(TPxDibbitmap& Surface, uint8_t Red, uint8_t Green, uint8_t Blue) {
  for (int y = 0; y < Surface.Height(); ++y) {
    uint8_t* row = Surface.GetScanline(y);
    for (int x = 0; x < Surface.Width(); ++x) {
      row[3 * x] = Blue;
      row[3 * x + 1] = Green;
      row[3 * x + 2] = Red;
    }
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

// What drawing Metafile at Width x Height (requested as ImportMetafileObject
// takes it) with or without its transparency holds: its EMF bytes, the
// 24-bit surface and the container, and the alpha channel found by drawing
// it again over the key colour.
int64_t MetafileLoadBytes(const TPxMetafile& Metafile, int Width, int Height, bool WithAlpha) {
  int64_t width = Metafile.Width(), height = Metafile.Height();
  ChooseSize(width, height, Width, Height);
  if (width <= 0 || height <= 0) return 0;
  const int64_t picture = ContainerBytes(width, height, px24RGB);
  return AddBytes(AddBytes(static_cast<int64_t>(Metafile.Emf().size()), MultiplyBytes(picture, 2)),
                  WithAlpha ? ContainerBytes(width, height, px8g) : 0);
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

void TImageIO::ImportMetafileObject(TPxMetafile& Metafile, int Width, int Height, bool WithAlpha) {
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
  TPxDibbitmap surface;
  if (!surface.AllocateBits(static_cast<int>(width), static_cast<int>(height), 24)) {
    fAborting = true;
    return;
  }
  fParams->fFileName.clear();
  fParams->fFileType = Metafile.IsEnhanced() ? ioEMF : ioWMF;
  fParams->fBitsPerSample = 8;
  fParams->fSamplesPerPixel = 3;
  fParams->fWidth = fParams->fOriginalWidth = surface.Width();
  fParams->fHeight = fParams->fOriginalHeight = surface.Height();
  fParams->SetDpiX(DefaultDpiX);
  fParams->SetDpiY(DefaultDpiY);
  fParams->FreeColorMap();
  UpdateViewDPI();

  const TColor background = fBackground;
  FillSurface(surface, background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF);
  play(Metafile.Emf(), surface);
  fPxBitmap->CopyFromTDibBitmap(&surface);
  fPxBitmap->RemoveAlphaChannel(false, 0);

  if (WithAlpha) {
    FillSurface(surface, kKeyRed, kKeyGreen, kKeyBlue);
    play(Metafile.Emf(), surface);
    TPxBitmap* alpha = fPxBitmap->GetAlphaChannel();
    if (alpha != nullptr) {
      for (int y = 0; y < surface.Height(); ++y) {
        const uint8_t* keyed = surface.GetScanline(y);
        uint8_t* row = alpha->GetScanline(y);
        for (int x = 0; x < surface.Width(); ++x) {
          const uint8_t* p = keyed + 3 * x;
          row[x] = p[0] == kKeyBlue && p[1] == kKeyGreen && p[2] == kKeyRed ? 0 : 255;
        }
      }
      alpha->SyncFull();
    }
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
      ImportMetafileObject(metafile, Width, Height, WithAlpha);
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
    if (metafile.LoadFromStream(Stream)) ImportMetafileObject(metafile, Width, Height, WithAlpha);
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
