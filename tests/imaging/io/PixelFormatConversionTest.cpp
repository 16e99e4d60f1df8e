// Pixel-format conversion: every pair of formats, the dithers, the
// quantizer (checked with ImageMagick), the float clamp and the format tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/bitops.h"
#include "imaging/io/colorconv.h"
#include "imaging/io/numutils.h"
#include "imaging/io/pixelconvert.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/quantizer.h"
#include "tests/imaging/io/PixelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::TScopedValue;

// Converts small bitmaps between ten pixel formats and compares bytes, floats, palettes and flags
// with values worked out by hand. The pair tests run on these shared tables: a test parameter is
// an index into kFormats, which picks the source row and target column of kExpected, so the three
// orders must stay in step. Each pair is filled, converted into a second bitmap, converted pixel
// by pixel and converted in place, and the results must agree. The later tests fix single rules on
// their own images, and the palette test also measures its error against ImageMagick's.
constexpr TPxPixelFormat kFormats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};
constexpr int kFormatCount = 10;
// Indexed by the enum value, not by the position in kFormats, so "pxnull" has to keep its place at
// the front.
constexpr const char* kFormatNames[kPxPixelFormatCount] = {
    "pxnull", "px1g", "px8p", "px8g", "px16g", "px24RGB", "px32f", "pxCMYK", "px48RGB", "pxCIELab", "px32RGB"};

// The arithmetic CMYK conversions for the scope, so that values are fixed.
class TNoCmykProfile {
public:
  TNoCmykProfile() { SetCmykProfilePath(""); }
  // Sets the system path rather than the path found on entry, so an inner instance would end the
  // arithmetic mode of an outer one. Copying is deleted for the same reason: a copy's destructor
  // would switch the profile back early.
  ~TNoCmykProfile() { SetCmykProfilePath(kSystemCmykProfilePath); }
  TNoCmykProfile(const TNoCmykProfile&) = delete;
  TNoCmykProfile& operator=(const TNoCmykProfile&) = delete;
};

std::string Hex(const void* data, size_t size) {
  // The explicit size keeps zero bytes, which would otherwise end the string at the first black
  // channel.
  return folio::test::HexOf(std::string(static_cast<const char*>(data), size));
}

// The bytes of pixel (x, y) in hex; a px1g pixel as "0" or "1".
std::string PixelHex(TPxBitmap& bitmap, int x, int y) {
  // One bit per pixel would give 1 / 8 = 0 bytes below, so px1g needs its own branch.
  if (bitmap.GetPixelFormat() == px1g) return bitmap.GetPixelBit(x, y) ? "1" : "0";
  const int bytes = bitmap.GetBitCount() / 8;
  // Bytes come out in memory order: red reads "0000ff" in px24RGB, which stores blue first, but
  // "ffff00000000" in px48RGB, which stores red first. Words are low byte first, so 0x1234 reads
  // "3412".
  return Hex(bitmap.GetScanline(y) + static_cast<size_t>(x) * static_cast<size_t>(bytes), static_cast<size_t>(bytes));
}

// Source images: a pattern everywhere, and at (0, 0) the pixel the
// expectations below are worked out for.
void FillSource(TPxBitmap& image, TPxPixelFormat format, int width, int height) {
  ASSERT_TRUE(image.Allocate(width, height, format));
  test::FillPattern(image, static_cast<int>(format));
  uint8_t* first = image.GetScanline(0);
  switch (format) {
    case px1g:
      // The leftmost pixel is the highest bit; the OR leaves the pattern in the other seven pixels
      // alone.
      first[0] |= 0x80;
      break;  // white
    case px8p:
      for (int i = 0; i < 256; ++i) {
        // The three channels run differently, so a wrong index or swapped channels change the
        // colour. i * 7 wraps in the cast: entry 40 gets 280 - 256 = 24 as blue.
        image.SetPaletteColor(
            i, CreateRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)));
      }
      // Replaces the ramp's entry 5, so that this row can expect the same red as the RGB formats.
      image.SetPaletteColor(5, CreateRGB(255, 0, 0));
      first[0] = 5;  // red
      break;
    case px8g:
      first[0] = 128;
      break;
    case px16g:
      image.SetPixelWord(0, 0, 0x1234);
      break;
    case px24RGB:
      image.SetPixelRGB(0, 0, CreateRGB(255, 0, 0));
      break;
    case px32f:
      // Levels from -0.25 to 1.25: the clamp is exercised too.
      for (int y = 0; y < height; ++y) {
        // Both ends occur in a 7 x 3 image: (4, 0) gives 12 / 8 - 0.25 = 1.25, and (2, 1) gives 13
        // % 13 = 0, so -0.25.
        for (int x = 0; x < width; ++x)
          image.SetPixelFloat(x, y, static_cast<float>((y * 7 + x * 3) % 13) / 8.0f - 0.25f);
      }
      // Halfway shows that the conversion truncates: 0.5 * 255 = 127.5 becomes 7f, and 0.5 * 65535
      // = 32767.5 becomes 7fff.
      image.SetPixelFloat(0, 0, 0.5f);
      break;
    case pxCMYK:
      // The bytes are inverted: 0 is full ink and ff is none, so this pixel has cyan only.
      std::memcpy(first, "\x00\xff\xff\xff", 4);
      break;  // cyan
    case px48RGB:
      image.SetPixelRGB48(0, 0, TRGB48{65535, 0, 0});
      break;
    case pxCIELab:
      std::memcpy(first, "\xff\x00\x00", 3);
      break;  // white
    case px32RGB:
      // Stored as blue, green, red and a fourth byte. The 4d must not leak into a result: the
      // expected values are those of plain red.
      std::memcpy(first, "\x00\x00\xff\x4d", 4);
      break;  // red
    default:
      break;
  }
}

