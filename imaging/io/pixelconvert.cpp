// The pixel container: conversion between pixel formats, and the format
// tests that belong with it.
#include "imaging/io/pixelconvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/quantizer.h"

namespace folio::imaging {

// Holds each value from 0 to 63 once. A bit is set when the pixel's level is greater than its
// cell, so a flat area of level 32 sets exactly 32 of the 64 bits in a tile, spread evenly.
const uint8_t kOrderedDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// The weights add up to 257000, so white gives 255 * 257000 / 1000 = 65535 exactly. The largest
// sum, 65535000, fits in 32 bits.
uint16_t GrayLevel16(TRGB Color) {
  return static_cast<uint16_t>((Color.r * 54484u + Color.g * 183241u + Color.b * 19275u) / 1000u);
}

float GrayLevelFloat(TRGB Color) {
  return static_cast<float>((0.2126 * Color.r + 0.7152 * Color.g + 0.0722 * Color.b) / 255);
}

float ClampUnitFloat(float V) {
  if (!(V > 0.0f)) return 0.0f;  // also NaN
  return V < 1.0f ? V : 1.0f;
}

// Truncates after clamping: 0.5 gives 127, and NaN gives 0. The 16-bit version works alike, with
// 0.5 giving 32767.
uint8_t FloatToGray8(float V) { return static_cast<uint8_t>(ClampUnitFloat(V) * 255.0f); }

uint16_t FloatToGray16(float V) { return static_cast<uint16_t>(ClampUnitFloat(V) * 65535.0f); }

namespace {

template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// The fourth byte is always written as 255, whatever the source format held.
void StoreColor32(uint8_t* p, TRGB c) {
  std::memcpy(p, &c, 3);
  p[3] = 255;
}

// Multiplying by 257 repeats the byte in both halves of the word: 0x80 becomes 0x8080 and 255
// becomes 65535. HighBytes therefore gets the original colour back.
void StoreColor48(uint8_t* p, TRGB c) {
  const uint16_t words[3] = {static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                             static_cast<uint16_t>(c.b * 257)};
  std::memcpy(p, words, 6);
}

TRGB HighBytes(const uint8_t* p) {
  const TRGB48 w = Load<TRGB48>(p);
  return CreateRGB(static_cast<uint8_t>(w.r >> 8), static_cast<uint8_t>(w.g >> 8), static_cast<uint8_t>(w.b >> 8));
}

constexpr TRGB GrayColor(uint8_t v) { return TRGB{v, v, v}; }

// The three levels a gray pixel stands for in the targets.
struct TGrayLevels {
  // The levels are kept side by side so that a deep source does not lose precision: px16g to
  // px48RGB uses G16 directly and never passes through 8 bits.
  uint8_t G8;
  uint16_t G16;
  float GF;
};

// Runs Convert(sourceRow, targetRow, y) over every row.
template <typename Convert>
void ForEachRow(TPxBitmap& Source, TPxBitmap& Target, Convert&& convert) {
  // Both scopes stay open for the whole loop, so the row pointers are used only while access is
  // held. The row count comes from Target; ConvertFormatFrom has already made sure that both
  // pictures have the same size.
  const TPxAccessScope readSource(Source, pxdRead);
  // Bytes a conversion does not name keep what they held.
  const TPxAccessScope updateTarget(Target, pxdReadWrite);
  for (int y = 0; y < Target.GetHeight(); ++y) {
    const uint8_t* from = Source.GetScanline(y);
    convert(from, Target.GetScanline(y), y);
  }
}

void SetGrayPalette(TPxBitmap& Target) {
  for (int i = 0; i < 256; ++i) Target.SetPaletteColor(i, GrayColor(static_cast<uint8_t>(i)));
}

// Two levels. ColorOf(row, x) is the pixel's colour for the automatic
// threshold; LevelOf(row, x) its level 0..63 for the ordered dither.
template <typename ColorOf, typename LevelOf>
void ConvertToBlackWhite(TPxBitmap& Source, TPxBitmap& Target, ColorOf colorOf, LevelOf levelOf) {
  const int width = Target.GetWidth();
  // The target's dither method decides, not the source's. The ordered way needs one pass; any
  // other method takes the automatic threshold, which needs two.
  if (Target.GetDefaultDitherMethod() == pxOrdered) {
    ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int y) {
      // The matrix repeats every 8 pixels in both directions through the low three bits of x and
      // y. A level of 20 sets the bit where the cell is 19 or less.
      for (int x = 0; x < width; ++x) SetRowBit(to, x, kOrderedDitherMatrix[x & 7][y & 7] < levelOf(from, x));
    });
    return;
  }
  // The threshold is the gray level of the mean colour: each row's mean,
  // then the mean of the rows.
  int64_t means[3] = {0, 0, 0};
  {
    // This scope ends with the block, before ForEachRow opens its own on the same source.
    const TPxAccessScope readSource(Source, pxdRead);
    for (int y = 0; y < Source.GetHeight(); ++y) {
      const uint8_t* from = Source.GetScanline(y);
      int64_t sums[3] = {0, 0, 0};
      for (int x = 0; x < width; ++x) {
        const TRGB c = colorOf(from, x);
        sums[0] += c.r;
        sums[1] += c.g;
        sums[2] += c.b;
      }
      // Both averaging steps drop the fraction: a row holding 0 and 255 has the mean 127. The
      // divisions need a width and height above zero, which ConvertFormatFrom ensures by passing
      // no empty picture.
      for (int c = 0; c < 3; ++c) means[c] += sums[c] / width;
    }
  }
  const int height = Source.GetHeight();
  // The channel means are at most 255, so narrowing them to bytes loses nothing.
  const uint8_t threshold = GrayLevel(static_cast<uint8_t>(means[0] / height), static_cast<uint8_t>(means[1] / height),
                                      static_cast<uint8_t>(means[2] / height));
  ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
    for (int x = 0; x < width; ++x) {
      const TRGB c = colorOf(from, x);
      // A pixel exactly at the threshold becomes white.
      SetRowBit(to, x, GrayLevel(c.r, c.g, c.b) >= threshold);
    }
  });
}

