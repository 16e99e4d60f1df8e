// The per-pixel combinations of rendering.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/io/colorconv.h"
#include "imaging/io/imagingstart.h"
#include "imaging/io/numutils.h"
#include "imaging/io/render.h"

namespace folio::imaging {
namespace {

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// One channel of the operations that work channel by channel; s and d 0..255.
int CombineChannel(int s, int d, TPxRenderOperation Operation) {
  // Results may leave 0..255 here; CombinePixel clamps them before storing. Products shifted by 8
  // or divided by 256 lose a little: s = d = 255 under pxlMul gives 65025 >> 8 = 254.
  switch (Operation) {
    case pxlNormal:
      return s;
    case pxlAdd:
      return std::min(255, s + d);
    case pxlSub:
      return std::abs(d - s);
    // A source of 0 counts as 1, so it leaves d as it is instead of dividing by zero.
    case pxlDiv:
      return d / std::max(s, 1);
    case pxlMul:
      return (s * d) >> 8;
    case pxlOR:
      return d | s;
    case pxlAND:
      return d & s;
    case pxlXOR:
      return d ^ s;
    case pxlMAX:
      return std::max(d, s);
    case pxlMIN:
      return std::min(d, s);
    case pxlAverage:
      return (s + d) >> 1;
    case pxlScreen:
      return static_cast<int>(255 - (255 - d) * (255 - s) / 255.0);
    case pxlNegation:
      // The sum rises to 255 and then folds back: s = 200, d = 100 gives 255 - |-45| = 210.
      return 255 - std::abs(255 - s - d);
    case pxlExclusion:
      return d + s - (s * d) / 128;
    case pxlOverlay:
      // The destination picks the branch: s = 100 gives 6400 >> 7 = 50 over d = 64, and 255 -
      // (8525 >> 7) = 189 over d = 200. pxlHardLight uses the same two formulas but lets the
      // source pick.
      return d < 128 ? (s * d) >> 7 : 255 - (((255 - d) * (255 - s)) >> 7);
    case pxlHardLight:
      return s < 128 ? (s * d) >> 7 : 255 - (((255 - d) * (255 - s)) >> 7);
    case pxlSoftLight: {
      const double a = s / 255.0;
      const double b = d / 255.0;
      // Both branches give b at a = 0.5, so there is no jump where they meet.
      const double x = a >= 0.5 ? std::sqrt(b) * (2 * a - 1) + 2 * b * (1 - a) : b * b * (1 - 2 * a) + 2 * a * b;
      return static_cast<int>(x * 255);
    }
    case pxlXFader: {
      // Blends from the product m to the screen value c, with d as the blend factor: s = d = 128
      // gives m = 64, c = 192 and 64 + (128 * 128 >> 8) = 128.
      const int m = (s * d) / 256;
      const int c = 255 - ((255 - d) * (255 - s)) / 256;
      return m + (((c - m) * d) >> 8);
    }
    case pxlColorEdge:
      // The test for 255 keeps the divisor above zero; this and the similar cases below all guard
      // their divisor first. s = 155, d = 50 gives 12800 / 100 = 128.
      return s == 255 ? 255 : std::min(255, (d * 256) / (255 - s));
    case pxlColorBurn:
      return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * 256) / s);
    case pxlInverseColorDodge:
      return d == 255 ? 255 : std::min(255, (s * 256) / (255 - d));
    case pxlInverseColorBurn:
      return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * 256) / d);
    case pxlSoftDodge:
      // A sum above 255 means that d is at least 1, so the division needs no guard of its own.
      // pxlSoftBurn relies on the same for s.
      if (s + d > 255) return std::max(0, 255 - (128 * (255 - s)) / d);
      return s == 255 ? 255 : std::min(255, (d * 128) / (255 - s));
    case pxlSoftBurn:
      if (s + d > 255) return std::max(0, 255 - (128 * (255 - d)) / s);
      return d == 255 ? 255 : std::min(255, (s * 128) / (255 - d));
    case pxlReflect:
      return s == 255 ? 255 : std::min(255, (d * d) / (255 - s));
    case pxlGlow:
      return d == 255 ? 255 : std::min(255, (s * s) / (255 - d));
    case pxlFreeze:
      return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * (255 - d)) / s);
    case pxlEat:
      return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * (255 - s)) / d);
    case pxlSubtractive:
      return Clamp255(s + d - 256);
    case pxlInterpolation:
      // Both channels serve as table indexes, so they must arrive within 0..255.
      return std::min(255, CosineRamp[static_cast<size_t>(s)] + CosineRamp[static_cast<size_t>(d)]);
    case pxlStamp:
      // A source of 128 leaves the destination unchanged; darker sources lower it and lighter ones
      // raise it by twice the difference.
      return Clamp255(d + 2 * s - 256);
    default:
      return d;
  }
}