// Expected pixel (0, 0) per target, in the order of kFormats: "-" not fixed
// (depends on the whole image), "=" same format, "f:" a float, "p:index/entry"
// for a palette image, else the pixel's bytes.
struct TPairTable {
  // Has to equal the kFormats entry at the same position; the tests look rows up by index and
  // don't compare this field.
  TPxPixelFormat Source;
  const char* Expected[kFormatCount];
};

// Examples of how the entries come about: px16g 0x1234 keeps its high byte 12 in eight bits and is
// 4660 / 65535 = 0.071107 as a float; px8g 80 widens to 8080, which is 128 * 257. In pxCIELab the
// last two bytes are signed, so cyan's d0 is -48.
const TPairTable kExpected[] = {
    {px1g, {"=", "p:01/ffffff", "ff", "ffff", "ffffff", "f:1", "ffffffff", "ffffffffffff", "ff0000", "ffffffff"}},
    {px8p, {"-", "=", "35", "4536", "0000ff", "f:0.2126", "ff0000ff", "ffff00000000", "885043", "0000ffff"}},
    {px8g,
     {"-", "p:80/808080", "=", "8080", "808080", "f:0.50196081", "ffffff80", "808080808080", "890000", "808080ff"}},
    {px16g,
     {"-", "p:12/121212", "12", "=", "121212", "f:0.071107045", "ffffff12", "341234123412", "0e0000", "121212ff"}},
    {px24RGB, {"-", "-", "35", "4536", "=", "f:0.2126", "ff0000ff", "ffff00000000", "885043", "0000ffff"}},
    {px32f, {"-", "p:7f/7f7f7f", "7f", "ff7f", "7f7f7f", "=", "ffffff7f", "ff7fff7fff7f", "880000", "7f7f7fff"}},
    {pxCMYK, {"-", "-", "c9", "b9c9", "ffff00", "f:0.7874", "=", "0000ffffffff", "e8d0f2", "ffff00ff"}},
    {px48RGB, {"-", "-", "35", "4536", "0000ff", "f:0.21343046", "ff0000ff", "=", "885043", "0000ffff"}},
    {pxCIELab, {"-", "-", "ff", "ffff", "ffffff", "f:1", "ffffffff", "ffffffffffff", "=", "ffffffff"}},
    {px32RGB, {"-", "-", "35", "4536", "0000ff", "f:0.2126", "ff0000ff", "ffff00000000", "885043", "="}},
};

// Pairs whose source is first converted to px24RGB (with the default
// threshold dither).
bool GoesThroughRgb(TPxPixelFormat from, TPxPixelFormat to) {
  if (from == to || from == px24RGB) return false;
  if (to == pxCMYK || to == pxCIELab) return true;
  if (from == pxCMYK || from == pxCIELab || from == px32RGB) return to != px24RGB && to != px32RGB;
  // Holds for px1g only with the threshold dither; with pxOrdered the source stays px48RGB, as
  // OrderedLevelsPerSourceFormat checks.
  return from == px48RGB && (to == px8p || to == px1g);
}

void CheckExpected(TPxBitmap& target, const std::string& expected) {
  // With equal formats the pixels aren't copied at all, so "=" leaves nothing to compare here.
  if (expected == "-" || expected == "=") return;
  if (expected.rfind("f:", 0) == 0) {
    // Allows for rounding of a few units in the last place, since the table holds shortened
    // decimals such as 0.071107045.
    EXPECT_FLOAT_EQ(target.GetPixelFloat(0, 0), std::stof(expected.substr(2)));
  } else if (expected.rfind("p:", 0) == 0) {
    const uint8_t index = target.GetPixelByte(0, 0);
    // For "p:80/808080" the index is the two characters from position 2 and the entry starts at
    // position 5, after the slash.
    EXPECT_EQ(Hex(&index, 1), expected.substr(2, 2));
    const TRGB entry = target.GetPaletteColor(index);
    EXPECT_EQ(Hex(&entry, 3), expected.substr(5));
  } else {
    EXPECT_EQ(PixelHex(target, 0, 0), expected);
  }
}

// The parameter is a pair of indexes into kFormats: source, then target.
class FormatPairTest : public testing::TestWithParam<std::tuple<int, int>> {
protected:
  // A member of the fixture, so the arithmetic conversion is in force for the whole test body and
  // ends with it.
  TNoCmykProfile fArithmetic;
};

