// Nearest neighbour and the projections to 1-bit images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/io/resamplenearest.h"
#include "tests/imaging/io/ResampleTestSupport.h"

namespace folio::imaging {
namespace {

using test::MakeImage;
using test::PixelBytes;

// Reads row 0 only, so the images passed in are one row high.
std::vector<int> Bytes(TPxBitmap& Image) {
  std::vector<int> values;
  for (int x = 0; x < Image.GetWidth(); ++x) values.push_back(Image.GetPixelByte(x, 0));
  return values;
}

TEST(Nearest, PicksTruncatedSourceColumns) {
  auto three = MakeImage(3, 1, px8g, [](int x, int, int) { return static_cast<uint8_t>(10 + x); });
  TPxBitmap six(6, 1, px8g);
  ResampleNearest(*three, six);
  // Destination column x takes source column x * 3 / 6 with the fraction dropped: 0, 0.5, 1, 1.5,
  // 2, 2.5 become 0, 0, 1, 1, 2, 2. The shrink below follows the same rule, x * 6 / 3, and picks
  // columns 0, 2 and 4.
  EXPECT_EQ(Bytes(six), (std::vector<int>{10, 10, 11, 11, 12, 12}));
  auto wide = MakeImage(6, 1, px8g, [](int x, int, int) { return static_cast<uint8_t>(20 + x); });
  TPxBitmap narrow(3, 1, px8g);
  ResampleNearest(*wide, narrow);
  EXPECT_EQ(Bytes(narrow), (std::vector<int>{20, 22, 24}));
}

TEST(Nearest, CopiesWholePixelsOfEveryWidthAndKeepsThePalette) {
  for (const TPxPixelFormat format : {px1g, px8p, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB}) {
    // The term x & 1 matters for px1g, where only bit 0 counts: x * 16 + y * 4 is even, so without
    // it the 1-bit source would be all black and the comparison would prove nothing.
    auto source =
        MakeImage(4, 3, format, [](int x, int y, int b) { return static_cast<uint8_t>(x * 16 + y * 4 + b + (x & 1)); });
    if (format == px8p) source->SetPaletteColor(7, TRGB{1, 2, 3});
    TPxBitmap dest(8, 6, format);
    ResampleNearest(*source, dest);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 8; ++x) {
        if (format == px1g) {
          ASSERT_EQ(dest.GetPixelBit(x, y), source->GetPixelBit(x / 2, y / 2));
          continue;
        }
        // A 1-bit image would give 1 / 8 = 0 bytes here and compare empty strings, hence the
        // separate branch above.
        const int bytes = source->GetBitCount() / 8;
        ASSERT_EQ(std::string(reinterpret_cast<char*>(dest.GetScanline(y) + x * bytes), static_cast<size_t>(bytes)),
                  std::string(reinterpret_cast<char*>(source->GetScanline(y / 2) + x / 2 * bytes),
                              static_cast<size_t>(bytes)))
            << int{format};
      }
    }
    if (format == px8p) {
      EXPECT_EQ(dest.GetPaletteColor(7), (TRGB{1, 2, 3}));
    }
  }
}

TEST(Nearest, ReportsProgressWhenItChanges) {
  auto source = MakeImage(3, 3, px8g, [](int, int, int) { return uint8_t{1}; });
  // Row y stands for y * 100 / 300 percent, so three rows share each value. Reporting changes only
  // gives 100 calls, 0 to 99; the last row yields 299 * 100 / 300 = 99, and 100 itself is not
  // reported.
  TPxBitmap dest(3, 300, px8g);
  std::vector<int> reported;
  ResampleNearest(*source, dest, nullptr, [&](void*, int Percent) { reported.push_back(Percent); });
  ASSERT_EQ(reported.size(), 100u);
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 99);
}

// A white 8 x 8 image with one black column.
std::unique_ptr<TPxBitmap> WhiteWithBlackColumn(int Column) {
  return MakeImage(8, 8, px1g, [Column](int x, int, int) { return static_cast<uint8_t>(x != Column); });
}

TEST(Projection, KeepsALineInsideTheExaminedBlocks) {
  auto source = WhiteWithBlackColumn(2);
  TPxBitmap dest(2, 2, px1g);
  // With false a destination pixel turns black as soon as its block holds a black pixel. The step
  // is 8 / 2 = 4 and a block reaches back one step, so the line at column 2 lies within 0 .. 4.
  ResampleProjection1(*source, dest, false);
  for (int y = 0; y < 2; ++y) {
    EXPECT_TRUE(dest.GetPixelBit(0, y)) << "column 0 examines source column 0 only";
    EXPECT_FALSE(dest.GetPixelBit(1, y)) << "column 1 examines columns 0 .. 4";
  }
}

TEST(Projection, NeverExaminesColumnsRightOfTheLastBlock) {
  // The last block ends at source column 4, so a line at column 6 leaves no trace in the result.
  auto source = WhiteWithBlackColumn(6);
  TPxBitmap dest(2, 2, px1g);
  ResampleProjection1(*source, dest, false);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_TRUE(dest.GetPixelBit(x, y));
  }
}

TEST(Projection, UniformImagesStayUniform) {
  auto black = MakeImage(9, 7, px1g, [](int, int, int) { return uint8_t{0}; });
  auto white = MakeImage(9, 7, px1g, [](int, int, int) { return uint8_t{1}; });
  TPxBitmap dest(4, 3, px1g);
  ResampleProjection1(*black, dest, true);
  // Four 1-bit pixels take one byte per row, three bytes in all. Comparing whole bytes also fixes
  // the four unused bits of each row.
  EXPECT_EQ(PixelBytes(dest), std::string(3, '\0'));
  ResampleProjection1(*white, dest, false);
  EXPECT_EQ(PixelBytes(dest), std::string(3, '\xFF'));
}

TEST(Projection, MiddleGrayIsNeitherBlackNorWhite) {
  auto gray = MakeImage(6, 6, px24RGB, [](int, int, int) { return uint8_t{128}; });
  TPxBitmap dest(3, 3, px24RGB);
  ResampleProjection24(*gray, dest, false);
  ASSERT_EQ(dest.GetPixelFormat(), px1g) << "re-allocated as 1 bit";
  EXPECT_EQ(PixelBytes(dest), std::string(3, '\xFF')) << "no black found: all white";
  // The call above left dest as a 1-bit image, so this one starts from a destination that already
  // has the result format.
  ResampleProjection24(*gray, dest, true);
  EXPECT_EQ(PixelBytes(dest), std::string(3, '\0')) << "no white found: all black";
  // Column 4 has bytes 129, 130 and 131, just past the middle gray that counted as neither; the 20
  // elsewhere is not white either.
  auto light = MakeImage(6, 6, px24RGB, [](int x, int, int b) { return static_cast<uint8_t>(x == 4 ? 129 + b : 20); });
  ResampleProjection24(*light, dest, true);
  for (int y = 0; y < 3; ++y) {
    EXPECT_FALSE(dest.GetPixelBit(0, y));
    EXPECT_FALSE(dest.GetPixelBit(1, y));
    EXPECT_TRUE(dest.GetPixelBit(2, y)) << "columns 2 .. 4 hold a white pixel";
  }
}

}  // namespace
}  // namespace folio::imaging
