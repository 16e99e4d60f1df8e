// The pixel container: rectangle copies, region moves, canvas resizing,
// fills, alpha merging and compositing, and copies through selection masks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/io/colorconv.h"
#include "imaging/io/dibbitmap.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxmask.h"
#include "imaging/io/render.h"
#include "imaging/io/resample.h"

namespace folio::imaging {
namespace {

// Bytes per pixel of same-format rectangle copies; 0 where none is made.
int CopyBytesPerPixel(TPxPixelFormat Format) {
  // px1g falls under 0 because its pixels do not start on byte boundaries; CopyRectTo and
  // MaskPixelCopy test for it separately and copy single bits. A format added here must have
  // whole-byte pixels.
  switch (Format) {
    case px8p:
    case px8g:
      return 1;
    case px16g:
      return 2;
    case px24RGB:
    case pxCIELab:
      return 3;
    case px32f:
    case pxCMYK:
    case px32RGB:
      return 4;
    case px48RGB:
      return 6;
    default:
      return 0;
  }
}

// The clipped rectangle of a copy from Source to Dest.
struct TClip {
  // The starts are only meaningful while Width and Height are both above 0, so callers test those
  // two first.
  int DestX = 0;
  int DestY = 0;
  int SourceX = 0;
  int SourceY = 0;
  int Width = 0;
  int Height = 0;
};

// One axis of the clipping: the start on both sides and the length of the
// part that lies inside both images. A rectangle beyond an edge of either
// image copies nothing (rather than its border column or row).
void ClipAxis(int64_t Source, int64_t Dest, int64_t Length, int64_t SourceSize, int64_t DestSize, int& SourceStart,
              int& DestStart, int& Count) {
  // Cutting at one side shifts the other by the same amount, so pixels stay paired. Source -5,
  // Dest -3, Length 10 becomes -2, 0, 7 here, and 0, 2, 5 after the next step. The order is free
  // of conflict, as the second step can only raise Dest.
  if (Dest < 0) {
    Source -= Dest;
    Length += Dest;
    Dest = 0;
  }
  if (Source < 0) {
    Dest -= Source;
    Length += Source;
    Source = 0;
  }
  // A start beyond either image makes its difference negative, and the last line turns that into a
  // count of 0. The sums are 64-bit, so extreme int arguments do not overflow.
  Length = std::min({Length, SourceSize - Source, DestSize - Dest});
  // Limiting the start to the image size makes the cast to int fit even when nothing is left to
  // copy.
  SourceStart = static_cast<int>(std::min(Source, SourceSize));
  DestStart = static_cast<int>(std::min(Dest, DestSize));
  Count = static_cast<int>(std::max<int64_t>(Length, 0));
}

// Both axes are clipped independently; if either count is 0, the whole copy is void.
TClip ClipRect(int SourceWidth, int SourceHeight, int DestWidth, int DestHeight, int SrcX, int SrcY, int DstX, int DstY,
               int RectWidth, int RectHeight) {
  TClip clip;
  ClipAxis(SrcX, DstX, RectWidth, SourceWidth, DestWidth, clip.SourceX, clip.DestX, clip.Width);
  ClipAxis(SrcY, DstY, RectHeight, SourceHeight, DestHeight, clip.SourceY, clip.DestY, clip.Height);
  return clip;
}

// The fills have a single double parameter for gray levels, float levels and colours alike. For
// colour formats its whole part is read as a TColor.
TRGB ColorOfValue(double Value) { return ColorToTRGB(static_cast<TColor>(static_cast<int64_t>(TruncToInt(Value)))); }

// Fill uses this to decide whether a colour image counts as full.
bool IsWhite(TRGB Color) { return Color.r == 255 && Color.g == 255 && Color.b == 255; }

// One pixel of Format with the colour or level the fills take from Value,
// as its bytes; the px32RGB fourth byte is not part of it.
std::vector<uint8_t> FillPixel(TPxPixelFormat Format, double Value, bool TruncateFloat) {
  // Both readings of Value are prepared, and the format decides which one is used.
  const int level = TruncToInt(Value);
  const TRGB color = ColorOfValue(Value);
  std::vector<uint8_t> pixel;
  switch (Format) {
    case px8p:
    case px8g:
      // The cast keeps the low byte, so level 300 is stored as 44 (300 - 256). Fill masks its
      // level the same way.
      pixel = {static_cast<uint8_t>(level)};
      break;
    case px16g: {
      const auto word = static_cast<uint16_t>(level);
      pixel.resize(2);
      std::memcpy(pixel.data(), &word, 2);
      break;
    }
    case px24RGB:
    case px32RGB:
      // Bytes are stored blue first. For px32RGB the result has three bytes though a pixel takes
      // four, which FillRowPixels allows for.
      pixel = {color.b, color.g, color.r};
      break;
    case px32f: {
      // FillRect asks for truncation and Fill does not: a Value of 0.7 is stored as 0.0 by the
      // former and as 0.7 by the latter.
      const float value = TruncateFloat ? static_cast<float>(level) : static_cast<float>(Value);
      pixel.resize(4);
      std::memcpy(pixel.data(), &value, 4);
      break;
    }
    case pxCMYK: {
      const TCMYK cmyk = RgbToCmykColor(color);
      pixel = {cmyk.c, cmyk.m, cmyk.y, cmyk.k};
      break;
    }
    case px48RGB: {
      // The factor 257 spreads 8 bits over the full 16-bit range: 255 gives 65,535 and 128 gives
      // 32,896. Here red comes first, unlike in px24RGB.
      const uint16_t words[3] = {static_cast<uint16_t>(color.r * 257), static_cast<uint16_t>(color.g * 257),
                                 static_cast<uint16_t>(color.b * 257)};
      pixel.resize(6);
      std::memcpy(pixel.data(), words, 6);
      break;
    }
    case pxCIELab: {
      const TCIELab lab = RgbToLabColor(color);
      pixel = {lab.l, static_cast<uint8_t>(lab.a), static_cast<uint8_t>(lab.b)};
      break;
    }
    // Formats without a case, px1g among them, give an empty vector. FillRect takes that as a sign
    // to paint nothing.
    default:
      break;
  }
  return pixel;
}

// Writes pixels x1..x2 of a row with Pixel (px32RGB: three of four bytes).
void FillRowPixels(uint8_t* Row, TPxPixelFormat Format, int x1, int x2, const std::vector<uint8_t>& Pixel) {
  // The step is the distance between pixels, not the number of bytes written, so a px32RGB pixel
  // keeps its fourth byte. Both x1 and x2 are painted.
  const size_t step = Format == px32RGB ? 4 : Pixel.size();
  for (int x = x1; x <= x2; ++x) std::memcpy(Row + static_cast<size_t>(x) * step, Pixel.data(), Pixel.size());
}

// The mask's pixel copy: the pixels the mask selects go from Source to
// Dest. Positions are the mask's own, or (SourceOnlyMask,
// DestinationOnlyMask) relative to its box for that side. The formats must
// be the same; with AlphaChannel the source alpha comes along.
void MaskPixelCopy(TPxMask& Mask, TPxBitmap& Source, TPxBitmap& Dest, bool DestinationOnlyMask, bool SourceOnlyMask,
                   bool AlphaChannel) {
  const TPxPixelFormat format = Source.GetPixelFormat();
  if (Mask.IsEmpty() || format != Dest.GetPixelFormat() || Source.IsEmpty() || Dest.IsEmpty()) return;
  const int bytes = CopyBytesPerPixel(format);
  // Zero bytes per pixel means no copy is defined, except for px1g, which is handled bit by bit
  // below.
  if (bytes == 0 && format != px1g) return;
  const int x1 = std::max(Mask.X1(), 0);
  const int y1 = std::max(Mask.Y1(), 0);
  const int x2 = std::min(Mask.X2(), Mask.Width() - 1);
  const int y2 = std::min(Mask.Y2(), Mask.Height() - 1);
  // Relative positions count from the box corner before clipping. If the box starts at column -2,
  // mask column 0 belongs at column 2 of the box-sized image, not at 0.
  const int boxX = Mask.X1();
  const int boxY = Mask.Y1();
  TPxBitmap* sourceAlpha = AlphaChannel && Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  // The destination's alpha channel is asked for only when there is source alpha to put into it.
  TPxBitmap* destAlpha = sourceAlpha ? Dest.GetAlphaChannel() : nullptr;
  const TPxAccessScope readSource(Source, pxdRead);
  // Read access is needed besides write access, because pixels the mask leaves out must keep their
  // values in the same row.
  const TPxAccessScope writeDest(Dest, pxdReadWrite);
  std::vector<uint8_t> sourceRow(static_cast<size_t>(Source.GetRowLen()));
  for (int y = y1; y <= y2; ++y) {
    const int sy = SourceOnlyMask ? y - boxY : y;
    const int dy = DestinationOnlyMask ? y - boxY : y;
    // Mask and images may differ in size, so each row, and below each column, is checked against
    // both images and skipped when outside.
    if (sy < 0 || sy >= Source.GetHeight() || dy < 0 || dy >= Dest.GetHeight()) continue;
    // A copy of the source row: Source and Dest may both lend rows one at a time.
    std::memcpy(sourceRow.data(), Source.GetScanline(sy), sourceRow.size());
    uint8_t* destRow = Dest.GetScanline(dy);
    for (int x = x1; x <= x2; ++x) {
      if (Mask.GetPixel(x, y) == 0) continue;
      const int sx = SourceOnlyMask ? x - boxX : x;
      const int dx = DestinationOnlyMask ? x - boxX : x;
      if (sx < 0 || sx >= Source.GetWidth() || dx < 0 || dx >= Dest.GetWidth()) continue;
      if (format == px1g) {
        SetRowBit(destRow, dx, TestRowBit(sourceRow.data(), sx) != 0);
      } else {
        std::memcpy(destRow + static_cast<size_t>(dx) * bytes, sourceRow.data() + static_cast<size_t>(sx) * bytes,
                    static_cast<size_t>(bytes));
      }
    }
    if (!sourceAlpha) continue;
    const uint8_t* alphaFrom = sourceAlpha->GetScanline(sy);
    uint8_t* alphaTo = destAlpha->GetScanline(dy);
    for (int x = x1; x <= x2; ++x) {
      const int sx = SourceOnlyMask ? x - boxX : x;
      const int dx = DestinationOnlyMask ? x - boxX : x;
      if (Mask.GetPixel(x, y) != 0 && sx >= 0 && sx < Source.GetWidth() && dx >= 0 && dx < Dest.GetWidth())
        alphaTo[dx] = alphaFrom[sx];
    }
  }
  // The copied levels may be below 255, so the full mark is dropped without scanning the channel.
  if (destAlpha) destAlpha->SetFull(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rectangle copies

void TPxBitmap::CopyRectTo(TPxBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth, int RectHeight) {
  // Copies between equal formats, or from px1g to px24RGB; any other pair does nothing. Only the
  // pixels go across: palette and alpha channel are left to the caller.
  const TPxPixelFormat from = GetPixelFormat();
  const TPxPixelFormat to = Dest.GetPixelFormat();
  const bool bitToBit = from == px1g && to == px1g;
  const bool bitToRgb = from == px1g && to == px24RGB;
  const int bytes = from == to ? CopyBytesPerPixel(from) : 0;
  if (!bitToBit && !bitToRgb && bytes == 0) return;
  if (&Dest == this) {
    // Within one image: through a copy, so that overlapping rectangles are safe.
    MoveRegion(SrcX, SrcY, SrcX + RectWidth - 1, SrcY + RectHeight - 1, DstX, DstY, 0, false);
    return;
  }
  const TClip clip = ClipRect(GetWidth(), GetHeight(), Dest.GetWidth(), Dest.GetHeight(), SrcX, SrcY, DstX, DstY,
                              RectWidth, RectHeight);
  if (clip.Width <= 0 || clip.Height <= 0) return;
  const TPxAccessScope readSource(*this, pxdRead);
  // The rectangle may cover just part of a row, so the rest of the row has to be read and kept.
  const TPxAccessScope writeDest(Dest, pxdReadWrite);
  for (int i = 0; i < clip.Height; ++i) {
    const uint8_t* source = GetScanline(clip.SourceY + i);
    uint8_t* dest = Dest.GetScanline(clip.DestY + i);
    if (bitToBit) {
      // Source and destination columns may sit at different bit positions within their bytes, so a
      // plain memcpy would not do.
      CopyBitsExact(dest, clip.DestX, source, clip.SourceX, clip.Width);
    } else if (bitToRgb) {
      // A set bit becomes white and a clear bit black, with the same value in all three channels.
      for (int x = 0; x < clip.Width; ++x)
        std::memset(dest + static_cast<size_t>(clip.DestX + x) * 3, TestRowBit(source, clip.SourceX + x) ? 255 : 0, 3);
    } else {
      std::memcpy(dest + static_cast<size_t>(clip.DestX) * bytes, source + static_cast<size_t>(clip.SourceX) * bytes,
                  static_cast<size_t>(clip.Width) * bytes);
    }
  }
}

void TPxBitmap::MergeAlphaRectTo(TPxBitmap& Dest, int SrcX, int SrcY, int DstX, int DstY, int RectWidth,
                                 int RectHeight) {
  // Merges only the alpha levels of the two images; their colour pixels are not touched. Both
  // sides must be px8g, and merging a channel with itself is skipped.
  TPxBitmap* sourceAlpha = AlphaTarget();
  TPxBitmap* destAlpha = Dest.AlphaTarget();
  if (!sourceAlpha || !destAlpha || sourceAlpha == destAlpha) return;
  if (sourceAlpha->GetPixelFormat() != px8g || destAlpha->GetPixelFormat() != px8g) return;
  const TClip clip = ClipRect(sourceAlpha->GetWidth(), sourceAlpha->GetHeight(), destAlpha->GetWidth(),
                              destAlpha->GetHeight(), SrcX, SrcY, DstX, DstY, RectWidth, RectHeight);
  if (clip.Width <= 0 || clip.Height <= 0) return;
  const TPxAccessScope readSource(*sourceAlpha, pxdRead);
  const TPxAccessScope writeDest(*destAlpha, pxdReadWrite);
  for (int i = 0; i < clip.Height; ++i) {
    const uint8_t* source = sourceAlpha->GetScanline(clip.SourceY + i) + clip.SourceX;
    uint8_t* dest = destAlpha->GetScanline(clip.DestY + i) + clip.DestX;
    // The more opaque level wins: 100 over 180 leaves 180. No level is ever lowered, so a channel
    // marked full stays full and its mark needs no update.
    for (int x = 0; x < clip.Width; ++x) dest[x] = std::max(dest[x], source[x]);
  }
}

// Moves the rectangle with inclusive corners x1, y1 and x2, y2 so that its corner lands on DstX,
// DstY. With FillSource the old place is painted with BackgroundValue.
void TPxBitmap::MoveRegion(int x1, int y1, int x2, int y2, int DstX, int DstY, double BackgroundValue,
                           bool FillSource) {
  if (IsEmpty()) return;
  // Only the part of the rectangle inside the image moves: what lies outside
  // holds no pixels to carry along.
  const int64_t left = std::max(x1, 0);
  const int64_t top = std::max(y1, 0);
  const int64_t right = std::min(x2, fWidth - 1);
  const int64_t bottom = std::min(y2, fHeight - 1);
  if (right < left || bottom < top) {
    if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
    return;
  }
  // The target shifts by as much as was cut off at the left or top: with x1 = -3 and DstX = 10,
  // column 0 goes to 13.
  const int64_t toX = DstX + (left - x1);
  const int64_t toY = DstY + (top - y1);
  TPxBitmap region(static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1), fPixelFormat);
  // If the temporary image cannot be had, this returns before the source is painted over, so no
  // pixels are lost.
  if (region.IsEmpty()) return;
  CopyRectTo(region, static_cast<int>(left), static_cast<int>(top), 0, 0, region.fWidth, region.fHeight);
  // Painting must come after the region is saved and before it is written back. Otherwise the
  // background would be saved too, or would cover moved pixels where the two places overlap.
  if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
  // Such a position does not fit an int and lies beyond the image, so nothing needs to be written
  // there.
  if (toX > INT32_MAX || toY > INT32_MAX) return;
  region.CopyRectTo(*this, 0, 0, static_cast<int>(toX), static_cast<int>(toY), region.fWidth, region.fHeight);
}

void TPxBitmap::Resize(int NewWidth, int NewHeight, double BackgroundValue, double AlphaValue, TPxHAlign HorizAlign,
                       TPxVAlign VertAlign) {
  // The old size is kept aside because the grow step still needs it after SetWidth and SetHeight
  // have run.
  const int width = GetWidth();
  const int height = GetHeight();
  if (NewWidth <= 0 || NewHeight <= 0 || IsEmpty()) return;
  TPxBitmap* alpha = fAlphaChannel.get();
  // SetWidth and SetHeight keep the first columns and rows, so the part to be kept is moved there
  // before the cut. Centred from 100 to 60 columns, columns 20..79 go to 0..59; right-aligned, it
  // is columns 40..99.
  const auto shrink = [&](TPxBitmap& Image, double Background) {
    if (NewWidth < width && HorizAlign != pxhLeft) {
      const int from = HorizAlign == pxhCenter ? (width - NewWidth) / 2 : width - NewWidth;
      Image.MoveRegion(from, 0, from + NewWidth - 1, height - 1, 0, 0, Background, true);
    }
    if (NewHeight < height && VertAlign != pxvTop) {
      const int from = VertAlign == pxvCenter ? (height - NewHeight) / 2 : height - NewHeight;
      Image.MoveRegion(0, from, width - 1, from + NewHeight - 1, 0, 0, Background, true);
    }
  };
  const auto grow = [&](TPxBitmap& Image, double Background) {
    // Rows below keptHeight are not part of the old picture yet; if the height grows, they are
    // painted in the second step.
    const int keptHeight = std::min(height, NewHeight);
    if (width < NewWidth) {
      // The added columns are painted first, then the picture moves over them. Centred from 60 to
      // 100 columns, 60..99 are painted, the picture moves to 20..79, and the move leaves
      // background in 0..19.
      Image.FillRect(width, 0, NewWidth - 1, NewHeight - 1, Background);
      if (HorizAlign != pxhLeft) {
        const int to = HorizAlign == pxhCenter ? (NewWidth - width) / 2 : NewWidth - width;
        Image.MoveRegion(0, 0, width - 1, keptHeight - 1, to, 0, Background, true);
      }
    }
    if (height < NewHeight) {
      Image.FillRect(0, height, NewWidth - 1, NewHeight - 1, Background);
      if (VertAlign != pxvTop) {
        const int to = VertAlign == pxvCenter ? (NewHeight - height) / 2 : NewHeight - height;
        // The full new width moves down, including the side margins just painted, so the corners
        // come out as background too.
        Image.MoveRegion(0, 0, NewWidth - 1, height - 1, 0, to, Background, true);
      }
    }
  };
  // The order matters: shrink while the old pixels exist, then change the size, then grow into the
  // new space. One axis may shrink while the other grows, as each test looks at its own axis.
  shrink(*this, BackgroundValue);
  if (alpha) shrink(*alpha, AlphaValue);
  SetWidth(NewWidth);
  SetHeight(NewHeight);
  if (GetWidth() != NewWidth || GetHeight() != NewHeight) return;  // the new size could not be had
  grow(*this, BackgroundValue);
  if (fAlphaChannel) {
    grow(*fAlphaChannel, AlphaValue);
    // With an AlphaValue of 255 the new border is opaque and the mark is left as it is.
    if (AlphaValue < 255 && (width < NewWidth || height < NewHeight)) fAlphaChannel->SetFull(false);
  }
}

// ---------------------------------------------------------------------------
// Fills

void TPxBitmap::Fill(double Value) {
  if (IsEmpty()) return;
  const int level = TruncToInt(Value);
  const TRGB color = ColorOfValue(Value);
  // File-held rows are not read, except where a px32RGB pixel keeps its fourth byte.
  const TPxAccessScope access(*this, fPixelFormat == px32RGB ? pxdReadWrite : pxdWrite);
  const auto rowLength = static_cast<size_t>(fRowLen);
  switch (fPixelFormat) {
    case px1g:
      // Whole bytes are set, including unused bits at the end of each row.
      for (int y = 0; y < fHeight; ++y) std::memset(GetScanline(y), level != 0 ? 0xFF : 0, rowLength);
      fFull = level != 0;
      return;
    case px8p:
    case px8g:
      // Level 255 marks the image full; level 300 is stored as 44 and clears the mark.
      for (int y = 0; y < fHeight; ++y) std::memset(GetScanline(y), level & 0xFF, rowLength);
      fFull = level == 255;
      return;
    case px16g:
    case px32f:
    case pxCMYK:
    case px48RGB:
    case pxCIELab:
    case px24RGB: {
      // One row is built and copied to every row.
      std::vector<uint8_t> row(rowLength, 0);
      FillRowPixels(row.data(), fPixelFormat, 0, fWidth - 1, FillPixel(fPixelFormat, Value, false));
      for (int y = 0; y < fHeight; ++y) std::memcpy(GetScanline(y), row.data(), rowLength);
      if (fPixelFormat == px16g) {
        fFull = level == 65535;
      } else if (fPixelFormat == px32f) {
        fFull = Value == 1.0;
      } else {
        fFull = IsWhite(color);
      }
      return;
    }
    case px32RGB: {
      const std::vector<uint8_t> pixel = FillPixel(fPixelFormat, Value, false);
      // Each row is written in place here: copying a prepared row would overwrite the fourth byte
      // of every pixel.
      for (int y = 0; y < fHeight; ++y) FillRowPixels(GetScanline(y), fPixelFormat, 0, fWidth - 1, pixel);
      fFull = IsWhite(color);
      return;
    }
    default:
      return;
  }
}

// The corners are inclusive and clipped to the image. fFull is not changed, so code that paints a
// translucent level into an alpha channel sets the mark itself, as Resize does.
void TPxBitmap::FillRect(int x1, int y1, int x2, int y2, double Value) {
  if (IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, fWidth - 1);
  y2 = std::min(y2, fHeight - 1);
  if (y2 < y1 || x2 < x1) return;
  const TPxAccessScope readWrite(*this, pxdReadWrite);
  if (fPixelFormat == px1g) {
    // The level is truncated first, so 0.9 clears the bits and 1 sets them.
    const bool set = TruncToInt(Value) != 0;
    for (int y = y1; y <= y2; ++y) {
      uint8_t* row = GetScanline(y);
      for (int x = x1; x <= x2; ++x) SetRowBit(row, x, set);
    }
    return;
  }
  const std::vector<uint8_t> pixel = FillPixel(fPixelFormat, Value, true);
  if (pixel.empty()) return;
  for (int y = y1; y <= y2; ++y) FillRowPixels(GetScanline(y), fPixelFormat, x1, x2, pixel);
}

// ---------------------------------------------------------------------------
// Alpha

void TPxBitmap::MergeWithAlpha(TPxBitmap& Bitmap, int DstX, int DstY, int DstWidth, int DstHeight, int Transparency,
                               TResampleFilter ResampleFilter, TPxRenderOperation Operation) {
  if (&Bitmap == this || IsEmpty() || Bitmap.IsEmpty()) return;
  if (fPixelFormat != px24RGB || Bitmap.GetPixelFormat() != px24RGB) return;
  // A width or height of -1 takes that of Bitmap; any other value that differs from it causes a
  // resampled copy to be blended instead.
  const int wantedWidth = DstWidth == -1 ? Bitmap.GetWidth() : DstWidth;
  const int wantedHeight = DstHeight == -1 ? Bitmap.GetHeight() : DstHeight;
  if (wantedWidth <= 0 || wantedHeight <= 0) return;
  TPxBitmap* source = &Bitmap;
  TPxBitmap resampled;
  if (wantedWidth != Bitmap.GetWidth() || wantedHeight != Bitmap.GetHeight()) {
    if (!resampled.Allocate(wantedWidth, wantedHeight, px24RGB)) return;
    ResampleBitmap(Bitmap, resampled, ResampleFilter, nullptr, nullptr);
    source = &resampled;
  }
  // The part of the source left of or above this image is skipped. A 50-pixel-wide source at DstX
  // = -10 starts with its column 10 and covers columns 0..39.
  const int skipX = DstX < 0 ? -DstX : 0;
  const int skipY = DstY < 0 ? -DstY : 0;
  const int startX = std::max(DstX, 0);
  const int startY = std::max(DstY, 0);
  const int endX = static_cast<int>(std::min<int64_t>(fWidth, int64_t{startX} + source->GetWidth() - skipX));
  const int endY = static_cast<int>(std::min<int64_t>(fHeight, int64_t{startY} + source->GetHeight() - skipY));
  if (endX <= startX || endY <= startY) return;
  TPxBitmap& alpha = *GetAlphaChannel();
  TPxBitmap* sourceAlpha = source->HasAlphaChannel() ? source->GetAlphaChannel() : nullptr;
  const TPxAccessScope readSource(*source, pxdRead);
  const TPxAccessScope writeThis(*this, pxdReadWrite);
  const TPxAccessScope writeAlpha(alpha, pxdReadWrite);
  // Pixels outside the rectangle are not looked at, so the result can be full only if the channel
  // was marked full before.
  bool opaque = alpha.GetFull();
  for (int y = startY; y < endY; ++y) {
    const int sy = y - startY + skipY;
    const uint8_t* sourceRow = source->GetScanline(sy);
    const uint8_t* sourceAlphaRow = sourceAlpha ? sourceAlpha->GetScanline(sy) : nullptr;
    uint8_t* row = GetScanline(y);
    uint8_t* alphaRow = alpha.GetScanline(y);
    for (int x = startX; x < endX; ++x) {
      const int sx = x - startX + skipX;
      // Transparency is a ceiling on the source alpha: 255 leaves it as it is and 0 hides the
      // source. A source without an alpha channel counts as 255 throughout.
      const double t = std::min(sourceAlphaRow ? sourceAlphaRow[sx] : 255, Transparency) / 255.0;
      // The destination shows through what the source leaves open. With t = 128/255 and a
      // destination alpha of 128, u is about 0.25 and o about 0.752, which is stored as alpha 192.
      const double u = (1 - t) * (alphaRow[x] / 255.0);
      const double o = t + u;
      uint8_t* pixel = row + static_cast<size_t>(x) * 3;
      // CombinePixel works on a copy, because the untouched destination colour is still needed for
      // the blend below.
      uint8_t combined[3] = {pixel[0], pixel[1], pixel[2]};
      CombinePixel(sourceRow + static_cast<size_t>(sx) * 3, combined, Operation, y);
      for (int c = 0; c < 3; ++c) {
        // The two colours are weighted by t and u and divided by o. In the case above, a combined
        // 200 over 100 gives 167. When both sides are fully transparent o is 0, and the combined
        // colour is taken without dividing.
        pixel[c] = o != 0 ? static_cast<uint8_t>(std::clamp(
                                static_cast<int>(std::nearbyint((combined[c] * t + pixel[c] * u) / o)), 0, 255))
                          : combined[c];
      }
      alphaRow[x] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::nearbyint(o * 255)), 0, 255));
      opaque = opaque && alphaRow[x] == 255;
    }
  }
  alpha.SetFull(opaque);
}