TEST_P(FormatPairTest, ConvertsEveryPixel) {
  const auto [sourceIndex, targetIndex] = GetParam();
  const TPxPixelFormat from = kFormats[sourceIndex];
  const TPxPixelFormat to = kFormats[targetIndex];
  // Seven pixels don't fill a px1g byte, and width and height differ, so mixed-up rows and columns
  // or a wrong stride would show.
  constexpr int width = 7;
  constexpr int height = 3;
  TPxBitmap source;
  FillSource(source, from, width, height);
  // Off the origin and off the diagonal, so that a shifted or transposed alpha channel is noticed.
  source.GetAlphaChannel()->SetPixelByte(2, 1, 77);
  TPxBitmap original;
  // Taken before the conversion, which may turn the source itself into px24RGB. The comparisons
  // further down read their source pixels from this copy.
  original.Assign(source);

  TPxBitmap target(width, height, to);
  target.CopyAndConvertFormat(source);
  EXPECT_EQ(target.GetWidth(), width);
  EXPECT_EQ(target.GetHeight(), height);
  EXPECT_EQ(target.GetPixelFormat(), to);
  EXPECT_EQ(source.GetPixelFormat(), GoesThroughRgb(from, to) ? px24RGB : from);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(target.GetPixelAlpha(2, 1), 77);
  CheckExpected(target, kExpected[sourceIndex].Expected[targetIndex]);

  // Each pixel converts as it would alone: rows, columns and strides line up.
  // (Two levels and palettes depend on the whole image.)
  if (from != to && to != px1g && to != px8p) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Made anew for each pixel, since converting may change the format of this image as well.
        TPxBitmap alone;
        ASSERT_TRUE(alone.Allocate(1, 1, from));
        // A px8p pixel is only an index; without the source's palette it would stand for another
        // colour.
        original.CopyPaletteTo(alone);
        if (from == px1g) {
          alone.SetPixelBit(0, 0, original.GetPixelBit(x, y));
        } else {
          const auto bytes = static_cast<size_t>(original.GetBitCount() / 8);
          std::memcpy(alone.GetScanline(0), original.GetScanline(y) + static_cast<size_t>(x) * bytes, bytes);
        }
        TPxBitmap single(1, 1, to);
        single.CopyAndConvertFormat(alone);
        EXPECT_EQ(PixelHex(target, x, y), PixelHex(single, 0, 0)) << "pixel " << x << "," << y;
      }
    }
  }

  // In place gives the same picture, bottom-left origin, alpha kept.
  TPxBitmap inPlace;
  inPlace.Assign(original);
  // Set away from the bottom-left origin that a conversion leaves behind, so that the reset can be
  // seen. It moves no rows: with equal formats the pixels still match the original at the same
  // coordinates.
  inPlace.SetOrigin(pxboTOPLEFT);
  inPlace.SetPixelFormat(to);
  EXPECT_EQ(inPlace.GetPixelFormat(), to);
  EXPECT_EQ(inPlace.GetOrigin(), from == to ? pxboTOPLEFT : pxboBOTTOMLEFT);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With equal formats the target got only the alpha channel, so the original is the picture
      // to compare with.
      EXPECT_EQ(PixelHex(inPlace, x, y), PixelHex(from == to ? original : target, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(inPlace.GetPixelAlpha(2, 1), 77);
  // Equal indexes mean equal colours only if the palettes agree too.
  if (to == px8p && from != to) {
    for (int i = 0; i < 256; ++i) {
      const TRGB a = inPlace.GetPaletteColor(i);
      const TRGB b = target.GetPaletteColor(i);
      EXPECT_EQ(Hex(&a, 3), Hex(&b, 3)) << "entry " << i;
    }
  }
}

// Runs all 10 x 10 = 100 pairs, the equal ones included. The generated names, such as
// px8g_to_px24RGB, have to be unique.
INSTANTIATE_TEST_SUITE_P(AllPairs, FormatPairTest,
                         testing::Combine(testing::Range(0, kFormatCount), testing::Range(0, kFormatCount)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& Case) {
                           std::string name = kFormatNames[kFormats[std::get<0>(Case.param)]];
                           return name.append("_to_").append(kFormatNames[kFormats[std::get<1>(Case.param)]]);
                         });

// ---------------------------------------------------------------------------
// Particular rules

TEST(PixelConversionTest, Gray16ToRgbStretchesTheTargetsBlackWhiteRange) {
  TPxBitmap source(3, 1, px16g);
  source.SetPixelWord(0, 0, 6144);
  source.SetPixelWord(1, 0, 1000);   // below black
  source.SetPixelWord(2, 0, 60000);  // above white
  TPxBitmap target(3, 1, px24RGB);
  // The range is read from the target and must be set before converting. 6144 lies halfway from
  // 4096 to 8192, so it gives 0.5 * 255 = 127, or 7f; values outside the range are clamped.
  target.SetBlackValue(4096);
  target.SetWhiteValue(8192);
  target.CopyAndConvertFormat(source);
  EXPECT_EQ(PixelHex(target, 0, 0), "7f7f7f");
  EXPECT_EQ(PixelHex(target, 1, 0), "000000");
  EXPECT_EQ(PixelHex(target, 2, 0), "ffffff");
}

TEST(PixelConversionTest, SizeMismatchDoesNothing) {
  TPxBitmap source(4, 4, px8g);
  // Gives the source an alpha channel, so that its absence from the target at the end proves that
  // it wasn't copied either.
  source.GetAlphaChannel();
  TPxBitmap target(5, 4, px24RGB);
  test::FillPattern(target, 3);
  const auto before = test::ReadRows(target);
  target.CopyAndConvertFormat(source);
  EXPECT_EQ(test::ReadRows(target), before);
  EXPECT_FALSE(target.HasAlphaChannel());
}

TEST(PixelConversionTest, SameFormatCopiesOnlyTheAlphaChannel) {
  TPxBitmap source(4, 2, px24RGB);
  test::FillPattern(source, 1);
  source.GetAlphaChannel()->SetPixelByte(3, 1, 12);
  TPxBitmap target(4, 2, px24RGB);
  // A different pattern from the source's, so copied pixels would be noticed.
  test::FillPattern(target, 2);
  const auto before = test::ReadRows(target);
  target.CopyAndConvertFormat(source);
  EXPECT_EQ(test::ReadRows(target), before);
  EXPECT_EQ(target.GetPixelAlpha(3, 1), 12);
}

TEST(PixelConversionTest, FileHeldImagesConvertLikeMemoryOnes) {
  TPxBitmap memory(33, 9, px24RGB);
  test::FillPattern(memory, 5);
  TPxBitmap file;
  // Has to come before Assign, which then puts even this small image in a file.
  file.SetMinFileSize(1);
  file.Assign(memory);
  // Without this the test could pass by comparing two images in memory.
  ASSERT_EQ(file.GetLocation(), pxFile);
  memory.SetPixelFormat(px48RGB);
  file.SetPixelFormat(px48RGB);
  EXPECT_EQ(file.GetLocation(), pxFile);
  // 33 * 6 is the pixel bytes of one px48RGB row, with three two-byte channels per pixel, so row
  // padding plays no part.
  EXPECT_EQ(test::ReadRows(file, 33 * 6), test::ReadRows(memory, 33 * 6));
}

// The old picture is given up as well when the new pixels can't be allocated: the container ends
// up empty rather than in its former format.
TEST(PixelConversionTest, FailedAllocationLeavesAnEmptyContainer) {
  TPxBitmap image(64, 64, px8g);
  // Fragments, the file fallback and the file threshold are all closed off, so the cap below can't
  // be avoided by storing the pixels another way.
  const TScopedValue fragments(AllowFragments, false);
  const TScopedValue fileFallback(AllowFileFallback, false);
  image.SetMinFileSize(INT64_MAX);
  // Set only after the px8g image exists. The cap is 8,192 bytes, while px48RGB needs 64 * 64 * 6
  // = 24,576.
  SetAllocationCapForTesting(64 * 64 * 2);
  image.SetPixelFormat(px48RGB);
  // Lifted before the check, so the cap doesn't reach later tests.
  SetAllocationCapForTesting(-1);
  EXPECT_TRUE(image.IsEmpty());
}

TEST(PixelConversionTest, EmptyContainerTakesTheFormatOnly) {
  TPxBitmap image;
  image.SetPixelFormat(px24RGB);
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(image.GetPixelFormat(), px24RGB);
}

// ---------------------------------------------------------------------------
// Float gray

struct TFloatCase {
  float Value;
  const char* Gray8;
  // Low byte first: "bdff" is the word 0xffbd.
  const char* Gray16;
};

TEST(FloatGrayTest, ValuesOutsideTheRangeAreClampedNotWrapped) {
  // 1.004 is the telling case: times 255 it is 256.02, which would wrap to 0 in a byte. NaN counts
  // as black. 0.999 shows truncation: 254.745 gives fe and 65469.46 gives ffbd.
  const TFloatCase cases[] = {
      {1.0f, "ff", "ffff"}, {1.004f, "ff", "ffff"},   {2.5f, "ff", "ffff"},      {-0.2f, "00", "0000"},
      {NAN, "00", "0000"},  {INFINITY, "ff", "ffff"}, {-INFINITY, "00", "0000"}, {0.999f, "fe", "bdff"},
  };
  for (const auto& c : cases) {
    TPxBitmap source(1, 1, px32f);
    source.SetPixelFloat(0, 0, c.Value);
    TPxBitmap gray8(1, 1, px8g);
    gray8.CopyAndConvertFormat(source);
    EXPECT_EQ(PixelHex(gray8, 0, 0), c.Gray8) << c.Value;
    TPxBitmap gray16(1, 1, px16g);
    gray16.CopyAndConvertFormat(source);
    EXPECT_EQ(PixelHex(gray16, 0, 0), c.Gray16) << c.Value;
  }
}

TEST(FloatGrayTest, WhiteFromSixteenBitColourIsOne) {
  TPxBitmap image(1, 1, px48RGB);
  image.SetPixelRGB48(0, 0, TRGB48{65535, 65535, 65535});
  image.SetPixelFormat(px32f);
  // Compared exactly, because a value just below 1 would be truncated to 254 on the way to eight
  // bits.
  EXPECT_EQ(image.GetPixelFloat(0, 0), 1.0f);
}

TEST(FloatGrayTest, GrayRoundTripsAreExact) {
  // Exactness matters most for px32f: the way back truncates, so a float slightly under v / 255
  // would return v - 1.
  for (TPxPixelFormat via : {px16g, px24RGB, px32f, px48RGB, px32RGB, px8p}) {
    TPxBitmap image(256, 1, px8g);
    for (int v = 0; v < 256; ++v) image.SetPixelByte(v, 0, static_cast<uint8_t>(v));
    image.SetPixelFormat(via);
    image.SetPixelFormat(px8g);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(image.GetPixelByte(v, 0), v) << kFormatNames[via];
  }
}

// ---------------------------------------------------------------------------
// Two levels

TEST(DitherTest, OrderedDitherOfConstantGraySetsTheMatrixBitsBelowItsLevel) {
  TPxBitmap source(16, 16, px8g);
  for (int y = 0; y < 16; ++y) std::memset(source.GetScanline(y), 128, 16);
  TPxBitmap target(16, 16, px1g);
  // The dither method belongs to the target, like the black and white values.
  target.SetDefaultDitherMethod(pxOrdered);
  target.CopyAndConvertFormat(source);
  int white = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Gray 128 is level 32 of 64. Half of the 64 matrix cells are below 32, and the image holds
      // four copies of the matrix, hence 4 * 32 = 128 white pixels.
      EXPECT_EQ(target.GetPixelBit(x, y), kOrderedDitherMatrix[x % 8][y % 8] < 32) << x << "," << y;
      white += target.GetPixelBit(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(white, 128);
  // The matrix is the Bayer matrix with the column first.
  EXPECT_EQ(kOrderedDitherMatrix[1][0], 48);
  EXPECT_EQ(kOrderedDitherMatrix[0][1], 32);
}

TEST(DitherTest, OrderedLevelsPerSourceFormat) {
  // Level 63 is white wherever the matrix is below 63; level 0 nowhere.
  struct TCase {
    TPxPixelFormat Format;
    void (*Set)(TPxBitmap&, int, int);
  };
  const TCase cases[] = {
      {px16g, [](TPxBitmap& b, int x, int y) { b.SetPixelWord(x, y, x < 8 ? 0xFFFF : 0x03FF); }},
      {px32f, [](TPxBitmap& b, int x, int y) { b.SetPixelFloat(x, y, x < 8 ? 1.0f : 0.0f); }},
      {px48RGB,
       [](TPxBitmap& b, int x, int y) {
         b.SetPixelRGB48(x, y, x < 8 ? TRGB48{65535, 65535, 65535} : TRGB48{});
       }},
  };
  for (const auto& c : cases) {
    TPxBitmap source(16, 8, c.Format);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) c.Set(source, x, y);
    }
    TPxBitmap target(16, 8, px1g);
    target.SetDefaultDitherMethod(pxOrdered);
    target.CopyAndConvertFormat(source);
    // The ordered dither reads each of these formats directly, px48RGB included.
    EXPECT_EQ(source.GetPixelFormat(), c.Format);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Even full white leaves the matrix cell 63 black, because the highest level is 63 and the
        // comparison is strict.
        EXPECT_EQ(target.GetPixelBit(x, y), x < 8 && kOrderedDitherMatrix[x % 8][y] < 63)
            << kFormatNames[c.Format] << x << "," << y;
      }
    }
  }
}

