/*
 * Checks the helpers of bitops.h against worked values: row lengths, bit counts, bit and byte
 * order, powers, YCbCr arithmetic, toolkit formats, allocators and the checked stream write. The
 * larger tables run as parameterized suites, where a PrintTo overload names the failing input,
 * while the smaller ones are loops inside a test. The allocator tests share the allocation cap,
 * which lies outside the fixture object, so their fixture puts it back after each test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "imaging/io/bitops.h"

namespace folio::imaging {
namespace {

// Width is in pixels, Bits is per pixel, Alignment is in bits and Expected is in bytes, with -1
// for input that must be refused.
struct TRowLengthCase {
  int64_t Width;
  int Bits;
  int Alignment;
  int64_t Expected;
};
void PrintTo(const TRowLengthCase& c, std::ostream* os) {
  *os << c.Width << " x " << c.Bits << " bits, alignment " << c.Alignment;
}

class ComputeRowLengthTable : public ::testing::TestWithParam<TRowLengthCase> {};

// The length is rounded up in bits and then given in bytes: 9 pixels of 1 bit aligned to 8 take 16
// bits, so 2 bytes, and 5 pixels of 24 bits aligned to 16 take 120 rounded to 128 bits, so 16
// bytes.
TEST_P(ComputeRowLengthTable, PadsToTheAlignment) {
  const auto& c = GetParam();
  EXPECT_EQ(ComputeRowLength(c.Width, c.Bits, c.Alignment), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComputeRowLengthTable,
    ::testing::Values(TRowLengthCase{3, 8, 32, 4}, TRowLengthCase{3, 8, 8, 3}, TRowLengthCase{1, 1, 32, 4},
                      TRowLengthCase{9, 1, 8, 2}, TRowLengthCase{5, 24, 16, 16}, TRowLengthCase{0, 24, 32, 0},
                      // worked in 64 bits: a 12.9 GB row is reported, not wrapped around
                      TRowLengthCase{INT32_MAX, 48, 32, 12884901884}, TRowLengthCase{715827883, 24, 32, 2147483652},
                      // refused: rows of such alignments could be shorter than their pixels
                      TRowLengthCase{5, 24, 12, -1}, TRowLengthCase{5, 24, 0, -1}, TRowLengthCase{5, 24, -32, -1},
                      TRowLengthCase{-1, 8, 32, -1}, TRowLengthCase{5, -8, 32, -1}));

// Log2 is the smallest exponent whose power of two reaches Value, with -1 for zero, which has
// none.
struct TBitsCase {
  uint32_t Value;
  int MaskBits;
  int Log2;
};
void PrintTo(const TBitsCase& c, std::ostream* os) { *os << c.Value; }

class BitCounts : public ::testing::TestWithParam<TBitsCase> {};

// The logarithm rounds up: 16 gives 4, but 17 gives 5 because 16 < 17 <= 32. For 0xFFFFFFFF it is
// 32, one more than the highest bit index, so a caller must not use it as a shift count for a
// 32-bit value.
TEST_P(BitCounts, MaskBitsAndCeilLog2) {
  EXPECT_EQ(CountMaskBits(GetParam().Value), GetParam().MaskBits);
  EXPECT_EQ(CeilLog2(GetParam().Value), GetParam().Log2);
}

INSTANTIATE_TEST_SUITE_P(Cases, BitCounts,
                         ::testing::Values(TBitsCase{0, 0, -1}, TBitsCase{1, 1, 0}, TBitsCase{2, 1, 1},
                                           TBitsCase{3, 2, 2}, TBitsCase{16, 1, 4}, TBitsCase{17, 1, 5},
                                           TBitsCase{255, 8, 8}, TBitsCase{256, 1, 8}, TBitsCase{257, 1, 9},
                                           TBitsCase{0x00F8, 5, 8}, TBitsCase{0x07E0, 6, 11}, TBitsCase{0x0F0F, 4, 12},
                                           TBitsCase{0x80000000u, 1, 31}, TBitsCase{0xFFFFFFFFu, 32, 32}));

// Bits are mirrored within the whole unit: 0x12 is 00010010 and becomes 01001000, which is 0x48.
// Byte swaps move whole bytes and leave the bits inside them alone.
TEST(BitOrder, ReversesBitsAndBytes) {
  const std::pair<uint8_t, uint8_t> bytes[] = {{0x01, 0x80}, {0xF0, 0x0F}, {0x12, 0x48}, {0xA5, 0xA5}, {0x00, 0x00}};
  for (auto [in, out] : bytes) {
    uint8_t b = in;
    ReverseByteBits(b);
    EXPECT_EQ(b, out) << int{in};
  }
  uint32_t word = 1;
  ReverseBits32(word);
  EXPECT_EQ(word, 0x80000000u);
  word = 0x12345678;
  ReverseBits32(word);
  EXPECT_EQ(word, 0x1E6A2C48u);

  EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
  const unsigned char memoryOrder[4] = {0x11, 0x22, 0x33, 0x44};
  uint32_t value;
  // Going through memory on both sides makes the check hold on little-endian and big-endian hosts
  // alike.
  std::memcpy(&value, memoryOrder, 4);
  value = ByteSwap32(value);
  unsigned char swapped[4];
  std::memcpy(swapped, &value, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(swapped), 4), "\x44\x33\x22\x11");

  char words[] = "xABCDEF";  // three words at an odd address
  // The count is in 16-bit words, not bytes. The leading x and the closing zero show that nothing
  // outside the three words changes.
  ByteSwap16Array(words + 1, 3);
  EXPECT_STREQ(words, "xBADCFE");
}

TEST(Powers, IntegerAndRealExponents) {
  EXPECT_EQ(RaisePower(2, 10), 1024.0L);  // the integer path is exact
  EXPECT_EQ(RaisePower(0, 3), 0.0L);
  EXPECT_EQ(RaisePower(0, 0), 1.0L);
  EXPECT_EQ(RaisePower(2, -2), 0.25L);
  // A negative base is fine as long as the exponent is whole; the fractional exponent further down
  // gives NaN instead.
  EXPECT_EQ(RaisePower(-2, 3), -8.0L);
  EXPECT_NEAR(static_cast<double>(RaisePower(4, 0.5)), 2.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(RaisePowerDouble(0.5, 1 / 2.4)), std::pow(0.5, 1 / 2.4), 1e-15);
  EXPECT_TRUE(std::isnan(RaisePower(-8, 1.0L / 3)));  // no real root through exp and ln
  EXPECT_EQ(IntPower(3, 0), 1.0L);
  EXPECT_EQ(IntPower(2, INT_MIN), 0.0L);  // the reciprocal underflows, no overflowing negation
}

struct TYCbCrCase {
  int Y, Cb, Cr;
  TRGB Rgb;
};
void PrintTo(const TYCbCrCase& c, std::ostream* os) { *os << c.Y << "," << c.Cb << "," << c.Cr; }

class YCbCr : public ::testing::TestWithParam<TYCbCrCase> {};

// TRGB lists blue first. For Y, Cb, Cr = 255, 255, 255 green is 255 - 0.344*127 - 0.714*127, about
// 120.6, and must come out as 120; red and blue run past 255 and are clamped.
TEST_P(YCbCr, ToRGBTruncatesAndClamps) {
  const auto& c = GetParam();
  TRGB pixel;
  YCbCrToRGB(pixel, c.Y, c.Cb, c.Cr);
  EXPECT_EQ(pixel, c.Rgb);
}

INSTANTIATE_TEST_SUITE_P(Cases, YCbCr,
                         ::testing::Values(TYCbCrCase{128, 128, 128, TRGB{128, 128, 128}},
                                           TYCbCrCase{255, 128, 255, TRGB{255, 164, 255}},
                                           TYCbCrCase{0, 0, 0, TRGB{0, 135, 0}},
                                           TYCbCrCase{255, 255, 255, TRGB{255, 120, 255}}));

// Colour is written 0xRRGGBB. Red gives Y = 0.299*255, about 76.2, so 76, and Cb = 128 -
// 0.169*255, about 84.97, so 84: the results are truncated, not rounded.
TEST(YCbCr, FromRGB) {
  const struct {
    uint32_t Colour;
    int Y, Cb, Cr;
  } cases[] = {{0xFFFFFF, 255, 128, 128}, {0x000000, 0, 128, 128}, {0xFF0000, 76, 84, 255}, {0x0000FF, 29, 255, 107}};
  for (const auto& c : cases) {
    int y, cb, cr;
    RGBToYCbCr(c.Colour, y, cb, cr);
    EXPECT_EQ(y, c.Y) << std::hex << c.Colour;
    EXPECT_EQ(cb, c.Cb) << std::hex << c.Colour;
    EXPECT_EQ(cr, c.Cr) << std::hex << c.Colour;
  }
}

// Rows are padded to 32 bits: five 15-bit pixels take 75 bits, rounded to 96, so 12 bytes. Formats
// without a fixed depth report 0 bits and a row length of 0.
TEST(ToolkitFormats, BitsFormatsAndRowLengths) {
  const struct {
    TPixelFormat Format;
    int Bits;
    TPxPixelFormat Mapped;
    int64_t RowLenOf5;
  } cases[] = {{pfDevice, 0, px24RGB, 0},  {pf1bit, 1, px1g, 4},       {pf4bit, 4, px8p, 4},
               {pf8bit, 8, px8p, 8},       {pf15bit, 15, px24RGB, 12}, {pf16bit, 16, px24RGB, 12},
               {pf24bit, 24, px24RGB, 16}, {pf32bit, 32, px24RGB, 20}, {pfCustom, 0, px24RGB, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ToolkitFormatBits(c.Format), c.Bits) << int{c.Format};
    EXPECT_EQ(ToolkitFormatToPixelFormat(c.Format), c.Mapped) << int{c.Format};
    EXPECT_EQ(ToolkitRowLength(5, c.Format), c.RowLenOf5) << int{c.Format};
  }
}

// ---------------------------------------------------------------------------
// Allocators

class Allocators : public ::testing::Test {
protected:
  // A cap left at 1000 would make later allocations fail. The destructor also runs after a failed
  // ASSERT, which a reset at the end of a test would not.
  ~Allocators() override { SetAllocationCapForTesting(-1); }
};

// The kind is found again from the pointer alone, so AutoFree needs no size or kind from its
// caller. It takes the pointer by reference and sets it to null, which makes a second call
// harmless.
TEST_F(Allocators, AutoAllocPicksByTheMegabyte) {
  void* small = AutoAlloc(100);
  void* large = AutoAlloc(2000000);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(AutoAllocKind(small), aakHeap);
  EXPECT_EQ(AutoAllocKind(large), aakSystem);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 16, 0u);
  const auto* bytes = static_cast<const uint8_t*>(large);
  EXPECT_TRUE(std::all_of(bytes, bytes + 2000000, [](uint8_t b) { return b == 0; }));  // system memory is zeroed
  std::memset(small, 0xAB, 100);
  AutoFree(small);
  AutoFree(large);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(large, nullptr);
  AutoFree(small);  // nothing to free
}

TEST_F(Allocators, RefuseWhatTheCapForbids) {
  EXPECT_EQ(AutoAlloc(-1), nullptr);
  EXPECT_EQ(SystemAlloc(-1), nullptr);
  EXPECT_EQ(AutoAlloc(INT64_MAX), nullptr);
  SetAllocationCapForTesting(1000);
  EXPECT_EQ(AllocationCap(), 1000);
  EXPECT_EQ(SystemAlloc(2000), nullptr);
  EXPECT_EQ(HeapAlloc(2000), nullptr);
  EXPECT_EQ(AutoAlloc(2000), nullptr);
  // The cap is inclusive: a request of exactly 1000 bytes still succeeds.
  void* fits = SystemAlloc(1000);
  EXPECT_NE(fits, nullptr);
  SystemFree(fits);
  EXPECT_EQ(fits, nullptr);
  SetAllocationCapForTesting(-1);
  EXPECT_EQ(AllocationCap(), PhysicalMemoryCap());
  EXPECT_GT(PhysicalMemoryCap(), 0);
}

// ---------------------------------------------------------------------------
// Checked stream write

class TShortStream : public TMemoryStream {
public:
  // Takes at most two bytes per call, so a longer write comes back short without an error being
  // raised.
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, count > 2 ? 2 : count);
  }
};

// Of "cdef" only "cd" arrives and the rest is not retried. The later "g" is still written although
// the flag is set, so a caller has to look at the flag itself to stop.
TEST(SafeStreamWrite, ShortWriteSetsTheAbortFlagForGood) {
  TShortStream stream;
  bool aborting = false;
  SafeStreamWrite(stream, aborting, "ab", 2);
  EXPECT_FALSE(aborting);
  SafeStreamWrite(stream, aborting, "cdef", 4);
  EXPECT_TRUE(aborting);
  SafeStreamWrite(stream, aborting, "g", 1);
  EXPECT_TRUE(aborting);  // never reset
  EXPECT_EQ(stream.DataString(), "abcdg");
}

}  // namespace
}  // namespace folio::imaging
