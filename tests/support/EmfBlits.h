#pragma once
// The stretched blits a recording canvas's metafile holds, for tests of the
// renders that draw page bitmaps on device contexts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "metafile/EmfReader.h"

namespace folio::test {

// One EMR_STRETCHDIBITS: destination, raster operation, DIB bits.
struct TBlit {
  int32_t X = 0, Y = 0;
  uint32_t Rop = 0;
  std::string Bits;
};

inline std::vector<TBlit> BlitsOf(const std::vector<uint8_t>& Emf) {
  std::vector<TBlit> blits;
  metafile::TEmfReader reader(Emf);
  EXPECT_TRUE(reader.IsValid());
  for (metafile::TEmfRecord record; reader.Next(record);) {
    if (record.Type() != metafile::EMR_STRETCHDIBITS) continue;
    const metafile::TDibView dib = record.Dib(48, 52, 56, 60);
    blits.push_back({record.I32(24), record.I32(28), record.U32(68), std::string(dib.Bits.begin(), dib.Bits.end())});
  }
  return blits;
}

// Raster operations of a page drawn on a device context: the page covers
// what lies below, or its white leaves it.
constexpr uint32_t kPageCoversRop = 0x00CC0020;
constexpr uint32_t kPageLaidOverRop = 0x008800C6;

// Blit is the page rows Bits drawn at X, Y with raster operation Rop.
inline void ExpectPageBlit(const TBlit& Blit, int32_t X, int32_t Y, uint32_t Rop, const std::string& Bits) {
  EXPECT_EQ(std::make_pair(Blit.X, Blit.Y), std::make_pair(X, Y));
  EXPECT_EQ(Blit.Rop, Rop);
  EXPECT_EQ(Blit.Bits, Bits);
}

}  // namespace folio::test