TEST(DitherTest, ThresholdIsTheGrayOfTheMeanColour) {
  // A ramp 0..255: the mean is 127 (32,640 div 256), so 127 and up are white.
  TPxBitmap source(256, 2, px8g);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 256; ++x) source.SetPixelByte(x, y, static_cast<uint8_t>(x));
  }
  TPxBitmap target(256, 2, px1g);
  target.CopyAndConvertFormat(source);
  // Looks at the second row, which must use the threshold of the whole image. The threshold itself
  // counts as white.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(target.GetPixelBit(x, 1), x >= 127) << x;
}

TEST(DitherTest, ThresholdOfColourUsesTheGrayWeights) {
  // Red (gray 53) and green (181) halves: the mean colour (127, 127, 0) has gray 116.
  TPxBitmap source(4, 1, px24RGB);
  source.SetPixelRGB(0, 0, CreateRGB(255, 0, 0));
  source.SetPixelRGB(1, 0, CreateRGB(255, 0, 0));
  source.SetPixelRGB(2, 0, CreateRGB(0, 255, 0));
  source.SetPixelRGB(3, 0, CreateRGB(0, 255, 0));
  TPxBitmap target(4, 1, px1g);
  target.CopyAndConvertFormat(source);
  // Red's 53 is below 116 and green's 181 above it. An unweighted average would give 85 for both
  // and couldn't separate them.
  EXPECT_EQ(PixelHex(target, 0, 0), "0");
  EXPECT_EQ(PixelHex(target, 2, 0), "1");
}

