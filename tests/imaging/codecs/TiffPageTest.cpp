// The TIFF reader on small files built byte by byte: how tags are read,
// the sample layouts and compressions at their edges, pages, thumbnails and
// the refusals.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/codecs/tiffilt.h"
#include "imaging/io/colorconv.h"
#include "tests/imaging/codecs/TiffDirTestSupport.h"
#include "tests/imaging/codecs/TiffTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using test::ReadTiffBytes;
using test::TTiffBuilder;
using test::TTiffRead;
using test::TTiffReadOptions;

// A one-strip page of Width x Height: the entries Tags adds, the strip
// offset and byte count of Data, which follows the directory.
std::string OneStripPage(int Width, int Height, const std::function<void(TTiffBuilder&)>& Tags, const std::string& Data,
                         bool Intel = true, int64_t ByteCount = -1) {
  // The directory's length does not depend on Offset, because a Long entry with one value always
  // stays in its 4-byte value field. That lets the same entries be built twice, first to measure
  // and then with the real offset. Entries are written in call order, so the tags from Tags stand
  // between 257 and 273 unsorted, and the reader has to accept that.
  const auto build = [&](uint32_t Offset) {
    TTiffBuilder b(Intel);
    b.Long(256, {static_cast<uint32_t>(Width)}).Long(257, {static_cast<uint32_t>(Height)});
    Tags(b);
    // Any ByteCount from 0 up is written as it is, so a test can state a wrong count or an
    // explicit 0. Only a negative one takes the true size of Data.
    b.Long(273, {Offset}).Long(279, {static_cast<uint32_t>(ByteCount >= 0 ? ByteCount : Data.size())});
    return b.Build();
  };
  // The length of this first build is the position where Data will start. With six entries and no
  // out-of-line values it is 8 + 2 + 6 * 12 + 4 = 86, so the second build writes 86 into tag 273.
  const std::string head = build(0);
  return build(static_cast<uint32_t>(head.size())) + Data;
}

// Takes ints so that values above 127 can be listed without a narrowing error; the cast keeps the
// low 8 bits. Zero bytes are kept too, which a plain string literal would end at.
std::string Bytes(std::initializer_list<int> Values) {
  std::string bytes;
  for (const int v : Values) bytes += static_cast<char>(v);
  return bytes;
}

// The first Count bytes of row Y of the container.
std::string Row(TTiffRead& Read, int Y, int Count) {
  // Copies raw container bytes without any check, so the read must have succeeded and Count must
  // not exceed the bytes of one scanline. Callers assert on Aborting first.
  return std::string(reinterpret_cast<const char*>(Read.Bitmap->GetScanline(Y)), static_cast<size_t>(Count));
}

// Black-is-zero gray with one 8-bit sample. A pixel's byte is then its gray level, which is why
// tests can compare letters of the data with the colours read.
const auto kGray8Tags = [](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}); };

// ---------------------------------------------------------------------------
// Tags

TEST(TiffPage, BilevelRgbIsReadAsWhiteIsZero) {
  // Tag 258 is left out, so its TIFF default of 1 bit applies and the single byte holds eight
  // pixels. Read as white-is-zero, 0x0F means four white pixels and then four black ones.
  TTiffRead read = ReadTiffBytes(OneStripPage(
      8, 1, [](TTiffBuilder& b) { b.Short(262, {2}); }, Bytes({0x0F})));
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.Bitmap->GetPixelFormat(), px1g);
  EXPECT_EQ(read.Params->fTIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
  EXPECT_EQ(Row(read, 0, 1), Bytes({0xF0}));  // 1 is white in the container
}

TEST(TiffPage, FillOrderTwoReversesBitsAndOtherValuesCountAsOne) {
  // The data byte is 0x01. Reversing its bits gives 0x80 for order 2, while order 3, which is no
  // defined value, must leave the byte alone just as order 1 does.
  for (const auto& [order, expected] : std::vector<std::pair<int, int>>{{2, 0x80}, {3, 0x01}, {1, 0x01}}) {
    const int fillOrder = order;  // lambdas may not capture structured bindings in every compiler
    TTiffRead read = ReadTiffBytes(OneStripPage(
        8, 1, [&](TTiffBuilder& b) { b.Short(262, {1}).Short(266, {static_cast<uint16_t>(fillOrder)}); },
        Bytes({0x01})));
    ASSERT_FALSE(read.Aborting);
    EXPECT_EQ(Row(read, 0, 1), Bytes({expected})) << "fill order " << fillOrder;
    // The record holds the order that was applied, not the one in the file: a 3 is reported as 1.
    EXPECT_EQ(read.Params->fTIFF_FillOrder, fillOrder == 2 ? 2 : 1);
  }
}

TEST(TiffPage, RowsPerStripOfZeroAllOnesOrTooManyGiveOneStrip) {
  // The page has three rows and lists one strip, so each of these values must end up meaning one
  // strip with all the rows. Taken literally, 0 would give strips without rows.
  for (const uint32_t rows : {0u, 0xFFFFFFFFu, 1000u}) {
    TTiffRead read = ReadTiffBytes(OneStripPage(
        2, 3, [&](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}).Long(278, {rows}); }, "abcdef"));
    ASSERT_FALSE(read.Aborting) << rows;
    // Pixel (1, 2) is the last of the six bytes, 2 * 2 + 1 = 5, so it is right only if the strip
    // was read to its end.
    EXPECT_EQ(read.Bitmap->GetPixelRGB(1, 2).r, 'f') << rows;
  }
}