// A gray source (px1g, px8g, px16g, px32f); LevelsOf(row, x) gives its levels.
template <typename LevelsOf>
void ConvertGray(TPxBitmap& Source, TPxBitmap& Target, LevelsOf levelsOf) {
  // The target format picks which of the three levels is written. pxCMYK and pxCIELab have no case
  // here because GoesThroughRgb sends them by way of px24RGB.
  const int width = Target.GetWidth();
  switch (Target.GetPixelFormat()) {
    case px1g:
      ConvertToBlackWhite(
          Source, Target, [&](const uint8_t* row, int x) { return GrayColor(levelsOf(row, x).G8); },
          [&](const uint8_t* row, int x) { return levelsOf(row, x).G8 >> 2; });
      return;
    case px8p:
      // With entry i set to gray i, the gray level itself is the palette index, so the px8g loop
      // serves both formats.
      SetGrayPalette(Target);
      [[fallthrough]];
    case px8g:
      ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
        for (int x = 0; x < width; ++x) to[x] = levelsOf(from, x).G8;
      });
      return;
    case px16g:
      ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
        for (int x = 0; x < width; ++x) Store<uint16_t>(to + 2 * x, levelsOf(from, x).G16);
      });
      return;
    case px24RGB:
      ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
        for (int x = 0; x < width; ++x, to += 3) to[0] = to[1] = to[2] = levelsOf(from, x).G8;
      });
      return;
    case px32f:
      ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
        for (int x = 0; x < width; ++x) Store<float>(to + 4 * x, levelsOf(from, x).GF);
      });
      return;
    case px48RGB:
      ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
        for (int x = 0; x < width; ++x) {
          const uint16_t g = levelsOf(from, x).G16;
          const uint16_t words[3] = {g, g, g};
          std::memcpy(to + 6 * x, words, 6);
        }
      });
      return;
    case px32RGB:
      ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
        for (int x = 0; x < width; ++x) StoreColor32(to + 4 * x, GrayColor(levelsOf(from, x).G8));
      });
      return;
    default:
      return;
  }
}

