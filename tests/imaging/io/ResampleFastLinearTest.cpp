// The fast linear family: exact arithmetic cases, precision, progress, and
// ImageMagick's triangle filter as an outside reference.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/io/imageproc.h"
#include "imaging/io/resamplefast.h"
#include "tests/imaging/io/ResampleTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::MakeImage;
using test::PixelBytes;

// A one-row 24-bit image whose pixels have three equal bytes.
std::unique_ptr<TPxBitmap> GrayRow(const std::vector<int>& Values) {
  // The callback ignores the row and byte arguments, so the three bytes of a pixel are equal.
  // Values must lie in 0..255, since the cast to uint8_t would wrap others.
  return MakeImage(static_cast<int>(Values.size()), 1, px24RGB,
                   [&](int x, int, int) { return static_cast<uint8_t>(Values[static_cast<size_t>(x)]); });
}

// Collapses a row to one value per pixel, checking first that the other bytes agree. With an 8-bit
// image the step is 1 and the inner loop does nothing. A depth below 8 bits would give a step of
// 0, so the one-bit tests pass their 24-bit destination instead.
std::vector<int> FirstBytes(TPxBitmap& Image, int Row) {
  std::vector<int> values;
  const int step = Image.GetBitCount() / 8;
  for (int x = 0; x < Image.GetWidth(); ++x) {
    const uint8_t* pixel = Image.GetScanline(Row) + x * step;
    for (int b = 1; b < step; ++b) EXPECT_EQ(pixel[b], pixel[0]) << "the bytes of a pixel are treated alike";
    values.push_back(pixel[0]);
  }
  return values;
}

// Column 2 counts in both boxes: 300 div 3 = 100, then 200 alone. Had the second box taken in
// column 3 as well, it would give (200 + 255) div 2 = 227.
TEST(FastLinear, ReductionAveragesBoxesSharingTheirBorder) {
  auto source = GrayRow({0, 100, 200, 255});
  TPxBitmap dest(2, 1, px24RGB);
  ResampleFastLinear(*source, dest);
  // Boxes 0..2 and 2..2: (0 + 100 + 200) div 3 and 200; the last source column is never read.
  EXPECT_EQ(FirstBytes(dest, 0), (std::vector<int>{100, 200}));
}

// The destination columns sit at source 0, 0.5, 1 and 1.5. The edge has to fall from 255 to 0,
// because floor and truncation differ only for a negative difference.
TEST(FastLinear, EnlargementFloorsTheInterpolation) {
  auto source = GrayRow({255, 0});
  TPxBitmap dest(4, 1, px24RGB);
  ResampleFastLinear(*source, dest);
  // 255 + floor(-255 * 65536 / 131072) = 127; truncation toward zero would give 128.
  EXPECT_EQ(FirstBytes(dest, 0), (std::vector<int>{255, 127, 0, 0}));
}

// The source is 10, 20, 31. The extra 1 makes the second sum odd: (20 + 31) div 2 = 25 shows that
// the half is dropped. The last pixel has no right neighbour and stays 31. Both destination rows
// come from the single source row, hence the same list twice.
TEST(FastLinear, HeightOnlyChangeAveragesEachPixelWithItsRightNeighbour) {
  auto source = MakeImage(3, 1, px8g, [](int x, int, int) { return static_cast<uint8_t>(10 + 10 * x + (x == 2)); });
  TPxBitmap dest(3, 2, px8g);
  ResampleFastLinearGray(*source, dest);
  for (int y = 0; y < 2; ++y) EXPECT_EQ(FirstBytes(dest, y), (std::vector<int>{15, 25, 31}));
}

// 1 / 0.1 in extended precision lies just below 10: the row box of
// destination row 0 ends at 9. The column box adds 1e-10 and ends at 10.
TEST(FastLinear, BoxEndsComeFromTheExtendedQuotient) {
  // Only row 10 is white, so a destination value shows directly whether its box contains that row.
  auto tall = MakeImage(1, 100, px8g, [](int, int y, int) { return static_cast<uint8_t>(y == 10 ? 255 : 0); });
  TPxBitmap rows(1, 10, px8g);
  ResampleFastLinearGray(*tall, rows);
  // A box ending at 10 would hold 11 rows, one of them white, and give 255 div 11 = 23 instead of
  // 0.
  EXPECT_EQ(rows.GetPixelByte(0, 0), 0) << "rows 0 .. 9";
  EXPECT_EQ(rows.GetPixelByte(0, 1), 255 / 11) << "rows 9 .. 19";

  auto wide = MakeImage(100, 1, px8g, [](int x, int, int) { return static_cast<uint8_t>(x == 10 ? 255 : 0); });
  TPxBitmap columns(10, 1, px8g);
  ResampleFastLinearGray(*wide, columns);
  EXPECT_EQ(columns.GetPixelByte(0, 0), 255 / 11) << "columns 0 .. 10";
  // Column 10 is the shared border of the first two boxes, so it lights both, while the third box
  // starts beyond it.
  EXPECT_EQ(columns.GetPixelByte(1, 0), 255 / 11) << "columns 10 .. 20";
  EXPECT_EQ(columns.GetPixelByte(2, 0), 0);
}