// Copies alpha levels between the fourth byte of each px32RGB pixel and the separate alpha
// channel. RGBAtoAlpha chooses the direction, and other formats are ignored.
void TPxBitmap::SynchronizeRGBA(bool RGBAtoAlpha) {
  if (fPixelFormat != px32RGB || IsEmpty()) return;
  TPxBitmap& alpha = *GetAlphaChannel();
  const TPxAccessScope readWrite(*this, pxdReadWrite);
  const TPxAccessScope alphaAccess(alpha, pxdReadWrite);
  for (int y = 0; y < fHeight; ++y) {
    uint8_t* row = GetScanline(y);
    uint8_t* alphaRow = alpha.GetScanline(y);
    for (int x = 0; x < fWidth; ++x) {
      if (RGBAtoAlpha) {
        alphaRow[x] = row[static_cast<size_t>(x) * 4 + 3];
      } else {
        row[static_cast<size_t>(x) * 4 + 3] = alphaRow[x];
      }
    }
  }
  // Only this direction changes the channel's levels, so only then must its full mark be brought
  // up to date.
  if (RGBAtoAlpha) alpha.SyncFull();
}

// ---------------------------------------------------------------------------
// Selection masks

void TPxBitmap::CopyToTPxMask(TPxMask& Dest) {
  if (IsEmpty()) return;
  const TPxAccessScope readOnly(*this, pxdRead);
  switch (fPixelFormat) {
    case px1g:
    case px8g: {
      Dest.AllocateBits(fWidth, fHeight, fPixelFormat == px1g ? 1 : 8);
      // Mask rows and image rows may be padded differently, so the shorter length limits each
      // copy.
      const auto bytes = static_cast<size_t>(std::min(fRowLen, Dest.Rowlen()));
      for (int y = 0; y < fHeight; ++y) std::memcpy(Dest.GetScanline(y), GetScanline(y), bytes);
      Dest.SetFull(fFull);
      return;
    }
    case px24RGB: {
      const bool full = Dest.Full();
      Dest.AllocateBits(fWidth, fHeight, 8);
      Dest.SetFull(full);
      for (int y = 0; y < fHeight; ++y) {
        const uint8_t* row = GetScanline(y);
        uint8_t* maskRow = Dest.GetScanline(y);
        for (int x = 0; x < fWidth; ++x) {
          const uint8_t* p = row + static_cast<size_t>(x) * 3;
          maskRow[x] =
              static_cast<uint8_t>(((p[2] * GrayWeights.R + p[1] * GrayWeights.G + p[0] * GrayWeights.B) / 100) >> 2);
        }
      }
      return;
    }
    // Other formats return before AllocateBits, so the mask keeps its size and content.
    default:
      return;
  }
}