// Writes a row of colours in the target's format (formats with a rule from
// colours: px8g, px16g, px32f, px24RGB, pxCMYK, px48RGB, pxCIELab, px32RGB).
void WriteColorRow(const TRGB* colors, uint8_t* to, int width, TPxPixelFormat format) {
  // px1g and px8p are absent because they cannot be written row by row alone: one needs a
  // threshold or a pixel position, the other a palette made from the whole picture.
  switch (format) {
    case px8g:
      for (int x = 0; x < width; ++x) to[x] = GrayLevel(colors[x].r, colors[x].g, colors[x].b);
      return;
    case px16g:
      for (int x = 0; x < width; ++x) Store<uint16_t>(to + 2 * x, GrayLevel16(colors[x]));
      return;
    case px32f:
      for (int x = 0; x < width; ++x) Store<float>(to + 4 * x, GrayLevelFloat(colors[x]));
      return;
    case px24RGB:
      // Relies on TRGB being exactly three bytes in the order of a px24RGB row, as do the casts to
      // TRGB pointers elsewhere in these conversions.
      std::memcpy(to, colors, static_cast<size_t>(width) * 3);
      return;
    case pxCMYK:
      ConvertPixelRow(colors, rlBGR, to, nullptr, width, rlCMYK);
      return;
    case px48RGB:
      for (int x = 0; x < width; ++x) StoreColor48(to + 6 * x, colors[x]);
      return;
    case pxCIELab:
      ConvertPixelRow(colors, rlBGR, to, nullptr, width, rlLab);
      return;
    case px32RGB:
      for (int x = 0; x < width; ++x) StoreColor32(to + 4 * x, colors[x]);
      return;
    default:
      return;
  }
}

// A colour source: ColorsOf(sourceRow, colours) fills a row of colours.
template <typename ColorsOf>
void ConvertColorRows(TPxBitmap& Source, TPxBitmap& Target, ColorsOf colorsOf) {
  const int width = Target.GetWidth();
  const TPxPixelFormat format = Target.GetPixelFormat();
  // One row of colours, reused for every row; a px24RGB target does not use it.
  std::vector<TRGB> colors(static_cast<size_t>(width));
  ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
    if (format == px24RGB) {
      // The colours go straight into the target row.
      colorsOf(from, reinterpret_cast<TRGB*>(to));
      return;
    }
    colorsOf(from, colors.data());
    WriteColorRow(colors.data(), to, width, format);
  });
}

void QuantizeToPalette(TPxBitmap& Source, TPxBitmap& Target) {
  // The quantizer takes the whole source before any index is written, and its palette is stored in
  // the target first, so the indices from IndexOf refer to the entries the target holds. The
  // source has to be px24RGB, as the 3-byte steps below show.
  TPxQuantizer quantizer(Source, Target.GetPaletteUsed(), 255);
  for (int i = 0; i < 256; ++i) Target.SetPaletteColor(i, quantizer.Palette()[static_cast<size_t>(i)]);
  const int width = Target.GetWidth();
  ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
    for (int x = 0; x < width; ++x, from += 3) to[x] = quantizer.IndexOf(TRGB{from[0], from[1], from[2]});
  });
}

