// Region copies, moves, canvas resizing, fills, alpha merges and mask copies
// of the pixel container, against per-pixel models of the clipped
// rectangles and against ImageMagick's -extent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/io/pixelutils.h"
#include "imaging/io/pxmask.h"
#include "imaging/io/resample.h"
#include "tests/imaging/io/ResampleTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

// Runs the pixel container's region operations on small images and checks every destination pixel
// against a model worked out in the test. The source images encode each pixel's own coordinates in
// its bytes, so a pixel copied from the wrong place shows a wrong value, and constant-filled
// destinations reveal writes outside the rectangle. The models walk the destination and map each
// pixel back to the source, which leaves the clipping to two range checks. Two tables of
// rectangles feed the tests: one gives origins and sizes, the other inclusive corners. Resizing is
// compared with an external tool, and fills with literal bytes.
constexpr uint8_t kMarker = 250;

// A px24RGB image whose pixel (x, y) is blue x, green y, red Seed.
std::unique_ptr<TPxBitmap> Coordinates(int Width, int Height, int Seed, TPxPixelFormat Format = px24RGB) {
  // The callback runs per byte, with b the byte's index within the pixel. Bytes from index 2 on
  // hold Seed + b, so Seed 3 gives a 24-bit pixel the red value 5, and the wider formats get a
  // different value in each further byte. The cast keeps the low eight bits, so coordinates above
  // 255 wrap.
  return test::MakeImage(Width, Height, Format, [Seed](int x, int y, int b) {
    return static_cast<uint8_t>(b == 0 ? x : b == 1 ? y : Seed + b);
  });
}

std::unique_ptr<TPxBitmap> Filled(int Width, int Height, TPxPixelFormat Format, uint8_t Byte) {
  return test::MakeImage(Width, Height, Format, [Byte](int, int, int) { return Byte; });
}

// Width and Height are sizes, so the right and bottom limits are exclusive, and zero or negative
// sizes describe an empty rectangle. TAreaCase further down uses inclusive corners instead, and
// the two must not be mixed.
struct TRectCase {
  const char* Name;
  int SrcX, SrcY, DstX, DstY, Width, Height;
};

// The whole table of rectangles: inside, across every edge of both images,
// empty, and wholly outside.
const TRectCase kRects[] = {
    {"Inside", 1, 2, 3, 1, 4, 3},
    {"DestLeftEdge", 2, 1, -3, 0, 6, 4},
    {"DestTopEdge", 0, 1, 2, -2, 5, 5},
    {"DestRightEdge", 0, 0, 9, 1, 6, 3},
    {"DestBottomEdge", 1, 0, 0, 4, 3, 6},
    {"SourceRightEdge", 7, 0, 0, 0, 6, 3},
    {"SourceBottomEdge", 0, 6, 0, 0, 3, 5},
    {"SourceLeftEdge", -2, 1, 4, 0, 5, 3},
    {"SourceTopEdge", 1, -3, 0, 2, 3, 6},
    {"Larger than both", -5, -5, -5, -5, 40, 40},
    {"Empty", 1, 1, 1, 1, 0, 3},
    {"NegativeSize", 1, 1, 1, 1, -4, 3},
    {"RightOfDest", 0, 0, 12, 0, 4, 4},
    {"BelowDest", 0, 0, 0, 6, 4, 4},
    {"LeftOfDest", 0, 0, -4, 0, 4, 4},
    {"RightOfSource", 10, 0, 0, 0, 4, 4},
    {"AboveSource", 0, -8, 0, 0, 4, 8},
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const TRectCase& c, std::ostream* out) { *out << c.Name; }

class RectCopyTest : public ::testing::TestWithParam<TRectCase> {};