TEST(TiffPage, UncompressedStripsReadTheirRowsWhateverTheirByteCountSays) {
  // A byte count of 1 is read as the rows' 6 bytes; 0 runs to the end of the file.
  for (const int64_t count : {1, 0}) {
    // The default count of -1 would write the true 6, so both wrong counts are passed explicitly.
    // The rows need 2 * 3 = 6 bytes in either case.
    TTiffRead read = ReadTiffBytes(OneStripPage(
        2, 3, [](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}); }, "abcdef", true, count));
    ASSERT_FALSE(read.Aborting);
    EXPECT_EQ(read.Bitmap->GetPixelRGB(1, 2).g, 'f') << count;
  }
}

// An uncompressed file cut short gives the rows it holds; only a page
// claiming many times what its data hold is refused, before anything is
// allocated.
TEST(TiffPage, UncompressedDataCutShortGiveTheRowsTheyHold) {
  // 256 different byte values, so a row that is shifted, repeated or swapped shows up in the
  // comparison below.
  std::string held;  // 16 rows of 16 gray pixels
  for (int i = 0; i < 16 * 16; ++i) held += static_cast<char>(i);
  // The heights claim about 1, 10 and 100 times the 256 bytes held. The test fixes only that the
  // limit lies somewhere between 10 and 100 times, not where.
  const struct {
    int Height;
    bool Refused;
  } cases[] = {{17, false}, {160, false}, {1600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Height);
    TTiffRead read = ReadTiffBytes(OneStripPage(
        16, c.Height, [](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}); }, held));
    ASSERT_EQ(read.Aborting, c.Refused);
    if (c.Refused) {
      EXPECT_TRUE(read.Bitmap->IsEmpty());
      continue;
    }
    // The picture keeps the height the page claims, although only 16 rows have data.
    ASSERT_EQ(read.Bitmap->GetHeight(), c.Height);
    std::string shown;
    // Only the 16 rows backed by data are compared. What the rows below them show is left open
    // here.
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) shown += static_cast<char>(read.Bitmap->GetPixelRGB(x, y).r);
    }
    EXPECT_EQ(shown, held);
  }
}

TEST(TiffPage, ResolutionInCentimetresBecomesInchesAndAMissingOneTheDefault) {
  TTiffRead cm = ReadTiffBytes(OneStripPage(
      1, 1,
      [](TTiffBuilder& b) {
        // 11811 / 100 is 118.11 pixels per centimetre, and times 2.54 that is 299.9994 per inch.
        // Tag 283 is not given.
        b.Short(262, {1}).Short(258, {8}).Short(296, {3}).Rational(282, {{11811, 100}});
      },
      "x"));
  // The whole-number resolution is cut, not rounded: 299.9994 gives 299. The EXIF value checked
  // next keeps the fraction.
  EXPECT_EQ(cm.Params->GetDpiX(), 299);
  EXPECT_NEAR(cm.Params->GetEXIF_XResolution(), 299.9994, 1e-9);
  // The unit still says centimetres as in the file, even though the resolution beside it has been
  // converted to inches.
  EXPECT_EQ(cm.Params->fEXIF_ResolutionUnit, 3);
  TTiffRead none = ReadTiffBytes(OneStripPage(1, 1, kGray8Tags, "x"));
  EXPECT_EQ(none.Params->GetDpiX(), DefaultDpiX);
  EXPECT_EQ(none.Params->GetDpiY(), DefaultDpiY);
}

TEST(TiffPage, ColourMapsOfTheWrongLengthAreNoColourMaps) {
  // A TIFF colour map lists all reds, then all greens, then all blues, as 16-bit values. An 8-bit
  // palette needs 3 * 256 = 768 of them, and entry 7 is found at 7, 263 and 519.
  std::vector<uint16_t> map(3 * 256, 0);
  map[7] = 0xFF00;        // red of entry 7
  map[256 + 7] = 0x8000;  // green
  map[512 + 7] = 0x0100;  // blue
  TTiffRead read = ReadTiffBytes(OneStripPage(
      1, 1, [&](TTiffBuilder& b) { b.Short(262, {3}).Short(258, {8}).Short(320, map); }, Bytes({7})));
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.Params->ColorMapCount(), 256);
  // TRGB is written blue first. Each channel is the high byte of its 16-bit value: 0x0100 gives 1,
  // where dividing by 257 would give 0, and 0xFF00 gives 0xFF, where dividing would give 254.
  EXPECT_EQ(read.Bitmap->GetPixelRGB(0, 0), (TRGB{1, 0x80, 0xFF}));
  // One value less leaves 767, which no longer fits 8 bits. The map is dropped as a whole rather
  // than used for the entries it still covers.
  map.pop_back();
  TTiffRead shortMap = ReadTiffBytes(OneStripPage(
      1, 1, [&](TTiffBuilder& b) { b.Short(262, {3}).Short(258, {8}).Short(320, map); }, Bytes({7})));
  EXPECT_TRUE(shortMap.Aborting);  // a palette page without colours
  EXPECT_EQ(shortMap.Params->ColorMapCount(), 0);
}

// ---------------------------------------------------------------------------
// Samples

struct TSampleCase {
  const char* Name;
  int Width;
  // Bits per sample. Samples are packed without regard to byte borders, so Data has to hold Width
  // * Bits bits rounded up to whole bytes.
  int Bits;
  int Photometric;
  // Text for tag 305, which can change how 16-bit samples are scaled. When it is empty the tag is
  // not written at all.
  std::string Software;
  std::string Data;
  std::string Expected;  // the red bytes of the pixels in px24RGB
};

class TiffSamples : public ::testing::TestWithParam<TSampleCase> {};

