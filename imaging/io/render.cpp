// Rendering of the pixel container into a 24-bit container: clipping, the
// filtered detour through the resamplers, the lookup tables and the choice of
// row renderer; and the rectangle stretch that writes the alpha channel too.
#include "imaging/io/render.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

#include "imaging/io/numutils.h"
#include "imaging/io/resample.h"
#include "imaging/io/resamplefast.h"

namespace folio::imaging {
namespace {

// A source step of two pixels per destination pixel is 32768 in this scale.
constexpr int kScaleOne = 16384;  // 14-bit fixed point
constexpr int kNoUpdateRectLow = -2147483646;
constexpr int kNoUpdateRectHigh = 2147483646;

// nearbyint follows the current rounding mode, by default halves to even: 2.5 becomes 2.
int RoundToInt(double v) { return TruncToInt(std::nearbyint(v)); }

// A copy of a rectangle of Source (with its alpha channel and Full flag when
// WithAlpha), resampled to Width x Height with Filter: px1g by the 1-bit
// resampler (px1g under the projections, else 24-bit), other formats by
// ResampleFiltered, the alpha channel by the gray resampler.
void ResampledRectangle(TPxBitmap& Source, int X, int Y, int SourceWidth, int SourceHeight, bool WithAlpha,
                        TResampleFilter Filter, int Width, int Height, TPxBitmap& Result) {
  const TPxPixelFormat format = Source.GetPixelFormat();
  TPxBitmap part(SourceWidth, SourceHeight, format);
  // When the copy cannot be allocated Result is left untouched; callers test it with IsEmpty.
  if (part.IsEmpty()) return;
  Source.CopyRectTo(part, X, Y, 0, 0, SourceWidth, SourceHeight);
  Source.CopyPaletteTo(part);
  if (WithAlpha) {
    // WithAlpha may be set only when Source has an alpha channel, as the pointer is dereferenced
    // unchecked.
    TPxBitmap& alpha = *Source.GetAlphaChannel();
    TPxBitmap& partAlpha = *part.GetAlphaChannel();
    alpha.CopyRectTo(partAlpha, X, Y, 0, 0, SourceWidth, SourceHeight);
    // The Full flag has to travel with the rows, since the renderers decide by it whether the
    // channel is blended at all.
    partAlpha.SetFull(alpha.GetFull());
  }
  if (!Result.Allocate(Width, Height, format)) return;
  if (format == px1g) {
    ResampleFilteredBW(part, Result, Filter);
  } else {
    ResampleFiltered(part, Result, Filter, nullptr, nullptr);
  }
  if (WithAlpha) {
    TPxBitmap& resultAlpha = *Result.GetAlphaChannel();
    ResampleFilteredGray(*part.GetAlphaChannel(), resultAlpha, Filter);
    resultAlpha.SetFull(part.GetAlphaChannel()->GetFull());
  }
}

}  // namespace

// Clips the rectangles, then takes one of three ways: a filtered copy drawn by a second call to
// this method, a plain copy of rows, or lookup tables handed to RenderRowsOf. Unsuitable arguments
// and failures end the call without a report.
void TPxBitmap::RenderToTPxBitmap(TPxBitmap& ABitmap, TPxRenderTables* Tables, const TPxRect* UpdRect, int xDst,
                                  int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc, int dySrc,
                                  bool EnableAlpha, bool SolidBackground, int Transparency, TResampleFilter Filter,
                                  bool FreeTables, TPxRenderOperation RenderOperation) {
  // The destination is a 24-bit image other than the source.
  if (&ABitmap == this || IsEmpty() || ABitmap.IsEmpty() || ABitmap.GetPixelFormat() != px24RGB) return;
  const TPxAccessScope readOnly(*this, pxdRead);
  const int destWidth = ABitmap.GetWidth();
  const int destHeight = ABitmap.GetHeight();
  // Must come before the ratios, which divide by dxDst and dyDst.
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  if (yDst > destHeight - 1 || xDst > destWidth - 1) return;

  // Clipping; the ratios stay those of the call.
  const double ry = static_cast<double>(dySrc) / dyDst;
  const double rx = static_cast<double>(dxSrc) / dxDst;
  if (yDst < 0) {
    // The source gives up the share that belongs to the hidden rows. With yDst = -10, dyDst = 100
    // and dySrc = 200, ry is 2 and k is 20: 90 rows are drawn from 180 source rows, starting 20
    // further down.
    const int k = RoundToInt(-static_cast<double>(yDst) * ry);
    dyDst += yDst;
    dySrc -= k;
    ySrc += k;
    yDst = 0;
  }
  if (xDst < 0) {
    const int k = RoundToInt(-static_cast<double>(xDst) * rx);
    dxDst += xDst;
    dxSrc -= k;
    xSrc += k;
    xDst = 0;
  }
  // Summed in 64 bits so that large arguments cannot overflow. With yDst = 80, dyDst = 50, dySrc =
  // 100 and a height of 100, the excess is 30: dySrc becomes 40 and dyDst 20.
  if (static_cast<int64_t>(yDst) + dyDst > destHeight) {
    const int64_t excess = static_cast<int64_t>(yDst) + dyDst - destHeight;
    dySrc -= TruncToInt(static_cast<double>(excess) * ry);
    dyDst = destHeight - yDst;
  }
  if (static_cast<int64_t>(xDst) + dxDst > destWidth) {
    const int64_t excess = static_cast<int64_t>(xDst) + dxDst - destWidth;
    dxSrc -= TruncToInt(static_cast<double>(excess) * rx);
    dxDst = destWidth - xDst;
  }
  xDst = std::clamp(xDst, 0, destWidth - 1);
  yDst = std::clamp(yDst, 0, destHeight - 1);
  // A size that is negative by now becomes 0 and ends the call below, so mirrored drawing is not
  // available through negative sizes.
  dxDst = std::clamp(dxDst, 0, destWidth);
  dyDst = std::clamp(dyDst, 0, destHeight);
  // Origin and size are limited separately, so xSrc + dxSrc may still pass the right edge; the
  // tables built below limit each position on their own.
  xSrc = std::clamp(xSrc, 0, fWidth - 1);
  ySrc = std::clamp(ySrc, 0, fHeight - 1);
  dxSrc = std::clamp(dxSrc, 0, fWidth);
  dySrc = std::clamp(dySrc, 0, fHeight);
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;

  const bool withSourceAlpha = EnableAlpha && HasAlphaChannel();
  // The sizes compared are the clipped ones. Source formats other than these two are drawn
  // unfiltered whatever Filter says.
  if (Filter != rfNone && (dxSrc != dxDst || dySrc != dyDst) && (fPixelFormat == px1g || fPixelFormat == px24RGB)) {
    // Filtered rendering: resample the rectangle, then draw it at scale 1.
    TPxBitmap resampled;
    try {
      // Bilevel images that do not grow in width are averaged straight into 24-bit pixels, without
      // an intermediate copy. ResampleBoxBW takes inclusive corners, hence the - 1.
      if (fPixelFormat == px1g && dxSrc >= dxDst && !withSourceAlpha && !IsProjection(Filter)) {
        if (resampled.Allocate(dxDst, dyDst, px24RGB))
          ResampleBoxBW(*this, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1, resampled);
      } else {
        ResampledRectangle(*this, xSrc, ySrc, dxSrc, dySrc, withSourceAlpha, Filter, dxDst, dyDst, resampled);
      }
    } catch (const std::exception&) {
      return;
    }
    if (resampled.IsEmpty()) return;
    // Offsets and contrast belong to the bitmap, not to the call, so the temporary needs them for
    // the second call to apply them.
    for (int c = 0; c < 4; ++c) resampled.SetChannelOffset(c, fChannelOffset[c]);
    resampled.SetEnableChannelOffset(fEnableChannelOffset);
    resampled.SetContrast(fContrast);
    // The caller's XLUT and YLUT hold positions in this bitmap and would be wrong for the
    // resampled one. Scanlines lists destination rows, which stay the same.
    TPxRenderTables local;
    if (Tables) local.Scanlines = Tables->Scanlines;
    // Equal sizes and rfNone keep the second call out of this branch, so the recursion is one
    // level deep.
    resampled.RenderToTPxBitmap(ABitmap, &local, UpdRect, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, EnableAlpha,
                                SolidBackground, Transparency, rfNone, true, RenderOperation);
    return;
  }

  const int ky = TruncToInt(static_cast<double>(dySrc) / dyDst * kScaleOne);
  const int kx = TruncToInt(static_cast<double>(dxSrc) / dxDst * kScaleOne);
  const int64_t left = UpdRect ? UpdRect->Left : kNoUpdateRectLow;
  const int64_t right = UpdRect ? UpdRect->Right : kNoUpdateRectHigh;
  const int64_t top = UpdRect ? UpdRect->Top : kNoUpdateRectLow;
  const int64_t bottom = UpdRect ? UpdRect->Bottom : kNoUpdateRectHigh;
  // Right and Bottom of the update rectangle are inclusive: xDst = 10, dxDst = 20 and an update
  // from 15 to 22 draw columns 15 to 22.
  int x1 = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(left, xDst), 0, destWidth - 1));
  int x2 = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(right, int64_t{xDst} + dxDst - 1), 0, destWidth - 1));
  int y1 = static_cast<int>(std::clamp<int64_t>(std::max<int64_t>(top, yDst), 0, destHeight - 1));
  int y2 =
      static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(bottom, int64_t{yDst} + dyDst - 1), 0, destHeight - 1));
  TPxRenderTables own;
  TPxRenderTables& tables = Tables ? *Tables : own;
  // An empty table is filled here and a non-empty one is taken as supplied, each of the three on
  // its own.
  const bool ownXLUT = tables.XLUT.empty();
  const bool ownYLUT = tables.YLUT.empty();
  const bool ownScanlines = tables.Scanlines.empty();
  // Supplied tables end the area where they run out or leave the source.
  if (!ownYLUT) {
    // Entry 0 of a table stands for y1, not for row 0: 10 entries with y1 = 5 end the area at row
    // 14. Only the tail is tested, so positions before the last valid one must be valid already.
    y2 = std::min<int64_t>(y2, y1 + static_cast<int64_t>(tables.YLUT.size()) - 1);
    while (y2 >= y1 && (tables.YLUT[y2 - y1] >= fHeight || tables.YLUT[y2 - y1] < 0)) --y2;
  }
  if (!ownXLUT) {
    x2 = std::min<int64_t>(x2, x1 + static_cast<int64_t>(tables.XLUT.size()) - 1);
    while (x2 >= x1 && (tables.XLUT[x2 - x1] >= fWidth || tables.XLUT[x2 - x1] < 0)) --x2;
  }
  if (x2 < x1 || y2 < y1) return;

  // A full alpha channel counts as opaque, which leaves Transparency alone to decide about
  // blending.
  const bool alphaBlend = withSourceAlpha && !fAlphaChannel->GetFull();
  const TPxAccessScope writeDest(ABitmap, pxdReadWrite);
  if (kx == kScaleOne && ky == kScaleOne && fPixelFormat == px24RGB && Transparency >= 255 && !alphaBlend &&
      !fEnableChannelOffset && fContrast == 0 && RenderOperation == pxlNormal && fBlackValue == 0 && fWhiteValue == 0) {
    // Same scale, nothing to adjust or blend: the rows are copied.
    const int sx = x1 - xDst + xSrc;
    // The source may end before the drawn area does; the count is cut to what is left of the row,
    // and the remaining destination pixels keep their content.
    const int count = std::min(x2 - x1 + 1, fWidth - sx);
    for (int y = y1; y <= y2 && count > 0; ++y) {
      const int sy = y - yDst + ySrc;
      if (sy >= fHeight) break;
      const uint8_t* from = GetScanline(sy) + static_cast<size_t>(sx) * 3;
      std::memcpy(ABitmap.GetScanline(y) + static_cast<size_t>(x1) * 3, from, static_cast<size_t>(count) * 3);
    }
    return;
  }
  if (ownXLUT) {
    tables.XLUT.resize(static_cast<size_t>(x2 - x1 + 1));
    // Positions are counted from xDst, not x1, so a partial update picks the same source pixels as
    // a full draw. With xDst = 0, rx = 0.5 and xSrc = 10, column 3 reads source column 11.
    for (int x = x1; x <= x2; ++x)
      tables.XLUT[static_cast<size_t>(x - x1)] =
          std::clamp(TruncToInt(static_cast<double>(x - xDst) * rx + xSrc), 0, fWidth - 1);
  }
  if (ownYLUT) {
    tables.YLUT.resize(static_cast<size_t>(y2 - y1 + 1));
    for (int y = y1; y <= y2; ++y)
      tables.YLUT[static_cast<size_t>(y - y1)] =
          std::clamp(TruncToInt(static_cast<double>(y - yDst) * ry + ySrc), 0, fHeight - 1);
  }
  // Rows lent one at a time (a temporary file) cannot be listed: they are
  // asked for row by row then.
  if (ownScanlines && ABitmap.GetLocation() != pxFile) {
    // Indexed by absolute destination row, so the list covers the full height even when few rows
    // are drawn.
    tables.Scanlines.resize(static_cast<size_t>(destHeight));
    for (int y = 0; y < destHeight; ++y) tables.Scanlines[static_cast<size_t>(y)] = ABitmap.GetScanline(y);
  }
  TPxRenderRows rows;
  rows.Dest = &ABitmap;
  // A supplied list that is too short is passed over; the renderers then ask Dest for its rows.
  rows.DestRows = tables.Scanlines.size() >= static_cast<size_t>(destHeight) ? tables.Scanlines.data() : nullptr;
  rows.Operation = RenderOperation;
  rows.SolidBackground = SolidBackground;
  rows.x1 = x1;
  rows.x2 = x2;
  rows.y1 = y1;
  rows.y2 = y2;
  rows.XLUT = tables.XLUT.data();
  rows.YLUT = tables.YLUT.data();
  rows.AlphaBlend = alphaBlend;
  rows.Transparency = Transparency;
  try {
    RenderRowsOf(rows, Transparency < 255 || alphaBlend);
  } catch (const std::exception&) {
    // Nothing is reported: what was drawn stays.
  }
  // With FreeTables off, the tables filled here stay with the caller for the next call. They fit
  // only a call with the same x1, y1, scale and destination. Tables the caller supplied are never
  // cleared.
  if (FreeTables || !Tables) {
    if (ownXLUT) tables.XLUT.clear();
    if (ownYLUT) tables.YLUT.clear();
    if (ownScanlines) tables.Scanlines.clear();
  }
}