// Every destination pixel takes the source pixel that the rectangle maps
// onto it when both lie inside their images; every other pixel keeps its value.
TEST_P(RectCopyTest, CopiesExactlyTheIntersection) {
  const TRectCase& c = GetParam();
  // These formats all use whole bytes per pixel, which the byte comparison below depends on.
  // One-bit images pack several pixels into a byte and have their own test.
  for (const TPxPixelFormat format : {px24RGB, px8g, px48RGB, px32RGB, pxCMYK}) {
    SCOPED_TRACE(format);
    auto source = Coordinates(10, 8, 3, format);
    auto dest = Filled(12, 6, format, kMarker);
    source->CopyRectTo(*dest, c.SrcX, c.SrcY, c.DstX, c.DstY, c.Width, c.Height);
    const int bytes = dest->GetBitCount() / 8;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 12; ++x) {
        // Maps the destination column back to the source. In SourceLeftEdge, SrcX is -2 and DstX
        // is 4, so column 4 maps to -2 and keeps the marker, column 6 maps to 0 and is copied, and
        // column 8 maps to 2 and is the last one within the width of 5.
        const int sx = x - c.DstX + c.SrcX;
        const int sy = y - c.DstY + c.SrcY;
        const bool inRect = x >= c.DstX && x < c.DstX + c.Width && y >= c.DstY && y < c.DstY + c.Height;
        const bool copied = inRect && sx >= 0 && sx < 10 && sy >= 0 && sy < 8;
        const uint8_t* got = dest->GetScanline(y) + x * bytes;
        for (int b = 0; b < bytes; ++b) {
          const uint8_t want = copied ? source->GetScanline(sy)[sx * bytes + b] : kMarker;
          ASSERT_EQ(got[b], want) << "pixel " << x << "," << y << " byte " << b;
        }
      }
    }
  }
}

TEST_P(RectCopyTest, OneBitCopiesAreBitExactAndWidenTo24Bits) {
  const TRectCase& c = GetParam();
  // The pattern repeats every five pixels, which does not line up with the eight pixels of a byte.
  // A copy that shifts bits wrongly or works only on whole bytes therefore gives a visible
  // difference. The first bits of row 0 are 1, 0, 1.
  auto source =
      test::MakeImage(10, 8, px1g, [](int x, int y, int) { return static_cast<uint8_t>((x * 3 + y) % 5 < 2); });
  auto bits = Filled(12, 6, px1g, 0xFF);
  auto rgb = Filled(12, 6, px24RGB, kMarker);
  source->CopyRectTo(*bits, c.SrcX, c.SrcY, c.DstX, c.DstY, c.Width, c.Height);
  source->CopyRectTo(*rgb, c.SrcX, c.SrcY, c.DstX, c.DstY, c.Width, c.Height);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 12; ++x) {
      const int sx = x - c.DstX + c.SrcX;
      const int sy = y - c.DstY + c.SrcY;
      const bool copied = x >= c.DstX && x < c.DstX + c.Width && y >= c.DstY && y < c.DstY + c.Height && sx >= 0 &&
                          sx < 10 && sy >= 0 && sy < 8;
      // Outside the copied part the one-bit destination keeps the ones it was filled with, hence
      // true. The 24-bit destination keeps the marker there and elsewhere holds 255 or 0 in all
      // three channels.
      const bool bit = copied ? source->GetPixelBit(sx, sy) : true;
      ASSERT_EQ(bits->GetPixelBit(x, y), bit) << x << "," << y;
      const TRGB want = copied ? TRGB{static_cast<uint8_t>(bit ? 255 : 0), static_cast<uint8_t>(bit ? 255 : 0),
                                      static_cast<uint8_t>(bit ? 255 : 0)}
                               : TRGB{kMarker, kMarker, kMarker};
      ASSERT_EQ(rgb->GetPixelRGB(x, y), want) << x << "," << y;
    }
  }
}

TEST_P(RectCopyTest, AlphaMergeTakesTheLargerValueInTheIntersection) {
  const TRectCase& c = GetParam();
  auto source = Filled(10, 8, px24RGB, 0);
  auto dest = Filled(12, 6, px24RGB, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) source->SetPixelAlpha(x, y, static_cast<uint8_t>(x * 20 + y));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 12; ++x) dest->SetPixelAlpha(x, y, static_cast<uint8_t>(100 + (x % 3)));
  // Source alpha grows by 20 per column and passes the destination's 100 to 102 only towards the
  // right, so both outcomes of the maximum occur. In SourceRightEdge, destination pixel (0, 0)
  // meets source column 7, and 140 replaces 100. In Inside, source pixel (1, 2) offers 22 and the
  // 100 stays.
  source->MergeAlphaRectTo(*dest, c.SrcX, c.SrcY, c.DstX, c.DstY, c.Width, c.Height);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 12; ++x) {
      const int sx = x - c.DstX + c.SrcX;
      const int sy = y - c.DstY + c.SrcY;
      const bool merged = x >= c.DstX && x < c.DstX + c.Width && y >= c.DstY && y < c.DstY + c.Height && sx >= 0 &&
                          sx < 10 && sy >= 0 && sy < 8;
      const int before = 100 + (x % 3);
      const int want = merged ? std::max(before, sx * 20 + sy) : before;
      ASSERT_EQ(dest->GetPixelAlpha(x, y), want) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rects, RectCopyTest, ::testing::ValuesIn(kRects),
                         [](const ::testing::TestParamInfo<TRectCase>& param) {
                           std::string name = param.param.Name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "Larger than both" becomes "Largerthanboth". The names must
                           // also stay distinct once the spaces are gone.
                           std::erase(name, ' ');
                           return name;
                         });