TEST_P(TiffSamples, GrayLevelsScaleToEightBits) {
  const TSampleCase& c = GetParam();
  TTiffRead read = ReadTiffBytes(OneStripPage(
      c.Width, 1,
      [&](TTiffBuilder& b) {
        b.Short(262, {static_cast<uint16_t>(c.Photometric)}).Short(258, {static_cast<uint16_t>(c.Bits)});
        // The builder stores Ascii text exactly as given, so the closing NUL that TIFF text needs
        // is added here and counted in the entry.
        if (!c.Software.empty()) b.Ascii(305, c.Software + '\0');
      },
      c.Data));
  ASSERT_FALSE(read.Aborting);
  std::string reds;
  // Red alone is enough, since these pages are gray.
  for (int x = 0; x < c.Width; ++x) reds += static_cast<char>(read.Bitmap->GetPixelRGB(x, 0).r);
  EXPECT_EQ(folio::test::HexOf(reds), folio::test::HexOf(c.Expected));
}

// Two and four bits stretch to the full range: 0x1B holds 0, 1, 2, 3 and gives 00, 55, AA, FF.
// Seven bits are only shifted: 0xFD 0xFC holds 126 and 127, which give 0xFC and 0xFE, never 0xFF.
// Sixteen bits keep the high byte, so 0x0FFF gives 0x0F. With the scanner's Software text the same
// sample counts as full 12-bit white and gives 0xFF, and 0xFFFF, beyond that range, gives 0xFF
// too.
INSTANTIATE_TEST_SUITE_P(
    Depths, TiffSamples,
    ::testing::Values(TSampleCase{"FourBits", 2, 4, 1, "", Bytes({0x0F}), Bytes({0x00, 0xFF})},
                      TSampleCase{"TwoBits", 4, 2, 1, "", Bytes({0x1B}), Bytes({0x00, 0x55, 0xAA, 0xFF})},
                      TSampleCase{"SevenBits", 2, 7, 1, "", Bytes({0xFD, 0xFC}), Bytes({0xFC, 0xFE})},
                      TSampleCase{"WhiteIsZero", 2, 8, 0, "", Bytes({0x00, 0xFF}), Bytes({0xFF, 0x00})},
                      TSampleCase{"SixteenBits", 2, 16, 1, "", Bytes({0xFF, 0x0F, 0xFF, 0xFF}), Bytes({0x0F, 0xFF})},
                      TSampleCase{"TwelveBitScanner", 2, 16, 1, "Look@Molli v1.1 (c)", Bytes({0xFF, 0x0F, 0xFF, 0xFF}),
                                  Bytes({0xFF, 0xFF})}),
    [](const ::testing::TestParamInfo<TSampleCase>& Case) { return std::string(Case.param.Name); });

TEST(TiffPage, NativeGrayKeepsItsBytesWhiteIsZeroInverted) {
  TTiffReadOptions native;
  native.Native = true;
  // The native read keeps 8-bit gray instead of turning it into RGB, but the container still has
  // black at 0. So a white-is-zero byte v becomes 255 - v: 0x00 gives 0xFF and 0x40 gives 0xBF.
  TTiffRead read =
      ReadTiffBytes(OneStripPage(
                        2, 1, [](TTiffBuilder& b) { b.Short(262, {0}).Short(258, {8}); }, Bytes({0x00, 0x40})),
                    native);
  ASSERT_FALSE(read.Aborting);
  EXPECT_EQ(read.Bitmap->GetPixelFormat(), px8g);
  EXPECT_EQ(Row(read, 0, 2), Bytes({0xFF, 0xBF}));
}

TEST(TiffPage, PackBitsRunsLiteralsAndTheSkippedHeader) {
  // Rows of 3: a run of 3 x AA; a literal 1 2 3; 0x80 skipped, then a run of 7s.
  const std::string strip = Bytes({0xFE, 0xAA, 0x02, 0x01, 0x02, 0x03, 0x80, 0xFE, 0x07});
  // A PackBits header is a signed byte: 0xFE is -2 and repeats the next byte 1 + 2 = 3 times, 0x02
  // copies the next 2 + 1 = 3 bytes, and 0x80 does nothing. A decoder that took 0x80 for a run
  // would lose step before the last row.
  TTiffRead read = ReadTiffBytes(OneStripPage(
      3, 3, [](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}).Short(259, {32773}); }, strip));
  ASSERT_FALSE(read.Aborting);
  std::string reds;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) reds += static_cast<char>(read.Bitmap->GetPixelRGB(x, y).r);
  EXPECT_EQ(reds, Bytes({0xAA, 0xAA, 0xAA, 1, 2, 3, 7, 7, 7}));
}