// Hue, saturation and lightness taken from the source (true) or the destination.
void CombineHsl(const uint8_t* Src, uint8_t* Dst, bool HueOfSource, bool SaturationOfSource, bool LightnessOfSource) {
  // Both pixels are converted before Dst is written, since the result may mix parts of each. TRGB
  // is filled in the B, G, R order of the pixel bytes.
  double hs, ss, ls, hd, sd, ld;
  RgbToHsl(TRGB{Src[0], Src[1], Src[2]}, hs, ss, ls);
  RgbToHsl(TRGB{Dst[0], Dst[1], Dst[2]}, hd, sd, ld);
  TRGB result;
  HslToRgb(result, HueOfSource ? hs : hd, SaturationOfSource ? ss : sd, LightnessOfSource ? ls : ld);
  Dst[0] = result.b;
  Dst[1] = result.g;
  Dst[2] = result.r;
}

int StereoGray(const uint8_t* P) { return (P[2] * GrayWeights.R + P[1] * GrayWeights.G + P[0] * GrayWeights.B) / 100; }

// The clamp matters to the Dubois weights, some of which are negative or above 1: 1.2264 * 255
// alone is already about 313.
uint8_t RoundedByte(double v) { return static_cast<uint8_t>(Clamp255(static_cast<int>(std::nearbyint(v)))); }

}  // namespace

// Combines one B, G, R pixel of Src into Dst in place; only the first three bytes are touched. Row
// matters only to the two interlaced stereo operations.
void CombinePixel(const uint8_t* Src, uint8_t* Dst, TPxRenderOperation Operation, int Row) {
  switch (Operation) {
    case pxlRed:
      Dst[2] = Src[2];
      return;
    case pxlGreen:
      Dst[1] = Src[1];
      return;
    case pxlBlue:
      Dst[0] = Src[0];
      return;
    case pxlHue:
      CombineHsl(Src, Dst, true, false, false);
      return;
    case pxlSaturation:
      CombineHsl(Src, Dst, false, true, false);
      return;
    case pxlColor:
      CombineHsl(Src, Dst, true, true, false);
      return;
    case pxlLuminosity:
      CombineHsl(Src, Dst, true, false, true);
      return;
    case pxlStereoBW: {
      // Dst holds the left image, so both grays are taken before any channel is overwritten. Left
      // goes to red, right to green and blue.
      const int left = StereoGray(Dst);
      const int right = StereoGray(Src);
      Dst[2] = static_cast<uint8_t>(left);
      Dst[1] = Dst[0] = static_cast<uint8_t>(right);
      return;
    }
    case pxlStereoColor:
      Dst[1] = Src[1];
      Dst[0] = Src[0];
      return;
    case pxlStereoColorDubois: {
      // d is the left image, s the right one.
      const double dr = Dst[2], dg = Dst[1], db = Dst[0];
      const double sr = Src[2], sg = Src[1], sb = Src[0];
      // The six weights of each output channel add up to about 1, so white in both images stays
      // white.
      const uint8_t red =
          RoundedByte(0.4561 * dr + 0.500484 * dg + 0.176381 * db - 0.0434706 * sr - 0.0879388 * sg - 0.00155529 * sb);
      const uint8_t green = RoundedByte(-0.0400822 * dr - 0.0378246 * dg - 0.0157589 * db + 0.378476 * sr +
                                        0.73364 * sg - 0.0184503 * sb);
      const uint8_t blue = RoundedByte(-0.0152161 * dr - 0.0205971 * dg - 0.00546856 * db - 0.0721527 * sr -
                                       0.112961 * sg + 1.2264 * sb);
      Dst[2] = red;
      Dst[1] = green;
      Dst[0] = blue;
      return;
    }
    case pxlStereoEven:
    case pxlStereoOdd:
      // Row 0 is copied by pxlStereoEven and row 1 by pxlStereoOdd; on the other rows Dst keeps
      // its own pixel.
      if ((Row % 2 == 0) == (Operation == pxlStereoEven)) {
        Dst[0] = Src[0];
        Dst[1] = Src[1];
        Dst[2] = Src[2];
      }
      return;
    default:
      // Values past the last operation leave the pixel alone, before CombineChannel is asked.
      if (Operation >= kPxRenderOperationCount) return;
      for (int c = 0; c < 3; ++c) Dst[c] = static_cast<uint8_t>(Clamp255(CombineChannel(Src[c], Dst[c], Operation)));
      return;
  }
}

}  // namespace folio::imaging
