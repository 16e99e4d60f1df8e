// The row renderers of the pixel container: one opaque and one blending
// renderer per source pixel format. Each converts the source pixel at the
// tables' position to blue, green, red, adjusts it (contrast, channel
// offsets, black and white points) and combines it with the destination.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/io/colorconv.h"
#include "imaging/io/numutils.h"
#include "imaging/io/render.h"

namespace folio::imaging {
namespace {

// d + floor((c - d) * w / 256) for weights 1..254, computed as the shift of
// ((c - d) * (w * 1024)) by 18 bits (toward minus infinity). A weight of 255
// takes the source exactly and 0 leaves the destination: an opaque pixel of
// a frame is not one level off.
inline void BlendInto(uint8_t* d, const uint8_t* c, int w) {
  if (w >= 255) {
    d[0] = c[0];
    d[1] = c[1];
    d[2] = c[2];
    return;
  }
  if (w <= 0) return;
  const int weight = w * 1024;
  for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(d[i] + (((c[i] - d[i]) * weight) >> 18));
}

// The black and white mapping of a value between the two points.
inline uint8_t BlackWhite(double v, double Black, double White, double LowClamp, double HighClamp) {
  const double limited = std::min(std::max(v, LowClamp), HighClamp);
  return static_cast<uint8_t>(std::clamp(TruncToInt((limited - Black) / (White - Black) * 255), 0, 255));
}

// Contrast and channel offsets of the RGB formats.
struct TRgbAdjust {
  int64_t Factor = 65536;         // 8-bit formats: 16.16 fixed point
  double FactorDouble = 1.0;      // px48RGB
  int32_t Offset[3] = {0, 0, 0};  // by byte: blue, green, red
  bool Points = false;            // opaque px24RGB: black and white points after the contrast
  double Black = 0;
  double White = 0;

  explicit TRgbAdjust(TPxBitmap& Source) {
    const int contrast = Source.GetContrast();
    if (contrast < 0) {
      FactorDouble = 1 - std::sqrt(static_cast<double>(-contrast)) / 10;
    } else {
      FactorDouble = static_cast<double>(contrast) / 10 + 1;
    }
    Factor = TruncToInt(FactorDouble * 65536);
    const int32_t* offsets = Source.GetChannelOffset();  // red, green, blue
    Offset[0] = offsets[2];
    Offset[1] = offsets[1];
    Offset[2] = offsets[0];
    Black = Source.GetBlackValue();
    White = Source.GetWhiteValue();
  }
  void Apply8(uint8_t* p) const {
    for (int c = 0; c < 3; ++c) {
      // The channel offsets count whenever this runs, enabled or not.
      const int64_t v = Factor * (p[c] + Offset[c] - 128) / 65536 + 128;
      p[c] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
    }
    if (Points) {
      for (int c = 0; c < 3; ++c) p[c] = BlackWhite(p[c], Black, White, std::trunc(Black), std::trunc(White));
    }
  }
};

// What one renderer call shares: the source, its alpha rows, the
// destination rows and the way pixels are combined.
struct TRenderPass {
  TPxBitmap& Source;
  const TPxRenderRows& Rows;
  bool WithAlpha;
  bool Adjusted;        // CombinePixel (and, for RGB, the adjustments) run
  bool RowCopyAllowed;  // SolidBackground may repeat the row above
  TPxBitmap* Alpha = nullptr;