TEST(TiffPage, AlphaSamples) {
  // RGB with a fourth sample: alpha whatever ExtraSamples says, dropped when ignored.
  const auto rgba = OneStripPage(
      1, 1,
      [](TTiffBuilder& b) {
        // Tag 338 is absent, so nothing in the file says what the fourth sample is, and it is
        // still taken as opacity.
        b.Short(262, {2}).Short(258, {8, 8, 8, 8}).Short(277, {4});
      },
      Bytes({10, 20, 30, 40}));
  TTiffRead kept = ReadTiffBytes(rgba);
  ASSERT_NE(kept.Alpha, nullptr);
  EXPECT_EQ(kept.Alpha->GetPixel(0, 0), 40);
  // The file stores red, green, blue and TRGB lists blue first, so 10, 20, 30 appears as 30, 20,
  // 10. The colours are not divided by the alpha of 40, since nothing marks it as associated.
  EXPECT_EQ(kept.Bitmap->GetPixelRGB(0, 0), (TRGB{30, 20, 10}));
  TTiffReadOptions ignore;
  ignore.IgnoreAlpha = true;
  TTiffRead dropped = ReadTiffBytes(rgba, ignore);
  EXPECT_EQ(dropped.Alpha, nullptr);
  // Without the alpha the fourth byte must still be stepped over, and the colours must come out
  // the same.
  EXPECT_EQ(dropped.Bitmap->GetPixelRGB(0, 0), (TRGB{30, 20, 10}));

  // RGB with an associated alpha among two extra samples: the colours are
  // divided by alpha (at most 255; nothing under alpha 0).
  const auto extras = OneStripPage(
      3, 1,
      [](TTiffBuilder& b) {
        // Five samples per pixel: red, green, blue, then two extras. The 1 in tag 338 marks the
        // first extra as associated alpha; the second, the 9 in each pixel, must not affect the
        // result.
        b.Short(262, {2}).Short(258, {8, 8, 8, 8, 8}).Short(277, {5}).Short(338, {1, 0});
      },
      Bytes({64, 64, 200, 128, 9, 10, 10, 10, 0, 9, 200, 10, 10, 100, 9}));
  TTiffRead associated = ReadTiffBytes(extras);
  ASSERT_FALSE(associated.Aborting);
  // Colours are c * 255 / alpha, cut to a whole number: 64 * 255 / 128 = 127.5 gives 127, and 200
  // * 255 / 128 = 398 is held at 255.
  EXPECT_EQ(associated.Bitmap->GetPixelRGB(0, 0), (TRGB{255, 127, 127}));
  EXPECT_EQ(associated.Alpha->GetPixel(0, 0), 128);
  // Alpha is 0 here, so there is nothing to divide by and the colour becomes black.
  EXPECT_EQ(associated.Bitmap->GetPixelRGB(1, 0), (TRGB{0, 0, 0}));
  // Under alpha 100, 10 * 255 / 100 = 25.5 gives 25, and 200 gives 510, held at 255.
  EXPECT_EQ(associated.Bitmap->GetPixelRGB(2, 0), (TRGB{25, 25, 255}));
  // The same rule for exactly four samples.
  TTiffRead four = ReadTiffBytes(OneStripPage(
      1, 1,
      [](TTiffBuilder& b) {
        // The bytes match the first pixel above without its unused fifth sample, so the result
        // must be the same.
        b.Short(262, {2}).Short(258, {8, 8, 8, 8}).Short(277, {4}).Short(338, {1});
      },
      Bytes({64, 64, 200, 128})));
  ASSERT_NE(four.Alpha, nullptr);
  EXPECT_EQ(four.Bitmap->GetPixelRGB(0, 0), (TRGB{255, 127, 127}));

  // A palette index with alpha: the second sample is the opacity.
  std::vector<uint16_t> map(3 * 256, 0);
  TTiffRead palette = ReadTiffBytes(OneStripPage(
      1, 1,
      [&](TTiffBuilder& b) {
        // The map is all black, because only the opacity is checked. It must be present all the
        // same, as a palette page without colours is refused.
        b.Short(262, {3}).Short(258, {8, 8}).Short(277, {2}).Short(320, map);
      },
      Bytes({0, 200})));
  ASSERT_NE(palette.Alpha, nullptr);
  EXPECT_EQ(palette.Alpha->GetPixel(0, 0), 200);
}

TEST(TiffPage, CmykWithoutInkIsWhite) {
  const auto page = OneStripPage(
      1, 1,
      [](TTiffBuilder& b) {
        b.Short(262, {5}).Short(258, {8, 8, 8, 8}).Short(277, {4});
      },
      Bytes({0, 0, 0, 0}));
  EXPECT_EQ(ReadTiffBytes(page).Bitmap->GetPixelRGB(0, 0), (TRGB{255, 255, 255}));
  TTiffReadOptions native;
  native.Native = true;
  TTiffRead cmyk = ReadTiffBytes(page, native);
  EXPECT_EQ(cmyk.Bitmap->GetPixelFormat(), pxCMYK);
  // The native container holds ink inverted: four zero bytes in the file, meaning no ink, become
  // 0xFF in each channel.
  EXPECT_EQ(cmyk.Bitmap->GetPixelCMYK(0, 0), 0xFFFFFFFFu);
}

TEST(TiffPage, YCbCrSubsampledTwoByOneMatchesTiff2rgba) {
  REQUIRE_TOOL("tiff2rgba");
  REQUIRE_TOOL("tiffdump");
  // 4 x 2 pixels: per row two units of Y0 Y1 Cb Cr.
  const std::string data = Bytes({30, 90, 100, 160, 200, 220, 140, 90, 60, 70, 128, 128, 250, 5, 40, 200});
  const std::string page = OneStripPage(
      4, 2,
      [](TTiffBuilder& b) {
        // Factors 2 and 1 mean that two neighbouring pixels of a row share one Cb and one Cr. A
        // unit is thus 4 bytes for 2 pixels, a row of four pixels takes 8, and the page takes the
        // 16 bytes of data.
        b.Short(262, {6}).Short(258, {8, 8, 8}).Short(277, {3}).Short(530, {2, 1});
      },
      data);
  folio::test::TTempDir dir;
  // The command-line tool needs a file on disk, while the reader under test gets the same bytes
  // from memory.
  folio::test::WriteFileBytes(dir / "ycbcr.tif", page);
  TTiffRead read = ReadTiffBytes(page);
  ASSERT_FALSE(read.Aborting);
  const test::TRgbaImage ours = test::AsRgba(read);
  ASSERT_EQ(ours.Width, 4);
  ASSERT_EQ(ours.Height, 2);
  // A negative difference stands for pictures of different sizes. It is checked on its own below,
  // because it would also pass the upper limit of 2.
  const int difference = test::MaxDifference(ours, test::Tiff2Rgba(dir, dir / "ycbcr.tif"));
  EXPECT_GE(difference, 0) << "libtiff's picture has another size";
  EXPECT_LE(difference, 2);
  // A subsampling factor other than 1, 2 and 4 has no conversion: the page is refused.
  EXPECT_TRUE(ReadTiffBytes(OneStripPage(
                                4, 2,
                                [](TTiffBuilder& b) {
                                  // Same bytes, only the horizontal factor is 3, so the refusal
                                  // comes from the factor.
                                  b.Short(262, {6}).Short(258, {8, 8, 8}).Short(277, {3}).Short(530, {3, 1});
                                },
                                data))
                  .Aborting);
}