// px16g to px24RGB: the target's black and white values stretch the range.
void Gray16ToRgb(TPxBitmap& Source, TPxBitmap& Target) {
  // Maps the interval from black to white linearly to 0..255. With black 1000 and white 5000, the
  // value 2000 gives 1000 / 4000 * 255 = 63.75, stored as 63; 500 is raised to black and gives 0,
  // and 6000 is lowered to white and gives 255.
  const int width = Target.GetWidth();
  const double range = Target.GetWhiteValue() - Target.GetBlackValue();
  const int black = TruncToInt(Target.GetBlackValue());
  const int white = TruncToInt(Target.GetWhiteValue());
  ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* to, int) {
    for (int x = 0; x < width; ++x, to += 3) {
      const int v = Load<uint16_t>(from + 2 * x);
      uint8_t level;
      // Equal black and white values would divide by zero, so the plain high byte is taken
      // instead.
      if (range != 0) {
        const int clamped = ClampInt(v, black, white);
        // The limits were truncated to integers while range keeps its fraction, so the quotient
        // can leave 0..1 slightly; the clamp catches that.
        level = static_cast<uint8_t>(ClampToByte(TruncToInt((clamped - black) / range * 255)));
      } else {
        level = static_cast<uint8_t>(v >> 8);
      }
      to[0] = to[1] = to[2] = level;
    }
  });
}

// The source must first become px24RGB for this pair.
bool GoesThroughRgb(TPxPixelFormat from, TPxPixelFormat to, TPxDitherMethod dither) {
  // Must come first: it ends the recursion in ConvertFormatFrom, whose second pass always starts
  // from px24RGB.
  if (from == px24RGB) return false;
  // Only a px24RGB source is converted to these two directly.
  if (to == pxCMYK || to == pxCIELab) return true;
  switch (from) {
    case pxCMYK:
    case pxCIELab:
    case px32RGB:
      return to != px24RGB && to != px32RGB;
    case px48RGB:
      // The quantizer reads 3-byte pixels, so px8p needs the detour. The ordered dither can work
      // straight from the 48-bit words.
      return to == px8p || (to == px1g && dither == pxThreshold);
    default:
      return false;
  }
}