  uint8_t* DestRow(int y) const { return Rows.DestRows ? Rows.DestRows[y] : Rows.Dest->GetScanline(y); }
};

// Runs the rows of a pass. Read(row, sx, bgr) converts the source pixel at
// column sx of the source row; Adjust(bgr) adjusts it in the adjusted mode.
template <typename TRead, typename TAdjust>
void RunRows(const TRenderPass& Pass, TRead&& Read, TAdjust&& Adjust) {
  const TPxRenderRows& rows = Pass.Rows;
  const int width = rows.x2 - rows.x1 + 1;
  if (width <= 0 || rows.y2 < rows.y1) return;
  const TPxAccessScope readSource(Pass.Source, pxdRead);
  for (int y = rows.y1; y <= rows.y2; ++y) {
    const int sy = rows.YLUT[y - rows.y1];
    if (Pass.RowCopyAllowed && rows.SolidBackground && rows.DestRows && y > rows.y1 &&
        sy == rows.YLUT[y - rows.y1 - 1]) {
      // The same source row as above over a solid background: the row above serves.
      std::memcpy(rows.DestRows[y] + rows.x1 * 3, rows.DestRows[y - 1] + rows.x1 * 3, static_cast<size_t>(width) * 3);
      continue;
    }
    const uint8_t* alphaRow = nullptr;
    if (Pass.WithAlpha && rows.AlphaBlend && Pass.Alpha) alphaRow = Pass.Alpha->GetScanline(sy);
    const uint8_t* sourceRow = Pass.Source.GetScanline(sy);
    uint8_t* destRow = Pass.DestRow(y);
    uint8_t* d = destRow + static_cast<size_t>(rows.x1) * 3;
    for (int i = 0; i < width; ++i, d += 3) {
      const int sx = rows.XLUT[i];
      uint8_t s[3];
      Read(sourceRow, sx, s);
      if (!Pass.WithAlpha) {
        if (Pass.Adjusted) {
          Adjust(s);
          CombinePixel(s, d, rows.Operation, y);
        } else {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
        continue;
      }
      const int a = alphaRow ? alphaRow[sx] : rows.Transparency;
      const int w = std::min(rows.Transparency, a);
      if (Pass.Adjusted) {
        Adjust(s);
        uint8_t c[3] = {d[0], d[1], d[2]};
        CombinePixel(s, c, rows.Operation, y);
        BlendInto(d, c, w);
      } else {
        BlendInto(d, s, w);
      }
    }
  }
}

const auto kNoAdjust = [](uint8_t*) {};

// The table maps the drawn columns to one run of source columns: the
// segment can be copied whole.
bool IsStraightRun(const TPxRenderRows& Rows) {
  const int width = Rows.x2 - Rows.x1 + 1;
  for (int i = 1; i < width; ++i) {
    if (Rows.XLUT[i] != Rows.XLUT[0] + i) return false;
  }
  return true;
}

bool RgbAdjusted(TPxBitmap& Source, const TPxRenderRows& Rows) {
  return Source.GetEnableChannelOffset() || Source.GetContrast() != 0 || Rows.Operation != pxlNormal;
}

bool HasBlackWhite(TPxBitmap& Source) { return Source.GetWhiteValue() != Source.GetBlackValue(); }

void RenderRgb(TPxBitmap& Source, const TPxRenderRows& Rows, bool WithAlpha, int BytesPerPixel) {
  TRgbAdjust adjust(Source);
  const bool blackWhite = BytesPerPixel == 3 && !WithAlpha && HasBlackWhite(Source);
  adjust.Points = blackWhite;
  TRenderPass pass{Source, Rows, WithAlpha, RgbAdjusted(Source, Rows) || blackWhite, !blackWhite};
  if (WithAlpha) pass.Alpha = Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  if (!WithAlpha && !pass.Adjusted && BytesPerPixel == 3 && IsStraightRun(Rows)) {
    // Scale 1 without adjustments: row segments are copied directly.
    const int width = Rows.x2 - Rows.x1 + 1;
    const TPxAccessScope readSource(Source, pxdRead);
    for (int y = Rows.y1; y <= Rows.y2; ++y) {
      const uint8_t* from = Source.GetScanline(Rows.YLUT[y - Rows.y1]) + static_cast<size_t>(Rows.XLUT[0]) * 3;
      std::memcpy(pass.DestRow(y) + static_cast<size_t>(Rows.x1) * 3, from, static_cast<size_t>(width) * 3);
    }
    return;
  }
  RunRows(
      pass,
      [BytesPerPixel](const uint8_t* row, int sx, uint8_t* bgr) {
        std::memcpy(bgr, row + static_cast<size_t>(sx) * BytesPerPixel, 3);
      },
      [&adjust](uint8_t* bgr) { adjust.Apply8(bgr); });
}

enum class TGrayKind { k8, k16, kFloat };

// The gray formats' source pixel: v on all three (v shr 8 for 16 bits, a
// byte of the 0..1 float), or the black and white mapping of v.
void RenderGray(TPxBitmap& Source, const TPxRenderRows& Rows, bool WithAlpha, TGrayKind Kind) {
  const double black = Source.GetBlackValue();
  const double white = Source.GetWhiteValue();
  const bool mapped = white != black;
  // The integer formats limit v between the truncated points, px32f between the points.
  const double low = Kind == TGrayKind::kFloat ? black : std::trunc(black);
  const double high = Kind == TGrayKind::kFloat ? white : std::trunc(white);
  TRenderPass pass{Source, Rows, WithAlpha, Rows.Operation != pxlNormal, false};
  if (WithAlpha) pass.Alpha = Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  RunRows(
      pass,
      [&](const uint8_t* row, int sx, uint8_t* bgr) {
        double v = 0;
        uint8_t level = 0;
        switch (Kind) {
          case TGrayKind::k8:
            v = row[sx];
            level = row[sx];
            break;
          case TGrayKind::k16: {
            uint16_t word;
            std::memcpy(&word, row + static_cast<size_t>(sx) * 2, 2);
            v = word;
            level = static_cast<uint8_t>(word >> 8);
            break;
          }
          case TGrayKind::kFloat: {
            float value;
            std::memcpy(&value, row + static_cast<size_t>(sx) * 4, 4);
            v = value;
            // Values beyond 0..1 are limited, not wrapped (1.004 stays white).
            level = static_cast<uint8_t>(std::isnan(v) ? 0 : std::clamp(TruncToInt(v * 255), 0, 255));
            break;
          }
        }
        if (mapped) level = BlackWhite(v, black, white, low, high);
        bgr[0] = bgr[1] = bgr[2] = level;
      },
      kNoAdjust);
}

void Render48(TPxBitmap& Source, const TPxRenderRows& Rows, bool WithAlpha) {
  TRgbAdjust adjust(Source);
  const bool adjusted = RgbAdjusted(Source, Rows);
  TRenderPass pass{Source, Rows, WithAlpha, adjusted, false};
  if (WithAlpha) pass.Alpha = Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  // The 16-bit words are adjusted before they become bytes, so the reader
  // does both; the adjustment step has nothing left to do.
  RunRows(
      pass,
      [&](const uint8_t* row, int sx, uint8_t* bgr) {
        uint16_t words[3];  // red, green, blue
        std::memcpy(words, row + static_cast<size_t>(sx) * 6, 6);
        for (int c = 0; c < 3; ++c) {
          const int word = words[2 - c];
          if (adjusted) {
            const int v = TruncToInt((word + adjust.Offset[c] - 32768) * adjust.FactorDouble + 32768);
            bgr[c] = static_cast<uint8_t>(std::clamp(v >> 8, 0, 255));
          } else {
            bgr[c] = static_cast<uint8_t>(word >> 8);
          }
        }
      },
      kNoAdjust);
}

void Render1g(TPxBitmap& Source, const TPxRenderRows& Rows, bool WithAlpha) {
  TRenderPass pass{Source, Rows, WithAlpha, Rows.Operation != pxlNormal, true};
  if (WithAlpha) pass.Alpha = Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  RunRows(
      pass, [](const uint8_t* row, int sx, uint8_t* bgr) { bgr[0] = bgr[1] = bgr[2] = TestRowBit(row, sx) ? 255 : 0; },
      kNoAdjust);
}

void Render8p(TPxBitmap& Source, const TPxRenderRows& Rows, bool WithAlpha) {
  const TRGB* palette = Source.GetPaletteBuffer();
  if (!palette) return;  // without a palette the rows are left as they are
  const int entries = Source.GetPaletteLength();
  TRenderPass pass{Source, Rows, WithAlpha, Rows.Operation != pxlNormal, false};
  if (WithAlpha) pass.Alpha = Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  RunRows(
      pass,
      [palette, entries](const uint8_t* row, int sx, uint8_t* bgr) {
        const TRGB entry = row[sx] < entries ? palette[row[sx]] : TRGB{};
        bgr[0] = entry.b;
        bgr[1] = entry.g;
        bgr[2] = entry.r;
      },
      kNoAdjust);
}

template <typename TConvert>
void RenderConverted(TPxBitmap& Source, const TPxRenderRows& Rows, bool WithAlpha, int BytesPerPixel,
                     TConvert&& Convert) {
  TRenderPass pass{Source, Rows, WithAlpha, Rows.Operation != pxlNormal, false};
  if (WithAlpha) pass.Alpha = Source.HasAlphaChannel() ? Source.GetAlphaChannel() : nullptr;
  RunRows(
      pass,
      [&](const uint8_t* row, int sx, uint8_t* bgr) {
        const TRGB rgb = Convert(row + static_cast<size_t>(sx) * BytesPerPixel);
        bgr[0] = rgb.b;
        bgr[1] = rgb.g;
        bgr[2] = rgb.r;
      },
      kNoAdjust);
}

}  // namespace

void TPxBitmap::RenderRows24RGB(const TPxRenderRows& Rows) { RenderRgb(*this, Rows, false, 3); }
void TPxBitmap::RenderRows24RGBAlpha(const TPxRenderRows& Rows) { RenderRgb(*this, Rows, true, 3); }
void TPxBitmap::RenderRows32RGB(const TPxRenderRows& Rows) { RenderRgb(*this, Rows, false, 4); }
void TPxBitmap::RenderRows32RGBAlpha(const TPxRenderRows& Rows) { RenderRgb(*this, Rows, true, 4); }
void TPxBitmap::RenderRows1g(const TPxRenderRows& Rows) { Render1g(*this, Rows, false); }
void TPxBitmap::RenderRows1gAlpha(const TPxRenderRows& Rows) { Render1g(*this, Rows, true); }
void TPxBitmap::RenderRows8g(const TPxRenderRows& Rows) { RenderGray(*this, Rows, false, TGrayKind::k8); }
void TPxBitmap::RenderRows8gAlpha(const TPxRenderRows& Rows) { RenderGray(*this, Rows, true, TGrayKind::k8); }
void TPxBitmap::RenderRows8p(const TPxRenderRows& Rows) { Render8p(*this, Rows, false); }
void TPxBitmap::RenderRows8pAlpha(const TPxRenderRows& Rows) { Render8p(*this, Rows, true); }
void TPxBitmap::RenderRows16g(const TPxRenderRows& Rows) { RenderGray(*this, Rows, false, TGrayKind::k16); }
void TPxBitmap::RenderRows16gAlpha(const TPxRenderRows& Rows) { RenderGray(*this, Rows, true, TGrayKind::k16); }
void TPxBitmap::RenderRows32f(const TPxRenderRows& Rows) { RenderGray(*this, Rows, false, TGrayKind::kFloat); }
void TPxBitmap::RenderRows32fAlpha(const TPxRenderRows& Rows) { RenderGray(*this, Rows, true, TGrayKind::kFloat); }
void TPxBitmap::RenderRowsCMYK(const TPxRenderRows& Rows) {
  RenderConverted(*this, Rows, false, 4, [](const uint8_t* p) { return CmykToRgbColor(p); });
}
void TPxBitmap::RenderRowsCMYKAlpha(const TPxRenderRows& Rows) {
  RenderConverted(*this, Rows, true, 4, [](const uint8_t* p) { return CmykToRgbColor(p); });
}
void TPxBitmap::RenderRowsCIELab(const TPxRenderRows& Rows) {
  RenderConverted(*this, Rows, false, 3, [](const uint8_t* p) { return LabToRgbColor(p); });
}
void TPxBitmap::RenderRowsCIELabAlpha(const TPxRenderRows& Rows) {
  RenderConverted(*this, Rows, true, 3, [](const uint8_t* p) { return LabToRgbColor(p); });
}
void TPxBitmap::RenderRows48RGB(const TPxRenderRows& Rows) { Render48(*this, Rows, false); }
void TPxBitmap::RenderRows48RGBAlpha(const TPxRenderRows& Rows) { Render48(*this, Rows, true); }

void TPxBitmap::RenderRowsOf(const TPxRenderRows& Rows, bool WithAlpha) {
  switch (fPixelFormat) {
    case px24RGB:
      return WithAlpha ? RenderRows24RGBAlpha(Rows) : RenderRows24RGB(Rows);
    case px32RGB:
      return WithAlpha ? RenderRows32RGBAlpha(Rows) : RenderRows32RGB(Rows);
    case px1g:
      return WithAlpha ? RenderRows1gAlpha(Rows) : RenderRows1g(Rows);
    case px8g:
      return WithAlpha ? RenderRows8gAlpha(Rows) : RenderRows8g(Rows);
    case px8p:
      return WithAlpha ? RenderRows8pAlpha(Rows) : RenderRows8p(Rows);
    case px16g:
      return WithAlpha ? RenderRows16gAlpha(Rows) : RenderRows16g(Rows);
    case px32f:
      return WithAlpha ? RenderRows32fAlpha(Rows) : RenderRows32f(Rows);
    case pxCMYK:
      return WithAlpha ? RenderRowsCMYKAlpha(Rows) : RenderRowsCMYK(Rows);
    case pxCIELab:
      return WithAlpha ? RenderRowsCIELabAlpha(Rows) : RenderRowsCIELab(Rows);
    case px48RGB:
      return WithAlpha ? RenderRows48RGBAlpha(Rows) : RenderRows48RGB(Rows);
    default:
      return;
  }
}

}  // namespace folio::imaging
