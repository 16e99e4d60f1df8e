/*
 * Checks the small numeric helpers of the imaging code: rounding, clamping, colour conversion, row
 * operations, rational approximation and number parsing. Most expectations are fixed values, many
 * held in case structs that feed parameterised suites, and hue, saturation and lightness are also
 * compared with Python's colorsys. The row helpers are tried on plain byte arrays as well as on
 * TPxBitmap images. One test needs python3 and another the de_DE.UTF-8 locale; the latter changes
 * the process locale and has to restore it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/numutils.h"
#include "imaging/io/pixelutils.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

// Holds one input with both of its roundings. Negative values tell rounding towards an infinity
// from truncation: -1.5 gives -1 and -2. NaN has no integer and is expected as 0.
struct TRoundCase {
  long double X;
  int Ceil;
  int Floor;
};
// GoogleTest finds PrintTo by the argument's type and uses it to show the parameter in messages in
// place of a raw byte dump.
void PrintTo(const TRoundCase& c, std::ostream* os) { *os << static_cast<double>(c.X); }

class Rounding : public ::testing::TestWithParam<TRoundCase> {};

TEST_P(Rounding, CeilAndFloorToInt) {
  EXPECT_EQ(CeilToInt(GetParam().X), GetParam().Ceil);
  EXPECT_EQ(FloorToInt(GetParam().X), GetParam().Floor);
}

INSTANTIATE_TEST_SUITE_P(Cases, Rounding,
                         ::testing::Values(TRoundCase{2.1L, 3, 2}, TRoundCase{2.0L, 2, 2}, TRoundCase{-1.5L, -1, -2},
                                           TRoundCase{-0.5L, 0, -1}, TRoundCase{2.9L, 3, 2}, TRoundCase{3.0L, 3, 3},
                                           // beyond the 32-bit range the result saturates
                                           TRoundCase{1e20L, INT32_MAX, INT32_MAX},
                                           TRoundCase{-1e20L, INT32_MIN, INT32_MIN},
                                           TRoundCase{static_cast<long double>(NAN), 0, 0}));

TEST(Numbers, PackingClampingAndSwaps) {
  // Only the low byte of each argument counts, and the first argument lands lowest: 0x133 gives
  // 0x33 and 0x1FF gives 0xFF.
  EXPECT_EQ(PackBytes(0x133, 2, 3, 0x1FF), 0xFF030233u);
  // Exchanging the outer colour bytes also clears the top byte, so the 0xFF does not survive.
  EXPECT_EQ(SwapRedBlue32(PackBytes(0x33, 0x22, 0x11, 0xFF)), PackBytes(0x11, 0x22, 0x33, 0));
  // With the bounds crossed, the lower bound wins.
  EXPECT_EQ(ClampInt(5, 10, 0), 10);
  EXPECT_EQ(ClampInt(5, 0, 10), 5);
  EXPECT_EQ(ClampInt(-1, 0, 10), 0);
  EXPECT_EQ(ClampInt(10, 0, 10), 10);
  EXPECT_EQ(ClampToByte(-5), 0);
  EXPECT_EQ(ClampToByte(300), 255);
  EXPECT_EQ(ClampToByte(7), 7);
  EXPECT_EQ(IntMin(3, -4), -4);
  EXPECT_EQ(IntMax(3, -4), 3);
  // Equal values give A: the sign of a zero tells which one came back.
  EXPECT_FALSE(std::signbit(MinDouble(0.0, -0.0)));
  EXPECT_TRUE(std::signbit(MaxDouble(-0.0, 0.0)));
  EXPECT_EQ(MinDouble(1.5, -2.0), -2.0);
  EXPECT_EQ(MaxDouble(1.5, -2.0), 1.5);
  int a = 1, b = 2;
  SwapInt(a, b);
  // One number checks both variables: 21 means that a is 2 and b is 1.
  EXPECT_EQ(a * 10 + b, 21);
  uint8_t x = 1, y = 2;
  SwapByte(x, y);
  EXPECT_EQ(x * 10 + y, 21);
  // CreateRGB takes red first, but the fields of TRGB are listed blue first, hence the reversed
  // braces.
  EXPECT_EQ(CreateRGB(1, 2, 3), (TRGB{3, 2, 1}));
  EXPECT_TRUE(SameRGB(TRGB{1, 2, 3}, TRGB{1, 2, 3}));
  EXPECT_FALSE(SameRGB(TRGB{1, 2, 3}, TRGB{1, 2, 4}));
}

TEST(Numbers, ToolkitColours) {
  // A toolkit colour keeps red in its lowest byte, so 0x00332211 has red 0x11 and blue 0x33.
  EXPECT_EQ(ColorToTRGB(0x00332211), CreateRGB(0x11, 0x22, 0x33));
  EXPECT_EQ(ColorToTRGB(0x02000080), CreateRGB(0x80, 0, 0));     // palette-relative: the low bytes count
  // With the top bit set, the value is an index into the system colours and not a colour itself.
  // An unknown index, as in the last case, gives black.
  EXPECT_EQ(ColorToTRGB(0x80000005), CreateRGB(255, 255, 255));  // window background
  EXPECT_EQ(ColorToTRGB(0x8000000F), CreateRGB(240, 240, 240));  // button face
  EXPECT_EQ(ColorToTRGB(0x8000000D), CreateRGB(0, 120, 215));    // highlight
  EXPECT_EQ(ColorToTRGB(0x800000FF), CreateRGB(0, 0, 0));        // no such system colour
}

// ---------------------------------------------------------------------------
// Hue, saturation, lightness

TEST(Hsl, PrimaryColours) {
  double h, s, l;
  RgbToHsl(CreateRGB(255, 0, 0), h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 0.5);
  RgbToHsl(CreateRGB(0, 0, 255), h, s, l);
  // Hue is a fraction of the full circle, so blue, at 240 degrees, is 2/3.
  EXPECT_DOUBLE_EQ(h, 2.0 / 3);
  TRGB c;
  HslToRgb(c, 2.0 / 3, 1, 0.5);
  EXPECT_EQ(c, CreateRGB(0, 0, 255));
  // Without saturation the hue has no influence, and all three channels get the lightness.
  HslToRgb(c, 0.3, 0, 0.5);
  EXPECT_EQ(c, CreateRGB(128, 128, 128));  // 127.5 rounds to even
  HslToRgb(c, 1.0 / 3 + 1, 1, 0.5);        // the hue wraps
  EXPECT_EQ(c, CreateRGB(0, 255, 0));
  HslToRgb(c, 0, 5, -1);  // saturation and lightness are clamped
  EXPECT_EQ(c, CreateRGB(0, 0, 0));
}

// Python's colorsys is the oracle (it answers hue, lightness, saturation).
TEST(Hsl, AgreesWithPythonColorsys) {
  REQUIRE_TOOL("python3");
  std::vector<TRGB> colours;
  std::ostringstream script;
  script << "import colorsys\nfor r, g, b in [";
  // The steps give six values per channel, 216 colours in all. The channels use different steps,
  // so white is the only grey among them.
  for (int r = 0; r < 256; r += 51) {
    for (int g = 5; g < 256; g += 50) {
      for (int b = 10; b < 256; b += 49) {
        colours.push_back(CreateRGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)));
        // The colour list and the script are filled in the same order, which is what later pairs
        // output line n with colour n.
        script << "(" << r << "," << g << "," << b << "),";
      }
    }
  }
  // repr prints enough digits to restore the same double, as the 1e-12 tolerance requires. The
  // fields are printed in the order of RgbToHsl's outputs, not in that of colorsys.
  script << "]:\n  h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)\n  print(repr(h), repr(s), repr(l))\n";
  const auto result = folio::test::RunCommand("python3 -c " + folio::test::ShellQuote(script.str()));
  ASSERT_EQ(result.ExitCode, 0);
  std::istringstream lines(result.Output);
  for (const TRGB& colour : colours) {
    double expectedH, expectedS, expectedL;
    ASSERT_TRUE(lines >> expectedH >> expectedS >> expectedL);
    double h, s, l;
    RgbToHsl(colour, h, s, l);
    EXPECT_NEAR(h, expectedH, 1e-12) << int{colour.r} << "," << int{colour.g} << "," << int{colour.b};
    EXPECT_NEAR(s, expectedS, 1e-12);
    EXPECT_NEAR(l, expectedL, 1e-12);
    TRGB back;
    HslToRgb(back, h, s, l);
    EXPECT_EQ(back, colour);  // and the way back is exact
  }
}

// ---------------------------------------------------------------------------
// Bytes and rows

TEST(Rows, InvertAndSingleBits) {
  uint8_t bytes[3] = {0, 100, 255};
  InvertBytes(bytes, 2);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[1], 155);
  EXPECT_EQ(bytes[2], 255);
  // A negative count changes nothing.
  InvertBytes(bytes, -1);
  EXPECT_EQ(bytes[0], 255);

  uint8_t row[2] = {0, 0};
  // Bit 0 is the highest bit of the first byte. Bit 9 is the second highest of the next byte, so
  // it reads back as its weight, 64, and not as 1.
  SetRowBit(row, 0, true);
  SetRowBit(row, 7, true);
  SetRowBit(row, 9, true);
  EXPECT_EQ(TestRowBit(row, 0), 128);
  EXPECT_EQ(TestRowBit(row, 7), 1);
  EXPECT_EQ(TestRowBit(row, 9), 64);
  EXPECT_EQ(TestRowBit(row, 8), 0);
  SetRowBit(row, 7, false);
  EXPECT_EQ(row[0], 0x80);
  EXPECT_EQ(row[1], 0x40);
}

TEST(Rows, RedBlueExchanges) {
  const uint8_t source[6] = {1, 2, 3, 4, 5, 6};
  // The seventh byte is a guard: two pixels take six bytes, and the 99 must survive.
  uint8_t copy[7] = {0, 0, 0, 0, 0, 0, 99};
  CopyRowSwapRedBlue(copy, source, 2);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 7), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 99}));
  SwapRedBlueRow(copy, 1);
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 6), (std::vector<uint8_t>{1, 2, 3, 6, 5, 4}));
}

TEST(Rows, InvertBitmapBitsLeavesTheOddLastByte) {
  TPxBitmap bitmap;
  bitmap.SetLocation(pxMemory);
  bitmap.SetMinFileSize(INT64_MAX);
  // With 8-bit alignment a row is exactly 5 bytes, without padding, so there is an odd last byte.
  // The inversion covers the first four, and column 4 keeps 40 + y.
  bitmap.SetBitAlignment(8);
  ASSERT_TRUE(bitmap.Allocate(5, 2, px8g));
  ASSERT_EQ(bitmap.GetRowLen(), 5);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 5; ++x) bitmap.SetPixelByte(x, y, static_cast<uint8_t>(10 * x + y));
  }
  InvertBitmapBits(bitmap);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.GetPixelByte(x, y), 255 - (10 * x + y));
    EXPECT_EQ(bitmap.GetPixelByte(4, y), 40 + y);
  }
}

// The pattern names the source channel for blue, green and red in that order, and '0' stands for
// zero. "0GR" thus turns (1, 2, 3) into (0, 2, 3).
struct TReorderCase {
  std::string Pattern;
  TRGB Expected;  // from (blue 1, green 2, red 3)
  bool Applied;   // rows were visited (and reported)
};
void PrintTo(const TReorderCase& c, std::ostream* os) { *os << '"' << c.Pattern << '"'; }

class Reorder : public ::testing::TestWithParam<TReorderCase> {};

TEST_P(Reorder, MovesChannelsOf24And48BitPixels) {
  const auto& c = GetParam();
  TPxBitmap bitmap(1, 3, px24RGB);
  TPxBitmap deep(1, 3, px48RGB);
  for (int y = 0; y < 3; ++y) {
    bitmap.SetPixelRGB(0, y, TRGB{1, 2, 3});
    // TRGB48 lists red first, unlike TRGB. The samples are the 8-bit ones times 0x101, so one
    // expected colour serves both depths.
    deep.SetPixelRGB48(0, y, TRGB48{0x0303, 0x0202, 0x0101});
  }
  std::vector<int> progress;
  // Progress is reported before completion, once per row: 0, 33 and 66 for three rows, with the
  // sender passed through. A null callback is accepted, as the next call shows.
  ReorderRGBChannels(bitmap, c.Pattern, &bitmap, [&](void* sender, int percent) {
    EXPECT_EQ(sender, &bitmap);
    progress.push_back(percent);
  });
  ReorderRGBChannels(deep, c.Pattern, nullptr, nullptr);
  EXPECT_EQ(bitmap.GetPixelRGB(0, 2), c.Expected) << c.Pattern;
  EXPECT_EQ(deep.GetPixelRGB48(0, 2),
            (TRGB48{static_cast<uint16_t>(c.Expected.r * 0x101), static_cast<uint16_t>(c.Expected.g * 0x101),
                    static_cast<uint16_t>(c.Expected.b * 0x101)}));
  EXPECT_EQ(progress, c.Applied ? (std::vector<int>{0, 33, 66}) : std::vector<int>{});
}

// Case does not matter, a letter may repeat, and only the first three characters count, so "000X"
// is applied although X is no channel.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Reorder,
    ::testing::Values(TReorderCase{"RGB", TRGB{3, 2, 1}, true}, TReorderCase{"0GR", TRGB{0, 2, 3}, true},
                      TReorderCase{"rgb", TRGB{3, 2, 1}, true}, TReorderCase{"BGR", TRGB{1, 2, 3}, true},
                      TReorderCase{"GGG", TRGB{2, 2, 2}, true}, TReorderCase{"000X", TRGB{0, 0, 0}, true},
                      // not three such letters: the pixels stay
                      TReorderCase{"BG", TRGB{1, 2, 3}, false}, TReorderCase{"XYZ", TRGB{1, 2, 3}, false}),
    [](const auto& Case) { return std::to_string(Case.index); });

TEST(Rows, ReorderLeavesOtherFormatsAlone) {
  TPxBitmap bitmap(2, 1, px8g);
  bitmap.SetPixelByte(0, 0, 7);
  int calls = 0;
  // The callback must stay silent too, since no row of this format is visited.
  ReorderRGBChannels(bitmap, "RGB", nullptr, [&](void*, int) { ++calls; });
  EXPECT_EQ(bitmap.GetPixelByte(0, 0), 7);
  EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------------------
// Rationals

struct TRationalCase {
  double Value;
  // The largest absolute error allowed. At 2e-3 pi stops at 22/7, which is off by about 1.3e-3; at
  // 1e-3 it has to go on to 333/106.
  double Accuracy;
  int Numerator;
  int Denominator;
};
void PrintTo(const TRationalCase& c, std::ostream* os) { *os << c.Value << " within " << c.Accuracy; }

class Rational : public ::testing::TestWithParam<TRationalCase> {};

TEST_P(Rational, ContinuedFractions) {
  int numerator = 0, denominator = 0;
  FloatToRational(numerator, denominator, GetParam().Value, GetParam().Accuracy);
  EXPECT_EQ(numerator, GetParam().Numerator) << GetParam().Value;
  EXPECT_EQ(denominator, GetParam().Denominator) << GetParam().Value;
}

// The fraction grows term by term: 72/7 passes 10/1 and 31/3 before it is exact. Tiny values keep
// their sign as 1/999999999 instead of becoming zero, large negative ones stop at -INT32_MAX, and
// NaN gives 0/1.
INSTANTIATE_TEST_SUITE_P(
    Values, Rational,
    ::testing::Values(TRationalCase{0.5, 5e-9, 1, 2}, TRationalCase{-2, 5e-9, -2, 1},
                      TRationalCase{1e-20, 5e-9, 1, 999999999}, TRationalCase{-1e-20, 5e-9, -1, 999999999},
                      // 1e20 is a whole number: saturated, not wrapped
                      TRationalCase{1e20, 5e-9, INT32_MAX, 1}, TRationalCase{0.333333333, 5e-9, 1, 3},
                      TRationalCase{0.1, 5e-9, 1, 10}, TRationalCase{72.0 / 7, 5e-9, 72, 7},
                      // the convergents of pi: 22/7, 333/106, 355/113, 103993/33102
                      TRationalCase{3.14159265358979, 2e-3, 22, 7}, TRationalCase{3.14159265358979, 1e-3, 333, 106},
                      TRationalCase{3.14159265358979, 5e-9, 103993, 33102}, TRationalCase{3e9, 5e-9, INT32_MAX, 1},
                      TRationalCase{-3e9, 5e-9, -INT32_MAX, 1}, TRationalCase{2.5e9 + 0.5, 5e-9, INT32_MAX, 1},
                      TRationalCase{1.0 / 3, 0, 1, 3}, TRationalCase{NAN, 5e-9, 0, 1}),
    [](const auto& Case) { return std::to_string(Case.index); });

// Decimal texts as DICOM writes them: padded, signed, with an exponent;
// a comma serves as the separator too, whatever the process locale says.
TEST(NumUtils, TextToFloatDef) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // The returned pointer may refer to storage that the next setlocale call overwrites, so the name
  // is copied first.
  const std::string restore = saved ? saved : "C";
  // This locale uses a decimal comma, so a parser that depended on the locale would misread "1.5".
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "the locale de_DE.UTF-8 is missing";
  const struct {
    const char* Text;
    long double Expected;
  } cases[] = {{"1.5", 1.5L}, {" -1024 ", -1024}, {"+40", 40},   {"1,5", 1.5L}, {"2.5e2", 250},
               {"abc", -7},   {"", -7},           {"1.5.2", -7}, {"+-1", -7},   {"40\\50", -7}};
  // The default of -7 is the value of no valid case, so it marks a rejected text. Text left over
  // after a number rejects the whole, as in "1.5.2" and "40\50".
  for (const auto& c : cases) EXPECT_EQ(TextToFloatDef(c.Text, -7), c.Expected) << c.Text;
  std::setlocale(LC_NUMERIC, restore.c_str());
}

}  // namespace
}  // namespace folio::imaging
