// The bilinear and bicubic area-coverage resamplers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "imaging/io/imageproc.h"
#include "imaging/io/resample.h"
#include "imaging/io/resampleinterp.h"
#include "tests/imaging/io/ResampleTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::MakeImage;
using test::PixelBytes;

TEST(Interpolation, HalvingAveragesBlocksRoundingHalvesToEven) {
  // Block sums 6 (1.5), 10 (2.5), 1 (0.25) and 1019 (254.75).
  const uint8_t values[4][4] = {{1, 2, 2, 3}, {1, 2, 2, 3}, {0, 0, 255, 255}, {0, 1, 254, 255}};
  auto source = MakeImage(4, 4, px8g, [&](int x, int y, int) { return values[y][x]; });
  // When halving, both modes must give the same plain block averages, so one set of expected
  // values serves for the two.
  for (const bool bicubic : {false, true}) {
    TPxBitmap dest(2, 2, px8g);
    ResampleInterpolated8(*source, dest, bicubic, nullptr, nullptr);
    // 1.5 rounds up to 2, where truncation would give 1.
    EXPECT_EQ(dest.GetPixelByte(0, 0), 2);
    // 2.5 goes down to the even 2, where rounding halves up would give 3. The two blocks together
    // pin the rule; either alone would fit another one.
    EXPECT_EQ(dest.GetPixelByte(1, 0), 2);
    EXPECT_EQ(dest.GetPixelByte(0, 1), 0);
    EXPECT_EQ(dest.GetPixelByte(1, 1), 255);
  }
}

// Each destination pixel covers half a source pixel. The far edges lie at 0.5, 1, 1.5 and 2, so
// only the first one mixes 0 and 255, and the others already read 255.
TEST(Interpolation, BilinearSamplesAtTheFarEdgeOfEachPiece) {
  auto source = MakeImage(2, 1, px8g, [](int x, int, int) { return static_cast<uint8_t>(x * 255); });
  TPxBitmap dest(4, 1, px8g);
  std::vector<int> reported;
  ResampleInterpolated8(*source, dest, false, nullptr, [&](void*, int Percent) { reported.push_back(Percent); });
  // 127.5 rounds to 128; the right neighbour of the last column is itself.
  EXPECT_EQ(PixelBytes(dest), std::string("\x80\xFF\xFF\xFF", 4));
  // The single destination row yields a single report, which is already 100. The fast linear and
  // kernel resamplers differ here, as their last report stays below 100.
  EXPECT_EQ(reported, std::vector<int>{100});
}

TEST(Interpolation, CubicConvolutionReproducesLinesAndClamps) {
  // The arguments are three samples, the upper and lower limits, the fourth sample and the
  // position between the second and third. Halfway, weights of -1/8, 5/8, 5/8 and -1/8 give -1.25
  // + 12.5 + 18.75 - 5 = 25, the midpoint of the line.
  EXPECT_DOUBLE_EQ(CubicInterpolate(10, 20, 30, 255, 0, 40, 0.5), 25);
  EXPECT_DOUBLE_EQ(CubicInterpolate(0, 0, 0, 255, 0, 255, 0.5), 0) << "-31.875 clamped";
  EXPECT_DOUBLE_EQ(CubicInterpolate(255, 255, 255, 255, 0, 0, 0.5), 255) << "286.875 clamped";
  // At position 0 the second sample comes back unchanged, so the curve passes through the source
  // pixels.
  EXPECT_DOUBLE_EQ(CubicInterpolate(7, 9, 11, 255, 0, 13, 0), 9);
}

// The width grows by exactly 4 and the height from 4 to 9, an uneven ratio, so destination rows
// also fall between source rows.
TEST(Interpolation, BicubicOvershootStaysInTheSampleRange) {
  // A hard edge enlarged on both axes: the rows next to the edge ring past
  // the range and must come out clamped, not wrapped around.
  auto eight = MakeImage(8, 4, px8g, [](int x, int, int) { return static_cast<uint8_t>(x < 4 ? 0 : 255); });
  TPxBitmap dest8(32, 9, px8g);
  ResampleInterpolated8(*eight, dest8, true, nullptr, nullptr);
  auto sixteen = MakeImage(8, 4, px16g, [](int x, int, int) { return static_cast<uint8_t>(x < 4 ? 0 : 255); });
  TPxBitmap dest16(32, 9, px16g);
  ResampleInterpolated16(*sixteen, dest16, true, nullptr, nullptr);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Source column 3.5 is destination column 14; the dark side stays dark, the bright side bright.
      if (x < 12) {
        // Columns 12 to 17 hold the transition and are not checked. Outside them a sample that
        // wrapped below zero would show up as a bright value, and one that wrapped above the
        // maximum as a dark one.
        EXPECT_EQ(dest8.GetPixelByte(x, y), 0) << x;
        EXPECT_EQ(dest16.GetPixelWord(x, y), 0) << x;
      }
      if (x > 17) {
        EXPECT_EQ(dest8.GetPixelByte(x, y), 255) << x;
        EXPECT_EQ(dest16.GetPixelWord(x, y), 65535) << x;
      }
    }
  }
}

