// The bilinear and bicubic area-coverage resamplers.
#include "imaging/io/resampleinterp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/io/resamplecommon.h"

namespace folio::imaging {
namespace {

// Boundaries closer than this count as one, the destination's winning.
constexpr double kBoundaryTolerance = 0.0001;

// One overlap piece along x: its width, whether it ends at a source
// boundary, the fraction W of its far edge within source column X, and the
// destination column it belongs to.
struct TPiece {
  double Width;
  bool AtSource;
  double W;
  int X;
  int Dest;
};

// Walks the source and destination boundaries of a row together and cuts a piece at whichever
// comes first. For 2 columns into 3 (cx = 2/3) the pieces are 2/3 wide for column 0, 1/3 and 1/3
// for column 1, and 2/3 for column 2.
std::vector<TPiece> HorizontalPieces(int SourceWidth, int DestWidth, double cx) {
  std::vector<TPiece> pieces;
  pieces.reserve(static_cast<size_t>(SourceWidth) + static_cast<size_t>(DestWidth));
  double position = 0;
  double lastBoundary = 0;
  int x = 0;
  int dest = 0;
  // Each piece passes a source or a destination boundary, so sw + dw pieces
  // cover the row; rounding drift at the far end cannot make it loop on.
  const int64_t limit = static_cast<int64_t>(SourceWidth) + DestWidth + 2;
  for (int64_t k = 0; k < limit && dest < DestWidth; ++k) {
    const double next = lastBoundary + cx;
    const double sourceBoundary = static_cast<double>(x) + 1;
    // When both boundaries fall together, the destination piece is closed and x stays. The next
    // step then emits a source piece of zero or nearly zero width, which adds practically nothing
    // to the sums.
    if (sourceBoundary + kBoundaryTolerance < next) {
      pieces.push_back(TPiece{sourceBoundary - position, true, 1, x, dest});
      position = sourceBoundary;
      ++x;
    } else {
      // x is not advanced here, so the next destination column goes on inside the same source
      // column. W is the distance of the far edge from the left side of column x.
      pieces.push_back(TPiece{next - position, false, next - x, x, dest});
      position = next;
      lastBoundary = next;
      ++dest;
    }
  }
  return pieces;
}

// Rows of samples of the source, four kept: the window y - 1 .. y + 2.
template <typename T>
class TSourceWindow {
public:
  TSourceWindow(TPxBitmap& Src, size_t Samples) : fSrc(Src), fSamples(Samples) {
    for (auto& slot : fSlots) slot.assign(Samples, T{0});
  }
  const T* Row(int y) {
    // Neighbouring rows fall into different slots, so four consecutive rows can be held at once. A
    // returned pointer stays good until a row at a multiple of four away is asked for.
    const auto slot = static_cast<size_t>(y & 3);
    if (fRows[slot] != y) {
      std::memcpy(fSlots[slot].data(), fSrc.GetScanline(y), fSamples * sizeof(T));
      fRows[slot] = y;
    }
    return fSlots[slot].data();
  }

private:
  TPxBitmap& fSrc;
  size_t fSamples;
  std::vector<T> fSlots[4];
  // -1 matches no row, so the first request for a slot loads it.
  int fRows[4] = {-1, -1, -1, -1};
};

template <typename T>
void ResampleInterpolated(TPxBitmap& Src, TPxBitmap& Dst, int Channels, bool Bicubic, void* Sender,
                          const TPxProgressEvent& OnProgress) {
  const int sw = Src.GetWidth();
  const int sh = Src.GetHeight();
  const int dw = Dst.GetWidth();
  const int dh = Dst.GetHeight();
  if (Src.IsEmpty() || Dst.IsEmpty() || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // ~T{0} is computed as an int, and the cast back to T gives 255 or 65535.
  const double maxSample = static_cast<double>(T(~T{0}));
  const double cx = DoubleQuotient(sw, dw);
  const double cy = DoubleQuotient(sh, dh);
  const bool acrossX = cx < 1;
  const bool acrossY = cy < 1;
  const size_t n = static_cast<size_t>(Channels);
  const std::vector<TPiece> pieces = HorizontalPieces(sw, dw, cx);
  // cx * cy is the area of a destination pixel measured in source pixels. Halving both sides gives
  // 2 * 2 = 4, so the summed area is multiplied by 0.25.
  const double inverseArea = static_cast<double>(1.0L / (static_cast<long double>(cx) * cy));

  const TResampleAccess access(Src, Dst);
  TResampleProgress progress(Sender, OnProgress, false);
  TSourceWindow<T> window(Src, static_cast<size_t>(sw) * n);
  std::vector<double> sums(static_cast<size_t>(dw) * n, 0.0);
  std::vector<T> out(static_cast<size_t>(dw) * n);
  const auto cubic = [maxSample](double p0, double p1, double p2, double p3, double t) {
    return CubicInterpolate(p0, p1, p2, maxSample, 0, p3, t);
  };

  int y = 0;
  double v = 0;
  double lastBoundary = 0;
  int destRow = 0;
  while (destRow < dh) {
    // The vertical walk follows the rule of HorizontalPieces, one strip per turn. A strip ends at
    // a source or a destination boundary, and sums collects the strips of one destination row.
    const double next = lastBoundary + cy;
    const double sourceBoundary = static_cast<double>(y) + 1;
    const bool atSource = sourceBoundary + kBoundaryTolerance < next;
    double height = 0;
    double V = 1;
    if (atSource) {
      height = sourceBoundary - v;
    } else {
      height = next - v;
      // V is the lower edge of the strip as a fraction of source row y. A strip that ends at a
      // source boundary keeps V = 1.
      V = next - y;
      lastBoundary = next;
    }
    v += height;
    if (height != 0) {
      // Indices past the border repeat the border row. The four rows lie within row - 1 .. row +
      // 2, so they never push each other out of the window.
      const int row = std::min(y, sh - 1);
      const T* rm = window.Row(row);
      const T* rp = window.Row(std::min(row + 1, sh - 1));
      const T* rq = window.Row(std::min(row + 2, sh - 1));
      const T* rn = window.Row(std::max(row - 1, 0));
      for (const TPiece& piece : pieces) {
        const size_t x = static_cast<size_t>(std::min(piece.X, sw - 1));
        // x is unsigned, so x - 1 at column 0 would wrap to a huge index.
        const size_t left = x > 0 ? x - 1 : 0;
        const size_t right = std::min(x + 1, static_cast<size_t>(sw) - 1);
        const size_t right2 = std::min(x + 2, static_cast<size_t>(sw) - 1);
        const long double area = static_cast<long double>(piece.Width) * height;
        const double W = piece.W;
        double* target = sums.data() + static_cast<size_t>(piece.Dest) * n;
        for (size_t s = 0; s < n; ++s) {
          const auto at = [n, s](const T* Row, size_t Column) { return static_cast<long double>(Row[Column * n + s]); };
          long double value = 0;
          if (acrossX && acrossY) {
            if (Bicubic) {
              // Each of the four rows is interpolated across and rounded to a whole sample before
              // the vertical step. Leaving out the rounding would change the results.
              const auto across = [&](const T* R) {
                return std::nearbyint(cubic(static_cast<double>(at(R, left)), static_cast<double>(at(R, x)),
                                            static_cast<double>(at(R, right)), static_cast<double>(at(R, right2)), W));
              };
              value = cubic(across(rn), across(rm), across(rp), across(rq), V);
            } else {
              value =
                  ((1 - W) * at(rm, x) + W * at(rm, right)) * (1 - V) + V * ((1 - W) * at(rp, x) + W * at(rp, right));
            }
          } else if (acrossX) {
            // For samples 0 and 90 widened to three pixels at equal height, the first piece has W
            // = 2/3 and gives 60. The other two pixels come out as 90, because the right neighbour
            // of the last column is that column itself.
            value = Bicubic ? cubic(static_cast<double>(at(rm, left)), static_cast<double>(at(rm, x)),
                                    static_cast<double>(at(rm, right)), static_cast<double>(at(rm, right2)), W)
                            : (1 - W) * at(rm, x) + W * at(rm, right);
          } else if (acrossY) {
            value = Bicubic ? cubic(static_cast<double>(at(rn, x)), static_cast<double>(at(rm, x)),
                                    static_cast<double>(at(rp, x)), static_cast<double>(at(rq, x)), V)
                            : at(rm, x) * (1 - V) + V * at(rp, x);
          } else {
            // Neither axis grows, so this is a plain area mean. Samples 10, 20, 30 into two pixels
            // give (10 + 20 * 0.5) / 1.5 = 13 and (20 * 0.5 + 30) / 1.5 = 27.
            value = at(rm, x);
          }
          target[s] = static_cast<double>(target[s] + area * value);
        }
      }
    }
    // The destination row still lacks area from the next source row, so its sums are kept.
    if (atSource) {
      ++y;
      continue;
    }
    for (size_t k = 0; k < out.size(); ++k) {
      const long double scaled = std::nearbyint(static_cast<long double>(sums[k]) * inverseArea);
      // The limits are applied before the cast, since converting an out-of-range value to T would
      // be undefined.
      out[k] = static_cast<T>(std::clamp<long double>(scaled, 0, maxSample));
    }
    std::memcpy(Dst.GetScanline(destRow), out.data(), out.size() * sizeof(T));
    std::fill(sums.begin(), sums.end(), 0.0);
    ++destRow;
    if (progress.Active()) {
      progress.Report(static_cast<int>(std::trunc(static_cast<long double>(destRow) / dh * 100)));
    }
  }
}

}  // namespace

// Max and Min stand between p2 and p3 in the parameter list. At t = 0 the weights are 0, 1, 0, 0,
// and at t = 0.5 they are -0.125, 0.625, 0.625, -0.125. Samples 0, 255, 255, 0 then give 318.75,
// which is cut to 255.
double CubicInterpolate(double p0, double p1, double p2, double Max, double Min, double p3, double t) {
  const auto outer = [](double d) { return -d * d * d + 5 * d * d - 8 * d + 4; };
  const auto inner = [](double d) { return d * d * d - 2 * d * d + 1; };
  const double w0 = outer(std::fabs(t + 1));
  const double w1 = inner(std::fabs(t));
  const double w2 = inner(std::fabs(t - 1));
  const double w3 = outer(std::fabs(t - 2));
  const double result = p0 * w0 + (p3 * w3 + (p2 * w2 + p1 * w1));
  if (result < Min) return Min;
  if (result > Max) return Max;
  return result;
}

void ResampleInterpolated8(TPxBitmap& Src, TPxBitmap& Dst, bool Bicubic, void* Sender,
                           const TPxProgressEvent& OnProgress) {
  const TPxPixelFormat format = Src.GetPixelFormat();
  if ((format != px24RGB && format != px8g) || Dst.GetPixelFormat() != format) return;
  ResampleInterpolated<uint8_t>(Src, Dst, format == px24RGB ? 3 : 1, Bicubic, Sender, OnProgress);
}

void ResampleInterpolated16(TPxBitmap& Src, TPxBitmap& Dst, bool Bicubic, void* Sender,
                            const TPxProgressEvent& OnProgress) {
  const TPxPixelFormat format = Src.GetPixelFormat();
  // Equal formats matter because the output row is copied into Dst with the source's channel count
  // and sample size.
  if ((format != px48RGB && format != px16g) || Dst.GetPixelFormat() != format) return;
  ResampleInterpolated<uint16_t>(Src, Dst, format == px48RGB ? 3 : 1, Bicubic, Sender, OnProgress);
}

}  // namespace folio::imaging