TEST(RectCopy, EdgeCasesOfTheContainer) {
  // DstX -3 copies from SrcX + 3 into column 0, three columns fewer.
  auto source = Coordinates(10, 4, 0);
  auto dest = Filled(10, 4, px24RGB, kMarker);
  source->CopyRectTo(*dest, 2, 0, -3, 0, 6, 4);
  EXPECT_EQ(dest->GetPixelRGB(0, 0).b, 5);
  EXPECT_EQ(dest->GetPixelRGB(2, 0).b, 7);
  EXPECT_EQ(dest->GetPixelRGB(3, 0).b, kMarker);
  // A 10 x 10 rectangle at (95, 95) of a 100 x 100 destination copies 5 x 5.
  auto small = Filled(10, 10, px8g, 7);
  auto big = Filled(100, 100, px8g, 0);
  small->CopyRectTo(*big, 0, 0, 95, 95, 10, 10);
  int copied = 0;
  // Counting over the whole destination catches two errors at once: a wrong clip changes the
  // total, and so does a pixel that spills into a neighbouring row.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) copied += big->GetPixelByte(x, y) == 7;
  EXPECT_EQ(copied, 25);
  // Different formats (other than 1-bit into 24-bit) copy nothing.
  auto gray = Filled(4, 4, px8g, 9);
  auto rgb = Filled(4, 4, px24RGB, kMarker);
  gray->CopyRectTo(*rgb, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(rgb->GetPixelRGB(1, 1).b, kMarker);
}

// An overlapping move goes through a copy; the old place is filled.
TEST(MoveRegion, OverlappingMovesAndTheFill) {
  // The corners are inclusive, so (1, 1) to (5, 4) covers 5 x 4 pixels. The first case overlaps
  // its target down and to the right, the second up and to the left. The third leaves the old
  // place unfilled, and the last starts outside the image.
  const struct {
    int x1, y1, x2, y2, DstX, DstY;
    bool FillSource;
  } cases[] = {
      {1, 1, 5, 4, 3, 2, true}, {3, 2, 8, 6, 0, 0, true}, {2, 0, 6, 3, 4, 1, false}, {-2, -2, 3, 3, 5, 4, true}};
  for (const auto& c : cases) {
    auto image = Coordinates(10, 8, 1);
    // The move works in place, so an identical second image supplies the values from before it.
    auto before = Coordinates(10, 8, 1);
    image->MoveRegion(c.x1, c.y1, c.x2, c.y2, c.DstX, c.DstY, 0x0000FF, c.FillSource);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 10; ++x) {
        const int sx = x - c.DstX + c.x1;
        const int sy = y - c.DstY + c.y1;
        TRGB want = before->GetPixelRGB(x, y);
        if (c.FillSource && x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2) want = TRGB{0, 0, 255};
        // This test comes after the fill and overrides it, because moved pixels win where the two
        // places overlap. In the first case (4, 3) lies in the filled area but takes the old pixel
        // (2, 2), while (1, 1) has no source and turns red. The limits at 0 drop the part of the
        // area that lies outside the image.
        if (sx >= std::max(c.x1, 0) && sx <= c.x2 && sy >= std::max(c.y1, 0) && sy <= c.y2 && sx < 10 && sy < 8)
          want = before->GetPixelRGB(sx, sy);
        ASSERT_EQ(image->GetPixelRGB(x, y), want) << x << "," << y;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Resize against ImageMagick's -extent

struct TExtentCase {
  int Width;
  int Height;
  TPxHAlign H;
  TPxVAlign V;
  const char* Gravity;
};

TEST(Resize, MatchesImageMagickExtentForEvenDifferences) {
  REQUIRE_TOOL("/usr/bin/convert");
  folio::test::TTempDir dir;
  // The three channels peak at 228, 221 and 247, so none of them wraps, and blue and green alone
  // identify the column and row. A crop or shift by a single pixel cannot go unnoticed.
  auto original = test::MakeImage(20, 14, px24RGB, [](int x, int y, int b) {
    return static_cast<uint8_t>(b == 0 ? x * 12 : b == 1 ? y * 17 : (x * y) % 256);
  });
  const auto input = dir / "in.ppm";
  test::WritePpm(input, *original);
  // Every difference from 20 x 14 is even, so a centred image moves by whole pixels: 30 x 20 puts
  // it at (5, 3), and 12 x 8 cuts 4 columns and 3 rows from each side. An odd difference would
  // make the result depend on how each program rounds the half.
  const TExtentCase cases[] = {
      {30, 20, pxhCenter, pxvCenter, "Center"},   {30, 20, pxhLeft, pxvTop, "NorthWest"},
      {30, 20, pxhRight, pxvBottom, "SouthEast"}, {12, 8, pxhCenter, pxvCenter, "Center"},
      {12, 8, pxhRight, pxvTop, "NorthEast"},     {12, 8, pxhLeft, pxvBottom, "SouthWest"},
      {30, 8, pxhCenter, pxvBottom, "South"},     {12, 24, pxhRight, pxvCenter, "East"},
  };
  for (const TExtentCase& c : cases) {
    SCOPED_TRACE(c.Gravity);
    auto image = TPxBitmap::CreateCopyOf(*original);
    // Background: red 0x10, green 0x20, blue 0x30.
    image->Resize(c.Width, c.Height, 0x302010, 0, c.H, c.V);
    const auto output = dir / "out.ppm";
    // ImageMagick applies settings to the operators after them, so the gravity and background have
    // to stand before -extent.
    const std::string command = "/usr/bin/convert " + folio::test::ShellQuote(input.string()) + " -gravity " +
                                c.Gravity + " -background '#102030' -extent " + std::to_string(c.Width) + "x" +
                                std::to_string(c.Height) + " " + folio::test::ShellQuote(output.string());
    ASSERT_EQ(folio::test::RunCommand(command).ExitCode, 0) << command;
    auto expected = test::ReadPpm(output);
    ASSERT_EQ(image->GetWidth(), c.Width);
    ASSERT_EQ(image->GetHeight(), c.Height);
    EXPECT_TRUE(test::PixelBytes(*image) == test::PixelBytes(*expected));
  }
}

TEST(Resize, TheAlphaChannelFollowsWithItsOwnBackground) {
  auto image = Filled(4, 4, px24RGB, 9);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) image->SetPixelAlpha(x, y, static_cast<uint8_t>(10 * x + y));
  image->Resize(8, 6, 0, 77, pxhCenter, pxvBottom);
  ASSERT_TRUE(image->HasAlphaChannel());
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Centred horizontally, the old image starts at column (8 - 4) / 2 = 2. Aligned to the
      // bottom, it starts at row 6 - 4 = 2. Pixel (3, 4) was (1, 2) before and keeps alpha 12,
      // while the new border gets 77 and colour 0.
      const bool old = x >= 2 && x < 6 && y >= 2;
      EXPECT_EQ(image->GetPixelAlpha(x, y), old ? 10 * (x - 2) + (y - 2) : 77) << x << "," << y;
      EXPECT_EQ(image->GetPixelRGB(x, y).g, old ? 9 : 0);
    }
  }
  // The border's 77 is below 255, so the channel can no longer count as fully opaque.
  EXPECT_FALSE(image->GetAlphaChannel()->GetFull());
}