// ---------------------------------------------------------------------------
// Pages

std::string ThreePages(bool Intel) {
  // The pages are 1, 2 and 3 pixels wide, so the width read tells which page was chosen. Tags 256
  // and 257 are Short here and Long in the one-strip pages; both types must be read.
  TTiffBuilder b(Intel);
  for (int page = 0; page < 3; ++page) {
    // The builder starts with one empty directory, so the first page must not add another. Doing
    // so would leave a page without tags at the front.
    if (page > 0) b.NextDirectory();
    b.Short(256, {static_cast<uint16_t>(page + 1)}).Short(257, {1}).Short(262, {1}).Short(258, {8});
    b.Long(273, {0}).Long(279, {1});  // every page's one pixel is the header's first byte
  }
  return b.Build();
}

TEST(TiffPage, PagesAreCountedAndAPageThatIsNotThereIsAFailedRead) {
  // Both byte orders are run, since directory offsets, links and values are all encoded
  // differently.
  for (const bool intel : {true, false}) {
    TTiffReadOptions second;
    // Page counts from 0, so 1 is the second page, whose width is 2.
    second.Page = 1;
    TTiffRead read = ReadTiffBytes(ThreePages(intel), second);
    ASSERT_FALSE(read.Aborting);
    EXPECT_EQ(read.PageCount, 3);
    EXPECT_EQ(read.Params->GetImageCount(), 3);
    EXPECT_EQ(read.Bitmap->GetWidth(), 2);

    TTiffReadOptions missing;
    missing.Page = 5;
    TTiffRead none = ReadTiffBytes(ThreePages(intel), missing);
    EXPECT_TRUE(none.Aborting);
    // The pages are counted even though the requested one does not exist, so a caller can still
    // learn the valid range.
    EXPECT_EQ(none.PageCount, 3);
    EXPECT_TRUE(none.Bitmap->IsEmpty());
    EXPECT_EQ(none.Params->fWidth, 0);

    // The count on its own, without reading a page, must agree with what a full read reports.
    TMemoryStream stream(ThreePages(intel));
    EXPECT_EQ(CountTiffPages(stream), 3);
  }
}

TEST(TiffPage, PreviewReadsTheTagsOnly) {
  TTiffReadOptions preview;
  preview.Preview = true;
  // The third page, 3 pixels wide. The size is taken from its tags, while the bitmap must stay
  // empty.
  preview.Page = 2;
  TTiffRead read = ReadTiffBytes(ThreePages(true), preview);
  EXPECT_FALSE(read.Aborting);
  EXPECT_EQ(read.Params->fWidth, 3);
  EXPECT_TRUE(read.Bitmap->IsEmpty());
}

TEST(TiffPage, ThumbnailsAreSmall) {
  // One width on each side of the limit for thumbnails. The 400 in the expectations only separates
  // these two and is not a statement of the limit itself.
  for (const int width : {160, 640}) {
    const std::string page = OneStripPage(
        width, 1, [](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}); }, std::string(width, 'a'));
    TTiffReadOptions thumbnail;
    thumbnail.IsExifThumbnail = true;
    thumbnail.IgnoreAlpha = true;
    TTiffRead read = ReadTiffBytes(page, thumbnail);
    EXPECT_EQ(read.Aborting, width > 400) << width;
    EXPECT_EQ(read.Bitmap->GetWidth(), width > 400 ? 0 : width);
  }
}

TEST(TiffPage, OrientationIsKeptAndAppliedOnlyWhenAsked) {
  // 3 x 2 gray, stored turned a quarter anticlockwise (orientation 6).
  const std::string page = OneStripPage(
      3, 2, [](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}).Short(274, {6}); }, "abcdef");
  TTiffRead kept = ReadTiffBytes(page);
  EXPECT_EQ(kept.Params->GetTIFF_Orientation(), 6);
  EXPECT_EQ(kept.Params->GetEXIF_Orientation(), 6);
  // Without the option the picture stays as stored, 3 wide, and the orientation is handed on for
  // the caller to apply.
  EXPECT_EQ(kept.Bitmap->GetWidth(), 3);

  TTiffReadOptions turnUpright;
  turnUpright.AdjustOrientation = true;
  TTiffRead turned = ReadTiffBytes(page, turnUpright);
  ASSERT_FALSE(turned.Aborting);
  ASSERT_EQ(turned.Bitmap->GetWidth(), 2);
  std::string upright;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) upright += static_cast<char>(turned.Bitmap->GetPixelRGB(x, y).r);
  // Stored as abc over def. A quarter turn clockwise makes the left column, read from the bottom,
  // the first row: da, then eb, then fc.
  EXPECT_EQ(upright, "daebfc");
  // Once the turn has been applied the record must say 1, or whoever reads it next would turn the
  // picture again.
  EXPECT_EQ(turned.Params->GetTIFF_Orientation(), 1);
  // The record gives the size of the picture it describes.
  EXPECT_EQ(turned.Params->fWidth, 2);
  EXPECT_EQ(turned.Params->fHeight, 3);
}

