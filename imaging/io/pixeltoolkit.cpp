// The pixel container in a toolkit bitmap: allocation there, keeping in step
// with the toolkit bitmap, wrapping a caller's, the canvas, and copies
// between a container and any toolkit bitmap.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "imaging/io/bitops.h"
#include "imaging/io/imagingstate.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/tempfile.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

std::array<TRGB, 256> GrayPalette() {
  std::array<TRGB, 256> palette;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<uint8_t>(i);
    palette[static_cast<size_t>(i)] = TRGB{level, level, level};
  }
  return palette;
}

// The toolkit format that holds a container format; pfDevice when none does.
TPixelFormat ToolkitFormatOf(TPxPixelFormat Format) {
  switch (Format) {
    case px1g:
      return pf1bit;
    case px8p:
    case px8g:
    case px16g:
      return pf8bit;
    case px24RGB:
      return pf24bit;
    case px32RGB:
      return pf32bit;
    default:
      return pfDevice;
  }
}

// The container format a toolkit format is compared with when the same
// toolkit bitmap is wrapped again.
TPxPixelFormat MappedFormat(TPixelFormat Format) {
  switch (Format) {
    case pf1bit:
      return px1g;
    case pf4bit:
    case pf8bit:
      return px8p;
    default:
      return px24RGB;
  }
}

// The format a toolkit bitmap holds a picture of Format in: the same, or the
// nearest one it has (gray for 16-bit and float gray, 24-bit colour for the
// others), into which the pixels are converted.
TPxPixelFormat ToolkitHeldFormat(TPxPixelFormat Format) {
  switch (Format) {
    case px16g:
    case px32f:
      return px8g;
    case pxCMYK:
    case px48RGB:
    case pxCIELab:
      return px24RGB;
    default:
      return Format;
  }
}

// A 1-bit toolkit bitmap whose entries are black, then white: 1 is white,
// as in px1g.
bool IsMonochrome(TPxToolkitBitmap& Bitmap) {
  if (Bitmap.PixelFormat() != pf1bit) return false;
  TRGB entries[2];
  if (Bitmap.ReadPalette(entries, 2) != 2) return false;
  return entries[0] == TRGB{0, 0, 0} && entries[1] == TRGB{255, 255, 255};
}

}  // namespace