// ---------------------------------------------------------------------------
// Fills

struct TFillCase {
  TPxPixelFormat Format;
  double Value;
  std::string Pixel;  // the bytes of every pixel, as hex
  bool Full;
};

TEST(Fill, EveryFormat) {
  // The hex strings follow memory order, with multi-byte values low byte first: 0x1234 is stored
  // as 34 12. Byte formats drop the fraction, so 12.9 gives 0c, while px32f keeps it. In this
  // table Full is true only where the value is the format's maximum, which for px32f is 1.0.
  const TFillCase cases[] = {
      {px1g, 1, "ff", true},
      {px1g, 0, "00", false},
      {px8g, 255, "ff", true},
      {px8p, 12.9, "0c", false},
      {px16g, 65535, "ffff", true},
      {px16g, 0x1234, "3412", false},
      {px24RGB, 0x0000FF, "0000ff", false},  // red: blue 0, green 0, red 255
      {px24RGB, 0xFFFFFF, "ffffff", true},
      {px32f, 1.0, "0000803f", true},
      {px32f, 0.5, "0000003f", false},
      {px48RGB, 0x00FF00, "0000ffff0000", false},  // words red 0, green 65535, blue 0
      {pxCMYK, 0xFFFFFF, "ffffffff", true},        // white: no ink
  };
  for (const TFillCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Format) + " " + std::to_string(c.Value));
    TPxBitmap image(5, 3, c.Format);
    image.Fill(c.Value);
    EXPECT_EQ(image.GetFull(), c.Full);
    // Several one-bit pixels share a byte, so they are read through the bit accessor instead of
    // being compared as bytes.
    if (c.Format == px1g) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(image.GetPixelBit(x, 2), c.Value != 0);
      continue;
    }
    const std::string pixel = folio::test::BytesOfHex(c.Pixel);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetScanline(y)) + x * pixel.size(), pixel.size()),
                  pixel);
  }
}

