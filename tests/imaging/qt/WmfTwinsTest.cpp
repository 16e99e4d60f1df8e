// WMF records that the translation turns into their EMF twins, drawn: the
// region records (in logical units, carried to the device's), palettes and
// PALETTEINDEX colours, and the device-bitmap pattern brush.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/qt/qtmetafile.h"
#include "metafile/WmfToEmf.h"
#include "tests/imaging/qt/MetafileTestSupport.h"
#include "tests/metafile/WmfBuilder.h"

namespace folio::imaging {
namespace {

using folio::imaging::test::At;
using folio::metafile::TWmfBuilder;

// The WMF through its EMF form onto a white image of Width x Height (a null
// image when the translation fails).
QImage PlayedOnWhite(const std::vector<uint8_t>& Wmf, int Width, int Height) {
  const std::optional<std::vector<uint8_t>> emf = metafile::WmfToEmf(Wmf);
  EXPECT_TRUE(emf.has_value());
  if (!emf) return {};
  QImage image(Width, Height, QImage::Format_BGR888);
  image.fill(Qt::white);
  PlayEmf(*emf, image);
  return image;
}

// A rectangular region object in logical units: one scan of one pair.
void CreateRegion(TWmfBuilder& Out, int Left, int Top, int Right, int Bottom) {
  Out.Record(0x06FF, {0, 6, 0, 0, 38, 1, 2, Left, Top, Right, Bottom, 2, Top, Bottom, Left, Right, 2});
}

std::string Bytes(std::initializer_list<int> Values) {
  std::string out;
  for (int v : Values) out.push_back(static_cast<char>(v));
  return out;
}

// META_TEXTOUT of Text at (X, Y).
void WmfTextOut(TWmfBuilder& Out, const std::string& Text, int X, int Y) {
  std::string tail = Text;
  if (tail.size() % 2) tail.push_back('\0');
  TWmfBuilder::Put16(tail, static_cast<uint16_t>(Y));
  TWmfBuilder::Put16(tail, static_cast<uint16_t>(X));
  Out.Record(0x0521, {static_cast<int>(Text.size())}, tail);
}

// META_EXTTEXTOUT of Text at (X, Y), each character Advance units on.
void WmfExtTextOut(TWmfBuilder& Out, const std::string& Text, int X, int Y, int Advance) {
  std::string tail = Text;
  if (tail.size() % 2) tail.push_back('\0');
  for (size_t i = 0; i < Text.size(); ++i) TWmfBuilder::Put16(tail, static_cast<uint16_t>(Advance));
  Out.Record(0x0A32, {Y, X, static_cast<int>(Text.size()), 0}, tail);
}

TEST(WmfTwins, AWmfCarryingItsEmfIsDrawnFromTheEmf) {
  // Whole pieces whose checksum holds: the EMF, blue and green; a wrong
  // checksum: the WMF's own records, red.
  using TChecksum = TWmfBuilder::TChecksum;
  for (const auto& [checksum, left, right] : {std::tuple{TChecksum::WordsAddUpToZero, 0x0000FFu, 0x00FF00u},
                                              std::tuple{TChecksum::Wrong, 0xFF0000u, 0xFF0000u}}) {
    const QImage image = PlayedOnWhite(test::WmfCarryingItsEmf(checksum), 96, 48);
    for (const int y : {0, 24, 47}) {
      EXPECT_EQ(At(image, 0, y), left) << y;
      EXPECT_EQ(At(image, 47, y), left) << y;
      EXPECT_EQ(At(image, 48, y), right) << y;
      EXPECT_EQ(At(image, 95, y), right) << y;
    }
  }
}

TEST(WmfTwins, CharacterExtraAndJustificationSpaceTheTextAsGdiDoes) {
  // 300 x 80 units at 96 to the inch: a unit a pixel. Black 20-pixel Arial
  // on baselines 20, 45 and 70; the strokes of the I's are found on rows
  // above the baselines.
  TWmfBuilder wmf;
  wmf.Record(0x02FB, {-20, 0, 0, 0, 400}, std::string("\0\0\0\0\0\0\0\0Arial\0", 14));  // slot 0
  wmf.Record(0x012D, {0});
  wmf.Record(0x0102, {1});   // SETBKMODE transparent
  wmf.Record(0x012E, {24});  // SETTEXTALIGN TA_BASELINE
  WmfTextOut(wmf, "IIII", 10, 20);
  wmf.Record(0x0108, {6});  // SETTEXTCHAREXTRA: 6 units after every character
  WmfTextOut(wmf, "IIII", 10, 45);
  WmfExtTextOut(wmf, "III", 10, 70, 14);  // its own advances gain the extra too
  wmf.Record(0x001E, {});                 // SAVEDC
  wmf.Record(0x0108, {0});
  wmf.Record(0x020A, {2, 21});  // SETTEXTJUSTIFICATION: 21 units over 2 breaks (11, then 10)
  WmfExtTextOut(wmf, "I I I", 150, 20, 10);
  wmf.Record(0x0127, {-1});  // RESTOREDC: the extra of 6 back, no justification
  WmfExtTextOut(wmf, "I I", 150, 45, 10);

  const QImage image = PlayedOnWhite(wmf.File(1, 96, 300, 80), 300, 80);
  const std::vector<int> plain = test::DarkRunStarts(image, 15, 0, 140), extra = test::DarkRunStarts(image, 40, 0, 140);
  ASSERT_EQ(plain.size(), 4u);
  ASSERT_EQ(extra.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    // The font's own advance, rounded to a unit, plus 6.
    const int added = (extra[i] - extra[i - 1]) - (plain[i] - plain[i - 1]);
    EXPECT_GE(added, 5) << i;
    EXPECT_LE(added, 7) << i;
  }
  EXPECT_EQ(test::DarkRunStarts(image, 65, 0, 140), (std::vector<int>{extra[0], extra[0] + 20, extra[0] + 40}));
  const std::vector<int> justified = test::DarkRunStarts(image, 15, 140, 300);
  ASSERT_EQ(justified.size(), 3u);
  EXPECT_EQ(justified[1] - justified[0], 31);
  EXPECT_EQ(justified[2] - justified[1], 30);
  const std::vector<int> restored = test::DarkRunStarts(image, 40, 140, 300);
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[1] - restored[0], 32);
}

TEST(WmfTwins, TheMappingModeIsRestoredWithTheSavedStateAndPlacesRegions) {
  // 200 x 100 units at 96 to the inch over 200 x 100 pixels. An isotropic
  // mapping of a 100 x 100 window keeps the smaller scale (a unit a pixel);
  // the anisotropic one inside a saved state stretches x twice.
  TWmfBuilder wmf;
  wmf.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // slot 0: red brush
  wmf.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // slot 1: blue brush
  CreateRegion(wmf, 0, 0, 50, 50);             // slot 2
  CreateRegion(wmf, 0, 60, 50, 100);           // slot 3
  wmf.Record(0x0103, {7});                     // SETMAPMODE MM_ISOTROPIC
  wmf.Record(0x020C, {100, 100});              // SETWINDOWEXT
  wmf.Record(0x001E, {});                      // SAVEDC
  wmf.Record(0x0103, {8});                     // SETMAPMODE MM_ANISOTROPIC
  wmf.Record(0x0228, {3, 1});                  // FILLREGION blue: pixels 0..99 x 60..99
  wmf.Record(0x0127, {-1});                    // RESTOREDC: isotropic again
  wmf.Record(0x0228, {2, 0});                  // FILLREGION red: pixels 0..49 x 0..49

  const QImage image = PlayedOnWhite(wmf.File(4, 96, 200, 100), 200, 100);
  EXPECT_EQ(At(image, 25, 25), 0xFF0000u);
  EXPECT_EQ(At(image, 75, 25), 0xFFFFFFu);
  EXPECT_EQ(At(image, 75, 80), 0x0000FFu);
  EXPECT_EQ(At(image, 150, 80), 0xFFFFFFu);
}

TEST(WmfTwins, RegionsPalettesAndPatternBrushesAreDrawn) {
  // 400 x 200 logical units at 192 to the inch: 200 x 100 pixels, two units a pixel.
  TWmfBuilder wmf;
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});         // slot 0: PS_NULL pen
  wmf.Record(0x012D, {0});                     // selected
  wmf.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // slot 1: red brush
  CreateRegion(wmf, 20, 20, 60, 60);           // slot 2
  wmf.Record(0x0228, {2, 1});                  // FILLREGION: pixels 10..29
  CreateRegion(wmf, 80, 20, 160, 80);          // slot 3
  wmf.Record(0x0429, {3, 1, 4, 6});            // FRAMEREGION: 3 pixels wide, 2 high
  CreateRegion(wmf, 180, 20, 220, 60);         // slot 4
  wmf.Record(0x012A, {4});                     // INVERTREGION
  // A palette (red, green, blue, flags entries), selected and realized; a
  // brush of PALETTEINDEX(1) paints the region selected as the clip.
  wmf.Record(0x00F7, {0x300, 2}, Bytes({0, 0, 0, 0, 0x10, 0x80, 0xF0, 0}));  // slot 5
  wmf.Record(0x0234, {5});
  wmf.Record(0x0035, {});
  wmf.Record(0x02FC, {0, 0x0001, 0x0100, 0});  // slot 6: PALETTEINDEX(1)
  wmf.Record(0x012D, {6});
  CreateRegion(wmf, 240, 20, 280, 60);                 // slot 7
  wmf.Record(0x012B, {7});                             // PAINTREGION
  wmf.Record(0x0037, {1, 1}, Bytes({0, 0xFF, 0, 0}));  // SETPALENTRIES: entry 1 green
  wmf.Record(0x02FC, {0, 0x0001, 0x0100, 0});          // slot 8
  wmf.Record(0x012D, {8});
  wmf.Record(0x041B, {60, 340, 20, 300});  // RECTANGLE (bottom, right, top, left)
  // A monochrome device bitmap of 8 x 8, stripes of 1 and 0 bits: the 1s in
  // the background colour, the 0s in the text colour.
  std::string pattern;
  for (int row = 0; row < 8; ++row) pattern += Bytes({row % 2 ? 0x00 : 0xFF, 0});
  wmf.Record(0x0209, {0x0000, 0x00FF});                                                           // SETTEXTCOLOR blue
  wmf.Record(0x0201, {0xFFFF, 0x0000});                                                           // SETBKCOLOR yellow
  wmf.Record(0x01F9, {0, 8, 8, 2}, Bytes({1, 1, 0, 0, 0, 0}) + std::string(18, '\0') + pattern);  // slot 9
  wmf.Record(0x012D, {9});
  wmf.Record(0x041B, {180, 100, 100, 20});
  // SELECTCLIPREGION, then a red rectangle over more than the clip.
  CreateRegion(wmf, 240, 100, 320, 140);  // slot 10
  wmf.Record(0x012C, {10});
  wmf.Record(0x012D, {1});
  wmf.Record(0x041B, {200, 400, 100, 200});

  const QImage image = PlayedOnWhite(wmf.File(12, 192, 400, 200), 200, 100);

  EXPECT_EQ(At(image, 20, 20), 0xFF0000u);  // the filled region, in pixels 10..29
  EXPECT_EQ(At(image, 29, 29), 0xFF0000u);
  EXPECT_EQ(At(image, 31, 20), 0xFFFFFFu);
  EXPECT_EQ(At(image, 40, 25), 0xFF0000u);  // the frame: 3 pixels on the sides
  EXPECT_EQ(At(image, 42, 25), 0xFF0000u);
  EXPECT_EQ(At(image, 44, 25), 0xFFFFFFu);
  EXPECT_EQ(At(image, 60, 11), 0xFF0000u);  // 2 on top
  EXPECT_EQ(At(image, 60, 13), 0xFFFFFFu);
  EXPECT_EQ(At(image, 100, 20), 0x000000u);  // inverted
  EXPECT_EQ(At(image, 130, 20), 0x1080F0u);  // the palette's entry 1
  EXPECT_EQ(At(image, 160, 20), 0x00FF00u);  // the entry as set again
  EXPECT_EQ(At(image, 30, 56), 0xFFFF00u);   // pattern row 0: 1 bits
  EXPECT_EQ(At(image, 30, 57), 0x0000FFu);   // pattern row 1: 0 bits
  EXPECT_EQ(At(image, 130, 60), 0xFF0000u);  // inside the clip region
  EXPECT_EQ(At(image, 130, 80), 0xFFFFFFu);
  EXPECT_EQ(At(image, 170, 60), 0xFFFFFFu);
}