TEST(FastLinear, GrayVariantMatchesTheThreeByteOne) {
  const auto byte = [](int x, int y, int) { return static_cast<uint8_t>((x * 37 + y * 91 + x * y) & 0xFF); };
  struct TSize {
    int sw, sh, dw, dh;
  };
  // The sizes take both axes down, both up, width up with height down, and an unchanged width with
  // a growing height, so the two variants are compared for different combinations of scaling.
  for (const TSize s : {TSize{17, 13, 5, 4}, TSize{5, 4, 17, 13}, TSize{9, 11, 23, 3}, TSize{13, 2, 13, 7}}) {
    auto gray = MakeImage(s.sw, s.sh, px8g, byte);
    auto rgb = MakeImage(s.sw, s.sh, px24RGB, byte);
    TPxBitmap grayOut(s.dw, s.dh, px8g);
    TPxBitmap rgbOut(s.dw, s.dh, px24RGB);
    ResampleFastLinearGray(*gray, grayOut);
    ResampleFastLinear(*rgb, rgbOut);
    for (int y = 0; y < s.dh; ++y) {
      std::vector<int> expected;
      for (int x = 0; x < s.dw; ++x) expected.push_back(grayOut.GetPixelByte(x, y));
      EXPECT_EQ(FirstBytes(rgbOut, y), expected) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
    }
  }
}

TEST(FastLinear, ProgressCountsSourceThenDestinationRows) {
  auto source = MakeImage(5, 4, px24RGB, [](int x, int y, int) { return static_cast<uint8_t>(x * 50 + y); });
  TPxBitmap dest(3, 7, px24RGB);
  std::vector<int> reported;
  // Only the address matters: it must reach the callback unchanged as the sender.
  int sender = 0;
  ResampleFastLinear(*source, dest, &sender, [&](void* Sender, int Percent) {
    EXPECT_EQ(Sender, &sender);
    reported.push_back(Percent);
  });
  // The factor is 100 / 11.5 = 8.696, and k runs from 0 to 10, so the reports are 0, 8, 17, 26 and
  // so on up to 86. There is one report per row, counted before that row is added.
  const double factor = 100.0 / (4 + 7 + 0.5);
  std::vector<int> expected;
  // The quotient is rounded to double first and only the product is formed in long double. Keep
  // that order, as a product close to a whole number could otherwise truncate to a different
  // percentage.
  for (int k = 0; k < 4 + 7; ++k)
    expected.push_back(static_cast<int>(std::trunc(static_cast<long double>(factor) * k)));
  EXPECT_EQ(reported, expected);
  EXPECT_LT(reported.back(), 100);
}

// A set bit counts as 255 and a clear one as 0, so the result equals that of the colour row {255,
// 0}. The destination has 24 bits because the blended 127 has no one-bit form.
TEST(FastLinearBW, EnlargementInterpolatesIntoGray) {
  auto source = MakeImage(2, 1, px1g, [](int x, int, int) { return static_cast<uint8_t>(x == 0); });
  TPxBitmap dest(4, 1, px24RGB);
  ResampleFastLinearBW(*source, dest);
  EXPECT_EQ(FirstBytes(dest, 0), (std::vector<int>{255, 127, 0, 0}));
}

TEST(FastLinearBW, ShrinkingHeightSamplesRowsWhenTheWidthGrows) {
  // Rows 1 and 3 are white but never read: v = 0 and 2 pick rows 0 and 2.
  auto source = MakeImage(2, 4, px1g, [](int, int y, int) { return static_cast<uint8_t>(y % 2); });
  TPxBitmap dest(4, 2, px24RGB);
  ResampleFastLinearBW(*source, dest);
  // 4 x 2 pixels of 3 bytes make 24 bytes. Averaging the rows instead of sampling them would mix
  // in white and leave nonzero bytes.
  EXPECT_EQ(PixelBytes(dest), std::string(24, '\0'));
}