TEST(Fill, ThirtyTwoBitPixelsKeepTheirFourthByte) {
  auto image =
      test::MakeImage(3, 2, px32RGB, [](int x, int y, int b) { return static_cast<uint8_t>(b == 3 ? x + y : 0); });
  // The colour 0x203040 has red 0x40 in its low byte, and memory holds blue first, so the bytes
  // read 20 30 40. The fourth byte was set to x + y beforehand and must still hold it.
  image->Fill(0x203040);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(folio::test::HexOf(std::string(reinterpret_cast<const char*>(image->GetScanline(y)) + 4 * x, 4)),
                folio::test::HexOf(std::string("\x20\x30\x40", 3) + static_cast<char>(x + y)));
}

TEST(FillRect, ClippedAndFullUntouched) {
  TPxBitmap alpha(6, 4, px8g);
  alpha.Fill(255);
  ASSERT_TRUE(alpha.GetFull());
  alpha.FillRect(-3, 2, 2, 10, 5);  // clipped to columns 0..2, rows 2..3
  EXPECT_TRUE(alpha.GetFull()) << "FillRect never changes Full";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(alpha.GetPixelByte(x, y), x <= 2 && y >= 2 ? 5 : 255) << x << "," << y;
  alpha.FillRect(4, 3, 2, 1, 0);  // empty: nothing
  alpha.FillRect(6, 0, 9, 3, 0);  // outside: nothing
  EXPECT_EQ(alpha.GetPixelByte(5, 0), 255);
  TPxBitmap floats(2, 1, px32f);
  // FillRect drops the fraction even for floating-point pixels, so 0.5 is written as 0. Fill keeps
  // it, and the two are not interchangeable on px32f.
  floats.FillRect(0, 0, 1, 0, 0.5);  // the truncated value
  EXPECT_EQ(floats.GetPixelFloat(1, 0), 0.0f);
}

// ---------------------------------------------------------------------------
// Alpha