TEST(DitherTest, SixteenBitGrayThresholdComparesLikeWithLike) {
  // Levels 0x0100 and 0xFF00: the threshold lies between them.
  TPxBitmap source(2, 1, px16g);
  source.SetPixelWord(0, 0, 0x0100);
  source.SetPixelWord(1, 0, 0xFF00);
  TPxBitmap target(2, 1, px1g);
  target.CopyAndConvertFormat(source);
  // Against a threshold on the eight-bit scale both words would be white, since even 0x0100 is
  // 256.
  EXPECT_EQ(PixelHex(target, 0, 0), "0");
  EXPECT_EQ(PixelHex(target, 1, 0), "1");
}

TEST(DitherTest, PaddingBitsKeepTheirValue) {
  TPxBitmap source(3, 1, px8g);
  std::memcpy(source.GetScanline(0), "\xff\x00\xff", 3);
  TPxBitmap target(3, 1, px1g);
  // The three pixel bits start as 0 and the five unused bits as 1, so a conversion that writes the
  // whole byte would show.
  target.GetScanline(0)[0] = 0x1F;
  target.CopyAndConvertFormat(source);
  EXPECT_EQ(target.GetScanline(0)[0], 0xBF);  // 101 then the five bits that were set
}

TEST(DitherTest, ThresholdOfSixteenBitColourGoesThroughRgb) {
  TPxBitmap source(2, 1, px48RGB);
  source.SetPixelRGB48(0, 0, TRGB48{65535, 65535, 65535});
  TPxBitmap target(2, 1, px1g);
  target.CopyAndConvertFormat(source);
  // The format change of the source is the visible sign of the detour; with pxOrdered it doesn't
  // happen.
  EXPECT_EQ(source.GetPixelFormat(), px24RGB);
  EXPECT_EQ(PixelHex(target, 0, 0), "1");
  EXPECT_EQ(PixelHex(target, 1, 0), "0");
}

