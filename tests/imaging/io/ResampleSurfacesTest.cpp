// The DIB surface, the work bitmap and the bit-exact row copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/dibbitmap.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "platform/Exceptions.h"
#include "tests/imaging/io/PixelTestSupport.h"

namespace folio::imaging {
namespace {

class SurfaceTest : public ::testing::Test {
protected:
  // Lifts the cap even when an ASSERT ends a test early; otherwise a small cap would make
  // allocations fail in the tests that run after it.
  ~SurfaceTest() override { SetAllocationCapForTesting(-1); }
};

TEST_F(SurfaceTest, DibSurfaceTakesOneAndTwentyFourBitFormatsOnly) {
  TPxDibbitmap dib;
  // Allocate by format refuses px8g, although AllocateBits accepts a depth of 8 further down.
  EXPECT_FALSE(dib.Allocate(10, 10, px8g));
  EXPECT_EQ(dib.Bits(), nullptr);
  ASSERT_TRUE(dib.Allocate(10, 10, px24RGB));
  // Ten pixels of 3 bytes are 30 bytes, rounded up to a multiple of four.
  EXPECT_EQ(dib.Rowlen(), 32);
  EXPECT_EQ(dib.GetPixelFormat(), px24RGB);
  // Bottom-up: the top row is the last one in memory.
  EXPECT_EQ(dib.GetScanline(0), dib.Bits() + 9 * 32);
  EXPECT_EQ(dib.GetScanline(9), dib.Bits());
  EXPECT_THROW(dib.GetScanline(10), EListError);
  // A fresh surface is black.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dib.Bits()), 320), std::string(320, '\0'));
  EXPECT_FALSE(dib.AllocateBits(0, 10, 24));
  EXPECT_EQ(dib.Width(), 10) << "a refused size leaves the surface as it was";
}

TEST_F(SurfaceTest, DibSurfaceAssignCopiesBits) {
  TPxDibbitmap source;
  ASSERT_TRUE(source.AllocateBits(7, 3, 1));
  // Row 1 of three is the middle one, so it sits at the same place in memory whichever way the
  // rows run.
  source.GetScanline(1)[0] = 0xA5;
  TPxDibbitmap copy;
  copy.Assign(source);
  ASSERT_EQ(copy.BitCount(), 1);
  EXPECT_EQ(copy.Rowlen(), 4);
  EXPECT_EQ(copy.GetScanline(1)[0], 0xA5);
  // The copy owns separate memory; sharing the pointer would let a change in one surface show up
  // in the other.
  EXPECT_NE(copy.Bits(), source.Bits());
}

TEST_F(SurfaceTest, WorkBitmapAllocatesLazilyAndKeepsPixels) {
  // A zero width allocates nothing, and the height then reads 0 instead of the 5 asked for.
  TPxWorkBitmap empty(0, 5, 24);
  EXPECT_EQ(empty.Bits(), nullptr);
  EXPECT_EQ(empty.Height(), 0);

  TPxWorkBitmap work(10, 4, 24);
  ASSERT_NE(work.Bits(), nullptr);
  EXPECT_EQ(work.Rowlen(), 32);
  // Rows lie bottom-up here too: row 0 of four starts after the three rows below it.
  EXPECT_EQ(work.GetRowAddress(0), work.Bits() + 3 * 32);
  work.GetPRGB(1, 2)->g = 77;
  uint8_t* bits = work.Bits();
  // Asking again for the same size and depth succeeds without a new buffer, so the pointer and the
  // pixel written above both survive. Code that expects cleared pixels can't rely on this call for
  // that.
  EXPECT_TRUE(work.AllocateBits(10, 4, 24));
  EXPECT_EQ(work.Bits(), bits);
  EXPECT_EQ(work.GetPRGB(1, 2)->g, 77);
  // GetPRGB takes the row first, then the column: column 2 starts 2 * 3 = 6 bytes into row 1.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(work.GetPRGB(1, 2)), work.GetRowAddress(1) + 6);
  // Column 10 is the first one past a width of 10, and row 4 below the first one past a height of
  // 4.
  EXPECT_THROW(work.GetPRGB(1, 10), EListError);
  EXPECT_THROW(work.GetRowAddress(4), EListError);

  TPxWorkBitmap bits1(12, 1, 1);
  bits1.GetRowAddress(0)[0] = 0;
  bits1.GetRowAddress(0)[1] = 0;
  bits1.SetBit(0, 1, 1);
  // Every nonzero value tried sets the bit, 5 as well as 1. Column 9 is the second pixel of the
  // second byte, and with the leftmost pixel in the highest bit that is 0x80 >> 1 = 0x40.
  bits1.SetBit(0, 9, 5);
  EXPECT_EQ(bits1.GetRowAddress(0)[0], 0x40);
  EXPECT_EQ(bits1.GetRowAddress(0)[1], 0x40);
  bits1.SetBit(0, 1, 0);
  EXPECT_EQ(bits1.GetRowAddress(0)[0], 0x00);
}

TEST_F(SurfaceTest, FailedWorkBitmapAllocationIsReportedAndLeavesNoPixels) {
  // The request below needs 1000 rows of 3000 bytes, which this cap turns down.
  SetAllocationCapForTesting(1000);
  TPxWorkBitmap work;
  EXPECT_FALSE(work.AllocateBits(1000, 1000, 24));
  EXPECT_EQ(work.Bits(), nullptr);
  // The size must fall back to 0. If the refused size were kept, the next identical request would
  // look already satisfied and return true without any pixels.
  EXPECT_EQ(work.Width(), 0);
  EXPECT_THROW(work.GetRowAddress(0), EListError);
  // The same request again is tried again, not taken as done.
  EXPECT_FALSE(work.AllocateBits(1000, 1000, 24));
  SetAllocationCapForTesting(-1);
  // The same object recovers once memory is available; an earlier failure does not stick.
  EXPECT_TRUE(work.AllocateBits(1000, 1000, 24));
  EXPECT_NE(work.Bits(), nullptr);
}

// ---------------------------------------------------------------------------
// Bit-exact copies, against a copy made one bit at a time.

struct TBitCopyCase {
  // Offsets and count are in bits from the start of the buffer. Each case has to stay within the
  // 64 bits of the 8-byte buffers; the furthest reaches bit 55, with 9 + 47 = 56.
  int DestBit;
  int SourceBit;
  int Count;
};

class BitCopy : public ::testing::TestWithParam<TBitCopyCase> {};

TEST_P(BitCopy, MatchesBitByBitCopy) {
  const auto& c = GetParam();
  std::vector<uint8_t> source(8);
  for (size_t i = 0; i < source.size(); ++i) source[i] = test::PatternByte(1, static_cast<int>(i), 3);
  // The destination starts with a mixed pattern that expected shares, so a copy that disturbs bits
  // before or after the range fails the comparison just as a wrong bit inside it does.
  std::vector<uint8_t> dest(8, 0x5A);
  std::vector<uint8_t> expected = dest;
  for (int k = 0; k < c.Count; ++k)
    SetRowBit(expected.data(), c.DestBit + k, TestRowBit(source.data(), c.SourceBit + k) != 0);
  // The source buffer ends right after the last copied bit's byte: nothing beyond is read.
  const size_t used = static_cast<size_t>((c.SourceBit + c.Count - 1) / 8 + 1);
  // For source bit 7 and count 22 the last bit is 28, so 28 / 8 + 1 = 4 bytes are kept. A longer
  // read leaves the vector, which a memory checker can report.
  std::vector<uint8_t> exact(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(used));
  CopyBitsExact(dest.data(), c.DestBit, exact.data(), c.SourceBit, c.Count);
  EXPECT_EQ(dest, expected);
}

// The cases mix whole aligned bytes, ranges inside one byte, a single bit, and source offsets
// within the byte that are smaller or larger than the destination's, so that shifts in both
// directions occur.
INSTANTIATE_TEST_SUITE_P(Offsets, BitCopy,
                         ::testing::Values(TBitCopyCase{0, 0, 16}, TBitCopyCase{3, 0, 5}, TBitCopyCase{0, 3, 5},
                                           TBitCopyCase{5, 2, 1}, TBitCopyCase{7, 1, 9}, TBitCopyCase{1, 7, 22},
                                           TBitCopyCase{13, 6, 35}, TBitCopyCase{6, 13, 40}, TBitCopyCase{4, 4, 3},
                                           TBitCopyCase{9, 0, 47}));

TEST(BitCopyRefusals, NothingForEmptyOrNegativeRanges) {
  // All ones over all zeros: a single copied bit would show.
  const uint8_t source[2] = {0xFF, 0xFF};
  uint8_t dest[2] = {0, 0};
  CopyBitsExact(dest, 0, source, 0, 0);
  CopyBitsExact(dest, -1, source, 0, 4);
  CopyBitsExact(dest, 0, source, -1, 4);
  EXPECT_EQ(dest[0], 0);
  EXPECT_EQ(dest[1], 0);
}

// ---------------------------------------------------------------------------
// Container and surface

TEST_F(SurfaceTest, MergeCopiesTheOverlapOnly) {
  TPxBitmap image(10, 10, px24RGB);
  for (int y = 0; y < 10; ++y) std::memset(image.GetScanline(y), 0x11, 30);
  TPxDibbitmap dib;
  ASSERT_TRUE(dib.AllocateBits(5, 5, 24));
  for (int y = 0; y < 5; ++y) std::memset(dib.GetScanline(y), 0xEE, 15);
  // From corner (8, 8) only 2 x 2 of the 5 x 5 surface pixels fall inside the image, hence the
  // count of 4.
  image.MergeFromTDibBitmap(&dib, 8, 8);
  int copied = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 8 && y >= 8;
      EXPECT_EQ(image.GetPixelRGB(x, y).g, inside ? 0xEE : 0x11) << x << "," << y;
      copied += inside;
    }
  }
  EXPECT_EQ(copied, 4);
  // A negative corner copies the part that lands inside.
  for (int y = 0; y < 10; ++y) std::memset(image.GetScanline(y), 0x11, 30);
  // Surface pixel (3, 4) lands on (0, 0). Columns 3 and 4 of the last surface row are all that
  // remains, covering image pixels (0, 0) and (1, 0), so (2, 0) and (0, 1) keep the old value.
  image.MergeFromTDibBitmap(&dib, -3, -4);
  EXPECT_EQ(image.GetPixelRGB(1, 0).g, 0xEE);
  EXPECT_EQ(image.GetPixelRGB(2, 0).g, 0x11);
  EXPECT_EQ(image.GetPixelRGB(0, 1).g, 0x11);
  image.MergeFromTDibBitmap(nullptr, 0, 0);
}

