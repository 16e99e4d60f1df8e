// The fast linear family. The two passes are fused: the vertical pass asks
// for horizontally filtered rows as it needs them, and each is made once and
// kept while it is needed (a shared box border row, or the two rows of an
// interpolation). The results are those of a full horizontal pass into a
// work buffer of destination width by source height, without that buffer.
#include "imaging/io/resamplefast.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/io/dibbitmap.h"
#include "imaging/io/resamplecommon.h"

namespace folio::imaging {
namespace {

constexpr int kFractionBits = 17;
constexpr int kFractionOne = 1 << kFractionBits;  // 131072 stands for 1

// P + floor((Q - P) * F / 131072): the arithmetic shift floors negative
// products too, so the result always lies between P and Q.
inline uint8_t Interpolate(int P, int Q, int F) { return static_cast<uint8_t>(P + (((Q - P) * F) >> kFractionBits)); }

// Sum div Count for a sum of at most 255 * Count, through the reciprocal:
// (Sum + 0.5) / Count lies at least 0.5 / Count away from any integer, far
// more than the product's rounding error, so the truncation is exact.
inline uint8_t DivideBox(uint64_t Sum, double Reciprocal) {
  return static_cast<uint8_t>((static_cast<double>(Sum) + 0.5) * Reciprocal);
}

// Fraction of position V past its whole part Start, in 17-bit fixed point.
inline int FractionOf(double V, int Start) {
  const long double fraction = std::trunc((static_cast<long double>(V) - Start) * kFractionOne);
  return static_cast<int>(std::clamp<long double>(fraction, 0, kFractionOne - 1));
}

// Where every destination column reads: for a growing axis Start and
// Fraction, for a shrinking one the box Start .. Start + Count - 1.
struct TFastColumns {
  std::vector<int> Start;
  std::vector<int> Fraction;
  std::vector<int> Count;
  std::vector<double> Reciprocal;
};

// u := i / Scale stored into a double; Start := trunc(u), Fraction :=
// trunc((u - Start) * 131072); the box ends at trunc(min(i + 1, dw - 1) /
// Scale + 1e-10), from the extended quotient.
TFastColumns ColumnPositions(int SourceLength, int DestLength, double Scale) {
  TFastColumns columns;
  const auto size = static_cast<size_t>(DestLength);
  columns.Start.resize(size);
  columns.Fraction.resize(size);
  columns.Count.resize(size);
  columns.Reciprocal.resize(size);
  for (int i = 0; i < DestLength; ++i) {
    const double u = DoubleQuotient(i, Scale);
    const int start = TruncIndex(u, 0, SourceLength - 1);
    const int last = std::min(i + 1, DestLength - 1);
    const int end = TruncIndex(ExtendedQuotient(last, Scale) + 1e-10L, start, SourceLength - 1);
    const auto at = static_cast<size_t>(i);
    columns.Start[at] = start;
    columns.Fraction[at] = FractionOf(u, start);
    columns.Count[at] = end - start + 1;
    columns.Reciprocal[at] = 1.0 / columns.Count[at];
  }
  return columns;
}

// Row j of a growing height: v := j / ay stored into a double, rows
// trunc(v) and the next one (the same at the bottom), fraction of v.
struct TGrowingRow {
  int Top;
  int Bottom;
  int Fraction;
};

TGrowingRow GrowingRow(int j, double ay, int SourceHeight) {
  const double v = DoubleQuotient(j, ay);
  const int top = TruncIndex(v, 0, SourceHeight - 1);
  return TGrowingRow{top, std::min(top + 1, SourceHeight - 1), FractionOf(v, top)};
}

// Progress of the fused passes: steps k = 0, 1, ... of the sh source rows
// and dh destination rows, each reporting trunc(k * 100 / (sh + dh + 0.5)).
// The values come in the order of two separate passes.
class TFastSteps {
public:
  TFastSteps(void* Sender, const TPxProgressEvent& OnProgress, int SourceRows, int DestRows)
      : fProgress(Sender, OnProgress, false),
        fFactor(100.0 / (static_cast<double>(SourceRows) + DestRows + 0.5)),
        fSourceRows(SourceRows) {}
  void Step() {
    fProgress.ReportSteps(fStep, fFactor);
    ++fStep;
  }
  // Counts the source rows up to Row as done.
  void SourceRowsThrough(int Row) {
    for (; fRowsCounted <= Row; ++fRowsCounted) Step();
  }
  // Rows never read count as done as well.
  void Finish() { SourceRowsThrough(fSourceRows - 1); }

private:
  TResampleProgress fProgress;
  double fFactor;
  int fSourceRows;
  int fStep = 0;
  int fRowsCounted = 0;
};

// Horizontally filtered rows made on demand; the two made last are kept.
class TWorkRows {
public:
  using TFilter = std::function<void(int Row, uint8_t* Out)>;
  TWorkRows(int RowBytes, TFilter Filter, TFastSteps& Steps) : fFilter(std::move(Filter)), fSteps(Steps) {
    if (!fBuffer.AllocateBits(RowBytes, 2, 8)) ThrowOutOfMemory();
  }
  const uint8_t* Row(int y) {
    for (int slot = 0; slot < 2; ++slot) {
      if (fRows[slot] == y) {
        fRecent = slot;
        return fBuffer.GetRowAddress(slot);
      }
    }
    // The slot not used last: the row read just before this one stays.
    const int slot = 1 - fRecent;
    uint8_t* out = fBuffer.GetRowAddress(slot);
    fFilter(y, out);
    fSteps.SourceRowsThrough(y);
    fRows[slot] = y;
    fRecent = slot;
    return out;
  }

private:
  TFilter fFilter;
  TFastSteps& fSteps;
  TPxWorkBitmap fBuffer;
  int fRows[2] = {-1, -1};
  int fRecent = 0;
};

// The column tables are read through local pointers: stores to the byte
// rows could alias the vectors' own pointers and force reloads otherwise.
template <int C>
void GrowRow(const uint8_t* Source, uint8_t* Out, const TFastColumns& Columns, int SourceWidth) {
  const size_t count = Columns.Start.size();
  const int* starts = Columns.Start.data();
  const int* fractions = Columns.Fraction.data();
  const size_t last = static_cast<size_t>(SourceWidth) - 1;
  for (size_t i = 0; i < count; ++i) {
    const auto start = static_cast<size_t>(starts[i]);
    const uint8_t* p = Source + start * C;
    const uint8_t* q = Source + std::min(start + 1, last) * C;
    const int f = fractions[i];
    for (int b = 0; b < C; ++b) Out[i * C + static_cast<size_t>(b)] = Interpolate(p[b], q[b], f);
  }
}

template <int C>
void ShrinkRow(const uint8_t* Source, uint8_t* Out, const TFastColumns& Columns) {
  const size_t count = Columns.Start.size();
  const int* starts = Columns.Start.data();
  const int* lengths = Columns.Count.data();
  const double* reciprocals = Columns.Reciprocal.data();
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = Source + static_cast<size_t>(starts[i]) * C;
    const int n = lengths[i];
    uint64_t sums[C] = {};
    for (int k = 0; k < n; ++k, p += C) {
      for (int b = 0; b < C; ++b) sums[b] += p[b];
    }
    for (int b = 0; b < C; ++b) Out[i * C + static_cast<size_t>(b)] = DivideBox(sums[b], reciprocals[i]);
  }
}

void GrowRowBW(const uint8_t* Source, uint8_t* Out, const TFastColumns& Columns, int SourceWidth) {
  const auto count = Columns.Start.size();
  for (size_t i = 0; i < count; ++i) {
    const int start = Columns.Start[i];
    Out[i] = Interpolate(BitSample(Source, start), BitSample(Source, std::min(start + 1, SourceWidth - 1)),
                         Columns.Fraction[i]);
  }
}

// Destination rows interpolated between two work rows; a work row of C
// bytes per pixel, a destination of OutC (C, or 3 gray bytes for C = 1).
template <int C, int OutC>
void VerticalGrow(TWorkRows& Rows, TPxBitmap& Dst, int DestWidth, double ay, int SourceHeight, TFastSteps& Steps) {
  const auto pixels = static_cast<size_t>(DestWidth);
  for (int j = 0; j < Dst.GetHeight(); ++j) {
    const TGrowingRow row = GrowingRow(j, ay, SourceHeight);
    const uint8_t* a = Rows.Row(row.Top);
    const uint8_t* b = Rows.Row(row.Bottom);
    uint8_t* out = Dst.GetScanline(j);
    if constexpr (C == OutC) {
      for (size_t k = 0; k < pixels * C; ++k) out[k] = Interpolate(a[k], b[k], row.Fraction);
    } else {
      for (size_t i = 0; i < pixels; ++i) SetGrayPixel(out + i * OutC, Interpolate(a[i], b[i], row.Fraction));
    }
    Steps.Step();
  }
}

// Destination row j is the average of work rows trunc(j / ay) ..
// trunc(min(j + 1, dh - 1) / ay), both from the extended quotient.
template <int C, typename TSum>
void VerticalShrink(TWorkRows& Rows, TPxBitmap& Dst, int DestWidth, double ay, int SourceHeight, TFastSteps& Steps) {
  const int dh = Dst.GetHeight();
  const size_t bytes = static_cast<size_t>(DestWidth) * C;
  std::vector<TSum> sums(bytes);
  for (int j = 0; j < dh; ++j) {
    const int top = TruncIndex(ExtendedQuotient(j, ay), 0, SourceHeight - 1);
    const int bottom = TruncIndex(ExtendedQuotient(std::min(j + 1, dh - 1), ay), top, SourceHeight - 1);
    std::fill(sums.begin(), sums.end(), TSum{0});
    for (int y = top; y <= bottom; ++y) {
      const uint8_t* row = Rows.Row(y);
      for (size_t k = 0; k < bytes; ++k) sums[k] += row[k];
    }
    const double reciprocal = 1.0 / (bottom - top + 1);
    uint8_t* out = Dst.GetScanline(j);
    for (size_t k = 0; k < bytes; ++k) out[k] = DivideBox(sums[k], reciprocal);
    Steps.Step();
  }
}

void AssignOrThrow(TPxBitmap& Dst, TPxBitmap& Src) {
  Dst.Assign(Src);
  if (Dst.IsEmpty() && !Src.IsEmpty()) ThrowOutOfMemory();
}

// Box sums of up to 255 * 16,843,009 fit 32 bits.
constexpr int kMaxRowsFor32BitSums = 16843009;

template <int C>
void FastLinear(TPxBitmap& Src, TPxBitmap& Dst, void* Sender, const TPxProgressEvent& OnProgress) {
  if (!HasPixels(Src) || !HasPixels(Dst)) return;
  const int sw = Src.GetWidth();
  const int sh = Src.GetHeight();
  const int dw = Dst.GetWidth();
  const int dh = Dst.GetHeight();
  const double ax = DoubleQuotient(dw, sw);
  const double ay = DoubleQuotient(dh, sh);
  if (ax == 1 && ay == 1) {
    AssignOrThrow(Dst, Src);
    return;
  }
  const TFastColumns columns = ColumnPositions(sw, dw, ax);
  const TResampleAccess access(Src, Dst);
  TFastSteps steps(Sender, OnProgress, sh, dh);
  TWorkRows rows(
      dw * C,
      [&](int y, uint8_t* out) {
        if (ax > 1) {
          GrowRow<C>(Src.GetScanline(y), out, columns, sw);
        } else {
          ShrinkRow<C>(Src.GetScanline(y), out, columns);
        }
      },
      steps);
  if (ay > 1) {
    VerticalGrow<C, C>(rows, Dst, dw, ay, sh, steps);
  } else if (sh <= kMaxRowsFor32BitSums) {
    VerticalShrink<C, uint32_t>(rows, Dst, dw, ay, sh, steps);
  } else {
    VerticalShrink<C, uint64_t>(rows, Dst, dw, ay, sh, steps);
  }
  steps.Finish();
}

// Set bits of a 1-bit row from pixel Left to pixel Right, both included.
int64_t CountSetBits(const uint8_t* Row, int Left, int Right) {
  int64_t count = 0;
  int x = Left;
  for (; x <= Right && (x & 7) != 0; ++x) count += BitSample(Row, x) != 0;
  for (; x + 7 <= Right; x += 8) count += std::popcount(static_cast<unsigned>(Row[x >> 3]));
  for (; x <= Right; ++x) count += BitSample(Row, x) != 0;
  return count;
}

}  // namespace