// ---------------------------------------------------------------------------
// Palette

// A smooth picture with many colours.
void FillPhoto(TPxBitmap& image) {
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const double fx = x / static_cast<double>(image.GetWidth());
      const double fy = y / static_cast<double>(image.GetHeight());
      image.SetPixelRGB(x, y,
                        CreateRGB(static_cast<uint8_t>(255 * fx), static_cast<uint8_t>(255 * fy),
                                  static_cast<uint8_t>(127 + 120 * std::sin(6 * fx + 4 * fy))));
    }
  }
}

void WritePpm(TPxBitmap& image, const std::filesystem::path& path) {
  std::string bytes("P6\n");
  bytes.append(std::to_string(image.GetWidth()))
      .append(" ")
      .append(std::to_string(image.GetHeight()))
      .append("\n255\n");
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      // Works for both kinds of image written here: a px8p pixel is looked up in the palette, a
      // px24RGB one is taken as it is.
      const TRGB c = image.PixelAsRGB(x, y);
      bytes += static_cast<char>(c.r);
      bytes += static_cast<char>(c.g);
      bytes += static_cast<char>(c.b);
    }
  }
  folio::test::WriteFileBytes(path, bytes);
}

// The parameter is the number of palette entries the conversion may use.
class PaletteTest : public testing::TestWithParam<int> {};

TEST_P(PaletteTest, RgbToPaletteStaysWithinThePalette) {
  REQUIRE_TOOL("/usr/bin/identify");
  REQUIRE_TOOL("compare");
  REQUIRE_TOOL("/usr/bin/convert");
  const int colours = GetParam();
  TPxBitmap photo(120, 80, px24RGB);
  FillPhoto(photo);
  TPxBitmap original;
  // The conversion replaces the photo's pixels, so the picture to measure against has to be saved
  // first.
  original.Assign(photo);
  // Must precede SetPixelFormat, which chooses the palette.
  photo.SetPaletteUsed(colours);
  photo.SetPixelFormat(px8p);
  ASSERT_EQ(photo.GetPixelFormat(), px8p);

  std::set<int> used;
  for (int y = 0; y < photo.GetHeight(); ++y) {
    for (int x = 0; x < photo.GetWidth(); ++x) used.insert(photo.GetPixelByte(x, y));
  }
  EXPECT_LE(static_cast<int>(used.size()), colours);
  // The set is sorted, so its last element is the highest index in use. Together with the size
  // check this means that only the first entries of the palette are used.
  EXPECT_LT(*used.rbegin(), colours);

  folio::test::TTempDir dir;
  WritePpm(photo, dir / "palette.ppm");
  WritePpm(original, dir / "original.ppm");
  // %k prints the number of distinct colours, an outside count that doesn't rely on the bitmap
  // classes.
  std::string command = "/usr/bin/identify -format %k ";
  command.append(folio::test::ShellQuote((dir / "palette.ppm").string()));
  const auto identify = folio::test::RunCommand(command);
  ASSERT_EQ(identify.ExitCode, 0);
  const int counted = std::stoi(identify.Output);
  EXPECT_LE(counted, colours);
  // One entry can give only one colour; with more, the picture must not collapse into a single
  // one.
  EXPECT_GE(counted, std::min(colours, 2));
  // The colours are chosen for the picture: about as close to it as
  // ImageMagick's own choice of as many colours.
  std::string quantize = "/usr/bin/convert ";
  // +dither turns ImageMagick's dithering off, so that the comparison is about the choice of
  // colours.
  quantize.append(folio::test::ShellQuote((dir / "original.ppm").string()))
      .append(" +dither -colors ")
      .append(std::to_string(colours))
      .append(" ")
      .append(folio::test::ShellQuote((dir / "magick.ppm").string()));
  ASSERT_EQ(folio::test::RunCommand(quantize).ExitCode, 0);
  const double ours = folio::test::PictureRMSE(dir / "palette.ppm", dir / "original.ppm");
  const double magick = folio::test::PictureRMSE(dir / "magick.ppm", dir / "original.ppm");
  // Allows a quarter more error plus a small constant that matters when ImageMagick's error is
  // close to zero: 0.02 allows up to 0.026.
  EXPECT_LE(ours, magick * 1.25 + 0.001) << "ImageMagick " << magick;
}