// Source alpha is honoured and no tables are kept, so each call builds its own.
void TPxBitmap::RenderToTPxBitmapEx(TPxBitmap& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc,
                                    int dxSrc, int dySrc, int Transparency, TResampleFilter Filter,
                                    TPxRenderOperation RenderOperation) {
  RenderToTPxBitmap(Dest, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                    Transparency, Filter, true, RenderOperation);
}

// Unlike RenderToTPxBitmap this replaces colours instead of blending them: Transparency and the
// source alpha go into the destination's alpha channel, and contrast and channel offsets are not
// applied.
void TPxBitmap::StretchRectTo(TPxBitmap& Dest, int xDst, int yDst, int dxDst, int dyDst, int xSrc, int ySrc, int dxSrc,
                              int dySrc, TResampleFilter Filter, int Transparency) {
  if (&Dest == this || IsEmpty() || Dest.IsEmpty() || Dest.GetPixelFormat() != px24RGB) return;
  const bool copyAlpha = HasAlphaChannel() && !fAlphaChannel->GetFull();
  if (Filter != rfNone && (dxSrc != dxDst || dySrc != dyDst)) {
    TPxBitmap resampled;
    try {
      if (fPixelFormat == px1g && !HasAlphaChannel() && dxSrc >= dxDst) {
        // No clipping has happened on this path, so the sizes are tested before anything is
        // allocated from them.
        if (dxDst < 1 || dyDst < 1) return;
        if (resampled.Allocate(dxDst, dyDst, px24RGB))
          ResampleBoxBW(*this, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1, resampled);
      } else {
        if (dxSrc < 1 || dySrc < 1 || dxDst < 1 || dyDst < 1) return;
        // A full alpha channel is passed along too; its flag comes back with the result, and the
        // second call judges it as this one did.
        ResampledRectangle(*this, xSrc, ySrc, dxSrc, dySrc, HasAlphaChannel(), Filter, dxDst, dyDst, resampled);
      }
    } catch (const std::exception&) {
      return;
    }
    if (!resampled.IsEmpty())
      resampled.StretchRectTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, Transparency);
    return;
  }
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  const int destWidth = Dest.GetWidth();
  const int destHeight = Dest.GetHeight();
  // Truncated to 14 fractional bits: 100 source columns over 30 give 54613, and destination column
  // 29 reads 29 * 54613 >> 14 = 96.
  const int ky = TruncToInt(static_cast<double>(dySrc) / dyDst * kScaleOne);
  const int kx = TruncToInt(static_cast<double>(dxSrc) / dxDst * kScaleOne);
  // Only the destination is clipped. The source needs no matching shift because positions below
  // are counted from the unclipped xDst.
  const int x1 = std::max(xDst, 0);
  const int x2 = static_cast<int>(std::min<int64_t>(int64_t{xDst} + dxDst - 1, destWidth - 1));
  const int y1 = std::max(yDst, 0);
  const int y2 = static_cast<int>(std::min<int64_t>(int64_t{yDst} + dyDst - 1, destHeight - 1));
  if (x2 < x1 || y2 < y1) return;
  // The source column and row of each destination column and row; -1 where
  // it falls outside the source.
  std::vector<int> columns(static_cast<size_t>(x2 - x1 + 1));
  std::vector<int> sourceRows(static_cast<size_t>(y2 - y1 + 1));
  for (int x = x1; x <= x2; ++x) {
    // The product needs 64 bits: 20,000 columns at 8 to 1 make 20,000 * 131,072, more than an int
    // holds.
    const int64_t column = xSrc + ((int64_t{x - xDst} * kx) >> 14);
    columns[static_cast<size_t>(x - x1)] = column >= 0 && column < fWidth ? static_cast<int>(column) : -1;
  }
  for (int y = y1; y <= y2; ++y) {
    const int64_t row = ySrc + ((int64_t{ky} * (y - yDst)) >> 14);
    sourceRows[static_cast<size_t>(y - y1)] = row >= 0 && row < fHeight ? static_cast<int>(row) : -1;
  }
  try {
    const TPxAccessScope readSource(*this, pxdRead);
    const TPxAccessScope writeDest(Dest, pxdReadWrite);
    TPxBitmap& destAlpha = *Dest.GetAlphaChannel();
    const TPxAccessScope writeAlpha(destAlpha, pxdReadWrite);
    for (int y = y1; y <= y2; ++y) {
      const int sy = sourceRows[static_cast<size_t>(y - y1)];
      uint8_t* alphaRow = destAlpha.GetScanline(y);
      if (copyAlpha && sy >= 0) {
        const uint8_t* sourceAlpha = fAlphaChannel->GetScanline(sy);
        // The lower of the two opacities wins: Transparency 200 over a source alpha of 128 stores
        // 128. Columns outside the source keep their alpha.
        for (int x = x1; x <= x2; ++x) {
          const int sx = columns[static_cast<size_t>(x - x1)];
          if (sx >= 0) alphaRow[x] = static_cast<uint8_t>(std::min<int>(Transparency, sourceAlpha[sx]));
        }
      } else {
        // Without alpha to copy, or on a row outside the source, the whole span gets Transparency,
        // including columns whose source position is -1. It is limited because memset keeps just
        // the low byte.
        std::memset(alphaRow + x1, std::clamp(Transparency, 0, 255), static_cast<size_t>(x2 - x1 + 1));
      }
      // Colours stay as they are on rows outside the source, and for formats other than these two
      // only the alpha is written.
      if (sy < 0 || (fPixelFormat != px1g && fPixelFormat != px24RGB)) continue;
      const uint8_t* from = GetScanline(sy);
      uint8_t* to = Dest.GetScanline(y);
      for (int x = x1; x <= x2; ++x) {
        const int sx = columns[static_cast<size_t>(x - x1)];
        if (sx < 0) continue;
        uint8_t* pixel = to + static_cast<size_t>(x) * 3;
        if (fPixelFormat == px1g) {
          std::memset(pixel, TestRowBit(from, sx) ? 255 : 0, 3);
        } else {
          std::memcpy(pixel, from + static_cast<size_t>(sx) * 3, 3);
        }
      }
    }
    // Clears the flag so that a later RenderToTPxBitmap from Dest blends with the new values
    // instead of treating the channel as opaque. Otherwise the flag keeps its former state.
    if (copyAlpha || Transparency < 255) destAlpha.SetFull(false);
  } catch (const std::exception&) {
    // Nothing is reported.
  }
}

}  // namespace folio::imaging
