#pragma once
// What the resamplers share: quotients at the precision their results
// depend on, row access for the duration of a call, progress reports and the
// failure every resampler raises when memory cannot be had.
//
// Positions are quotients of pixel counts. Where a result depends on how
// such a quotient rounds, it is taken from the extended (64-bit mantissa)
// quotient, stored into a double only where the algorithm says so; x86-64
// long double is that extended type.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#include "imaging/io/pixelutils.h"

namespace folio::imaging {

// A / B in extended precision.
inline long double ExtendedQuotient(long double A, long double B) { return A / B; }
// A / B in extended precision, then stored into a double.
inline double DoubleQuotient(long double A, long double B) { return static_cast<double>(A / B); }

// trunc(X) limited to Low..High (NaN gives Low): an index that rounding at
// the far end of a huge image could push one past the last pixel stays inside.
inline int TruncIndex(long double X, int Low, int High) {
  if (!(X > Low)) return Low;
  if (X >= High) return High;
  return static_cast<int>(X);
}

// A resampler's work buffer or destination could not be had.
[[noreturn]] inline void ThrowOutOfMemory() { throw std::bad_alloc(); }

// For one call: the source is only read and the destination only written,
// so that rows of a file-held image are neither read back nor written twice.
class TResampleAccess {
public:
  TResampleAccess(TPxBaseBitmap& Src, TPxBaseBitmap& Dst) : fSource(Src, pxdRead), fDest(Dst, pxdWrite) {}

private:
  TPxAccessScope fSource;
  TPxAccessScope fDest;
};

// Progress reports of one call: percentages handed to OnProgress, all of
// them or only those that differ from the previous one.
class TResampleProgress {
public:
  TResampleProgress(void* Sender, TPxProgressEvent OnProgress, bool OnlyChanges)
      : fSender(Sender), fOnProgress(std::move(OnProgress)), fOnlyChanges(OnlyChanges) {}
  bool Active() const { return static_cast<bool>(fOnProgress); }
  void Report(int Percent) {
    if (!fOnProgress || (fOnlyChanges && Percent == fLast)) return;
    fLast = Percent;
    fOnProgress(fSender, Percent);
  }
  // trunc(Steps * Factor), the product in extended precision.
  void ReportSteps(int64_t Steps, double Factor) {
    if (fOnProgress) Report(static_cast<int>(std::trunc(static_cast<long double>(Steps) * Factor)));
  }

private:
  void* fSender;
  TPxProgressEvent fOnProgress;
  bool fOnlyChanges;
  int fLast = -1;
};

// The three bytes of a 24-bit pixel all set to Value.
inline void SetGrayPixel(uint8_t* Pixel, uint8_t Value) { Pixel[0] = Pixel[1] = Pixel[2] = Value; }

// Value of pixel X of a 1-bit row: 255 for a set bit, 0 for a clear one.
inline int BitSample(const uint8_t* Row, int X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1 ? 255 : 0; }

// Allocates Bitmap in Format at its current size unless it already has it;
// ThrowOutOfMemory when that fails.
// A bitmap with pixels to read.
inline bool HasPixels(TPxBitmap& Bitmap) {
  return !Bitmap.IsEmpty() && Bitmap.GetWidth() > 0 && Bitmap.GetHeight() > 0;
}

inline void ReallocateAs(TPxBitmap& Bitmap, TPxPixelFormat Format) {
  if (Bitmap.GetPixelFormat() == Format && !Bitmap.IsEmpty()) return;
  const int width = Bitmap.GetWidth();
  const int height = Bitmap.GetHeight();
  if (!Bitmap.Allocate(width, height, Format)) ThrowOutOfMemory();
}

}  // namespace folio::imaging