// A white Group 4 page of 2000 x 2000 in 250 strips of 8 rows that all point
// at one 4-byte strip (8 rows coded as the row above, then the end of the
// data), as a writer storing blank rows once makes it: each strip decodes
// what the shared bytes give, so the page is whole, as libtiff and
// ImageMagick read it.
TEST(TiffPage, StripsThatShareTheirBytesEachDecodeThem) {
  // Two independent programs first confirm that the file is valid, so that a failure of the reader
  // cannot be blamed on the test data.
  REQUIRE_TOOL("tiffcp");
  REQUIRE_TOOL("convert");
  constexpr uint32_t kSide = 2000;
  constexpr uint32_t kStrips = kSide / 8;
  // Each of the two arrays of 250 Longs takes 1000 bytes after the directory. Their size does not
  // depend on StripAt, so building with 0 first gives the position of the shared strip.
  const auto build = [](uint32_t StripAt) {
    TTiffBuilder b(true);
    b.Long(256, {kSide}).Long(257, {kSide}).Short(258, {1}).Short(259, {4}).Short(262, {0}).Long(278, {8});
    b.Long(273, std::vector<uint32_t>(kStrips, StripAt)).Long(279, std::vector<uint32_t>(kStrips, 4));
    return b.Build();
  };
  // 0xFF is eight one-bit codes, each meaning a row equal to the one above; the first row is
  // compared with an imaginary white one. 00 10 01 is the end-of-block code, two 12-bit
  // end-of-line codes. The reference row must start white again in each strip.
  const std::string file = build(static_cast<uint32_t>(build(0).size())) + Bytes({0xFF, 0x00, 0x10, 0x01});

  folio::test::TTempDir dir;
  const auto path = dir / "shared.tif";
  folio::test::WriteFileBytes(path, file);
  EXPECT_EQ(folio::test::RunCommand("tiffcp " + test::Quoted(path) + " " + test::Quoted(dir / "copy.tif")).ExitCode, 0);
  // The darkest value of the picture is 1, full scale, only when every pixel is white.
  EXPECT_EQ(folio::test::RunCommand("convert " + test::Quoted(path) + " -format '%[fx:minima]' info:").Output, "1");

  TTiffRead read = ReadTiffBytes(file);
  ASSERT_FALSE(read.Aborting);
  ASSERT_EQ(read.Bitmap->GetWidth(), static_cast<int>(kSide));
  ASSERT_EQ(read.Bitmap->GetHeight(), static_cast<int>(kSide));
  ASSERT_EQ(read.Bitmap->GetPixelFormat(), px1g);
  // A row is 2000 / 8 = 250 bytes. White is 0 in the file (tag 262 is 0) but a set bit in the
  // container, hence 0xFF.
  const std::string white(kSide / 8, '\xFF');
  for (uint32_t y = 0; y < kSide; ++y) ASSERT_EQ(Row(read, static_cast<int>(y), kSide / 8), white) << y;
}

// ---------------------------------------------------------------------------
// Damaged and hostile files

struct THostileCase {
  const char* Name;
  // A function instead of a finished string, so each file is built when its own test runs.
  std::function<std::string()> File;
  // The expected value of Aborting. False marks damage that is tolerated, such as data that end
  // early or a loop behind the page wanted.
  bool Refused;
};

class TiffHostile : public ::testing::TestWithParam<THostileCase> {};

// Getting to the comparison is half of the test: an endless loop or a crash on the file fails it
// as surely as a wrong result.
TEST_P(TiffHostile, EndsCleanly) {
  TTiffRead read = ReadTiffBytes(GetParam().File());
  EXPECT_EQ(read.Aborting, GetParam().Refused);
}

const auto kGray8 = [](TTiffBuilder& b) { b.Short(262, {1}).Short(258, {8}); };

