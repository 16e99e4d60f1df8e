// Nearest-neighbour and projection resamplers.
#include "imaging/io/resamplenearest.h"

#include <cstring>
#include <vector>

#include "imaging/io/numutils.h"
#include "imaging/io/resamplecommon.h"

namespace folio::imaging {
namespace {

// trunc(S / D * i) for every destination index i: the ratio stored into a
// double, the product taken in extended precision.
std::vector<int> NearestIndexes(int SourceLength, int DestLength) {
  // With SourceLength 10 and DestLength 4 the ratio is 2.5 and the indexes are 0, 2, 5, 7; with 2
  // and 4 it is 0.5 and they repeat as 0, 0, 1, 1. The list never decreases, which Project relies
  // on when it uses neighbouring entries as block limits.
  const double ratio = DoubleQuotient(SourceLength, DestLength);
  std::vector<int> indexes(static_cast<size_t>(DestLength));
  for (int i = 0; i < DestLength; ++i) {
    indexes[static_cast<size_t>(i)] = TruncIndex(static_cast<long double>(ratio) * i, 0, SourceLength - 1);
  }
  return indexes;
}

// Whether pixel X of a source row is the colour a projection keeps.
using TPixelTest = bool (*)(const uint8_t* Row, int X, bool White);

// Each bit is either white or black, so exactly one of the two tests holds for a pixel.
bool BitPixelIs(const uint8_t* Row, int X, bool White) { return (TestRowBit(Row, X) != 0) == White; }

// A pixel can fail both tests: a byte of exactly 128 rules out either colour, and so does a mix
// such as 200, 100, 200.
bool RgbPixelIs(const uint8_t* Row, int X, bool White) {
  const uint8_t* pixel = Row + static_cast<size_t>(X) * 3;
  if (White) return pixel[0] > 128 && pixel[1] > 128 && pixel[2] > 128;
  return pixel[0] < 128 && pixel[1] < 128 && pixel[2] < 128;
}

// Every destination row starts in the colour that is not kept, and the columns whose block held a
// kept pixel are then painted over it.
void Project(TPxBitmap& Src, TPxBitmap& Dst, bool KeepWhite, void* Sender, const TPxProgressEvent& OnProgress,
             TPixelTest Test) {
  // One image cannot serve as both, since re-allocating Dst would act on the pixels still to be
  // read.
  if (&Src == &Dst || !HasPixels(Src) || !HasPixels(Dst)) return;
  ReallocateAs(Dst, px1g);
  const int sh = Src.GetHeight();
  const int dw = Dst.GetWidth();
  const int dh = Dst.GetHeight();
  const std::vector<int> columns = NearestIndexes(Src.GetWidth(), dw);
  const double ry = DoubleQuotient(sh, dh);
  const double factor = 100.0 / (dh + 0.5);
  const TResampleAccess access(Src, Dst);
  TResampleProgress progress(Sender, OnProgress, false);
  std::vector<bool> found(static_cast<size_t>(dw));
  for (int j = 0; j < dh; ++j) {
    // With sh 10 and dh 4, row 1 covers source rows 0 to 2 and row 2 covers 2 to 5. Neighbouring
    // blocks share their border row, and passing top as the lower limit of bottom is meant to keep
    // one row in each block.
    const int top = j == 0 ? 0 : TruncIndex(static_cast<long double>(ry) * (j - 1), 0, sh - 1);
    const int bottom = j == 0 ? 0 : TruncIndex(static_cast<long double>(ry) * j, top, sh - 1);
    std::fill(found.begin(), found.end(), false);
    for (int y = top; y <= bottom; ++y) {
      const uint8_t* row = Src.GetScanline(y);
      for (int i = 0; i < dw; ++i) {
        const auto at = static_cast<size_t>(i);
        // A column already hit needs no more tests in the later rows of the block.
        if (found[at]) continue;
        const int left = i == 0 ? 0 : columns[at - 1];
        for (int x = left; x <= columns[at]; ++x) {
          if (Test(row, x, KeepWhite)) {
            found[at] = true;
            break;
          }
        }
      }
    }
    uint8_t* out = Dst.GetScanline(j);
    std::memset(out, KeepWhite ? 0x00 : 0xFF, static_cast<size_t>(Dst.GetRowLen()));
    for (int i = 0; i < dw; ++i) {
      if (found[static_cast<size_t>(i)]) SetRowBit(out, i, KeepWhite);
    }
    progress.ReportSteps(j, factor);
  }
}

}  // namespace

void ResampleNearest(TPxBitmap& Src, TPxBitmap& Dst, void* Sender, const TPxProgressEvent& OnProgress) {
  const TPxPixelFormat format = Src.GetPixelFormat();
  if (&Src == &Dst || format == pxnull || Dst.GetPixelFormat() != format || !HasPixels(Src) || !HasPixels(Dst)) return;
  const int dw = Dst.GetWidth();
  const int dh = Dst.GetHeight();
  const std::vector<int> columns = NearestIndexes(Src.GetWidth(), dw);
  const std::vector<int> rows = NearestIndexes(Src.GetHeight(), dh);
  const double factor = 100.0 / (dh + 0.5);
  // This is 0 for px1g, which takes the bit-by-bit branch below and does not use it.
  const size_t bytes = static_cast<size_t>(Src.GetBitCount() / 8);
  {
    const TResampleAccess access(Src, Dst);
    TResampleProgress progress(Sender, OnProgress, true);
    for (int j = 0; j < dh; ++j) {
      const uint8_t* source = Src.GetScanline(rows[static_cast<size_t>(j)]);
      uint8_t* out = Dst.GetScanline(j);
      if (format == px1g) {
        for (int i = 0; i < dw; ++i) SetRowBit(out, i, TestRowBit(source, columns[static_cast<size_t>(i)]) != 0);
      } else {
        for (size_t i = 0; i < columns.size(); ++i) {
          std::memcpy(out + i * bytes, source + static_cast<size_t>(columns[i]) * bytes, bytes);
        }
      }
      progress.ReportSteps(j, factor);
    }
  }
  // The bytes copied for px8p are palette indexes, so they need Src's palette to show the same
  // colours. The inner scope has ended by now, so access and progress are already destroyed.
  if (format == px8p) Src.CopyPaletteTo(Dst);
}

void ResampleProjection1(TPxBitmap& Src, TPxBitmap& Dst, bool KeepWhite, void* Sender,
                         const TPxProgressEvent& OnProgress) {
  if (Src.GetPixelFormat() != px1g) return;
  Project(Src, Dst, KeepWhite, Sender, OnProgress, BitPixelIs);
}

void ResampleProjection24(TPxBitmap& Src, TPxBitmap& Dst, bool KeepWhite, void* Sender,
                          const TPxProgressEvent& OnProgress) {
  // The bit count is tested rather than one format, because RgbPixelIs treats the three bytes
  // alike and their order does not matter.
  if (Src.GetBitCount() != 24) return;
  Project(Src, Dst, KeepWhite, Sender, OnProgress, RgbPixelIs);
}

}  // namespace folio::imaging