TEST(MergeWithAlpha, OpaqueReplacesHalfBlendsAndNegativeOffsetsClip) {
  auto dest = Filled(6, 4, px24RGB, 0);
  // The call is made for its effect: asking for the channel creates it, and a new channel starts
  // opaque.
  dest->GetAlphaChannel();  // fully opaque
  auto opaque = Filled(3, 2, px24RGB, 200);
  dest->MergeWithAlpha(*opaque, 1, 1, -1, -1, 255, rfNone, pxlNormal);
  EXPECT_EQ(dest->GetPixelRGB(1, 1), (TRGB{200, 200, 200}));
  EXPECT_EQ(dest->GetPixelRGB(0, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(dest->GetPixelAlpha(3, 2), 255);

  auto half = Filled(3, 2, px24RGB, 200);
  for (int x = 0; x < 3; ++x) half->SetPixelAlpha(x, 0, 128), half->SetPixelAlpha(x, 1, 128);
  auto target = Filled(6, 4, px24RGB, 0);
  target->GetAlphaChannel();
  // Offset -1 drops the source's first column, so destination columns 0 and 1 show source columns
  // 1 and 2, and column 2 gets nothing. The size -1, -1 takes the whole source.
  target->MergeWithAlpha(*half, -1, 0, -1, -1, 255, rfNone, pxlNormal);
  // t = 128/255, u = (1 - t), o = 1: round(200 t) = 100; alpha round(255) = 255.
  EXPECT_EQ(target->GetPixelRGB(0, 0), (TRGB{100, 100, 100}));
  EXPECT_EQ(target->GetPixelRGB(1, 1), (TRGB{100, 100, 100}));
  EXPECT_EQ(target->GetPixelRGB(2, 0), (TRGB{0, 0, 0})) << "the source's first column was skipped";
  // Over a transparent destination the colour is the source's and the alpha its own.
  auto clear = Filled(2, 1, px24RGB, 0);
  // With destination alpha 0 the black below contributes nothing, so the colour stays at 200
  // instead of being darkened to 100, and the result's alpha is the source's 128.
  clear->GetAlphaChannel()->Fill(0);
  clear->MergeWithAlpha(*half, 0, 0, 2, 1, 255, rfNone, pxlNormal);
  EXPECT_EQ(clear->GetPixelRGB(0, 0), (TRGB{200, 200, 200}));
  EXPECT_EQ(clear->GetPixelAlpha(0, 0), 128);
  EXPECT_FALSE(clear->GetAlphaChannel()->GetFull());
}

TEST(SynchronizeRGBA, FourthBytesAndAlphaBothWays) {
  auto image =
      test::MakeImage(3, 2, px32RGB, [](int x, int y, int b) { return static_cast<uint8_t>(b == 3 ? 40 * x + y : 1); });
  // The argument gives the direction. True copies the fourth bytes into the alpha channel, so
  // pixel (2, 1) gets 40 * 2 + 1 = 81, and false writes the alpha channel back into the fourth
  // bytes.
  image->SynchronizeRGBA(true);
  EXPECT_EQ(image->GetPixelAlpha(2, 1), 81);
  EXPECT_FALSE(image->GetAlphaChannel()->GetFull());
  image->SetPixelAlpha(0, 0, 9);
  image->SynchronizeRGBA(false);
  EXPECT_EQ(image->GetScanline(0)[3], 9);
}

// ---------------------------------------------------------------------------
// Selection masks

TEST(Masks, ImagesToMasksAndBack) {
  for (const int depth : {1, 8}) {
    TPxMask mask;
    mask.AllocateBits(11, 5, depth);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 11; ++x) mask.SetPixel(x, y, (x + y) % 3 == 0 ? 255 : 0);
    mask.SetFull(false);
    TPxBitmap image;
    image.CopyFromTPxMask(&mask);
    ASSERT_EQ(image.GetPixelFormat(), depth == 1 ? px1g : px8g);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 11; ++x)
        EXPECT_EQ(depth == 1 ? image.GetPixelBit(x, y) : image.GetPixelByte(x, y) == 255, (x + y) % 3 == 0);
    TPxMask back;
    image.CopyToTPxMask(back);
    // Only selected against unselected is compared, not the level itself.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 11; ++x) EXPECT_EQ(back.GetPixel(x, y) != 0, mask.GetPixel(x, y) != 0);
  }
  TPxBitmap all(3, 3, px8g);
  // A null mask stands for everything selected, so the image comes out filled with 255 and marked
  // full.
  all.CopyFromTPxMask(nullptr);
  EXPECT_TRUE(all.GetFull());
  EXPECT_EQ(all.GetPixelByte(2, 2), 255);
  // A colour image becomes gray levels of 0..63.
  auto color = Filled(2, 1, px24RGB, 0);
  color->SetPixelRGB(1, 0, TRGB{0, 0, 255});
  TPxMask gray;
  color->CopyToTPxMask(gray);
  // Red counts for 21 percent of the gray level: 255 * 21 / 100 is 53 in whole numbers, and the
  // shift by two turns it into 13, on a scale that ends at 63.
  EXPECT_EQ(gray.GetPixel(1, 0), (255 * 21 / 100) >> 2);
}