INSTANTIATE_TEST_SUITE_P(
    Files, TiffHostile,
    ::testing::Values(
        THostileCase{"DirectoryCycle",
                     [] {
                       TTiffBuilder b(true);
                       b.Short(256, {1}).Short(257, {1}).Short(262, {1}).Short(258, {8}).Long(273, {0}).Long(279, {1});
                       // The second directory links back to the first. The first page is sound, so
                       // the read succeeds, provided that following the chain stops at a directory
                       // already seen.
                       b.NextDirectory().Short(256, {1}).Short(257, {1}).LinkNext(1, 0);
                       return b.Build();
                     },
                     false},
        THostileCase{"FirstDirectoryPastTheEnd", [] { return std::string("II*\0\xFF\xFF\0\0", 8); }, true},
        THostileCase{"NoFirstDirectory", [] { return std::string("II*\0\0\0\0\0", 8); }, true},
        THostileCase{"UnknownByteOrder", [] { return std::string("IM*\0\x08\0\0\0", 8); }, true},
        THostileCase{"StripPastTheEnd",
                     [] {
                       TTiffBuilder b(true);
                       b.Short(256, {4}).Short(257, {4}).Short(262, {1}).Short(258, {8});
                       // Added in 32 bits, offset and count wrap round to 0x7FFFFFE0, which is
                       // less than the offset. A range check has to be done in a wider type or by
                       // subtraction.
                       b.Long(273, {0x7FFFFFF0}).Long(279, {0xFFFFFFF0});
                       return b.Build();
                     },
                     true},
        THostileCase{"HugeStripCount",
                     [] {
                       TTiffBuilder b(true);
                       b.Short(256, {4}).Short(257, {4}).Short(262, {1}).Short(258, {8});
                       // The count stands for 0x3FFFFFFF * 4 bytes, nearly 4 GB of offsets in a
                       // file of a few dozen bytes. Reserving memory by the count before comparing
                       // it with the file size would be the mistake to catch.
                       b.RawEntry(273, 4, 0x3FFFFFFF, std::string("\x08\0\0\0", 4)).Long(279, {16});
                       return b.Build();
                     },
                     true},
        THostileCase{
            "ElevenPlanes",
            [] {
              return OneStripPage(
                  2, 1,
                  [](TTiffBuilder& b) {
                    b.Short(262, {5}).Short(258, std::vector<uint16_t>(11, 8)).Short(277, {11}).Short(284, {2});
                  },
                  std::string(22, 'x'));
            },
            true},
        THostileCase{"DepthsDiffer",
                     [] {
                       return OneStripPage(
                           1, 1,
                           [](TTiffBuilder& b) {
                             b.Short(262, {2}).Short(258, {8, 8, 4}).Short(277, {3});
                           },
                           "xyz");
                     },
                     true},
        THostileCase{"UnknownCompression",
                     [] {
                       return OneStripPage(
                           1, 1,
                           [](TTiffBuilder& b) {
                             kGray8(b);
                             b.Short(259, {34925});
                           },
                           "x");
                     },
                     true},
        THostileCase{"BadLzwCodes",
                     [] {
                       // A clear code followed by code 300, which names no string.
                       return OneStripPage(
                           8, 8,
                           [](TTiffBuilder& b) {
                             kGray8(b);
                             // The first nine bits, 100000000, are 256, the clear code, and the
                             // next nine, 100101100, are 300. Right after a clear only codes up to
                             // 257 are defined, so this is an error, not an early end.
                             b.Short(259, {5});
                           },
                           Bytes({0x80, 0x4B, 0x00}));
                     },
                     true},
        THostileCase{"LzwEndingEarly",
                     [] {
                       return OneStripPage(
                           8, 8,
                           [](TTiffBuilder& b) {
                             kGray8(b);
                             // One byte cannot hold even a single 9-bit code. Data that run out
                             // are tolerated, unlike the invalid code in the case before.
                             b.Short(259, {5});
                           },
                           Bytes({0x80}));
                     },
                     false},
        THostileCase{"BadCcittCodes",
                     [] {
                       return OneStripPage(
                           50, 9, [](TTiffBuilder& b) { b.Short(262, {0}).Short(259, {4}); },
                           Bytes({0x00, 0x01, 0x02, 0x04, 0xF8, 0x00, 0x00, 0x00, 0x01, 0xFF, 0x13}));
                     },
                     false},
        THostileCase{"CcittLeftOfTheRow",
                     [] {
                       // Row 1 all black (horizontal: white 0, black 16); row 2 vertical-left-3
                       // codes against it, which would put a1 left of the row.
                       return OneStripPage(
                           16, 2, [](TTiffBuilder& b) { b.Short(262, {0}).Short(259, {4}); },
                           Bytes({0x26, 0xA0, 0xB8, 0x20, 0x40, 0xBF}));
                     },
                     false},
        THostileCase{"CorruptDeflate",
                     [] {
                       return OneStripPage(
                           8, 8,
                           [](TTiffBuilder& b) {
                             kGray8(b);
                             // The text is no valid zlib header, so nothing can be unpacked, and
                             // the page is still not refused.
                             b.Short(259, {8});
                           },
                           "not zlib");
                     },
                     false},
        THostileCase{"TilesBeyondTheirArray",
                     [] {
                       TTiffBuilder b(true);
                       b.Short(256, {40}).Short(257, {40}).Short(262, {1}).Short(258, {8});
                       // 40 pixels need three tiles of 16 each way, nine in all. Two offsets and
                       // one byte count are listed, so neither array may be indexed by tile number
                       // unchecked.
                       b.Short(322, {16}).Short(323, {16}).Long(324, {8, 8}).Long(325, {4});
                       return b.Build();
                     },
                     true},
        THostileCase{"HugeTiles",
                     [] {
                       TTiffBuilder b(true);
                       b.Short(256, {4}).Short(257, {4}).Short(262, {1}).Short(258, {8});
                       // One tile would be 2^30 by 2^30, that is 2^60 pixels, which overflows
                       // 32-bit sizes although the page itself is only 4 x 4.
                       b.Long(322, {0x40000000}).Long(323, {0x40000000}).Long(324, {8}).Long(325, {4});
                       return b.Build();
                     },
                     true},
        THostileCase{"TiledWithoutTiles",
                     [] {
                       // Tags 322 and 323 make the page tiled, but there are neither tile offsets
                       // (324) nor strips to fall back on.
                       TTiffBuilder b(true);
                       b.Short(256, {4}).Short(257, {4}).Short(262, {1}).Short(258, {8}).Short(322, {16}).Short(323,
                                                                                                                {16});
                       return b.Build();
                     },
                     true}),
    [](const ::testing::TestParamInfo<THostileCase>& Case) { return std::string(Case.param.Name); });

// ---------------------------------------------------------------------------
// Pages that claim more than their data hold

struct TClaimCase {
  const char* Name;
  std::function<std::string()> File;
};

class TiffClaims : public ::testing::TestWithParam<TClaimCase> {};

// Each is refused before anything is allocated for it: the container and the
// alpha mask stay empty, however many pixels the page claims.
TEST_P(TiffClaims, AreRefusedBeforeAnythingIsAllocated) {
  TTiffRead read = ReadTiffBytes(GetParam().File());
  EXPECT_TRUE(read.Aborting);
  EXPECT_TRUE(read.Bitmap->IsEmpty());
  // Either no mask was made or it has no width; both mean that no memory went into alpha.
  EXPECT_TRUE(read.Alpha == nullptr || read.Alpha->Width() == 0);
}

const auto kRgb8 = [](TTiffBuilder& b) { b.Short(262, {2}).Short(258, {8, 8, 8}).Short(277, {3}); };

// A tiled 8-bit gray page of Width x Height in tiles of TileSide, whose
// offsets and byte counts are Offsets and Counts (the bytes they point at are
// the file's own).
std::string TiledGrayPage(uint32_t Width, uint32_t Height, uint32_t TileSide, const std::vector<uint32_t>& Offsets,
                          const std::vector<uint32_t>& Counts) {
  TTiffBuilder b(true);
  b.Long(256, {Width}).Long(257, {Height}).Short(262, {1}).Short(258, {8});
  b.Long(322, {TileSide}).Long(323, {TileSide}).Long(324, Offsets).Long(325, Counts);
  // The filler keeps the offsets and counts used below inside the file, so a refusal comes from
  // the size claimed and not from a tile past the end.
  return b.Build() + std::string(4096, 'x');
}

