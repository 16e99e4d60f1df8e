// Median-cut colour quantizer with an exact path for images of few colours.
#include "imaging/io/quantizer.h"

#include <algorithm>
#include <climits>

#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"

namespace folio::imaging {
namespace {

// Five bits per channel make 32,768 cells, each 8 levels wide. The lookup grid below is finer:
// 262,144 cells of 4 levels.
constexpr int kHistogramBits = 5;
constexpr int kHistogramCells = 1 << (3 * kHistogramBits);
constexpr int kLookupBits = 6;
constexpr int kLookupCells = 1 << (3 * kLookupBits);

// Packs the top bits as red, green, blue: (255, 128, 7) gives 31 << 10 | 16 << 5 | 0 = 32256.
// Arguments must lie in 0..255 or the index leaves the histogram.
int HistogramCell(int R, int G, int B) {
  constexpr int shift = 8 - kHistogramBits;
  return (R >> shift) << (2 * kHistogramBits) | (G >> shift) << kHistogramBits | (B >> shift);
}

// A cell's coordinate on channel Channel (0 red, 1 green, 2 blue).
int CellCoordinate(int Cell, int Channel) {
  constexpr int mask = (1 << kHistogramBits) - 1;
  return (Cell >> ((2 - Channel) * kHistogramBits)) & mask;
}

uint32_t ColorKey(TRGB C) { return static_cast<uint32_t>(C.r) << 16 | static_cast<uint32_t>(C.g) << 8 | C.b; }

// A box of histogram cells: cells [Begin, End) of the working order.
struct TBox {
  // The range indexes a shared list of cells, so sorting inside one box leaves the ranges of the
  // others valid.
  size_t Begin = 0;
  size_t End = 0;
  double Error[3] = {0, 0, 0};  // per channel: squared deviation, in cell units
  double TotalError() const { return Error[0] + Error[1] + Error[2]; }
};

}  // namespace

TPxQuantizer::TPxQuantizer(TPxBitmap& Source, int MaxColors, int) : fMaxColors(std::clamp(MaxColors, 1, 256)) {
  if (Source.GetPixelFormat() != px24RGB || Source.IsEmpty()) {
    // fPalette starts out black and fExactIndex stays empty, so IndexOf falls through to
    // NearestEntry and returns 0.
    fColorCount = 1;
    return;
  }
  CollectColors(Source);
  if (fExact) return;
  fExactIndex.clear();
  MedianCut();
  fHistogram.clear();
  fHistogram.shrink_to_fit();
  fCellIndex.assign(kLookupCells, 0);
}

void TPxQuantizer::CollectColors(TPxBitmap& Source) {
  // The histogram is filled even while the colours still fit, because only the last pixel settles
  // whether MedianCut will need it; this saves a second pass.
  fHistogram.assign(kHistogramCells, TCell{});
  const TPxAccessScope readOnly(Source, pxdRead);
  const int width = Source.GetWidth();
  bool haveLast = false;
  TRGB last;
  for (int y = 0; y < Source.GetHeight(); ++y) {
    const uint8_t* p = Source.GetScanline(y);
    for (int x = 0; x < width; ++x, p += 3) {
      const TRGB c{p[0], p[1], p[2]};
      TCell& cell = fHistogram[static_cast<size_t>(HistogramCell(c.r, c.g, c.b))];
      ++cell.Count;
      cell.SumR += c.r;
      cell.SumG += c.g;
      cell.SumB += c.b;
      // A run of one colour skips the hash lookup.
      if (!fExact || (haveLast && c == last)) continue;
      haveLast = true;
      last = c;
      if (fExactIndex.contains(ColorKey(c))) continue;
      // One new colour too many ends the exact mode for good; the remaining pixels only feed the
      // histogram, and MedianCut sets fColorCount anew.
      if (fColorCount == fMaxColors) {
        fExact = false;
        continue;
      }
      // fMaxColors is at most 256, so the index here is at most 255 and fits the byte.
      fExactIndex.emplace(ColorKey(c), static_cast<uint8_t>(fColorCount));
      fPalette[static_cast<size_t>(fColorCount++)] = c;
    }
  }
}

void TPxQuantizer::MedianCut() {
  std::vector<int> cells;
  for (int i = 0; i < kHistogramCells; ++i) {
    if (fHistogram[static_cast<size_t>(i)].Count > 0) cells.push_back(i);
  }
  // Squared deviation from the weighted mean without a second pass: 3 pixels at 0 and 1 at 2 give
  // squares 4, sum 2, error 4 - 4 / 4 = 3.
  const auto measure = [&](TBox& box) {
    double count = 0;
    double sum[3] = {0, 0, 0};
    double squares[3] = {0, 0, 0};
    for (size_t i = box.Begin; i < box.End; ++i) {
      const double n = static_cast<double>(fHistogram[static_cast<size_t>(cells[i])].Count);
      count += n;
      for (int c = 0; c < 3; ++c) {
        const double v = CellCoordinate(cells[i], c);
        sum[c] += n * v;
        squares[c] += n * v * v;
      }
    }
    for (int c = 0; c < 3; ++c) box.Error[c] = count > 0 ? squares[c] - sum[c] * sum[c] / count : 0;
  };
  std::vector<TBox> boxes(1);
  boxes[0].End = cells.size();
  measure(boxes[0]);
  while (static_cast<int>(boxes.size()) < fMaxColors) {
    // The box that loses most by being one colour, among those that can split.
    TBox* widest = nullptr;
    for (TBox& box : boxes) {
      if (box.End - box.Begin > 1 && (!widest || box.TotalError() > widest->TotalError())) widest = &box;
    }
    // With single-cell boxes only, the palette ends up smaller than fMaxColors.
    if (!widest) break;
    const int channel = static_cast<int>(std::max_element(widest->Error, widest->Error + 3) - widest->Error);
    const auto first = cells.begin() + static_cast<std::ptrdiff_t>(widest->Begin);
    const auto last = cells.begin() + static_cast<std::ptrdiff_t>(widest->End);
    // Ties are ordered by cell number because std::sort is not stable; the split is then the same
    // on every run.
    std::sort(first, last, [&](int a, int b) {
      const int ca = CellCoordinate(a, channel);
      const int cb = CellCoordinate(b, channel);
      return ca != cb ? ca < cb : a < b;
    });
    uint64_t total = 0;
    for (auto it = first; it != last; ++it) total += fHistogram[static_cast<size_t>(*it)].Count;
    // The weighted median, keeping at least one cell on each side.
    size_t split = widest->Begin + 1;
    uint64_t running = fHistogram[static_cast<size_t>(cells[widest->Begin])].Count;
    // Counts 1, 2, 3, 4 (total 10) stop at running = 6, so three cells go below and one above.
    while (split < widest->End - 1 && running * 2 < total) {
      running += fHistogram[static_cast<size_t>(cells[split])].Count;
      ++split;
    }
    TBox upper;
    upper.Begin = split;
    upper.End = widest->End;
    widest->End = split;
    measure(*widest);
    measure(upper);
    // push_back may move the boxes, so widest must not be used after it.
    boxes.push_back(upper);
  }
  fColorCount = static_cast<int>(boxes.size());
  for (size_t b = 0; b < boxes.size(); ++b) {
    TCell sum;
    for (size_t i = boxes[b].Begin; i < boxes[b].End; ++i) {
      const TCell& cell = fHistogram[static_cast<size_t>(cells[i])];
      sum.Count += cell.Count;
      sum.SumR += cell.SumR;
      sum.SumG += cell.SumG;
      sum.SumB += cell.SumB;
    }
    // Adding half the count rounds to nearest: a sum of 7 over 2 pixels gives 4. The max keeps an
    // empty box from dividing by zero.
    const auto mean = [&](uint64_t s) {
      return static_cast<uint8_t>((s + sum.Count / 2) / std::max<uint64_t>(sum.Count, 1));
    };
    fPalette[b] = CreateRGB(mean(sum.SumR), mean(sum.SumG), mean(sum.SumB));
  }
}

// Linear scan by squared distance, at most 3 * 255 * 255 = 195,075. On a tie the lower index wins.
uint8_t TPxQuantizer::NearestEntry(int R, int G, int B) const {
  int best = 0;
  int bestDistance = INT32_MAX;
  for (int i = 0; i < fColorCount; ++i) {
    const TRGB& e = fPalette[static_cast<size_t>(i)];
    const int dr = e.r - R;
    const int dg = e.g - G;
    const int db = e.b - B;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t TPxQuantizer::IndexOf(TRGB Color) {
  if (fExact) {
    const auto found = fExactIndex.find(ColorKey(Color));
    // A colour that was not in the source image still gets an index, that of its nearest entry.
    return found != fExactIndex.end() ? found->second : NearestEntry(Color.r, Color.g, Color.b);
  }
  constexpr int shift = 8 - kLookupBits;
  const size_t cell = static_cast<size_t>((Color.r >> shift) << (2 * kLookupBits) | (Color.g >> shift) << kLookupBits |
                                          (Color.b >> shift));
  // Entries are 16 bits wide because 1 + index reaches 256.
  uint16_t& entry = fCellIndex[cell];
  if (entry == 0) {
    constexpr int half = 1 << (shift - 1);
    // The cell's centre is looked up, not Color itself, so the answer does not depend on which
    // colour of the cell came first: 201 falls in cell 50, centre 202.
    entry =
        static_cast<uint16_t>(1 + NearestEntry((Color.r >> shift << shift) + half, (Color.g >> shift << shift) + half,
                                               (Color.b >> shift << shift) + half));
  }
  return static_cast<uint8_t>(entry - 1);
}

}  // namespace folio::imaging