TEST(Masks, CutOutAndPasteBackTheSelection) {
  auto image = Coordinates(8, 6, 5);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) image->SetPixelAlpha(x, y, static_cast<uint8_t>(x * 30));
  TPxMask mask;
  mask.AllocateBits(8, 6, 8);
  // Three pixels on a diagonal span the box from (2, 1) to (4, 3), which leaves six unselected
  // pixels inside it. The mask updates its bounds as pixels are set, and the cut below takes its 3
  // x 3 size from them.
  mask.SetPixel(2, 1, 255);
  mask.SetPixel(4, 3, 255);
  mask.SetPixel(3, 2, 255);
  ASSERT_EQ(mask.X1(), 2);
  ASSERT_EQ(mask.Y2(), 3);

  TPxBitmap cut;
  image->CopyWithMask1(cut, mask, 0x0000FF);
  ASSERT_EQ(cut.GetWidth(), 3);
  ASSERT_EQ(cut.GetHeight(), 3);
  EXPECT_EQ(cut.GetPixelRGB(0, 0), image->GetPixelRGB(2, 1));
  EXPECT_EQ(cut.GetPixelRGB(2, 2), image->GetPixelRGB(4, 3));
  EXPECT_EQ(cut.GetPixelRGB(1, 0), (TRGB{0, 0, 255})) << "unselected: the background";
  EXPECT_EQ(cut.GetPixelAlpha(2, 2), 4 * 30);

  TPxBitmap box;
  image->CopyWithMask1(box, mask);
  EXPECT_EQ(box.GetPixelRGB(1, 0), image->GetPixelRGB(3, 1)) << "unselected: the box's own pixels";

  auto target = Filled(8, 6, px24RGB, 0);
  // The cut image is only as large as the mask's box, while the mask and target have the full
  // size. The paste puts the cut's corner back at (2, 1) and writes selected pixels only, so the
  // red background in the cut never reaches the target. Alpha travels along: column 3 brings 90.
  cut.CopyWithMask2(*target, mask);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(target->GetPixelRGB(x, y), mask.GetPixel(x, y) ? image->GetPixelRGB(x, y) : TRGB{}) << x << "," << y;
  EXPECT_EQ(target->GetPixelAlpha(3, 2), 90);
  EXPECT_FALSE(target->GetAlphaChannel()->GetFull());
}

// ---------------------------------------------------------------------------
// Fills, merges and moves with rectangles across every edge

struct TAreaCase {
  const char* Name;
  int X1, Y1, X2, Y2;  // inclusive corners on a 12 x 6 image
};

// Inverted and EmptyRow have a right edge left of their left edge, so no pixel satisfies InArea
// and nothing may change. As sizes they come to -2 x -1 and 0 x 1.
const TAreaCase kAreas[] = {
    {"Inside", 2, 1, 5, 3},     {"LeftEdge", -3, 1, 2, 4},
    {"TopEdge", 3, -2, 6, 1},   {"RightEdge", 9, 2, 15, 4},
    {"BottomEdge", 1, 4, 3, 9}, {"AllEdges", -5, -5, 40, 40},
    {"OnePixel", 11, 5, 11, 5}, {"Inverted", 5, 3, 2, 1},
    {"EmptyRow", 4, 2, 3, 2},   {"LeftOf", -6, 0, -1, 5},
    {"Above", 0, -4, 11, -1},   {"RightOf", 12, 0, 20, 5},
    {"Below", 0, 6, 11, 9},     {"FarCorner", 1000, 1000, 2000, 2000},
};

// Tests the rectangle only, not the image. Callers that pass coordinates which may lie outside the
// image have to check its bounds themselves.
bool InArea(const TAreaCase& c, int x, int y) { return x >= c.X1 && x <= c.X2 && y >= c.Y1 && y <= c.Y2; }

