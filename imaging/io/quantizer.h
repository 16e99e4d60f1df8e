#pragma once
// The colour quantizer behind px24RGB to px8p conversion: chooses at most a
// given number of colours for an image and maps every colour to one of them.
//
// An image with no more distinct colours than allowed keeps exactly its
// colours. Otherwise the colours are counted in a histogram of 5 bits per
// channel and split by median cut (the box with the largest squared error
// first, at the weighted median of its widest channel); each palette entry is
// the mean of the real colours in its box. Colours map to the nearest entry
// of their 6-bit cell's centre, found once per cell.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

class TPxBitmap;

class TPxQuantizer {
public:
  // Source must be px24RGB; any other format (or an empty image) gives a
  // palette of one black entry. MaxColors is kept within 1..256. The third
  // argument is accepted for compatibility and has no effect.
  TPxQuantizer(TPxBitmap& Source, int MaxColors, int Unused = 255);

  // 256 entries; those past ColorCount are black.
  const std::array<TRGB, 256>& Palette() const { return fPalette; }
  int ColorCount() const { return fColorCount; }
  // The palette index of a colour.
  uint8_t IndexOf(TRGB Color);

private:
  void CollectColors(TPxBitmap& Source);
  void MedianCut();
  uint8_t NearestEntry(int R, int G, int B) const;

  std::array<TRGB, 256> fPalette{};
  int fColorCount = 0;
  int fMaxColors;
  // The exact colours, when they are few enough (key: r << 16 | g << 8 | b).
  bool fExact = true;
  std::unordered_map<uint32_t, uint8_t> fExactIndex;
  // Per 5-bit histogram cell: pixel count and the sums of the real colours.
  struct TCell {
    uint64_t Count = 0;
    uint64_t SumR = 0;
    uint64_t SumG = 0;
    uint64_t SumB = 0;
  };
  std::vector<TCell> fHistogram;
  // Per 6-bit cell: 1 + the palette index, 0 while not yet looked up.
  std::vector<uint16_t> fCellIndex;
};

}  // namespace folio::imaging
