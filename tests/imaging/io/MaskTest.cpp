/*
 * Exercises TPxMask, which keeps 1-bit or 8-bit pixels together with two derived facts: a bounding
 * box of the non-zero pixels and a flag for a fully set mask. SetPixel maintains both as it
 * writes, whereas bytes written through GetScanline bypass them until SyncRect or SyncFull
 * recomputes them. Copies, resizing and resampling are therefore checked for pixels and derived
 * state alike. The allocation cap outlives a single mask, so the test that lowers it sets it back
 * to -1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <new>

#include "imaging/io/bitops.h"
#include "imaging/io/pxmask.h"
#include "platform/Exceptions.h"

namespace folio::imaging {
namespace {

void ExpectBox(const TPxMask& mask, int x1, int y1, int x2, int y2) {
  EXPECT_EQ(mask.X1(), x1);
  EXPECT_EQ(mask.Y1(), y1);
  EXPECT_EQ(mask.X2(), x2);
  EXPECT_EQ(mask.Y2(), y2);
}

TEST(Mask, RowsArePaddedToFourBytesAndStoredBottomUp) {
  TPxMask mask;
  EXPECT_TRUE(mask.IsEmpty());
  // Ten 1-bit pixels fill 2 bytes and are padded to 4; ten 8-bit pixels fill 10 and are padded to
  // 12.
  mask.AllocateBits(10, 5, 1);
  EXPECT_EQ(mask.Rowlen(), 4);
  mask.AllocateBits(10, 5, 8);
  EXPECT_EQ(mask.Rowlen(), 12);
  EXPECT_EQ(mask.GetScanline(0), mask.Bits() + 4 * 12);
  mask.SetPixel(3, 0, 255);
  EXPECT_EQ(mask.Bits()[4 * 12 + 3], 255);  // byte 3 of the last stored row
  ExpectBox(mask, 3, 0, 3, 0);
  EXPECT_FALSE(mask.IsEmpty());
  mask.AllocateBits(4, 4, 24);  // only 1 and 8 exist
  EXPECT_EQ(mask.BitsPerPixel(), 8);
  EXPECT_TRUE(mask.IsEmpty());
}

TEST(Mask, PixelsOutsideAreIgnored) {
  TPxMask mask;
  mask.AllocateBits(4, 3, 8);
  mask.SetPixel(-1, 0, 9);
  mask.SetPixel(4, 0, 9);
  mask.SetPixel(0, 3, 9);
  // Ignored writes must not stretch the box either, or an empty mask would report content.
  EXPECT_TRUE(mask.IsEmpty());
  EXPECT_EQ(mask.GetPixel(-1, 0), 0);
  EXPECT_EQ(mask.GetPixel(0, 3), 0);
  EXPECT_THROW(mask.GetScanline(3), EListError);
  EXPECT_THROW(mask.GetScanline(-1), EListError);
  EXPECT_EQ(TPxMask().GetPixel(0, 0), 0);
}

TEST(Mask, OneBitPixelsReadAsTheirBitValue) {
  TPxMask mask;
  mask.AllocateBits(10, 2, 1);
  mask.SetPixel(0, 1, 1);
  // Any non-zero value sets the bit, so the 200 is not kept. Reading gives the bit's weight in its
  // byte: x = 7 gives 1, and x = 9, the second bit of the next byte, gives 64.
  mask.SetPixel(7, 1, 200);
  mask.SetPixel(9, 0, 1);
  EXPECT_EQ(mask.GetPixel(0, 1), 128);
  EXPECT_EQ(mask.GetPixel(7, 1), 1);
  EXPECT_EQ(mask.GetPixel(9, 0), 64);
  EXPECT_TRUE(mask.IsPointInside(7, 1));
  EXPECT_FALSE(mask.IsPointInside(1, 1));
  ExpectBox(mask, 0, 0, 9, 1);
  mask.SetPixel(7, 1, 0);
  EXPECT_EQ(mask.GetPixel(7, 1), 0);
}

TEST(Mask, FullFollowsFillsAndPixels) {
  for (const int depth : {1, 8}) {
    SCOPED_TRACE(depth);
    TPxMask mask;
    mask.AllocateBits(10, 3, depth);
    mask.Fill(255);
    EXPECT_TRUE(mask.Full());
    mask.SetPixel(9, 2, 0);
    EXPECT_FALSE(mask.Full());
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 10; ++x) mask.SetPixel(x, y, 255);
    }
    EXPECT_FALSE(mask.Full());  // pixels alone do not set it
    mask.SyncFull();
    EXPECT_TRUE(mask.Full());
    mask.SetPixel(9, 0, depth == 1 ? 1 : 254);  // 1 is fully set only in a 1-bit mask
    EXPECT_EQ(mask.Full(), depth == 1);
    mask.Empty();
    EXPECT_FALSE(mask.Full());
    EXPECT_TRUE(mask.IsEmpty());
    EXPECT_EQ(mask.GetPixel(0, 0), 0);
  }
}

TEST(Mask, SyncFullIgnoresRowPadding) {
  TPxMask mask;
  mask.AllocateBits(10, 1, 1);
  mask.GetScanline(0)[0] = 0xFF;
  mask.GetScanline(0)[1] = 0xC0;  // pixels 8 and 9; the rest is padding
  mask.SyncFull();
  EXPECT_TRUE(mask.Full());
  mask.GetScanline(0)[1] = 0x80;
  mask.SyncFull();
  EXPECT_FALSE(mask.Full());
}

TEST(Mask, SyncRectFindsTheNonZeroPixels) {
  TPxMask mask;
  mask.AllocateBits(8, 6, 8);
  // These raw writes leave the box as it was; SyncRect has to search the rows for it.
  mask.GetScanline(1)[5] = 3;
  mask.GetScanline(4)[2] = 1;
  mask.SyncRect();
  ExpectBox(mask, 2, 1, 5, 4);
  mask.Fill(0);
  mask.SyncRect();
  EXPECT_TRUE(mask.IsEmpty());
}

TEST(Mask, AssignCopiesBitsBoxAndFull) {
  TPxMask source;
  source.AllocateBits(5, 4, 8);
  source.SetPixel(2, 3, 77);
  // Only one pixel is set, so the flag is true by force; finding it in the copy shows that it is
  // copied, not recomputed.
  source.SetFull(true);
  TPxMask copy;
  copy.Assign(&source);
  EXPECT_EQ(copy.GetPixel(2, 3), 77);
  ExpectBox(copy, 2, 3, 2, 3);
  EXPECT_TRUE(copy.Full());
  copy.Assign(nullptr);
  EXPECT_EQ(copy.GetPixel(2, 3), 77);
}

TEST(Mask, ResizeKeepsTheTopLeftPart) {
  TPxMask mask;
  mask.AllocateBits(4, 4, 8);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) mask.SetPixel(x, y, 10 * y + x + 1);
  }
  mask.SetFull(true);
  // Rows 2 and 4 pixels wide both take 4 bytes, so columns 2 and 3 survive as padding while the
  // box is cut to columns 0 and 1.
  mask.Resize(2, 6);
  EXPECT_EQ(mask.Width(), 2);
  EXPECT_EQ(mask.Height(), 6);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(mask.GetScanline(y)[x], 10 * y + x + 1) << x << "," << y;  // 4-byte rows
  }
  for (int y = 4; y < 6; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(mask.GetScanline(y)[x], 0);
  }
  ExpectBox(mask, 0, 0, 1, 3);
  EXPECT_TRUE(mask.Full());  // not changed
}

TEST(Mask, ResampledMaskTakesTheNearestPixels) {
  TPxMask mask;
  mask.AllocateBits(4, 4, 8);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) mask.SetPixel(x, y, 10 * y + x + 1);
  }
  const auto half = mask.CreateResampledMask(2, 2);
  // Halving reads source pixel 2 for target pixel 1, so (1, 1) holds 10 * 2 + 2 + 1 = 23.
  EXPECT_EQ(half->GetPixel(0, 0), 1);
  EXPECT_EQ(half->GetPixel(1, 0), 3);
  EXPECT_EQ(half->GetPixel(0, 1), 21);
  EXPECT_EQ(half->GetPixel(1, 1), 23);
  ExpectBox(*half, 0, 0, 1, 1);
  // A zero side still returns a mask object, one without width, so the result can be used without
  // a null check.
  const auto none = mask.CreateResampledMask(0, 3);
  EXPECT_EQ(none->Width(), 0);

  TPxMask bits;
  bits.AllocateBits(4, 4, 1);
  bits.SetPixel(2, 2, 1);
  bits.SetFull(false);
  const auto doubled = bits.CreateResampledMask(8, 8);
  EXPECT_EQ(doubled->BitsPerPixel(), 1);
  // Source column 2 covers target columns 4 and 5, and column 1 covers 2 and 3.
  EXPECT_NE(doubled->GetPixel(5, 5), 0);
  EXPECT_EQ(doubled->GetPixel(3, 3), 0);
  ExpectBox(*doubled, 4, 4, 4, 4);
}

TEST(Mask, SizesBeyondMemoryRaiseBadAlloc) {
  TPxMask mask;
  EXPECT_THROW(mask.AllocateBits(INT32_MAX, INT32_MAX, 8), std::bad_alloc);
  SetAllocationCapForTesting(1000);
  // The 10,000 bytes needed exceed the cap of 1,000. The failed call leaves no buffer behind.
  EXPECT_THROW(mask.AllocateBits(100, 100, 8), std::bad_alloc);
  SetAllocationCapForTesting(-1);
  EXPECT_EQ(mask.Bits(), nullptr);
  // A negative side counts as zero and does not throw.
  mask.AllocateBits(-3, 2, 8);
  EXPECT_EQ(mask.Width(), 0);
  EXPECT_EQ(mask.GetPixel(0, 0), 0);
}

}  // namespace
}  // namespace folio::imaging