void ResampleFastLinear(TPxBitmap& Src, TPxBitmap& Dst, void* Sender, const TPxProgressEvent& OnProgress) {
  if (Src.GetBitCount() != 24 || Dst.GetBitCount() != 24) return;
  FastLinear<3>(Src, Dst, Sender, OnProgress);
}

void ResampleFastLinearGray(TPxBitmap& Src, TPxBitmap& Dst, void* Sender, const TPxProgressEvent& OnProgress) {
  if (Src.GetBitCount() != 8 || Dst.GetBitCount() != 8) return;
  FastLinear<1>(Src, Dst, Sender, OnProgress);
}

void ResampleFastLinearBW(TPxBitmap& Src, TPxBitmap& Dst, void* Sender, const TPxProgressEvent& OnProgress) {
  if (Src.GetPixelFormat() != px1g || Dst.GetBitCount() != 24 || !HasPixels(Src) || !HasPixels(Dst)) return;
  const int sw = Src.GetWidth();
  const int sh = Src.GetHeight();
  const int dw = Dst.GetWidth();
  const int dh = Dst.GetHeight();
  const double ax = DoubleQuotient(dw, sw);
  const double ay = DoubleQuotient(dh, sh);
  if (ax == 1 && ay == 1) {
    AssignOrThrow(Dst, Src);
    return;
  }
  if (ax < 1 && ay < 1) {
    ResampleBoxBW(Src, 0, 0, sw - 1, sh - 1, Dst);
    return;
  }
  const TFastColumns columns = ColumnPositions(sw, dw, ax);
  const TResampleAccess access(Src, Dst);
  TFastSteps steps(Sender, OnProgress, sh, dh);
  TWorkRows rows(
      dw, [&](int y, uint8_t* out) { GrowRowBW(Src.GetScanline(y), out, columns, sw); }, steps);
  VerticalGrow<1, 3>(rows, Dst, dw, ay, sh, steps);
  steps.Finish();
}