TEST(FastLinearBW, BothSidesShrinkingAverageOverlappingBoxes) {
  // Top row white: boxes rows 0..1 / 1..3 and columns 0..1 / 1..3.
  auto source = MakeImage(4, 4, px1g, [](int, int y, int) { return static_cast<uint8_t>(y == 0); });
  TPxBitmap dest(2, 2, px24RGB);
  ResampleFastLinearBW(*source, dest);
  // Row 1 and column 1 belong to two boxes each. The left box has 2 white pixels of 4, the right
  // one 3 of 6, so both come to 127.
  EXPECT_EQ(FirstBytes(dest, 0), (std::vector<int>{255 * 2 / 4, 255 * 3 / 6}));
  EXPECT_EQ(FirstBytes(dest, 1), (std::vector<int>{0, 0}));
}

TEST(FastLinear, MismatchedFormatsAreLeftAlone) {
  auto source = GrayRow({1, 2, 3, 4});
  TPxBitmap dest(2, 1, px8g);
  // The marker 99 lies outside the source values 1 to 4, so an averaged result could not be
  // mistaken for it. The first call has the wrong destination format, the second the wrong source
  // format.
  dest.SetPixelByte(0, 0, 99);
  ResampleFastLinear(*source, dest);
  ResampleFastLinearGray(*source, dest);
  EXPECT_EQ(dest.GetPixelByte(0, 0), 99);
}

// ---------------------------------------------------------------------------
// ImageMagick's triangle filter on a plasma photo made at test time. The
// algorithms differ by design (boxes against a stretched triangle), so the
// results are compared by PSNR; nearest-neighbour sampling (rfNone) falls
// well short of the bar, which shows the bar catches a wrong filter.

class FastLinearAgainstImageMagick : public ::testing::TestWithParam<std::pair<int, int>> {};

// In decibels. The fast filter must reach 43, while nearest-neighbour sampling must stay below 38,
// which keeps a gap of 5 between a right and a wrong filter.
constexpr double kMinimumPsnr = 43.0;

TEST_P(FastLinearAgainstImageMagick, IsCloseToTheTriangleFilter) {
  REQUIRE_TOOL("/usr/bin/convert");
  const int width = GetParam().first;
  const int height = GetParam().second;
  folio::test::TTempDir dir;
  const auto photo = dir / "plasma.ppm";
  const auto reference = dir / "reference.ppm";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The fixed seed makes the plasma repeatable, so the PSNR values do not vary with a random
  // picture.
  ASSERT_EQ(folio::test::RunCommand(std::string("/usr/bin/convert -size 640x480 -seed 3 plasma:fractal -depth 8 ") +
                                    folio::test::ShellQuote(photo.string()))
                .ExitCode,
            0);
  // The exclamation mark forces the exact size. Without it ImageMagick keeps the aspect ratio, and
  // 500x100 would come out 133 pixels wide.
  ASSERT_EQ(
      folio::test::RunCommand(std::string("/usr/bin/convert ") + folio::test::ShellQuote(photo.string()) +
                              " -filter Triangle -resize " + size + "! " + folio::test::ShellQuote(reference.string()))
          .ExitCode,
      0);
  auto expected = test::ReadPpm(reference);
  ASSERT_EQ(expected->GetWidth(), width);

  // The photo is read anew for each filter because Resample changes the attached bitmap in place.
  // The processor gets a bare pointer, and the image stays owned by the lambda until it is
  // returned. The checks are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  const auto resampled = [&](TResampleFilter Filter) {
    auto image = test::ReadPpm(photo);
    EXPECT_EQ(image->GetWidth(), 640);
    TImageProc processor;
    processor.SetAttachedPxBitmap(image.get());
    EXPECT_TRUE(processor.Resample(width, height, Filter));
    return image;
  };
  auto fast = resampled(rfFastLinear);
  const double psnr = test::Psnr(*fast, *expected);
  EXPECT_GE(psnr, kMinimumPsnr) << size;
  auto nearest = resampled(rfNone);
  EXPECT_LT(test::Psnr(*nearest, *expected), kMinimumPsnr - 5) << size;
}

// 200x150 reduces both axes by 3.2; 500x100 reduces them unevenly, by 1.28 and 4.8.
INSTANTIATE_TEST_SUITE_P(Reductions, FastLinearAgainstImageMagick,
                         ::testing::Values(std::pair{200, 150}, std::pair{500, 100}));

}  // namespace
}  // namespace folio::imaging