TEST(WmfTwins, PaletteIndexBitmapsAndPatternBrushesOfDeviceAndPackedBitmaps) {
  // 60 x 10 logical units at 96 to the inch: one unit a pixel.
  TWmfBuilder wmf;
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});  // slot 0: PS_NULL pen
  wmf.Record(0x012D, {0});
  wmf.Record(0x00F7, {0x300, 3}, Bytes({0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0}));  // slot 1: black, red, green
  wmf.Record(0x0234, {1});
  wmf.Record(0x0035, {});
  // STRETCHDIB of a 1-bit bitmap of 2 x 1 whose colour table holds the
  // palette indexes 2 and 1 (DIB_PAL_COLORS) over 10 x 10 pixels; the same
  // bitmap by SETDIBTODEV at 1:1 from (36, 2).
  const std::string info = Bytes({40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0}) + std::string(24, '\0');
  const std::string dib = info + Bytes({2, 0, 1, 0}) + Bytes({0x40, 0, 0, 0});
  wmf.Record(0x0F43, {0x0020, 0x00CC, 1, 1, 2, 0, 0, 10, 10, 0, 0}, dib);
  wmf.Record(0x0D33, {1, 1, 0, 0, 0, 1, 2, 2, 36}, dib);
  // Device bitmaps of 2 x 1 as pattern brushes: 4 bits, the pixels 9 and
  // 12 of the 16 colours (red, blue); 8 bits, the system palette's 249 and
  // 3 (red, olive).
  wmf.Record(0x01F9, {0, 2, 1, 2}, Bytes({1, 4, 0, 0, 0, 0}) + std::string(18, '\0') + Bytes({0x9C, 0}));  // slot 2
  wmf.Record(0x012D, {2});
  wmf.Record(0x041B, {10, 20, 0, 10});
  wmf.Record(0x01F9, {0, 2, 1, 2}, Bytes({1, 8, 0, 0, 0, 0}) + std::string(18, '\0') + Bytes({249, 3}));  // slot 3
  wmf.Record(0x012D, {3});
  wmf.Record(0x041B, {10, 30, 0, 20});
  // A BS_PATTERN brush of a packed 4-bit bitmap of 2 x 1 (entries 0 and 1:
  // blue, yellow) whose colour usage says DIB_PAL_COLORS: its table holds
  // colours all the same.
  std::string table = Bytes({0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0});
  table += std::string(14 * 4, '\0');
  const std::string packed =
      Bytes({40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 4, 0}) + std::string(24, '\0') + table + Bytes({0x01, 0, 0, 0});
  wmf.Record(0x0142, {3, 1}, packed);  // slot 4
  wmf.Record(0x012D, {4});
  wmf.Record(0x041B, {10, 60, 0, 44});

  const QImage image = PlayedOnWhite(wmf.File(5, 96, 60, 10), 60, 10);
  EXPECT_EQ(At(image, 2, 5), 0x00FF00u);  // index 2
  EXPECT_EQ(At(image, 7, 5), 0xFF0000u);  // index 1
  EXPECT_EQ(At(image, 10, 5), 0xFF0000u);
  EXPECT_EQ(At(image, 11, 5), 0x0000FFu);
  EXPECT_EQ(At(image, 20, 5), 0xFF0000u);
  EXPECT_EQ(At(image, 21, 5), 0x808000u);
  EXPECT_EQ(At(image, 35, 5), 0xFFFFFFu);
  EXPECT_EQ(At(image, 36, 2), 0x00FF00u);  // SETDIBTODEV: index 2
  EXPECT_EQ(At(image, 37, 2), 0xFF0000u);  // index 1
  EXPECT_EQ(At(image, 38, 2), 0xFFFFFFu);
  EXPECT_EQ(At(image, 36, 3), 0xFFFFFFu);
  EXPECT_EQ(At(image, 46, 5), 0x0000FFu);
  EXPECT_EQ(At(image, 47, 5), 0xFFFF00u);
}