void TPxBitmap::CopyWithMask1(TPxBitmap& Dest, TPxMask& SourceMask, double Background) {
  if (SourceMask.IsEmpty() || &Dest == this) return;
  // Dest becomes as large as the mask's box, whose corners are inclusive: X1 = 10 and X2 = 19 give
  // a width of 10.
  const int width = SourceMask.X2() - SourceMask.X1() + 1;
  const int height = SourceMask.Y2() - SourceMask.Y1() + 1;
  if (!Dest.Allocate(width, height, fPixelFormat)) return;
  CopyPaletteTo(Dest);
  // The background must be painted before the masked copy, which then replaces only the selected
  // pixels.
  Dest.Fill(Background);
  MaskPixelCopy(SourceMask, *this, Dest, true, false, true);
}

void TPxBitmap::CopyWithMask1(TPxBitmap& Dest, TPxMask& SourceMask) {
  if (SourceMask.IsEmpty() || &Dest == this) return;
  const int width = SourceMask.X2() - SourceMask.X1() + 1;
  const int height = SourceMask.Y2() - SourceMask.Y1() + 1;
  if (!Dest.Allocate(width, height, fPixelFormat)) return;
  CopyPaletteTo(Dest);
  // Without a background the whole box is copied, so unselected pixels keep the source's colours.
  // The masked pass after it writes the selected pixels once more and brings along their alpha.
  CopyRectTo(Dest, SourceMask.X1(), SourceMask.Y1(), 0, 0, width, height);
  MaskPixelCopy(SourceMask, *this, Dest, true, false, true);
}

void TPxBitmap::CopyWithMask2(TPxBitmap& Dest, TPxMask& DestMask) {
  if (DestMask.IsEmpty() || &Dest == this) return;
  // Source positions are relative to the mask's box and destination positions are the mask's own,
  // so this puts back what CopyWithMask1 cut out with the same mask.
  MaskPixelCopy(DestMask, *this, Dest, false, true, false);
  if (!HasAlphaChannel()) return;
  TPxBitmap& destAlpha = *Dest.GetAlphaChannel();
  // The alpha channels are passed as images of their own, so the same routine copies their
  // selected levels by the same positions.
  MaskPixelCopy(DestMask, *fAlphaChannel, destAlpha, false, true, false);
  destAlpha.SetFull(false);
}

}  // namespace folio::imaging