void ResampleBoxBW(TPxBitmap& Src, int X1, int Y1, int X2, int Y2, TPxBitmap& Dst) {
  if (Src.GetPixelFormat() != px1g || Dst.GetBitCount() != 24 || !HasPixels(Src) || !HasPixels(Dst)) return;
  if (X2 < X1 || Y2 < Y1) return;
  const int sw = Src.GetWidth();
  const int sh = Src.GetHeight();
  const int dw = Dst.GetWidth();
  const int dh = Dst.GetHeight();
  const double sx = DoubleQuotient(static_cast<int64_t>(X2) - X1 + 1, dw);
  const double sy = DoubleQuotient(static_cast<int64_t>(Y2) - Y1 + 1, dh);
  const long double ty = std::trunc(static_cast<long double>(sy));
  // The top edge uses the exact sy, the bottom one its whole part.
  std::vector<int> left(static_cast<size_t>(dw));
  std::vector<int> right(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) {
    const double g = static_cast<double>(static_cast<long double>(sx) * i);
    const long double half = static_cast<long double>(sx) / 2;
    const auto at = static_cast<size_t>(i);
    left[at] = TruncIndex(X1 + std::trunc(g - half), 0, sw - 1);
    right[at] = TruncIndex(X1 + std::trunc(half + g), left[at], sw - 1);
  }
  const TResampleAccess access(Src, Dst);
  std::vector<int64_t> counts(static_cast<size_t>(dw));
  for (int j = 0; j < dh; ++j) {
    const double g = static_cast<double>(static_cast<long double>(sy) * j);
    const int topOffset = TruncIndex(std::trunc(g - static_cast<long double>(sy) / 2), 0, sh - 1);
    const int bottomOffset = TruncIndex(std::trunc(ty / 2 + g), 0, sh - 1);
    const int top = TruncIndex(static_cast<long double>(Y1) + topOffset, 0, sh - 1);
    const int bottom = TruncIndex(static_cast<long double>(Y1) + bottomOffset, top, sh - 1);
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = top; y <= bottom; ++y) {
      const uint8_t* row = Src.GetScanline(y);
      for (size_t i = 0; i < counts.size(); ++i) counts[i] += CountSetBits(row, left[i], right[i]);
    }
    uint8_t* out = Dst.GetScanline(j);
    for (size_t i = 0; i < counts.size(); ++i) {
      const int64_t pixels = static_cast<int64_t>(bottom - top + 1) * (right[i] - left[i] + 1);
      SetGrayPixel(out + i * 3, static_cast<uint8_t>(255 * counts[i] / pixels));
    }
  }
}

}  // namespace folio::imaging