TEST(WmfTwins, RestoringTheStateBringsBackTheWindowAndColoursOfRegionsAndDeviceBitmaps) {
  // 40 x 10 logical units at 96 to the inch: one unit a pixel. The window
  // and the text colour change inside a saved state; after its restore a
  // region lies where the first window puts it and a monochrome device
  // bitmap paints its 0 bits in the first text colour.
  TWmfBuilder wmf;
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});         // slot 0: PS_NULL pen
  wmf.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // slot 1: red brush
  wmf.Record(0x0209, {0x0000, 0x00FF});        // SETTEXTCOLOR blue
  wmf.Record(0x001E, {});                      // SAVEDC
  wmf.Record(0x020B, {0, -20});                // SETWINDOWORG
  wmf.Record(0x0209, {0xFF00, 0x0000});        // SETTEXTCOLOR green
  wmf.Record(0x0127, {-1});                    // RESTOREDC
  CreateRegion(wmf, 0, 0, 10, 10);             // slot 2
  wmf.Record(0x0228, {2, 1});                  // FILLREGION
  // STRETCHBLT of a Bitmap16 of 2 x 1 pixels, 1 bit (a 0 bit, then a 1 bit), over 10 x 10.
  wmf.Record(0x0B23, {0x0020, 0x00CC, 1, 2, 0, 0, 10, 10, 0, 20, 0, 2, 1, 2}, Bytes({1, 1, 0x40, 0}));

  const QImage image = PlayedOnWhite(wmf.File(3, 96, 40, 10), 40, 10);
  EXPECT_EQ(At(image, 5, 5), 0xFF0000u);
  EXPECT_EQ(At(image, 25, 5), 0xFFFFFFu);  // (where the moved window would have put the region)
  EXPECT_EQ(At(image, 22, 5), 0x0000FFu);  // the 0 bit
  EXPECT_EQ(At(image, 27, 5), 0xFFFFFFu);  // the 1 bit: the background colour
}