// The first cases need 3000 * 3000 * 3 = 27,000,000 bytes and hold 16. Each further case breaks a
// different bound, so a check on the file size alone would not cover them all.
INSTANTIATE_TEST_SUITE_P(
    Pages, TiffClaims,
    ::testing::Values(
        // Uncompressed data cut short may claim a little more than they hold.
        TClaimCase{"UncompressedStripOfSixteenBytes",
                   [] { return OneStripPage(3000, 3000, kRgb8, std::string(16, '\0')); }},
        TClaimCase{"UncompressedRgbaStripOfSixteenBytes",
                   [] {
                     return OneStripPage(
                         3000, 3000,
                         [](TTiffBuilder& b) {
                           // The fourth sample would also need an alpha mask of 9,000,000 pixels,
                           // which must not be made either.
                           b.Short(262, {2}).Short(258, {8, 8, 8, 8}).Short(277, {4}).Short(338, {2});
                         },
                         std::string(16, '\0'));
                   }},
        TClaimCase{"OneTileOfSixteenBytes", [] { return TiledGrayPage(4096, 4096, 4096, {8}, {16}); }},
        // The page needs more strips or tiles than it lists.
        TClaimCase{"OneTileOfAPageOfTiles", [] { return TiledGrayPage(4000, 4000, 16, {8}, {256}); }},
        TClaimCase{"FewerStripsThanTheRowsNeed",
                   [] {
                     return OneStripPage(
                         16, 4000,
                         [](TTiffBuilder& b) {
                           kGray8(b);
                           // 4000 rows in strips of 8 need 500 strips and one is listed. That one
                           // is complete, 16 * 8 = 128 bytes, so only the number of strips is
                           // wrong.
                           b.Short(278, {8});
                         },
                         std::string(128, 'x'));
                   }},
        TClaimCase{"OnePlaneOfThree",
                   [] {
                     return OneStripPage(
                         1000, 1000,
                         [](TTiffBuilder& b) {
                           kRgb8(b);
                           // Separate planes need a strip for each of the three colours. The data
                           // fill one plane of 1000 x 1000 exactly, and the other two have none.
                           b.Short(284, {2});
                         },
                         std::string(1000000, 'x'));
                   }},
        // Compressed data give at most what their compression can expand to.
        TClaimCase{"PackBitsRuns",
                   [] {
                     std::string runs;
                     // 0x81 is -127 and repeats the next byte 128 times, the longest run there is.
                     // A hundred of them give 12,800 bytes of the 9,000,000 claimed.
                     for (int i = 0; i < 100; ++i) runs += Bytes({0x81, 0x00});
                     return OneStripPage(
                         3000, 3000,
                         [](TTiffBuilder& b) {
                           kGray8(b);
                           b.Short(259, {32773});
                         },
                         runs);
                   }},
        TClaimCase{"LzwCodes",
                   [] {
                     return OneStripPage(
                         3000, 3000,
                         [](TTiffBuilder& b) {
                           kGray8(b);
                           // 41 bytes hold 36 codes of nine bits. The first clears the table, and
                           // each later string is at most one byte longer than the last, so no
                           // more than 630 bytes can come out.
                           b.Short(259, {5});
                         },
                         Bytes({0x80}) + std::string(40, '\0'));
                   }},
        TClaimCase{"DeflatedZeros",
                   [] {
                     return OneStripPage(
                         3000, 3000,
                         [](TTiffBuilder& b) {
                           kRgb8(b);
                           // Zeros deflate about as far as the format allows, roughly 1000 to 1.
                           // Even so they unpack to 1,048,576 bytes, against 27,000,000 claimed.
                           b.Short(259, {8});
                         },
                         folio::test::ZlibDeflated(std::string(1 << 20, '\0')));
                   }},
        // A fax row takes a bit at least; a one-dimensional one a bit per 277
        // pixels at least.
        TClaimCase{"G4Rows",
                   [] {
                     // 100 bytes are 800 bits, enough for 800 rows at one bit each, and the page
                     // claims 20,000.
                     return OneStripPage(
                         1728, 20000, [](TTiffBuilder& b) { b.Short(262, {0}).Short(259, {4}); },
                         std::string(100, '\0'));
                   }},
        TClaimCase{"G3OneDimensionalRowsOfManyPixels",
                   [] {
                     // Ten rows alone would pass a limit of one bit per row. At 277 pixels per
                     // bit, a row of 60,000 takes 217 bits, so ten need 2170 and only 800 are
                     // there.
                     return OneStripPage(
                         60000, 10, [](TTiffBuilder& b) { b.Short(262, {0}).Short(259, {3}); }, std::string(100, '\0'));
                   }},
        // A Huffman-coded JPEG block of 8 x 8 samples takes a bit at least.
        TClaimCase{"JpegStrip",
                   [] {
                     return OneStripPage(
                         4000, 4000,
                         [](TTiffBuilder& b) {
                           kRgb8(b);
                           // The page has 500 * 500 = 250,000 blocks per colour, which need far
                           // more than the 800 bits given.
                           b.Short(259, {7});
                         },
                         std::string(100, '\0'));
                   }},
        TClaimCase{"OldJpegStrip",
                   [] {
                     return OneStripPage(
                         4000, 4000,
                         [](TTiffBuilder& b) {
                           kRgb8(b);
                           // For the old JPEG form, tags 513 and 514 give the place and length of
                           // the JPEG data: 20 bytes from offset 8, inside the file but much too
                           // few for the blocks.
                           b.Short(259, {6}).Long(513, {8}).Long(514, {20});
                         },
                         std::string(100, '\0'));
                   }}),
    [](const ::testing::TestParamInfo<TClaimCase>& Case) { return std::string(Case.param.Name); });

}  // namespace
}  // namespace folio::imaging