// Every pair that needs no step through px24RGB.
void ConvertPixels(TPxBitmap& Source, TPxBitmap& Target) {
  // Dispatches on the source format. Gray sources describe a pixel by its three levels and share
  // ConvertGray, while colour sources describe it as a TRGB and share ConvertColorRows or
  // ConvertToBlackWhite. It expects that GoesThroughRgb has been asked first, since some pairs
  // have no rule here.
  const int width = Target.GetWidth();
  const TPxPixelFormat to = Target.GetPixelFormat();
  switch (Source.GetPixelFormat()) {
    case px1g:
      if (to == px8p) {
        // The bit becomes the index, so only entries 0 and 1 are needed; the other entries are not
        // written.
        Target.SetPaletteColor(0, GrayColor(0));
        Target.SetPaletteColor(1, GrayColor(255));
        ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* row, int) {
          for (int x = 0; x < width; ++x) row[x] = TestRowBit(from, x) ? 1 : 0;
        });
        return;
      }
      ConvertGray(Source, Target, [](const uint8_t* row, int x) {
        return TestRowBit(row, x) ? TGrayLevels{255, 65535, 1.0f} : TGrayLevels{0, 0, 0.0f};
      });
      return;
    case px8g:
      if (to == px8p) {
        // The gray palette makes the bytes their own indices.
        SetGrayPalette(Target);
        // The two rows may be padded differently, so only the bytes that both have are copied.
        const auto bytes = static_cast<size_t>(std::min(Source.GetRowLen(), Target.GetRowLen()));
        ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* row, int) { std::memcpy(row, from, bytes); });
        return;
      }
      ConvertGray(Source, Target, [](const uint8_t* row, int x) {
        const uint8_t v = row[x];
        // Both scales keep the ends exact: 255 becomes 65535 and 1.0.
        return TGrayLevels{v, static_cast<uint16_t>(v * 257), static_cast<float>(v / 255.0)};
      });
      return;
    case px16g:
      // The one px16g conversion that follows the black and white values; the others take the
      // sample as it is or its high byte.
      if (to == px24RGB) {
        Gray16ToRgb(Source, Target);
        return;
      }
      ConvertGray(Source, Target, [](const uint8_t* row, int x) {
        const uint16_t v = Load<uint16_t>(row + 2 * x);
        return TGrayLevels{static_cast<uint8_t>(v >> 8), v, static_cast<float>(v / 65535.0)};
      });
      return;
    case px32f:
      ConvertGray(Source, Target, [](const uint8_t* row, int x) {
        // Clamped once before the levels are derived, so that GF also stays within 0..1 and a NaN
        // sample becomes black in every target.
        const float v = ClampUnitFloat(Load<float>(row + 4 * x));
        return TGrayLevels{FloatToGray8(v), FloatToGray16(v), v};
      });
      return;
    case px8p: {
      const TRGB* palette = Source.GetPaletteBuffer();
      // Without a palette the count is 0, so every index fails the test below and gives black, as
      // does an index past the palette's end.
      const int entries = palette ? Source.GetPaletteLength() : 0;
      const auto colorOf = [&](const uint8_t* row, int x) { return row[x] < entries ? palette[row[x]] : TRGB{}; };
      if (to == px1g) {
        ConvertToBlackWhite(Source, Target, colorOf, [&](const uint8_t* row, int x) {
          const TRGB c = colorOf(row, x);
          return GrayLevel(c.r, c.g, c.b) >> 2;
        });
        return;
      }
      ConvertColorRows(Source, Target, [&](const uint8_t* from, TRGB* colors) {
        for (int x = 0; x < width; ++x) colors[x] = colorOf(from, x);
      });
      return;
    }
    case px24RGB: {
      const auto colorOf = [](const uint8_t* row, int x) { return Load<TRGB>(row + 3 * x); };
      if (to == px1g) {
        ConvertToBlackWhite(Source, Target, colorOf, [&](const uint8_t* row, int x) {
          const TRGB c = colorOf(row, x);
          return GrayLevel(c.r, c.g, c.b) >> 2;
        });
      } else if (to == px8p) {
        QuantizeToPalette(Source, Target);
      } else {
        // The rows already hold colours in TRGB form, so they go to WriteColorRow without a
        // buffer.
        ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* row, int) {
          WriteColorRow(reinterpret_cast<const TRGB*>(from), row, width, to);
        });
      }
      return;
    }
    case px48RGB:
      switch (to) {
        case px1g:  // ordered only; the threshold goes through px24RGB
          ConvertToBlackWhite(
              Source, Target, [](const uint8_t* row, int x) { return HighBytes(row + 6 * x); },
              [](const uint8_t* row, int x) {
                const TRGB c = HighBytes(row + 6 * x);
                return GrayLevel(c.r, c.g, c.b) >> 2;
              });
          return;
        case px16g:
          ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* row, int) {
            for (int x = 0; x < width; ++x) {
              const TRGB48 w = Load<TRGB48>(from + 6 * x);
              // The weights add up to 1000, so white stays 65535. The sum is at most 65535000 and
              // fits in 32 bits.
              Store<uint16_t>(row + 2 * x, static_cast<uint16_t>((w.r * 212u + w.g * 713u + w.b * 75u) / 1000u));
            }
          });
          return;
        case px32f:
          ForEachRow(Source, Target, [&](const uint8_t* from, uint8_t* row, int) {
            for (int x = 0; x < width; ++x) {
              const TRGB48 w = Load<TRGB48>(from + 6 * x);
              // White words give slightly above 1: kept within the float range.
              const double gray = (0.2126 * w.r / 256 + 0.7152 * w.g / 256 + 0.0722 * w.b / 256) / 255;
              Store<float>(row + 4 * x, ClampUnitFloat(static_cast<float>(gray)));
            }
          });
          return;
        default:
          // The remaining targets are built from the high bytes, so each channel is cut to 8 bits
          // first.
          ConvertColorRows(Source, Target, [&](const uint8_t* from, TRGB* colors) {
            for (int x = 0; x < width; ++x) colors[x] = HighBytes(from + 6 * x);
          });
          return;
      }
    case pxCMYK:
      // Only px24RGB and px32RGB targets arrive here; GoesThroughRgb diverts the others. The same
      // holds for pxCIELab and px32RGB sources.
      ConvertColorRows(Source, Target, [&](const uint8_t* from, TRGB* colors) {
        ConvertPixelRow(from, rlCMYK, colors, nullptr, width, rlBGR);
      });
      return;
    case pxCIELab:
      ConvertColorRows(Source, Target, [&](const uint8_t* from, TRGB* colors) {
        ConvertPixelRow(from, rlLab, colors, nullptr, width, rlBGR);
      });
      return;
    case px32RGB:
      ConvertColorRows(Source, Target, [&](const uint8_t* from, TRGB* colors) {
        // The fourth byte of each pixel is dropped.
        for (int x = 0; x < width; ++x) colors[x] = Load<TRGB>(from + 4 * x);
      });
      return;
    default:
      return;
  }
}