// FillRect changes exactly the pixels of the rectangle that lie in the
// image, in every format, and leaves Full alone.
TEST(FillRect, EveryAreaInEveryFormat) {
  const struct {
    TPxPixelFormat Format;
    double Value;
    std::string Pixel;  // hex; for px1g the bit
  } formats[] = {{px1g, 1, "01"},
                 {px8g, 77, "4d"},
                 {px16g, 0xBEEF, "efbe"},
                 {px24RGB, 0x0000FF, "0000ff"},
                 {px32f, 3.7, "00004040"},
                 {px48RGB, 0x00FF00, "0000ffff0000"},
                 {pxCMYK, 0xFFFFFF, "ffffffff"}};
  for (const TAreaCase& area : kAreas) {
    for (const auto& f : formats) {
      SCOPED_TRACE(std::string(area.Name) + " format " + std::to_string(f.Format));
      auto image = Filled(12, 6, f.Format, f.Format == px1g ? 0 : kMarker);
      // Full is cleared first, so that AllEdges, which can turn the entire image to its maximum
      // value, shows that FillRect does not set the flag either.
      image->SetFull(false);
      const std::string before = test::PixelBytes(*image);
      image->FillRect(area.X1, area.Y1, area.X2, area.Y2, f.Value);
      EXPECT_FALSE(image->GetFull());
      if (f.Format == px1g) {
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 12; ++x) ASSERT_EQ(image->GetPixelBit(x, y), InArea(area, x, y)) << x << "," << y;
        continue;
      }
      const std::string pixel = folio::test::BytesOfHex(f.Pixel);
      const size_t size = pixel.size();
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 12; ++x) {
          const std::string got(reinterpret_cast<const char*>(image->GetScanline(y)) + x * size, size);
          ASSERT_EQ(folio::test::HexOf(got),
                    folio::test::HexOf(InArea(area, x, y) ? pixel : std::string(size, kMarker)))
              << x << "," << y;
        }
      }
    }
  }
  // An empty container takes no fill.
  TPxBitmap empty;
  empty.FillRect(0, 0, 5, 5, 1);
  EXPECT_TRUE(empty.IsEmpty());
}

// An opaque source merged at each area's corner replaces exactly the covered
// pixels and makes them opaque; everything else keeps its colour and alpha.
TEST(MergeWithAlpha, EveryAreaClipsToTheImage) {
  for (const TAreaCase& area : kAreas) {
    SCOPED_TRACE(area.Name);
    const int width = area.X2 - area.X1 + 1;
    const int height = area.Y2 - area.Y1 + 1;
    auto dest = Filled(12, 6, px24RGB, kMarker);
    dest->GetAlphaChannel()->Fill(40);
    // The source needs at least one pixel to exist, so empty areas still get a 1 x 1 image. The
    // merge itself receives the unadjusted width and height and must do nothing when they are zero
    // or negative in this way.
    auto source = Coordinates(std::max(width, 1), std::max(height, 1), 9);
    source->GetAlphaChannel();  // opaque
    dest->MergeWithAlpha(*source, area.X1, area.Y1, width, height, 255, rfNone, pxlNormal);
    const bool nothing = width <= 0 || height <= 0;
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool covered = !nothing && InArea(area, x, y);
        // Subtracting the area's corner gives the source pixel. For LeftEdge, which starts at (-3,
        // 1), destination (0, 1) shows source (3, 0), as the first three columns fall outside the
        // image.
        const TRGB want = covered ? source->GetPixelRGB(x - area.X1, y - area.Y1) : TRGB{kMarker, kMarker, kMarker};
        ASSERT_EQ(dest->GetPixelRGB(x, y), want) << x << "," << y;
        ASSERT_EQ(dest->GetPixelAlpha(x, y), covered ? 255 : 40) << x << "," << y;
      }
    }
  }
}

// A move of each area to a few places: the pixels of the area inside the
// image land at the destination (clipped), the area is filled first.
TEST(MoveRegion, EveryAreaToEveryEdge) {
  const int places[][2] = {{0, 0}, {-4, -2}, {8, 3}, {11, 5}, {20, 1}, {-30, -30}};
  for (const TAreaCase& area : kAreas) {
    for (const auto& place : places) {
      SCOPED_TRACE(std::string(area.Name) + " to " + std::to_string(place[0]) + "," + std::to_string(place[1]));
      auto image = Coordinates(12, 6, 1);
      auto before = Coordinates(12, 6, 1);
      image->MoveRegion(area.X1, area.Y1, area.X2, area.Y2, place[0], place[1], 0xFF0000, true);
      for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 12; ++x) {
          const int sx = x - place[0] + area.X1;
          const int sy = y - place[1] + area.Y1;
          TRGB want = InArea(area, x, y) ? TRGB{255, 0, 0} : before->GetPixelRGB(x, y);
          // The bounds on sx and sy are needed besides InArea, because an area can reach beyond
          // the image. LeftEdge moved to (0, 0) maps destination (0, 0) to column -3, which has no
          // pixel to bring, so the old or filled value stays. Column 3 is the first to receive
          // one, from column 0.
          if (InArea(area, sx, sy) && sx >= 0 && sx < 12 && sy >= 0 && sy < 6) want = before->GetPixelRGB(sx, sy);
          ASSERT_EQ(image->GetPixelRGB(x, y), want) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace folio::imaging
