// TIFF rows into the container: the conversion chosen by photometric
// interpretation, samples per pixel and bits per sample, and by the
// container's pixel format; alpha samples into the page's mask.
#include <algorithm>
#include <cstring>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/colorconv.h"

namespace folio::imaging {
namespace {

enum TTiffLayout : int {
  tlNone = 0,
  tlRgb8 = 1,          // RGB, 3 or 4 samples (the fourth is alpha)
  tlRgbExtra8 = 2,     // RGB with extra samples
  tlRgb16 = 3,         // RGB, 16 bits
  tlRgba16 = 4,        // RGB and a fourth sample, 16 bits
  tlRgb555 = 5,        // one 16-bit sample of 5-5-5 RGB
  tlPalette1 = 6,      // palette, 1 bit
  tlPaletteAlpha = 7,  // palette index and alpha
  tlPalette = 8,       // palette, 2 to 8 bits
  tlGrayAlpha8 = 9,    // gray and alpha
  tlGray8 = 10,        // gray, 8 bits (4, 2 and 7 bits scaled to 8)
  tlGray16 = 11,       // gray, 16 bits
  tlBilevel = 12,      // 1 bit
  tlCmyk8 = 13,        // CMYK
  tlCmykExtra8 = 14,   // CMYK and extra samples
  tlCmyk16 = 15,       // CMYK, 16 bits
  tlLab8 = 16,         // CIELab
  tlYCbCr = 17,        // YCbCr, chroma subsampled 1, 2 or 4 times across and down
};

enum : int { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kCmyk = 5, kYCbCr = 6, kCieLab = 8 };

bool ValidSubsampling(int Factor) { return Factor == 1 || Factor == 2 || Factor == 4; }

// The first layout that fits the page, in the order of the table of layouts.
int ChooseLayout(const TTIFFVars& V) {
  const int p = V.PhotometricInterpretation;
  const int s = V.SamplesPerPixel;
  const int b = V.BitsPerSample;
  const bool gray = p == kWhiteIsZero || p == kBlackIsZero;
  if (p == kRgb && (s == 3 || s == 4) && b == 8) return tlRgb8;
  if (p == kRgb && s >= 5 && V.ExtraSamplesCount >= 1 && b == 8) return tlRgbExtra8;
  if (p == kRgb && s == 3 && b == 16) return tlRgb16;
  if (p == kRgb && s == 4 && b == 16) return tlRgba16;
  if (p == kRgb && s == 1 && b == 16) return tlRgb555;
  if (p == kPalette && s == 1 && b == 1) return tlPalette1;
  if (p == kPalette && s == 2 && b == 8) return tlPaletteAlpha;
  if (p == kPalette && b >= 1 && b <= 8) return tlPalette;
  if (gray && s >= 2 && b == 8) return tlGrayAlpha8;
  if (gray && s == 1 && (b == 8 || b == 4 || b == 2 || b == 7)) return tlGray8;
  if (gray && s == 1 && b == 16) return tlGray16;
  if (gray && s == 1 && b == 1) return tlBilevel;
  if (p == kCmyk && s == 4 && b == 8) return tlCmyk8;
  if (p == kCmyk && s >= 5 && b == 8) return tlCmykExtra8;
  if (p == kCmyk && s == 4 && b == 16) return tlCmyk16;
  if (p == kCieLab && s == 3 && b == 8) return tlLab8;
  if (p == kYCbCr && s == 3 && b == 8 && ValidSubsampling(V.YCbCrSubSampling[0]) &&
      ValidSubsampling(V.YCbCrSubSampling[1]))
    return tlYCbCr;
  return tlNone;
}

// A YCbCr page's chroma samples per unit of luma samples across or down.
int ChromaUnitWidth(const TTIFFVars& V) { return V.YCbCrSubSampling[0]; }
int ChromaUnitHeight(const TTIFFVars& V) { return V.YCbCrSubSampling[1]; }

// The alpha of a page is associated (its colours premultiplied by it).
bool AssociatedAlpha(const TTIFFVars& V) { return V.ExtraSamplesCount > 0 && V.ExtraSamplesVal[0] == 1; }

bool IsPaletteLayout(int Layout) { return Layout == tlPalette1 || Layout == tlPaletteAlpha || Layout == tlPalette; }

int BytesPerPixel(TPxPixelFormat Format) { return kPxBitsPerPixel[Format] / 8; }

uint16_t Word(const uint8_t* P) {
  uint16_t value;
  std::memcpy(&value, P, 2);
  return value;
}

void PutBgr(uint8_t* Out, uint8_t R, uint8_t G, uint8_t B) {
  Out[0] = B;
  Out[1] = G;
  Out[2] = R;
}

// The colour of an associated-alpha sample: the colour divided by its
// alpha, at most the largest level; nothing is visible under alpha 0.
uint8_t Unassociate(uint8_t Colour, uint8_t Alpha) {
  if (Alpha == 0) return 0;
  return static_cast<uint8_t>(std::min(255, Colour * 255 / Alpha));
}
uint16_t Unassociate16(uint16_t Colour, uint16_t Alpha) {
  if (Alpha == 0) return 0;
  return static_cast<uint16_t>(std::min<uint32_t>(65535, uint32_t{Colour} * 65535 / Alpha));
}

}  // namespace

TPxPixelFormat TiffContainerFormat(const TTIFFVars& Vars, bool Native) {
  const int b = Vars.BitsPerSample;
  const int s = Vars.SamplesPerPixel;
  const int p = Vars.PhotometricInterpretation;
  const bool gray = p == kWhiteIsZero || p == kBlackIsZero;
  if (b == 1 && s == 1 && p != kPalette) return px1g;
  if (!Native) return px24RGB;
  if (b == 8 && s == 1 && p == kPalette) return px8p;
  if (b == 8 && s == 1 && gray) return px8g;
  if (b == 16 && s == 1 && gray) return px16g;
  if (b == 8 && s >= 4 && p == kCmyk) return pxCMYK;
  if (b == 16 && s == 4 && p == kCmyk) return pxCMYK;
  if (b == 16 && s == 3 && p == kRgb) return px48RGB;
  return px24RGB;
}

int TiffRowsPerStoredRow(const TTIFFVars& Vars) { return ChooseLayout(Vars) == tlYCbCr ? ChromaUnitHeight(Vars) : 1; }

bool TiffSeparatePlanes(const TTIFFVars& Vars) { return Vars.PlanarConfiguration == 2 && Vars.SamplesPerPixel > 1; }

int64_t TiffRowBytes(const TTIFFVars& Vars, int Width) {
  // A row of 2^31 bytes or more, which no decoding takes, counts as 2^31:
  // counts from the file may make it more than 64 bits hold, and a row count
  // (an int) times 2^31 stays below their limit.
  constexpr int64_t kTooLarge = int64_t{1} << 31;
  const int64_t samples = TiffSeparatePlanes(Vars) ? 1 : Vars.SamplesPerPixel;
  if (Width < 0 || Vars.BitsPerSample < 0 || samples < 0) return kTooLarge;
  const int64_t bits = static_cast<int64_t>(Width) * Vars.BitsPerSample;
  if (ChooseLayout(Vars) == tlYCbCr && !TiffSeparatePlanes(Vars)) {
    // Units of across x down luma samples and their Cb and Cr.
    const int across = ChromaUnitWidth(Vars);
    const int down = ChromaUnitHeight(Vars);
    return std::min(kTooLarge, (static_cast<int64_t>(Width) + across - 1) / across * (across * down + 2));
  }
  if (samples > 0 && bits > 8 * kTooLarge / samples) return kTooLarge;
  return std::min(kTooLarge, (bits * samples + 7) / 8);
}

bool TiffPageDecodable(const TTIFFVars& Vars, TPxPixelFormat Format) {
  if (Vars.PlanarConfiguration != 1 && Vars.PlanarConfiguration != 2) return false;
  const bool separate = TiffSeparatePlanes(Vars);
  if (Vars.Compression == kTiffCompressionJpeg) return !separate;
  const int layout = ChooseLayout(Vars);
  // Separate planes are interleaved into whole pixels of 8- or 16-bit
  // samples; subsampled chroma planes would be smaller than the page.
  if (separate && (Vars.SamplesPerPixel > kMaxTiffPlanes || (Vars.BitsPerSample != 8 && Vars.BitsPerSample != 16) ||
                   (layout == tlYCbCr && (ChromaUnitWidth(Vars) != 1 || ChromaUnitHeight(Vars) != 1))))
    return false;
  if (layout == tlNone) return false;
  // Colours of a palette page come from its colour map.
  if (IsPaletteLayout(layout) && Vars.ColorMap.empty() && Format != px8p) return false;
  return true;
}

TTiffRowWriter::TTiffRowWriter(TTIFFVars& Vars, TPxBitmap& Bitmap)
    : fVars(Vars), fBitmap(Bitmap), fLayout(ChooseLayout(Vars)) {
  const int p = Vars.PhotometricInterpretation;
  const int c = Vars.Compression;
  const bool ccitt = c == kTiffCompressionCcittRle || c == kTiffCompressionCcittT4 || c == kTiffCompressionCcittT6;
  // The fax decoders give 1 for runs coded white, which are the 0 bits of
  // the stored data: a BlackIsZero page is inverted after them, a
  // WhiteIsZero page after every other compression.
  fInvertBilevel = (p == kWhiteIsZero && !ccitt) || (p == kBlackIsZero && ccitt);
  fAlpha = !Vars.IgnoreAlpha && Vars.AlphaChannel != nullptr;
  if (fLayout == tlRgbExtra8) {
    bool alphaSample = false;
    for (int i = 0; i < Vars.ExtraSamplesCount; ++i) {
      const int kind = Vars.ExtraSamplesVal[static_cast<size_t>(i)];
      alphaSample = alphaSample || kind == 1 || kind == 2;
    }
    fAlpha = fAlpha && alphaSample;
  }
  if (IsPaletteLayout(fLayout) && Vars.ColorMap.empty() && Bitmap.GetPixelFormat() != px8p) fLayout = tlNone;
}

bool TTiffRowWriter::Bilevel() const { return fLayout == tlBilevel; }

int TTiffRowWriter::RowsPerStoredRow() const { return fLayout == tlYCbCr ? ChromaUnitHeight(fVars) : 1; }

void TTiffRowWriter::WriteRow(const uint8_t* Row, int Y, int X, int Width) {
  if (fLayout == tlNone || Width <= 0 || Y < 0 || Y >= fBitmap.GetHeight() || X < 0 || X >= fBitmap.GetWidth()) return;
  Width = std::min(Width, fBitmap.GetWidth() - X);
  const TTIFFVars& v = fVars;
  const int s = v.SamplesPerPixel;
  const TPxPixelFormat format = fBitmap.GetPixelFormat();
  uint8_t* out = fBitmap.GetScanline(Y) + static_cast<size_t>(X) * (format == px1g ? 0 : BytesPerPixel(format));
  uint8_t* mask = fAlpha ? fVars.AlphaChannel->GetScanline(Y) + X : nullptr;
  TIOParamsVals* params = v.RefParams;
  const auto work = [&](size_t Bytes) {
    if (fWork.size() < Bytes) fWork.resize(Bytes);
    return fWork.data();
  };
  const size_t w = static_cast<size_t>(Width);

  switch (fLayout) {
    case tlRgb8:
      if (mask != nullptr && s == 4) {
        const bool associated = AssociatedAlpha(v);
        for (size_t i = 0; i < w; ++i, Row += 4, out += 3) {
          const uint8_t a = Row[3];
          if (associated) {
            PutBgr(out, Unassociate(Row[0], a), Unassociate(Row[1], a), Unassociate(Row[2], a));
          } else {
            PutBgr(out, Row[0], Row[1], Row[2]);
          }
          mask[i] = a;
        }
      } else if (s == 3) {
        ConvertPixelRowHook(Row, rlRGB, out, params, Width, rlBGR);
      } else {
        uint8_t* rgb = work(w * 3);
        for (size_t i = 0; i < w; ++i) std::memcpy(rgb + 3 * i, Row + 4 * i, 3);
        ConvertPixelRowHook(rgb, rlRGB, out, params, Width, rlBGR);
      }
      break;
    case tlRgbExtra8: {
      const int extras = std::min(v.ExtraSamplesCount, s - 3);
      for (size_t i = 0; i < w; ++i, Row += s, out += 3) {
        uint8_t r = Row[0], g = Row[1], b = Row[2];
        for (int e = 0; mask != nullptr && e < extras; ++e) {
          const uint8_t a = Row[3 + e];
          const int kind = v.ExtraSamplesVal[static_cast<size_t>(e)];
          if (kind == 1) {
            mask[i] = a;
            r = Unassociate(r, a);
            g = Unassociate(g, a);
            b = Unassociate(b, a);
          } else if (kind == 2) {
            mask[i] = a;
          }
        }
        PutBgr(out, r, g, b);
      }
      break;
    }
    case tlRgb16:
    case tlRgba16: {
      const size_t stride = fLayout == tlRgb16 ? 6 : 8;
      const uint8_t* rgb = Row;
      if (stride == 8) {
        // The fourth value is alpha: kept in the mask (rounded to 8 bits), the
        // colours divided by it when they were multiplied by it.
        const bool associated = mask != nullptr && AssociatedAlpha(v);
        uint8_t* packed = work(w * 6);
        for (size_t i = 0; i < w; ++i) {
          const uint16_t a = Word(Row + 8 * i + 6);
          for (size_t k = 0; k < 3; ++k) {
            const uint16_t c = Word(Row + 8 * i + 2 * k);
            const uint16_t stored = associated ? Unassociate16(c, a) : c;
            std::memcpy(packed + 6 * i + 2 * k, &stored, 2);
          }
          if (mask != nullptr) mask[i] = static_cast<uint8_t>((a * 255u + 32767) / 65535);
        }
        rgb = packed;
      }
      if (format == px48RGB) {
        std::memcpy(out, rgb, w * 6);
      } else {
        ConvertPixelRowHook(rgb, rlRGB16, out, params, Width, rlBGR);
      }
      break;
    }
    case tlRgb555:
      for (size_t i = 0; i < w; ++i, out += 3) {
        const uint16_t value = Word(Row + 2 * i);
        PutBgr(out, static_cast<uint8_t>((value >> 10 & 31) * 8), static_cast<uint8_t>((value >> 5 & 31) * 8),
               static_cast<uint8_t>((value & 31) * 8));
      }
      break;
    case tlPalette1:
      for (size_t i = 0; i < w; ++i) {
        const uint8_t index = Row[i >> 3] >> (7 - (i & 7)) & 1;
        if (format == px8p) {
          out[i] = index;
        } else {
          std::memcpy(out + 3 * i, &v.ColorMap[index], 3);
        }
      }
      break;
    case tlPaletteAlpha:
      for (size_t i = 0; i < w; ++i, Row += 2) {
        std::memcpy(out + 3 * i, &v.ColorMap[Row[0]], 3);
        if (mask != nullptr) mask[i] = Row[1];
      }
      break;
    case tlPalette:
      for (size_t i = 0; i < w; ++i) {
        if (format == px8p) {
          out[i] = Row[i];
        } else {
          // Indices of fewer than 8 bits were unpacked; the map holds 2^bits entries.
          const size_t index = std::min<size_t>(Row[i], v.ColorMap.size() - 1);
          std::memcpy(out + 3 * i, &v.ColorMap[index], 3);
        }
      }
      break;
    case tlGrayAlpha8: {
      const bool white = v.PhotometricInterpretation == kWhiteIsZero;
      uint8_t* grays = white ? nullptr : work(w);
      for (size_t i = 0; i < w; ++i, Row += s, out += 3) {
        const uint8_t level = white ? static_cast<uint8_t>(255 - Row[0]) : Row[0];
        PutBgr(out, level, level, level);
        if (grays != nullptr) grays[i] = level;
        if (mask != nullptr) mask[i] = Row[1];
      }
      // An embedded profile may convert the gray levels further.
      if (grays != nullptr) ConvertPixelRowHook(grays, rlGray, out - 3 * w, params, Width, rlBGR);
      break;
    }
    case tlGray8: {
      const bool white = v.PhotometricInterpretation == kWhiteIsZero;
      for (size_t i = 0; i < w; ++i) {
        const uint8_t level = white ? static_cast<uint8_t>(255 - Row[i]) : Row[i];
        if (format == px8g) {
          out[i] = level;
        } else {
          PutBgr(out + 3 * i, level, level, level);
        }
      }
      break;
    }
    case tlGray16: {
      const bool white = v.PhotometricInterpretation == kWhiteIsZero;
      // One scanner writes 12-bit values in 16-bit samples.
      const int shift = v.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
      for (size_t i = 0; i < w; ++i) {
        const uint16_t value = Word(Row + 2 * i);
        if (format == px16g) {
          const uint16_t stored = white ? static_cast<uint16_t>(~value) : value;
          std::memcpy(out + 2 * i, &stored, 2);
        } else {
          const auto level = static_cast<uint8_t>((white ? 65535 - value : value) >> shift);
          PutBgr(out + 3 * i, level, level, level);
        }
      }
      break;
    }
    case tlBilevel: {
      const size_t bytes = (w + 7) / 8;
      if (X % 8 == 0) {
        for (size_t i = 0; i < bytes; ++i) out[static_cast<size_t>(X / 8) + i] = fInvertBilevel ? ~Row[i] : Row[i];
      } else {
        uint8_t* line = fBitmap.GetScanline(Y);
        for (size_t i = 0; i < w; ++i) {
          const bool set = ((Row[i >> 3] >> (7 - (i & 7)) & 1) != 0) != fInvertBilevel;
          const size_t x = static_cast<size_t>(X) + i;
          if (set) {
            line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
          } else {
            line[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
          }
        }
      }
      break;
    }
    case tlCmyk8:
    case tlCmykExtra8:
    case tlCmyk16: {
      const bool wide = fLayout == tlCmyk16;
      const size_t stride = static_cast<size_t>(s) * (wide ? 2 : 1);
      uint8_t* cmyk = format == pxCMYK ? out : work(w * 4);
      for (size_t i = 0; i < w; ++i, Row += stride) {
        for (int k = 0; k < 4; ++k) {
          // 16-bit samples: their high byte.
          const uint8_t ink = wide ? static_cast<uint8_t>(Word(Row + 2 * k) >> 8) : Row[k];
          cmyk[4 * i + static_cast<size_t>(k)] = static_cast<uint8_t>(255 - ink);
        }
        if (fLayout == tlCmykExtra8 && mask != nullptr && v.ExtraSamples == 2) mask[i] = Row[4];
      }
      if (format != pxCMYK) ConvertPixelRowHook(cmyk, rlCMYK, out, params, Width, rlBGR);
      break;
    }
    case tlLab8:
      // TIFF's CIELab is relative to the D50 white (its WhitePoint default).
      for (size_t i = 0; i < w; ++i, Row += 3, out += 3) {
        const TRGB c = LabD50ToRgbColor(Row);
        std::memcpy(out, &c, 3);
      }
      break;
    case tlYCbCr: {
      // Each unit: across x down luma samples, row by row, then Cb and Cr.
      const size_t across = static_cast<size_t>(ChromaUnitWidth(v));
      const int down = ChromaUnitHeight(v);
      const size_t unitBytes = across * static_cast<size_t>(down) + 2;
      uint8_t* ycc = work(w * 3);
      for (int j = 0; j < down && Y + j < fBitmap.GetHeight(); ++j) {
        for (size_t i = 0; i < w; ++i) {
          const uint8_t* unit = Row + (i / across) * unitBytes;
          ycc[3 * i] = unit[static_cast<size_t>(j) * across + i % across];
          ycc[3 * i + 1] = unit[unitBytes - 2];
          ycc[3 * i + 2] = unit[unitBytes - 1];
        }
        ConvertPixelRowHook(ycc, rlYCbCr, fBitmap.GetScanline(Y + j) + static_cast<size_t>(X) * 3, params, Width,
                            rlBGR);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace folio::imaging