TEST(WmfTwins, AnOffsetClipMovesByLogicalUnits) {
  // 80 x 20 logical units at 192 to the inch: two units a pixel. A clip of
  // units 0..20 moved 40 units right lets a red rectangle over everything
  // paint pixels 20..29 only.
  TWmfBuilder wmf;
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});  // slot 0: PS_NULL pen
  wmf.Record(0x012D, {0});
  wmf.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // slot 1: red brush
  wmf.Record(0x012D, {1});
  wmf.Record(0x0416, {20, 20, 0, 0});  // INTERSECTCLIPRECT (bottom, right, top, left)
  wmf.Record(0x0220, {0, 40});         // OFFSETCLIPRGN (y, x)
  wmf.Record(0x041B, {20, 80, 0, 0});

  const QImage image = PlayedOnWhite(wmf.File(2, 192, 80, 20), 40, 10);
  EXPECT_EQ(At(image, 5, 5), 0xFFFFFFu);
  EXPECT_EQ(At(image, 20, 5), 0xFF0000u);
  EXPECT_EQ(At(image, 29, 5), 0xFF0000u);
  EXPECT_EQ(At(image, 31, 5), 0xFFFFFFu);
}

TEST(WmfTwins, TheViewportRecordsPlaceTheDrawingInDevicePixels) {
  // 80 x 20 logical units at 192 to the inch: a viewport of 40 x 10 pixels.
  TWmfBuilder wmf;
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});  // slot 0: PS_NULL pen
  wmf.Record(0x012D, {0});
  wmf.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // slot 1: red brush
  wmf.Record(0x012D, {1});
  wmf.Record(0x001E, {});       // SAVEDC
  wmf.Record(0x020D, {0, 10});  // SETVIEWPORTORG (y, x)
  wmf.Record(0x0211, {0, 4});   // OFFSETVIEWPORTORG: 14 pixels right
  wmf.Record(0x041B, {10, 20, 0, 0});
  wmf.Record(0x0127, {-1});                    // RESTOREDC: the viewport's origin back at 0
  wmf.Record(0x0412, {1, 1, 2, 1});            // SCALEVIEWPORTEXT (y denom, y num, x denom, x num): half as wide
  wmf.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // slot 2: blue brush
  wmf.Record(0x012D, {2});
  wmf.Record(0x041B, {20, 80, 10, 60});
  wmf.Record(0x020E, {10, 80});                // SETVIEWPORTEXT (y, x): a unit a pixel across
  wmf.Record(0x02FC, {0, 0xFF00, 0x0000, 0});  // slot 3: green brush
  wmf.Record(0x012D, {3});
  wmf.Record(0x041B, {10, 36, 0, 30});

  const QImage image = PlayedOnWhite(wmf.File(4, 192, 80, 20), 40, 10);
  EXPECT_EQ(At(image, 11, 2), 0xFFFFFFu);
  EXPECT_EQ(At(image, 18, 2), 0xFF0000u);  // units 0..20 at pixels 14..24
  EXPECT_EQ(At(image, 26, 2), 0xFFFFFFu);
  EXPECT_EQ(At(image, 17, 7), 0x0000FFu);  // units 60..80 at pixels 15..20
  EXPECT_EQ(At(image, 31, 7), 0xFFFFFFu);  // not where the offset origin would put them
  EXPECT_EQ(At(image, 35, 7), 0xFFFFFFu);  // nor where the unscaled extent would
  EXPECT_EQ(At(image, 33, 2), 0x00FF00u);  // units 30..36 at pixels 30..36
}