void RequireToolkitFormat(TPxPixelFormat Format) {
  switch (Format) {
    case px32f:
      throw Exception(
          "px32f pixel format not allowed when Location=pxTBitmap Please set ZAvozoDuViva.LegacyBitmap=false.");
    case pxCMYK:
      throw Exception(
          "pxCMYK pixel format not allowed when Location=pxTBitmap. Please set ZAvozoDuViva.LegacyBitmap=false.");
    case px48RGB:
      throw Exception(
          "pxRGB48 pixel format not allowed when Location=pxTBitmap Please set ZAvozoDuViva.LegacyBitmap=false.");
    case pxCIELab:
      throw Exception(
          "pxCIELab pixel format not allowed when Location=pxTBitmap Please set ZAvozoDuViva.LegacyBitmap=false.");
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// The factory

void SetToolkitBitmapFactory(TPxToolkitBitmapFactory Factory) {
  ImagingState().ToolkitBitmapFactory.store(Factory, std::memory_order_release);
}

std::unique_ptr<TPxToolkitBitmap> CreateToolkitBitmap() {
  const TPxToolkitBitmapFactory factory = ImagingState().ToolkitBitmapFactory.load(std::memory_order_acquire);
  return factory ? factory() : nullptr;
}

bool HaveToolkitBitmaps() { return ImagingState().ToolkitBitmapFactory.load(std::memory_order_acquire) != nullptr; }

// ---------------------------------------------------------------------------
// Storage

bool TPxBitmap::AllocateToolkitBitmap(int64_t Size) {
  const int64_t physical = QueryPhysicalMemory(false);
  if (physical > 0 && Size > physical) return false;
  try {
    // px32f, pxCMYK, px48RGB and pxCIELab cannot be held: the reason is
    // raised and caught below, so the allocation fails quietly.
    RequireToolkitFormat(fPixelFormat);
    const TPixelFormat toolkitFormat = ToolkitFormatOf(fPixelFormat);
    if (toolkitFormat == pfDevice) return false;
    if (!fBitmap) {
      fOwnedBitmap = CreateToolkitBitmap();
      fBitmap = fOwnedBitmap.get();
      if (!fBitmap) return false;
    }
    if (!fBitmap->SetPixelFormat(toolkitFormat)) return false;
    if (fPixelFormat == px16g) {
      // A toolkit bitmap has no 16-bit gray: it holds 8-bit gray instead.
      fPixelFormat = px8g;
      fBitCount = kPxBitsPerPixel[px8g];
      fChannelCount = kPxChannelCount[px8g];
    }
    fBitmap->SetSize(fWidth, fHeight);
    if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight) return false;
    if (fPixelFormat == px8g) {
      const auto gray = GrayPalette();
      fBitmap->SetPalette(gray.data(), 256);
    } else if (fPixelFormat == px1g) {
      const TRGB blackWhite[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      fBitmap->SetPalette(blackWhite, 2);
    }
    // The toolkit's rows are 32-bit aligned whatever the container's alignment says.
    fRowLen = static_cast<int>(ComputeRowLength(fWidth, fBitCount, 32));
    RebuildScanlineCache();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TPxBitmap::ReshapeToolkitBitmapTo(TPxBitmap& Source) {
  fRGBPalette.reset();
  fRGBPaletteLen = 0;
  fWidth = Source.fWidth;
  fHeight = Source.fHeight;
  fPixelFormat = ToolkitHeldFormat(Source.fPixelFormat);
  // The toolkit bitmap, the caller's too, is reshaped in place, not replaced.
  if (!AllocateStorage()) return false;
  if (fPixelFormat == Source.fPixelFormat) {
    CopyPixelsFrom(Source);
    return true;
  }
  // Rows of another layout would scramble the picture: it is converted.
  // Only pixels travel here; the caller decides about the alpha channels.
  std::unique_ptr<TPxBitmap> sourceAlpha = std::move(Source.fAlphaChannel);
  try {
    ConvertFormatFrom(Source);
  } catch (...) {
    Source.fAlphaChannel = std::move(sourceAlpha);
    throw;
  }
  Source.fAlphaChannel = std::move(sourceAlpha);
  return true;
}

void TPxBitmap::RebuildScanlineCache() {
  fBitmapScanlines.clear();
  if (!fBitmap || fHeight <= 0) return;
  fBitmapScanlines.reserve(static_cast<size_t>(fHeight));
  for (int row = 0; row < fHeight; ++row) fBitmapScanlines.push_back(fBitmap->ScanLine(row));
}

void TPxBitmap::ReleaseToolkitBitmap() {
  fBitmapScanlines.clear();
  fBitmap = nullptr;
  fOwnedBitmap.reset();
}

void TPxBitmap::RefreshToolkitPalette() {
  if (fLocation != pxTBitmap || !fBitmap || fRGBPaletteLen <= 0) return;
  fBitmap->SetPalette(fRGBPalette.get(), fRGBPaletteLen);
}

void TPxBitmap::UpdateFromTBitmap() {
  if (!fBitmap) return;
  TPixelFormat toolkitFormat = fBitmap->PixelFormat();
  if (toolkitFormat != pfDevice && toolkitFormat != pf1bit && toolkitFormat != pf8bit && toolkitFormat != pf24bit &&
      toolkitFormat != pf32bit) {
    // Rows of other layouts cannot be read as any container format: the
    // bitmap becomes a 24-bit one, which every reader of the rows expects.
    fBitmap->SetPixelFormat(pf24bit);
    toolkitFormat = fBitmap->PixelFormat();
  }
  TPxPixelFormat format = px24RGB;
  switch (toolkitFormat) {
    case pfDevice:
      format = pxnull;
      break;
    case pf1bit:
      format = px1g;
      break;
    case pf8bit:
      format = fIsAlpha || fBitmap->IsGrayPalette() ? px8g : px8p;
      break;
    case pf32bit:
      format = px32RGB;
      break;
    default:
      break;
  }
  const int width = format == pxnull ? 0 : fBitmap->Width();
  const int height = format == pxnull ? 0 : fBitmap->Height();
  if (width != fWidth || height != fHeight || format != fPixelFormat) {
    fWidth = width;
    fHeight = height;
    fPixelFormat = format;
    fBitCount = kPxBitsPerPixel[format];
    fChannelCount = kPxChannelCount[format];
    fRowLen = static_cast<int>(ComputeRowLength(fWidth, fBitCount, 32));
    if (format == px8p && !fRGBPalette) AllocatePalette();
    if (fAlphaChannel && (fAlphaChannel->fWidth != fWidth || fAlphaChannel->fHeight != fHeight))
      fAlphaChannel = CreateAsAlphaChannel(fWidth, fHeight, fLocation);
    RebuildScanlineCache();
  } else if (fHeight > 0 && (fBitmapScanlines.empty() || fBitmap->ScanLine(0) != fBitmapScanlines.front())) {
    RebuildScanlineCache();
  }
  if (fPixelFormat == px8p) {
    if (!fRGBPalette) AllocatePalette();
    fBitmap->ReadPalette(fRGBPalette.get(), fRGBPaletteLen);
  }
}

void TPxBitmap::EncapsulateTBitmap(TPxToolkitBitmap* obj, bool DoFreeImage) {
  if (DoFreeImage) FreeImage(true);
  if (!obj) return;
  if (obj == fBitmap && fLocation == pxTBitmap && obj->Width() == fWidth && obj->Height() == fHeight &&
      MappedFormat(obj->PixelFormat()) == fPixelFormat)
    return;
  // The container's own storage would be lost behind the caller's bitmap.
  ReleaseStorage();
  if (fOwnedBitmap.get() != obj) fOwnedBitmap.reset();
  fBitmap = obj;
  fBitmapScanlines.clear();
  fWidth = fHeight = fRowLen = fBitCount = fChannelCount = 0;
  fPixelFormat = pxnull;
  fLocation = pxTBitmap;
  fEncapsulatedFromTBitmap = true;
  fEncapsulatedFromMemory = false;
  UpdateFromTBitmap();
}

void TPxBitmap::EncapsulateTBitmap(std::unique_ptr<TPxToolkitBitmap> Wrapper, bool DoFreeImage) {
  if (DoFreeImage) FreeImage(true);
  if (!Wrapper) return;
  TPxToolkitBitmap* wrapper = Wrapper.get();
  EncapsulateTBitmap(wrapper, false);
  fOwnedBitmap = std::move(Wrapper);
}

TPxToolkitBitmap* TPxBitmap::VclBitmap() {
  SetLocation(pxTBitmap);
  AdjustCanvasOrientation();
  return fLocation == pxTBitmap ? fBitmap : nullptr;
}

void TPxBitmap::SetVclBitmap(TPxToolkitBitmap* Value) {
  if (fOwnedBitmap.get() != Value) fOwnedBitmap.reset();
  fBitmap = Value;
  RebuildScanlineCache();
}

void TPxBitmap::AdjustCanvasOrientation() {
  if (fBitmap) fBitmap->SetCanvasFlipped(fOrigin == pxboTOPLEFT);
}

void TPxBitmap::SetCanvasCurrentAlpha(int Value) {
  if (fCanvasCurrentAlpha == -1) {
    SetLocation(pxTBitmap);
    // The canvas draws gray levels: any picture becomes 8-bit gray, also
    // one that an in-place conversion here would leave as it is.
    if (fLocation == pxTBitmap && fBitmap && !IsEmpty()) {
      ConvertToolkitPixels(px8g);
    } else {
      SetPixelFormat(px8g);
    }
  }
  if (Value != -1 && fBitmap) fBitmap->SetCanvasGray(Value);
  fCanvasCurrentAlpha = Value;
}

void TPxBitmap::ConvertToolkitBitmap(TPxPixelFormat Value) {
  // Only the conversions a toolkit bitmap makes of itself; any other change
  // leaves it as it is, and the container goes on reporting its format.
  if (IsEmpty()) {
    // Without pixels only the toolkit format is set (kept for the next size).
    if (Value == px1g || Value == px24RGB) fBitmap->SetPixelFormat(ToolkitFormatOf(Value));
  } else if (fBitmap->PixelFormat() == pf1bit && Value == px24RGB) {
    // The toolkit's own 24-bit copy, in the same (perhaps the caller's) bitmap.
    fBitmap->SetPixelFormat(pf24bit);
  } else if (fBitmap->PixelFormat() == pf24bit && (Value == px1g || Value == px8g)) {
    ConvertToolkitPixels(Value);
  }
  UpdateFromTBitmap();
}

void TPxBitmap::ConvertToolkitPixels(TPxPixelFormat Target) {
  if (Target == GetPixelFormat()) return;
  // The pixels go through a copy, so that the converted picture can be
  // written into the same toolkit bitmap: a wrapped one stays the caller's.
  TPxBitmap source;
  source.AssignImage(*this);
  if (source.IsEmpty()) return;  // no memory for the copy: nothing changes
  std::unique_ptr<TPxBitmap> alpha = std::move(fAlphaChannel);
  const bool allocated = Allocate(fWidth, fHeight, Target);
  fAlphaChannel = std::move(alpha);
  if (!allocated) return;
  ConvertFormatFrom(source);
  RefreshToolkitPalette();
}

void TPxBitmap::ResizeToolkitBitmap(int NewWidth, int NewHeight) {
  if (!fBitmap) {
    fOwnedBitmap = CreateToolkitBitmap();
    fBitmap = fOwnedBitmap.get();
    if (!fBitmap || !fBitmap->SetPixelFormat(ToolkitFormatOf(fPixelFormat))) {
      ReleaseToolkitBitmap();
      return;
    }
  }
  fBitmap->SetSize(NewWidth, NewHeight);
  UpdateFromTBitmap();
  fFull = false;
}

// ---------------------------------------------------------------------------
// Copies with toolkit bitmaps

void TPxBitmap::CopyFromTBitmap(TPxToolkitBitmap& Source) {
  if (fLocation == pxTBitmap && (fBitmap || HaveToolkitBitmaps())) {
    if (&Source == fBitmap) return;
    const TPixelFormat format = Source.PixelFormat();
    if (format != pf1bit && format != pf24bit && format != pf32bit) Source.SetPixelFormat(pf24bit);
    if (!fBitmap) {
      fOwnedBitmap = CreateToolkitBitmap();
      fBitmap = fOwnedBitmap.get();
    }
    fBitmap->Assign(Source);
    fWidth = fHeight = 0;
    fPixelFormat = pxnull;
    UpdateFromTBitmap();
    fFull = false;
    return;
  }
  const int width = Source.Width();
  const int height = Source.Height();
  const TPixelFormat format = Source.PixelFormat();
  TPxPixelFormat target = pxnull;
  int paletteEntries = 0;
  switch (format) {
    case pf1bit:
      if (IsMonochrome(Source)) {
        target = px1g;
      } else {
        target = px8p;
        paletteEntries = 2;
      }
      break;
    case pf4bit:
      target = px8p;
      paletteEntries = 16;
      break;
    case pf8bit:
      target = px8p;
      paletteEntries = 256;
      break;
    case pf15bit:
    case pf16bit:
    case pf24bit:
      target = px24RGB;
      break;
    case pf32bit:
      target = px32RGB;
      break;
    default:
      return;  // pfDevice, pfCustom: nothing is allocated or copied
  }
  if (!Allocate(width, height, target)) return;
  if (paletteEntries > 0) {
    std::array<TRGB, 256> entries{};
    const int read = Source.ReadPalette(entries.data(), paletteEntries);
    for (int i = 0; i < read; ++i) SetPaletteColor(i, entries[static_cast<size_t>(i)]);
  }
  const TPxAccessScope writeOnly(*this, pxdWrite);
  const int64_t sourceRowLen = ComputeRowLength(width,
                                                format == pf15bit || format == pf16bit ? 16
                                                : format == pf4bit                     ? 4
                                                : format == pf1bit                     ? 1
                                                : format == pf8bit                     ? 8
                                                : format == pf24bit                    ? 24
                                                                                       : 32,
                                                32);
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = Source.ScanLine(y);
    uint8_t* to = GetScanline(y);
    switch (format) {
      case pf1bit:
        if (target == px1g) {
          std::memcpy(to, from, static_cast<size_t>(std::min<int64_t>(fRowLen, sourceRowLen)));
        } else {
          for (int x = 0; x < width; ++x) to[x] = TestRowBit(from, x) ? 1 : 0;
        }
        break;
      case pf4bit:
        for (int x = 0; x < width; ++x) to[x] = x % 2 == 0 ? from[x / 2] >> 4 : from[x / 2] & 15;
        break;
      case pf15bit:
      case pf16bit:
        for (int x = 0; x < width; ++x) {
          const unsigned v = static_cast<unsigned>(from[2 * x] | from[2 * x + 1] << 8);
          uint8_t* pixel = to + 3 * x;
          if (format == pf15bit) {
            pixel[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
            pixel[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
          } else {
            pixel[2] = static_cast<uint8_t>((v >> 11) * 8);
            pixel[1] = static_cast<uint8_t>(((v >> 5) & 63) * 4);
          }
          pixel[0] = static_cast<uint8_t>((v & 31) * 8);
        }
        break;
      default:
        std::memcpy(to, from, static_cast<size_t>(std::min<int64_t>(fRowLen, sourceRowLen)));
        break;
    }
  }
  fFull = false;
}

void TPxBitmap::CopyToTBitmap(TPxToolkitBitmap& Dest) {
  if (&Dest == fBitmap) return;
  Dest.SetSize(1, 1);
  const auto gray = GrayPalette();
  switch (fPixelFormat) {
    case pxCMYK:
      throw Exception("CMYK to TBitmap not supported");
    case px48RGB:
      throw Exception("RGB48 to TBitmap not supported");
    case pxCIELab:
      throw Exception("CIELab to TBitmap not supported");
    case px1g: {
      Dest.SetPixelFormat(pf1bit);
      const TRGB blackWhite[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
      Dest.SetPalette(blackWhite, 2);
      break;
    }
    case px8p:
      Dest.SetPixelFormat(pf8bit);
      if (fRGBPalette) Dest.SetPalette(fRGBPalette.get(), fRGBPaletteLen);
      break;
    case px8g:
    case px16g:
    case px32f:
      Dest.SetPixelFormat(pf8bit);
      Dest.SetPalette(gray.data(), 256);
      break;
    case px24RGB:
      Dest.SetPixelFormat(pf24bit);
      break;
    case px32RGB:
      Dest.SetPixelFormat(pf32bit);
      break;
    default:
      return;
  }
  if (IsEmpty()) return;
  Dest.SetSize(fWidth, fHeight);
  const TPxAccessScope readOnly(*this, pxdRead);
  const int64_t destRowLen =
      ComputeRowLength(fWidth, fPixelFormat == px16g || fPixelFormat == px32f ? 8 : fBitCount, 32);
  for (int y = 0; y < fHeight; ++y) {
    const uint8_t* from = GetScanline(y);
    uint8_t* to = Dest.ScanLine(y);
    if (fPixelFormat == px16g) {
      for (int x = 0; x < fWidth; ++x) to[x] = from[2 * x + 1];  // the high byte of the little-endian word
    } else if (fPixelFormat == px32f) {
      for (int x = 0; x < fWidth; ++x) {
        float v;
        std::memcpy(&v, from + 4 * x, 4);
        // Values outside 0..1 are limited rather than wrapped (1.004 stays white).
        const float limited = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
        to[x] = static_cast<uint8_t>(limited * 255);
      }
    } else {
      std::memcpy(to, from, static_cast<size_t>(std::min<int64_t>(fRowLen, destRowLen)));
    }
  }
}

}  // namespace folio::imaging