// Bytes a row's pixels occupy (no padding).
int PixelBytes(TPxBitmap& Bitmap) {
  // Rounds up to whole bytes: 10 pixels of 1 bit take 2 bytes.
  return static_cast<int>(ComputeRowLength(Bitmap.GetWidth(), Bitmap.GetBitCount(), 8));
}

// Every pixel byte of every row equals Value.
bool AllPixelBytesAre(TPxBitmap& Bitmap, uint8_t Value) {
  // An empty picture passes for any Value, so it counts both as all black and as full.
  if (Bitmap.IsEmpty()) return true;
  const auto bytes = static_cast<size_t>(PixelBytes(Bitmap));
  const TPxAccessScope readOnly(Bitmap, pxdRead);
  for (int y = 0; y < Bitmap.GetHeight(); ++y) {
    const uint8_t* row = Bitmap.GetScanline(y);
    if (std::any_of(row, row + bytes, [Value](uint8_t b) { return b != Value; })) return false;
  }
  return true;
}

}  // namespace

void TPxBitmap::CopyAndConvertFormat(TPxBitmap& Source) {
  // A toolkit bitmap changes only by the conversions it makes of itself
  // (SetPixelFormat); a copy into it from outside is refused.
  if (fLocation == pxTBitmap) return;
  ConvertFormatFrom(Source);
}

void TPxBitmap::ConvertFormatFrom(TPxBitmap& Source) {
  // A size mismatch, or a source that is the target itself, silently changes nothing, the alpha
  // channel included.
  if (&Source == this || Source.fWidth != fWidth || Source.fHeight != fHeight) return;
  const TPxPixelFormat from = Source.fPixelFormat;
  // Between equal formats no pixels are copied; only the alpha channel below is.
  if (from != pxnull && from != fPixelFormat && !IsEmpty() && !Source.IsEmpty()) {
    if (GoesThroughRgb(from, fPixelFormat, fDefaultDitherMethod)) {
      // Converts Source in place, so the caller's source is a px24RGB picture afterwards. Should
      // that fail, the format test stops the second pass and the target's pixels stay as they
      // were.
      Source.SetPixelFormat(px24RGB);
      // The second pass converts the pixels and brings the alpha channel.
      if (Source.fPixelFormat == px24RGB) ConvertFormatFrom(Source);
      return;
    }
    ConvertPixels(Source, *this);
  }
  // A bitmap that is itself an alpha channel never receives one of its own.
  if (Source.fAlphaChannel && !fIsAlpha) GetAlphaChannel()->Assign(*Source.fAlphaChannel);
}

// The content moves into a temporary container, this one is allocated anew in the wanted format,
// and the pixels are converted back into it. The old picture goes away with the temporary, also
// when the allocation fails, so callers must check the result afterwards, as PackDib does with
// IsEmpty and the format.
void TPxBitmap::SetPixelFormat(TPxPixelFormat Value) {
  if (Value == GetPixelFormat()) return;
  // A toolkit bitmap converts itself; the path below would meet the refusal that
  // CopyAndConvertFormat makes for outside copies.
  if (fLocation == pxTBitmap && fBitmap) {
    ConvertToolkitBitmap(Value);
    return;
  }
  TPxBitmap old;
  SwitchTo(old);
  if (!Allocate(old.fWidth, old.fHeight, Value)) return;
  // Without a format there were no pixels, and the new allocation is all that is wanted.
  if (old.fPixelFormat == pxnull) return;
  // The old container goes away: its alpha channel moves instead of being copied.
  fAlphaChannel = std::move(old.fAlphaChannel);
  // The alpha channel has already left old, so just the pixels are converted. ConvertFormatFrom
  // may turn old into px24RGB on the way, which does not matter because old is discarded.
  ConvertFormatFrom(old);
  // Comes after the conversion, which may have written new palette entries.
  RefreshToolkitPalette();
}