INSTANTIATE_TEST_SUITE_P(PaletteSizes, PaletteTest, testing::Values(1, 2, 16, 256));

TEST(PaletteQuantizerTest, FewColoursAreKeptExactly) {
  TPxBitmap image(50, 20, px24RGB);
  // The first and third colours differ by one step of blue, so a quantizer that merges close
  // colours fails even though four entries are enough.
  const TRGB colours[] = {CreateRGB(1, 2, 3), CreateRGB(200, 10, 10), CreateRGB(1, 2, 4), CreateRGB(255, 255, 255)};
  for (int y = 0; y < 20; ++y) {
    // Stepping by 3 modulo 4 visits all four colours in any four neighbouring pixels of a row.
    for (int x = 0; x < 50; ++x) image.SetPixelRGB(x, y, colours[(x * 3 + y) % 4]);
  }
  TPxBitmap original;
  original.Assign(image);
  image.SetPaletteUsed(4);
  image.SetPixelFormat(px8p);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 50; ++x) {
      const TRGB a = image.PixelAsRGB(x, y);
      const TRGB b = original.GetPixelRGB(x, y);
      ASSERT_EQ(Hex(&a, 3), Hex(&b, 3)) << x << "," << y;
    }
  }
}

TEST(PaletteQuantizerTest, EveryColourMapsToAChosenEntry) {
  TPxBitmap image(64, 64, px24RGB);
  FillPhoto(image);
  TPxQuantizer quantizer(image, 8, 255);
  EXPECT_EQ(quantizer.ColorCount(), 8);
  // Steps of 5 reach 255 exactly, so the corners of the red-green plane are covered. Most of these
  // colours don't occur in the photo, yet each must get a valid index.
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 5) {
      EXPECT_LT(quantizer.IndexOf(CreateRGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), 77)), 8);
    }
  }
  // Entries past the requested count stay black rather than holding leftovers.
  for (int i = 8; i < 256; ++i) {
    const TRGB entry = quantizer.Palette()[static_cast<size_t>(i)];
    EXPECT_EQ(Hex(&entry, 3), "000000");
  }
}

// ---------------------------------------------------------------------------
// Format tests

TEST(FormatTestsTest, IsGrayScale) {
  TPxBitmap cmyk(3, 3, pxCMYK);
  test::FillPattern(cmyk, 1);
  EXPECT_TRUE(cmyk.IsGrayScale());

  TPxBitmap palette(3, 3, px8p);
  for (int i = 0; i < 256; ++i)
    palette.SetPaletteColor(i, CreateRGB(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)));
  EXPECT_TRUE(palette.IsGrayScale());
  // The palette decides, not the pixels: none is set here, and one uneven entry is enough to
  // change the answer.
  palette.SetPaletteColor(200, CreateRGB(1, 1, 2));
  EXPECT_FALSE(palette.IsGrayScale());

  TPxBitmap rgb(3, 3, px24RGB);
  for (int y = 0; y < 3; ++y) std::memset(rgb.GetScanline(y), 0x40, static_cast<size_t>(rgb.GetRowLen()));
  EXPECT_TRUE(rgb.IsGrayScale());
  // The odd pixel is the last one and is off by a single step of green, so the test has to scan
  // the whole image and allow no tolerance.
  rgb.SetPixelRGB(2, 2, CreateRGB(0x40, 0x41, 0x40));
  EXPECT_FALSE(rgb.IsGrayScale());

  TPxBitmap rgb48(2, 2, px48RGB);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) rgb48.SetPixelRGB48(x, y, TRGB48{300, 300, 300});
  }
  EXPECT_TRUE(rgb48.IsGrayScale());
  // 300 and 301 share the high byte 1, so a comparison of high bytes alone would miss the
  // difference.
  rgb48.SetPixelRGB48(1, 0, TRGB48{300, 300, 301});
  EXPECT_FALSE(rgb48.IsGrayScale());

  // The fourth byte of px32RGB does not count.
  TPxBitmap rgb32(2, 1, px32RGB);
  std::memcpy(rgb32.GetScanline(0), "\x10\x10\x10\x99\x20\x20\x20\x01", 8);
  EXPECT_TRUE(rgb32.IsGrayScale());
  // Byte 5 is the green of the second pixel, whose four bytes start at 4.
  rgb32.GetScanline(0)[5] = 0x21;
  EXPECT_FALSE(rgb32.IsGrayScale());
}