TEST(Interpolation, ColourAndSixteenBitSamplesAreTreatedAlike) {
  const auto byte = [](int x, int y, int) { return static_cast<uint8_t>((x * 41 + y * 67) & 0xFF); };
  auto gray = MakeImage(7, 5, px8g, byte);
  auto rgb = MakeImage(7, 5, px24RGB, byte);
  // 16-bit samples of v * 257.
  auto words = MakeImage(7, 5, px48RGB, [&](int x, int y, int) { return byte(x, y, 0); });
  for (const bool bicubic : {false, true}) {
    // 7 to 17 enlarges the width while 5 to 3 reduces the height, so one call exercises both
    // directions.
    TPxBitmap grayOut(17, 3, px8g);
    TPxBitmap rgbOut(17, 3, px24RGB);
    TPxBitmap wordOut(17, 3, px48RGB);
    ResampleInterpolated8(*gray, grayOut, bicubic, nullptr, nullptr);
    ResampleInterpolated8(*rgb, rgbOut, bicubic, nullptr, nullptr);
    ResampleInterpolated16(*words, wordOut, bicubic, nullptr, nullptr);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 17; ++x) {
        const uint8_t g = grayOut.GetPixelByte(x, y);
        EXPECT_EQ(rgbOut.GetPixelRGB(x, y), (TRGB{g, g, g}));
        // Rounding happens at either scale: within one 8-bit step.
        const TRGB48 w = wordOut.GetPixelRGB48(x, y);
        EXPECT_EQ(w.r, w.g);
        EXPECT_EQ(w.g, w.b);
        // An exact 127.5 becomes 128 in 8 bits, or 32896 after scaling by 257, but 32768 in 16
        // bits. The difference of 128 is rounding alone, so equality cannot be demanded.
        EXPECT_LE(std::abs(int{w.r} - g * 257), 257) << x << "," << y << (bicubic ? " bicubic" : " bilinear");
      }
    }
  }
}

TEST(Interpolation, OtherFormatsAreHandledByTheTriangleFilter) {
  // The values stay within 0..6, matching the seven palette entries set below.
  const auto palette = [](int x, int y, int) { return static_cast<uint8_t>((x + 3 * y) % 7); };
  for (const TPxPixelFormat format : {px8p, pxCMYK}) {
    // Each call gets a source of its own, so the second result cannot depend on anything the first
    // call did to its input.
    auto bilinearSource = MakeImage(9, 6, format, palette);
    auto triangleSource = MakeImage(9, 6, format, palette);
    // The format test in the loop condition skips the palette for CMYK. Both sources need
    // identical colours, or the comparison would fail for reasons unrelated to the filter.
    for (int i = 0; i < 7 && format == px8p; ++i) {
      const TRGB colour{uint8_t(i * 30), uint8_t(200 - i * 20), uint8_t(i * i)};
      bilinearSource->SetPaletteColor(i, colour);
      triangleSource->SetPaletteColor(i, colour);
    }
    TPxBitmap bilinear(4, 11, format);
    TPxBitmap triangle(4, 11, format);
    ResampleFiltered(*bilinearSource, bilinear, rfBilinear, nullptr, nullptr);
    ResampleFiltered(*triangleSource, triangle, rfTriangle, nullptr, nullptr);
    // The destination was created in the source format, so the call itself must have changed it to
    // 24 bits.
    EXPECT_EQ(bilinear.GetPixelFormat(), px24RGB);
    EXPECT_EQ(PixelBytes(bilinear), PixelBytes(triangle)) << int{format};
  }
}

// ImageMagick's box filter averages each 2 x 2 block of a halved 4 x 4
// image exactly; it rounds halves up where we round them to even, so the
// random blocks here avoid sums that end in a half.
TEST(Interpolation, HalvingMatchesImageMagicksBoxFilter) {
  REQUIRE_TOOL("/usr/bin/convert");
  folio::test::TTempDir dir;
  // A fixed seed of the standard engine yields the same numbers on each run, so a failing round
  // can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 4; ++round) {
    auto source = MakeImage(4, 4, px24RGB, [&](int, int, int) { return static_cast<uint8_t>(random() & 0xFF); });
    for (int y = 0; y < 4; y += 2) {
      for (int x = 0; x < 4; x += 2) {
        for (int b = 0; b < 3; ++b) {
          // Returns a reference into the scanline, so the correction below writes to the source
          // itself. Channels are averaged separately and therefore corrected separately.
          const auto at = [&](int dx, int dy) -> uint8_t& { return source->GetScanline(y + dy)[(x + dx) * 3 + b]; };
          // A remainder of 2 means a fraction of one half. Flipping the lowest bit moves the sum
          // by one: 10 becomes 9 or 11, giving 2.25 or 2.75, which both programs round alike.
          if ((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) % 4 == 2) at(0, 0) = static_cast<uint8_t>(at(0, 0) ^ 1);
        }
      }
    }
    // Must follow the correction, so that ImageMagick sees the same pixels as our resampler.
    test::WritePpm(dir / "in.ppm", *source);
    ASSERT_EQ(
        folio::test::RunCommand(std::string("/usr/bin/convert ") + folio::test::ShellQuote((dir / "in.ppm").string()) +
                                " -filter Box -resize 2x2! " + folio::test::ShellQuote((dir / "out.ppm").string()))
            .ExitCode,
        0);
    auto expected = test::ReadPpm(dir / "out.ppm");
    for (const TResampleFilter filter : {rfBilinear, rfBicubic}) {
      TImageProc processor;
      // Resample overwrites the attached bitmap, and the untouched source is needed again for the
      // second filter.
      auto copy = TPxBitmap::CreateCopyOf(*source);
      processor.SetAttachedPxBitmap(copy.get());
      ASSERT_TRUE(processor.Resample(2, 2, filter));
      EXPECT_EQ(PixelBytes(*copy), PixelBytes(*expected)) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace folio::imaging