bool TPxBitmap::IsGrayScale() {
  if (IsEmpty()) return true;
  if (fPixelFormat == px8p) {
    if (!fRGBPalette) return true;
    // Judges the palette, not the pixels: one coloured entry makes the answer false even if no
    // pixel uses it.
    return std::all_of(fRGBPalette.get(), fRGBPalette.get() + fRGBPaletteLen,
                       [](const TRGB& c) { return c.r == c.g && c.g == c.b; });
  }
  if (fPixelFormat != px24RGB && fPixelFormat != px48RGB && fPixelFormat != px32RGB) return true;
  const TPxAccessScope readOnly(*this, pxdRead);
  for (int y = 0; y < fHeight; ++y) {
    const uint8_t* row = GetScanline(y);
    for (int x = 0; x < fWidth; ++x) {
      switch (fPixelFormat) {
        case px24RGB:
        case px32RGB: {
          const uint8_t* p = row + static_cast<size_t>(x) * (fPixelFormat == px24RGB ? 3 : 4);
          // The fourth byte of px32RGB is not compared. The first coloured pixel ends the scan.
          if (p[0] != p[1] || p[1] != p[2]) return false;
          break;
        }
        default: {
          const TRGB48 w = Load<TRGB48>(row + static_cast<size_t>(x) * 6);
          // Full words are compared, so 0x8000 beside 0x8001 already counts as colour.
          if (w.r != w.g || w.g != w.b) return false;
          break;
        }
      }
    }
  }
  return true;
}

bool TPxBitmap::IsAllBlack() { return AllPixelBytesAre(*this, 0); }

// Scans the whole image and is the way to set the flag again after the pixel setters have cleared
// it.
void TPxBitmap::SyncFull() { fFull = AllPixelBytesAre(*this, 255); }

// Takes the smallest and largest sample as the black and white values: samples 30, 200 and 90 give
// 30 and 200. Formats not listed keep the values they had.
void TPxBitmap::AutoCalcBWValues() {
  if (IsEmpty()) return;
  double black;
  double white;
  int samples;
  switch (fPixelFormat) {
    case px8g:
      // The start values lie at the opposite ends, so that the first sample replaces them.
      black = 255, white = -255, samples = fWidth;
      break;
    case px24RGB:
      // The three channels count as separate samples, so black and white may come from different
      // channels.
      black = 255, white = -255, samples = fWidth * 3;
      break;
    case px16g:
      black = 65535, white = -65535, samples = fWidth;
      break;
    case px32f:
      black = 100000000, white = -100000000, samples = fWidth;
      break;
    default:
      return;
  }
  const TPxAccessScope readOnly(*this, pxdRead);
  for (int y = 0; y < fHeight; ++y) {
    const uint8_t* row = GetScanline(y);
    for (int i = 0; i < samples; ++i) {
      double v;
      switch (fPixelFormat) {
        case px16g:
          v = Load<uint16_t>(row + 2 * static_cast<size_t>(i));
          break;
        case px32f:
          v = Load<float>(row + 4 * static_cast<size_t>(i));
          break;
        default:
          v = row[i];
          break;
      }
      // A NaN sample is no level and must not take part in the comparisons.
      if (std::isnan(v)) continue;
      black = std::min(black, v);
      white = std::max(white, v);
    }
  }
  // A picture of a single level ends with black equal to white, the case Gray16ToRgb handles
  // without dividing.
  fBlackValue = black;
  fWhiteValue = white;
}

}  // namespace folio::imaging