TEST(WmfTwins, FloodFillsFillUpToTheirBorderOrOverTheirSurface) {
  // 80 x 20 logical units at 192 to the inch: two units a pixel. A black
  // outline at pixels 5..24 x 1..8 is filled up to its border in red from
  // inside, then the white around it is filled in blue.
  TWmfBuilder wmf;
  wmf.Record(0x02FA, {0, 1, 0, 0, 0});  // slot 0: black pen
  wmf.Record(0x012D, {0});
  wmf.Record(0x02FC, {1, 0, 0, 0});  // slot 1: hollow brush
  wmf.Record(0x012D, {1});
  wmf.Record(0x041B, {18, 50, 2, 10});
  wmf.Record(0x02FC, {0, 0x00FF, 0x0000, 0});  // slot 2: red brush
  wmf.Record(0x012D, {2});
  wmf.Record(0x0419, {0, 0, 10, 30});          // FLOODFILL (colour, y, x) up to black
  wmf.Record(0x02FC, {0, 0x0000, 0x00FF, 0});  // slot 3: blue brush
  wmf.Record(0x012D, {3});
  wmf.Record(0x0548, {1, 0xFFFF, 0x00FF, 2, 2});  // EXTFLOODFILL (mode, colour, y, x) over white

  const QImage image = PlayedOnWhite(wmf.File(4, 192, 80, 20), 40, 10);
  EXPECT_EQ(At(image, 7, 3), 0xFF0000u);
  EXPECT_EQ(At(image, 22, 6), 0xFF0000u);
  EXPECT_EQ(At(image, 5, 4), 0x000000u);  // the outline stays
  EXPECT_EQ(At(image, 2, 5), 0x0000FFu);
  EXPECT_EQ(At(image, 30, 5), 0x0000FFu);  // the first fill stopped at the outline
  EXPECT_EQ(At(image, 39, 9), 0x0000FFu);
}

}  // namespace
}  // namespace folio::imaging