TEST_F(SurfaceTest, OneBitCopiesAreBitExactBothWays) {
  TPxBitmap image(16, 2, px1g);
  image.GetScanline(0)[0] = 0x9B;  // 1001 1011
  image.GetScanline(0)[1] = 0x61;
  image.GetScanline(1)[0] = 0x00;
  image.GetScanline(1)[1] = 0xFF;
  TPxDibbitmap dib;
  ASSERT_TRUE(dib.AllocateBits(6, 2, 1));
  // The 100 x 100 asked for exceeds the image and has to be cut down. Columns 3 .. 8 cross a byte
  // boundary: 0x9B, 0x61 yields 1, 1, 0, 1, 1, 0 in row 0.
  image.CopyToTDibBitmap(dib, 3, 0, 100, 100);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(TestRowBit(dib.GetScanline(0), x) != 0, image.GetPixelBit(x + 3, 0)) << x;
  for (int x = 0; x < 6; ++x) EXPECT_EQ(TestRowBit(dib.GetScanline(1), x) != 0, image.GetPixelBit(x + 3, 1)) << x;

  // Back in at bit column 5: the bits around the six copied ones stay.
  TPxBitmap target(16, 1, px1g);
  // All bits are set beforehand so that a merge clearing a neighbour is noticed.
  target.GetScanline(0)[0] = 0xFF;
  target.GetScanline(0)[1] = 0xFF;
  image.CopyToTDibBitmap(dib, 8, 1, 6, 1);  // six set bits in row 0
  dib.GetScanline(0)[0] = 0x48;             // 0100 10.. : pixels 1 and 4 set
  // Surface pixels 1 and 4 land on columns 6 and 9; columns 5, 7, 8 and 10 become clear.
  target.MergeFromTDibBitmap(&dib, 5, 0);
  for (int x = 0; x < 16; ++x) {
    const bool inside = x >= 5 && x < 11;
    const bool expected = inside ? (x - 5 == 1 || x - 5 == 4) : true;
    EXPECT_EQ(target.GetPixelBit(x, 0), expected) << x;
  }
}

TEST_F(SurfaceTest, CopyFromSurfaceTakesItsFormat) {
  TPxDibbitmap dib;
  ASSERT_TRUE(dib.AllocateBits(3, 2, 24));
  // Byte 7 is the middle byte of the third pixel.
  dib.GetScanline(1)[7] = 42;
  TPxBitmap image;
  image.CopyFromTDibBitmap(&dib);
  ASSERT_EQ(image.GetPixelFormat(), px24RGB);
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetScanline(1)[7], 42);

  ASSERT_TRUE(dib.AllocateBits(5, 1, 8));
  dib.GetScanline(0)[4] = 9;
  image.CopyFromTDibBitmap(&dib);
  ASSERT_EQ(image.GetPixelFormat(), px8g);
  EXPECT_EQ(image.GetPixelByte(4, 0), 9);
  // A null surface leaves the image as the previous copy made it.
  image.CopyFromTDibBitmap(nullptr);
  EXPECT_EQ(image.GetPixelFormat(), px8g);
}

}  // namespace
}  // namespace folio::imaging