TEST(FormatTestsTest, IsAllBlackCountsPixelBytesOnly) {
  TPxBitmap gray(5, 2, px8g);  // rows of 8 bytes: 3 of padding
  for (int y = 0; y < 2; ++y) {
    std::memset(gray.GetScanline(y), 0, 5);
    std::memset(gray.GetScanline(y) + 5, 0xAA, 3);
  }
  EXPECT_TRUE(gray.IsAllBlack());
  // The last pixel of the last row, next to the padding, so a scan that stops one byte early would
  // miss it.
  gray.SetPixelByte(4, 1, 1);
  EXPECT_FALSE(gray.IsAllBlack());

  // The unused bits of a last partial byte do count.
  TPxBitmap bits(10, 1, px1g);
  std::memset(bits.GetScanline(0), 0, static_cast<size_t>(bits.GetRowLen()));
  // Ten pixels take two bytes, so byte 2 lies wholly outside the picture and is ignored.
  bits.GetScanline(0)[2] = 0xFF;  // padding byte
  EXPECT_TRUE(bits.IsAllBlack());
  bits.GetScanline(0)[1] = 0x01;  // bit of pixel 15, past the width
  EXPECT_FALSE(bits.IsAllBlack());
}

TEST(FormatTestsTest, SyncFull) {
  TPxBitmap gray(5, 2, px8g);
  for (int y = 0; y < 2; ++y) {
    std::memset(gray.GetScanline(y), 255, 5);
    // Padding of 0 must not stop the image from counting as full; only the pixel bytes have to be
    // 255.
    std::memset(gray.GetScanline(y) + 5, 0, 3);
  }
  gray.SyncFull();
  EXPECT_TRUE(gray.GetFull());
  gray.SetPixelByte(0, 0, 254);
  // Raises the flag by hand, so that SyncFull is seen to clear an outdated value as well as to set
  // one.
  gray.SetFull(true);
  gray.SyncFull();
  EXPECT_FALSE(gray.GetFull());
}

TEST(FormatTestsTest, AutoCalcBWValues) {
  TPxBitmap gray(3, 1, px8g);
  // The extremes are the first and middle pixels, so taking the ends of the row would give the
  // wrong white value.
  std::memcpy(gray.GetScanline(0), "\x10\x80\x30", 3);
  gray.AutoCalcBWValues();
  EXPECT_EQ(gray.GetBlackValue(), 0x10);
  EXPECT_EQ(gray.GetWhiteValue(), 0x80);

  TPxBitmap rgb(2, 1, px24RGB);
  // The extremes are taken over single channel bytes, not over grays: 05 and 90 both belong to the
  // first pixel.
  std::memcpy(rgb.GetScanline(0), "\x05\x90\x30\x40\x40\x40", 6);
  rgb.AutoCalcBWValues();
  EXPECT_EQ(rgb.GetBlackValue(), 5);
  EXPECT_EQ(rgb.GetWhiteValue(), 0x90);

  TPxBitmap words(2, 1, px16g);
  words.SetPixelWord(0, 0, 4096);
  words.SetPixelWord(1, 0, 60000);
  words.AutoCalcBWValues();
  EXPECT_EQ(words.GetBlackValue(), 4096);
  EXPECT_EQ(words.GetWhiteValue(), 60000);

  TPxBitmap floats(2, 1, px32f);
  // Float extremes aren't clamped to 0..1. Both values are exact in binary, so they can be
  // compared for equality.
  floats.SetPixelFloat(0, 0, -0.5f);
  floats.SetPixelFloat(1, 0, 3.25f);
  floats.AutoCalcBWValues();
  EXPECT_EQ(floats.GetBlackValue(), -0.5);
  EXPECT_EQ(floats.GetWhiteValue(), 3.25);

  TPxBitmap cmyk(2, 1, pxCMYK);
  // For pxCMYK the call leaves the values alone; 7 and 9 are arbitrary marks that must survive it.
  cmyk.SetBlackValue(7);
  cmyk.SetWhiteValue(9);
  cmyk.AutoCalcBWValues();
  EXPECT_EQ(cmyk.GetBlackValue(), 7);
  EXPECT_EQ(cmyk.GetWhiteValue(), 9);
}

}  // namespace
}  // namespace folio::imaging
