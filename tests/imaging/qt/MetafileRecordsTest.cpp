// What the player's less common records draw, checked by pixel facts that
// follow from how GDI draws them: raster operations, styled pens, hatched
// and pattern brushes, gradients, regions, the blits with masks,
// parallelograms and per-pixel alpha, device bits, palettes, and the
// poly-draw, angle-arc and text records.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "imaging/qt/qtmetafile.h"
#include "tests/imaging/qt/MetafileTestSupport.h"

namespace folio::imaging {
namespace {

using namespace folio::imaging::test;
using namespace folio::metafile;

// Played onto white, as the image layer plays (24-bit rows) or onto 32-bit rows.
QImage Played(const std::vector<uint8_t>& Emf, int Width, int Height, QImage::Format Format = QImage::Format_BGR888) {
  QImage image(Width, Height, Format);
  image.fill(Qt::white);
  PlayEmf(Emf, image);
  return image;
}

// A one-pixel line passes through (X, Y) or a pixel beside it: the frame's
// 0.01 mm make the picture's pixels a hair smaller than the image's.
bool BlackNear(const QImage& Image, int X, int Y) {
  for (int y = Y - 1; y <= Y + 1; ++y)
    for (int x = X - 1; x <= X + 1; ++x)
      if (Image.rect().contains(x, y) && At(Image, x, y) == 0) return true;
  return false;
}

// The row of the image with the fewest white pixels.
int InkiestRow(const QImage& Image) {
  int best = 0, bestCount = -1;
  for (int y = 0; y < Image.height(); ++y) {
    int count = 0;
    for (int x = 0; x < Image.width(); ++x) count += At(Image, x, y) != 0xFFFFFF;
    if (count > bestCount) {
      best = y;
      bestCount = count;
    }
  }
  return best;
}

// 24-bit colours (0xRRGGBB) given top row first.
TDib Dib24(int Width, const std::vector<std::vector<uint32_t>>& Rows) {
  TDib dib{InfoHeader(Width, static_cast<int32_t>(Rows.size()), 24), {}};
  for (auto row = Rows.rbegin(); row != Rows.rend(); ++row) {
    size_t start = dib.Bits.size();
    for (uint32_t c : *row)
      for (int shift : {0, 8, 16}) dib.Bits.push_back(static_cast<uint8_t>(c >> shift));
    while ((dib.Bits.size() - start) % 4) dib.Bits.push_back(0);
  }
  return dib;
}

// 32-bit premultiplied pixels (0xAARRGGBB) of one row.
TDib Dib32(const std::vector<uint32_t>& Row) {
  TDib dib{InfoHeader(static_cast<int32_t>(Row.size()), 1, 32), {}};
  for (uint32_t c : Row) Put32(dib.Bits, c);
  return dib;
}

constexpr uint32_t kSrcCopyRop = 0x00CC0020;

// EMR_STRETCHDIBITS of Source pixels of Dib (from its top left) over Dest
// from the origin, with the colour usage and raster operation given.
void StretchDib(TEmfWriter& Out, const TDib& Dib, TEmfPoint Source, uint32_t Usage, uint32_t Rop, TEmfPoint Dest) {
  Out.Begin(EMR_STRETCHDIBITS);
  Out.PutRect({});
  for (int32_t v : {0, 0, 0, 0, Source.X, Source.Y}) Out.PutI32(v);
  const uint32_t infoSize = static_cast<uint32_t>(Dib.Info.size());
  for (uint32_t v : {80u, infoSize, 80 + infoSize, static_cast<uint32_t>(Dib.Bits.size()), Usage, Rop}) Out.Put32(v);
  Out.PutI32(Dest.X);
  Out.PutI32(Dest.Y);
  PutDib(Out, Dib);
  Out.End();
}

// A brush record of Type (EMR_CREATEMONOBRUSH or EMR_CREATEDIBPATTERNBRUSHPT)
// of Dib at Handle, with the colour usage given.
void Fill(TEmfWriter& Out, uint32_t Handle, uint32_t Color, TEmfRect Rect) {
  SolidBrush(Out, Handle, Color);
  Out.Record(EMR_RECTANGLE, {Rect.Left, Rect.Top, Rect.Right, Rect.Bottom});
}

TEST(MetafileRecords, BinaryRasterOperationsCombinePenAndDestination) {
  // A brush of 0xF0F0F0 (in GDI's byte order it is the same) over a ground of 0x336699.
  const struct {
    int32_t Rop2;
    uint32_t Expected;
  } cases[] = {
      {13, 0xF0F0F0},             // R2_COPYPEN
      {6, 0xCC9966},              // R2_NOT
      {7, 0x336699 ^ 0xF0F0F0},   // R2_XORPEN
      {1, 0x000000},              // R2_BLACK
      {16, 0xFFFFFF},             // R2_WHITE
      {11, 0x336699},             // R2_NOP
      {9, 0x336699 & 0xF0F0F0},   // R2_MASKPEN
      {15, 0x336699 | 0xF0F0F0},  // R2_MERGEPEN
  };
  for (const QImage::Format format : {QImage::Format_BGR888, QImage::Format_RGB32})
    for (const auto& c : cases) {
      const std::vector<uint8_t> emf = MakeEmf(20, 20, [&](TEmfWriter& out) {
        Fill(out, 1, 0x996633, {0, 0, 21, 21});
        out.Record(EMR_SETROP2, {c.Rop2});
        Fill(out, 2, 0xF0F0F0, {5, 5, 15, 15});
      });
      const QImage image = Played(emf, 20, 20, format);
      EXPECT_EQ(At(image, 10, 10), c.Expected) << c.Rop2 << " " << format;
      EXPECT_EQ(At(image, 2, 2), 0x336699u) << c.Rop2;
    }
}

// The lengths of the runs of one colour along row Y from X0 (the first run
// is of First's colour).
std::vector<int> RunsAlong(const QImage& Image, int Y, int X0, int X1) {
  std::vector<int> runs;
  uint32_t current = At(Image, X0, Y);
  int length = 0;
  for (int x = X0; x < X1; ++x) {
    if (At(Image, x, Y) == current) {
      ++length;
      continue;
    }
    runs.push_back(length);
    current = At(Image, x, Y);
    length = 1;
  }
  runs.push_back(length);
  return runs;
}

TEST(MetafileRecords, StyledPensDashAsGdiDoes) {
  // Cosmetic pens dash in pixels, 3 to the style unit: PS_DASH 18 on, 6 off;
  // PS_DOT 3 and 3; a user style of (5, 2) units; the gaps of an opaque
  // background take its colour.
  const struct {
    uint32_t Style;
    std::vector<uint32_t> User;
    std::vector<int> Runs;
  } cases[] = {
      {1, {}, {18, 6, 18, 6, 18}},
      {2, {}, {3, 3, 3, 3, 3, 3}},
      {3, {}, {9, 6, 3, 6, 9}},
      {7, {5, 2}, {15, 6, 15, 6, 15}},
  };
  for (const auto& c : cases) {
    for (const int bkMode : {1, 2}) {
      const std::vector<uint8_t> emf = MakeEmf(100, 10, [&](TEmfWriter& out) {
        out.Begin(EMR_EXTCREATEPEN);
        out.Put32(1);
        for (uint32_t v : {52u, 0u, 52u, 0u}) out.Put32(v + (c.User.size() * 4) * (v != 0));
        out.Put32(c.Style);  // cosmetic
        out.Put32(1);
        out.Put32(0);  // BS_SOLID
        out.Put32(0x0000FF);
        out.Put32(0);
        out.Put32(static_cast<uint32_t>(c.User.size()));
        for (uint32_t v : c.User) out.Put32(v);
        out.End();
        out.Record(EMR_SELECTOBJECT, {1});
        out.Record(EMR_SETBKMODE, {bkMode});
        out.Record(EMR_SETBKCOLOR, {0x00FF00});
        out.Record(EMR_MOVETOEX, {0, 5});
        out.Record(EMR_LINETO, {100, 5});
      });
      const QImage image = Played(emf, 100, 10);
      const int row = InkiestRow(image);
      EXPECT_NEAR(row, 5, 1);
      const std::vector<int> runs = RunsAlong(image, row, 0, 100);
      ASSERT_GE(runs.size(), c.Runs.size()) << c.Style;
      EXPECT_EQ(std::vector<int>(runs.begin(), runs.begin() + static_cast<long>(c.Runs.size())), c.Runs) << c.Style;
      EXPECT_EQ(At(image, 0, row), 0xFF0000u);
      // The first gap: the background's colour when opaque, else untouched.
      EXPECT_EQ(At(image, c.Runs[0], row), bkMode == 2 ? 0x00FF00u : 0xFFFFFFu) << c.Style;
    }
  }
}

TEST(MetafileRecords, GeometricPensDashInTheirWidthsWhateverTheirEnds) {
  // Pens of PS_GEOMETRIC 4 pixels wide dash 3 widths on and 1 off (PS_DOT
  // 1 and 1); round and square ends shorten each dash by a width and the
  // caps make it up, so that the runs along the line's middle are the
  // same for every end. A geometric pen of a pixel dashes in pixels, and
  // CreatePen's wide dashed pen draws solid. The runs along the middle row
  // after the first (whose start a cap may push off the picture).
  constexpr uint32_t kGeometric = 0x10000, kRound = 0, kSquare = 0x100, kFlat = 0x200;
  const struct {
    bool Extended;
    uint32_t Style;
    int32_t Width;
    std::vector<int> Runs;
  } cases[] = {
      {true, kGeometric | kFlat | 1, 4, {4, 12, 4, 12}},   {true, kGeometric | kRound | 1, 4, {4, 12, 4, 12}},
      {true, kGeometric | kSquare | 1, 4, {4, 12, 4, 12}}, {true, kGeometric | kFlat | 2, 4, {4, 4, 4, 4, 4}},
      {true, kGeometric | kRound | 2, 4, {4, 4, 4, 4, 4}}, {true, kGeometric | kRound | 3, 4, {4, 4, 4, 12, 4, 4}},
      {true, kGeometric | kFlat | 1, 1, {1, 3, 1, 3, 1}},  {false, 1, 4, {}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> emf = MakeEmf(100, 32, [&](TEmfWriter& out) {
      if (c.Extended)
        out.Record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, static_cast<int32_t>(c.Style), c.Width, 0, 0x0000FF, 0, 0});
      else
        out.Record(EMR_CREATEPEN, {1, static_cast<int32_t>(c.Style), c.Width, 0, 0x0000FF});
      out.Record(EMR_SELECTOBJECT, {1});
      out.Record(EMR_SETBKMODE, {1});
      out.Record(EMR_MOVETOEX, {0, 16});
      out.Record(EMR_LINETO, {100, 16});
    });
    const QImage image = Played(emf, 100, 32);
    const int row = InkiestRow(image);
    const std::vector<int> runs = RunsAlong(image, row, 0, 100);
    EXPECT_EQ(At(image, 0, row), 0xFF0000u) << c.Style;
    ASSERT_GE(runs.size(), c.Runs.size() + 1) << c.Style;
    EXPECT_EQ(std::vector<int>(runs.begin() + 1, runs.begin() + 1 + static_cast<long>(c.Runs.size())), c.Runs)
        << std::hex << c.Style << std::dec << " width " << c.Width;
  }
}

TEST(MetafileRecords, AGeometricPenPaintsWithItsHatch) {
  // A pen 16 wide with flat ends whose brush is HS_HORIZONTAL: within the
  // line, one row in eight; the transparent background leaves the rest.
  const std::vector<uint8_t> emf = MakeEmf(64, 32, [](TEmfWriter& out) {
    out.Record(EMR_EXTCREATEPEN, {1, 0, 0, 0, 0, 0x10200, 16, 2, 0x0000FF, 0, 0});
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_SETBKMODE, {1});
    out.Record(EMR_MOVETOEX, {0, 16});
    out.Record(EMR_LINETO, {64, 16});
  });
  const QImage image = Played(emf, 64, 32);
  for (int y = 0; y < 32; ++y) EXPECT_EQ(At(image, 32, y), y >= 8 && y < 24 && y % 8 == 3 ? 0xFF0000u : 0xFFFFFFu) << y;
}

TEST(MetafileRecords, HatchedAndPatternBrushesTileTheDevice) {
  // HS_HORIZONTAL: one line in eight, the gaps in the background colour when opaque.
  const std::vector<uint8_t> hatched = MakeEmf(32, 32, [](TEmfWriter& out) {
    out.Record(EMR_SETBKCOLOR, {0x00FF00});
    out.Record(EMR_CREATEBRUSHINDIRECT, {1, 2, 0x0000FF, 0});
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
    out.Record(EMR_RECTANGLE, {0, 0, 33, 16});
    out.Record(EMR_SETBKMODE, {1});
    out.Record(EMR_RECTANGLE, {0, 16, 33, 33});
  });
  const QImage hatches = Played(hatched, 32, 32);
  for (int y = 0; y < 32; ++y) {
    const uint32_t gap = y < 16 ? 0x00FF00u : 0xFFFFFFu;
    EXPECT_EQ(At(hatches, 5, y), y % 8 == 3 ? 0xFF0000u : gap) << y;
  }
  // A monochrome brush of a 2 x 2 checker: its 0 bits in the text colour,
  // its 1 bits in the background colour; a DIB pattern brush in its own colours.
  const TDib checker = Dib1(2, {0x40, 0x80});
  const TDib colours = Dib24(2, {{0xFF0000, 0x0000FF}, {0x0000FF, 0xFF0000}});
  for (const uint32_t type : {EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT}) {
    const TDib& dib = type == EMR_CREATEMONOBRUSH ? checker : colours;
    const std::vector<uint8_t> emf = MakeEmf(8, 8, [&](TEmfWriter& out) {
      out.Record(EMR_SETTEXTCOLOR, {0x000000});
      out.Record(EMR_SETBKCOLOR, {0x00FFFF});
      PatternBrush(out, type, 1, 0, dib);
      out.Record(EMR_SELECTOBJECT, {1});
      out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
      out.Record(EMR_RECTANGLE, {0, 0, 9, 9});
    });
    const QImage image = Played(emf, 8, 8);
    if (type == EMR_CREATEMONOBRUSH) {
      // Top row 0x40: the left pixel is a 0 bit, the right one a 1 bit.
      EXPECT_EQ(At(image, 0, 0), 0x000000u);
      EXPECT_EQ(At(image, 1, 0), 0xFFFF00u);
      EXPECT_EQ(At(image, 2, 0), 0x000000u);
      EXPECT_EQ(At(image, 0, 1), 0xFFFF00u);
    } else {
      EXPECT_EQ(At(image, 0, 0), 0xFF0000u);
      EXPECT_EQ(At(image, 1, 0), 0x0000FFu);
      EXPECT_EQ(At(image, 3, 1), 0xFF0000u);
    }
  }
}

void PutVertex(TEmfWriter& Out, int32_t X, int32_t Y, uint32_t Rgb) {
  Out.PutI32(X);
  Out.PutI32(Y);
  for (int shift : {16, 8, 0}) Out.Put16(static_cast<uint16_t>(((Rgb >> shift) & 0xFF) << 8));
  Out.Put16(0);
}

TEST(MetafileRecords, GradientsRunBetweenTheirCornerColours) {
  for (const uint32_t mode : {0u, 1u}) {
    const std::vector<uint8_t> emf = MakeEmf(100, 60, [&](TEmfWriter& out) {
      out.Begin(EMR_GRADIENTFILL);
      out.PutRect({});
      for (uint32_t v : {2u, 1u, mode}) out.Put32(v);
      PutVertex(out, 10, 10, 0xFF0000);
      PutVertex(out, 90, 50, 0x0000FF);
      out.Put32(0);
      out.Put32(1);
      out.End();
    });
    const QImage image = Played(emf, 100, 60);
    EXPECT_EQ(At(image, 10, 10), 0xFF0000u) << mode;
    EXPECT_EQ(At(image, 5, 30), 0xFFFFFFu);
    EXPECT_EQ(At(image, 90, 30), 0xFFFFFFu);  // right and bottom edges are outside
    const QColor last = mode == 0 ? image.pixelColor(89, 10) : image.pixelColor(10, 49);
    EXPECT_LE(last.red(), 8) << mode;
    EXPECT_GE(last.blue(), 247) << mode;
    const QColor middle = mode == 0 ? image.pixelColor(50, 30) : image.pixelColor(50, 30);
    EXPECT_NEAR(middle.red(), 128, 4) << mode;
    EXPECT_NEAR(middle.blue(), 128, 4) << mode;
  }
  // A triangle: its corners keep their colours, its centre mixes them in thirds.
  const std::vector<uint8_t> triangle = MakeEmf(90, 90, [](TEmfWriter& out) {
    out.Begin(EMR_GRADIENTFILL);
    out.PutRect({});
    for (uint32_t v : {3u, 1u, 2u}) out.Put32(v);
    PutVertex(out, 0, 0, 0xFF0000);
    PutVertex(out, 90, 0, 0x00FF00);
    PutVertex(out, 0, 90, 0x0000FF);
    for (uint32_t v : {0u, 1u, 2u}) out.Put32(v);
    out.End();
  });
  const QImage image = Played(triangle, 90, 90);
  EXPECT_GE(image.pixelColor(0, 0).red(), 250);
  EXPECT_GE(image.pixelColor(88, 0).green(), 245);
  EXPECT_GE(image.pixelColor(0, 88).blue(), 245);
  const QColor centre = image.pixelColor(30, 30);
  EXPECT_NEAR(centre.red(), 85, 5);
  EXPECT_NEAR(centre.green(), 85, 5);
  EXPECT_NEAR(centre.blue(), 85, 5);
  EXPECT_EQ(At(image, 80, 80), 0xFFFFFFu);  // beyond the long edge
}

// Region data of rectangles (RGNDATA).
void PutRegion(TEmfWriter& Out, const std::vector<TEmfRect>& Rects) {
  Out.Put32(32);
  Out.Put32(1);
  Out.Put32(static_cast<uint32_t>(Rects.size()));
  Out.Put32(static_cast<uint32_t>(Rects.size() * 16));
  Out.PutRect({});
  for (const TEmfRect& r : Rects) Out.PutRect(r);
}

TEST(MetafileRecords, RegionsArePaintedFramedAndInverted) {
  const std::vector<TEmfRect> region = {{10, 10, 40, 20}, {10, 20, 30, 40}};  // an L
  const uint32_t regionBytes = 32 + 2 * 16, oneRectBytes = 32 + 16;
  const std::vector<uint8_t> emf = MakeEmf(100, 100, [&](TEmfWriter& out) {
    out.Record(EMR_CREATEBRUSHINDIRECT, {1, 0, 0x0000FF, 0});  // red
    SolidBrush(out, 2, 0xFF0000);                              // blue, selected
    out.Begin(EMR_FILLRGN);
    out.PutRect({});
    out.Put32(regionBytes);
    out.Put32(1);
    PutRegion(out, region);
    out.End();
    out.Record(EMR_SETWINDOWORGEX, {-50, 0});  // a painted region is in logical units
    out.Begin(EMR_PAINTRGN);
    out.PutRect({});
    out.Put32(oneRectBytes);
    PutRegion(out, {{0, 10, 30, 40}});
    out.End();
    out.Record(EMR_SETWINDOWORGEX, {0, 0});
    out.Begin(EMR_FRAMERGN);
    out.PutRect({});
    out.Put32(regionBytes);
    out.Put32(1);
    out.Put32(3);
    out.Put32(2);
    PutRegion(out, {{10, 50, 40, 60}, {10, 60, 60, 90}});
    out.End();
    out.Begin(EMR_INVERTRGN);
    out.PutRect({});
    out.Put32(oneRectBytes);
    PutRegion(out, {{70, 70, 100, 100}});
    out.End();
  });
  const QImage image = Played(emf, 100, 100);
  EXPECT_EQ(At(image, 35, 15), 0xFF0000u);  // the L's arm
  EXPECT_EQ(At(image, 35, 35), 0xFFFFFFu);  // outside the L
  EXPECT_EQ(At(image, 15, 39), 0xFF0000u);
  EXPECT_EQ(At(image, 49, 25), 0xFFFFFFu);
  EXPECT_EQ(At(image, 55, 25), 0x0000FFu);  // painted with the selected brush where the window puts it
  EXPECT_EQ(At(image, 79, 39), 0x0000FFu);
  EXPECT_EQ(At(image, 80, 25), 0xFFFFFFu);
  // The frame: 3 pixels on the left and right sides, 2 on top and bottom,
  // the inner corner of the step framed too; the inside untouched.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {10, 70}, {12, 70}, {20, 50}, {20, 51}, {30, 88}, {59, 75}, {45, 60}, {45, 61}, {38, 55}})
    EXPECT_EQ(At(image, x, y), 0xFF0000u) << x << "," << y;
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{13, 70}, {20, 52}, {30, 87}, {56, 75}, {45, 62}, {36, 56}, {9, 70}})
    EXPECT_EQ(At(image, x, y), 0xFFFFFFu) << x << "," << y;
  EXPECT_EQ(At(image, 85, 85), 0x000000u);  // white inverted
  EXPECT_EQ(At(image, 65, 85), 0xFFFFFFu);
}

TEST(MetafileRecords, BlitsWithMasksParallelogramsAndSourceAlpha) {
  const TDib source = Dib24(2, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}});
  const TDib mask = Dib1(2, {0x80, 0x40});  // keeps the top left and bottom right
  // MASKBLT: the source where the mask is 1 (SRCCOPY), the destination where it is 0.
  const std::vector<uint8_t> masked = MakeEmf(2, 2, [&](TEmfWriter& out) {
    out.Begin(EMR_MASKBLT);
    out.PutRect({});
    for (int32_t v : {0, 0, 2, 2}) out.PutI32(v);
    out.Put32(0xAACC0020);  // MAKEROP4(SRCCOPY, the destination)
    out.PutI32(0);
    out.PutI32(0);
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) out.PutF32(v);
    out.Put32(0);
    out.Put32(0);
    const uint32_t srcInfo = 128, srcBits = srcInfo + static_cast<uint32_t>(source.Info.size());
    const uint32_t maskInfo = srcBits + static_cast<uint32_t>(source.Bits.size());
    const uint32_t maskBits = maskInfo + static_cast<uint32_t>(mask.Info.size());
    for (uint32_t v :
         {srcInfo, static_cast<uint32_t>(source.Info.size()), srcBits, static_cast<uint32_t>(source.Bits.size())})
      out.Put32(v);
    out.PutI32(0);
    out.PutI32(0);
    out.Put32(0);
    for (uint32_t v :
         {maskInfo, static_cast<uint32_t>(mask.Info.size()), maskBits, static_cast<uint32_t>(mask.Bits.size())})
      out.Put32(v);
    PutDib(out, source);
    PutDib(out, mask);
    out.End();
  });
  const QImage m = Played(masked, 2, 2);
  EXPECT_EQ(At(m, 0, 0), 0xFF0000u);
  EXPECT_EQ(At(m, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(At(m, 0, 1), 0xFFFFFFu);
  EXPECT_EQ(At(m, 1, 1), 0xFFFF00u);

  // PLGBLT: the source's top edge goes down the left side (a quarter turn clockwise).
  const std::vector<uint8_t> turned = MakeEmf(20, 20, [&](TEmfWriter& out) {
    out.Begin(EMR_PLGBLT);
    out.PutRect({});
    for (int32_t v : {20, 0, 20, 20, 0, 0}) out.PutI32(v);  // upper left, upper right, lower left
    for (int32_t v : {0, 0, 2, 2}) out.PutI32(v);
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) out.PutF32(v);
    out.Put32(0);
    out.Put32(0);
    const uint32_t srcInfo = 140, srcBits = srcInfo + static_cast<uint32_t>(source.Info.size());
    for (uint32_t v :
         {srcInfo, static_cast<uint32_t>(source.Info.size()), srcBits, static_cast<uint32_t>(source.Bits.size())})
      out.Put32(v);
    for (int i = 0; i < 7; ++i) out.Put32(0);  // no mask
    PutDib(out, source);
    out.End();
  });
  const QImage t = Played(turned, 20, 20);
  EXPECT_EQ(At(t, 15, 5), 0xFF0000u);   // the source's top left: now top right
  EXPECT_EQ(At(t, 15, 15), 0x00FF00u);  // top right: bottom right
  EXPECT_EQ(At(t, 5, 5), 0x0000FFu);    // bottom left: top left
  EXPECT_EQ(At(t, 5, 15), 0xFFFF00u);

  // ALPHABLEND with AC_SRC_ALPHA: transparent, half and whole red over white,
  // then at half the constant opacity.
  for (const uint32_t constant : {255u, 128u}) {
    const TDib alpha = Dib32({0x00000000, 0x80800000, 0xFFFF0000});
    const std::vector<uint8_t> blended = MakeEmf(3, 1, [&](TEmfWriter& out) {
      out.Begin(EMR_ALPHABLEND);
      out.PutRect({});
      for (int32_t v : {0, 0, 3, 1}) out.PutI32(v);
      out.Put32(0x01000000 | (constant << 16));  // AC_SRC_OVER, AC_SRC_ALPHA
      out.PutI32(0);
      out.PutI32(0);
      for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) out.PutF32(v);
      out.Put32(0);
      out.Put32(0);
      for (uint32_t v :
           {108u, static_cast<uint32_t>(alpha.Info.size()), 148u, static_cast<uint32_t>(alpha.Bits.size())})
        out.Put32(v);
      out.PutI32(3);
      out.PutI32(1);
      PutDib(out, alpha);
      out.End();
    });
    const QImage b = Played(blended, 3, 1);
    EXPECT_EQ(At(b, 0, 0), 0xFFFFFFu);
    // white * (1 - a) + red * a, with a = alpha * constant.
    const double a1 = 128 / 255.0 * constant / 255.0, a2 = constant / 255.0;
    EXPECT_NEAR(b.pixelColor(1, 0).green(), 255 * (1 - a1), 2) << constant;
    EXPECT_EQ(b.pixelColor(1, 0).red(), 255);
    EXPECT_NEAR(b.pixelColor(2, 0).green(), 255 * (1 - a2), 2) << constant;
  }
}

TEST(MetafileRecords, RasterOperationsOfBitmapsAndDeviceBits) {
  // SRCINVERT over a red ground; DSTINVERT without a bitmap.
  const TDib source = Dib24(2, {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}});
  const std::vector<uint8_t> emf = MakeEmf(40, 20, [&](TEmfWriter& out) {
    Fill(out, 1, 0x0000FF, {0, 0, 41, 21});
    StretchDib(out, source, {2, 2}, 0, 0x00660046, {10, 10});                // SRCINVERT
    out.Record(EMR_BITBLT, {0, 0, 0, 0, 10, 10, 10, 10, 0x00550009, 0, 0});  // DSTINVERT
    // SETDIBITSTODEVICE: the bitmap at 1:1 in the device's pixels, from a logical origin.
    out.Record(EMR_SETWINDOWORGEX, {-20, 0});
    out.Begin(EMR_SETDIBITSTODEVICE);
    out.PutRect({});
    for (int32_t v : {0, 0, 0, 0, 2, 2}) out.PutI32(v);
    const uint32_t deviceBits = 76 + static_cast<uint32_t>(source.Info.size());
    for (uint32_t v :
         {76u, static_cast<uint32_t>(source.Info.size()), deviceBits, static_cast<uint32_t>(source.Bits.size())})
      out.Put32(v);
    out.Put32(0);
    out.Put32(0);
    out.Put32(2);
    PutDib(out, source);
    out.End();
  });
  const QImage image = Played(emf, 40, 20);
  EXPECT_EQ(At(image, 2, 2), 0x000000u);    // red ^ red
  EXPECT_EQ(At(image, 7, 2), 0xFFFF00u);    // red ^ green
  EXPECT_EQ(At(image, 2, 7), 0xFF00FFu);    // red ^ blue
  EXPECT_EQ(At(image, 12, 12), 0x00FFFFu);  // red inverted
  EXPECT_EQ(At(image, 20, 0), 0xFF0000u);   // the device bits' top left at the device's (20, 0)
  EXPECT_EQ(At(image, 21, 1), 0xFFFF00u);
  EXPECT_EQ(At(image, 22, 0), 0xFF0000u);  // 2 pixels wide: the red ground after
}

TEST(MetafileRecords, PaletteIndexesNameTheSelectedPalette) {
  const std::vector<uint8_t> emf = MakeEmf(20, 10, [](TEmfWriter& out) {
    SelectThreeColourPalette(out);
    Fill(out, 2, 0x01000001, {0, 0, 10, 11});
    // A changed entry counts for colours given after it.
    out.Record(EMR_SETPALETTEENTRIES, {1, 2, 1, 0x000000FF});
    Fill(out, 3, 0x01000002, {10, 0, 21, 11});
  });
  const QImage image = Played(emf, 20, 10);
  EXPECT_EQ(At(image, 5, 5), 0x4080FFu);
  EXPECT_EQ(At(image, 15, 5), 0xFF0000u);
}

TEST(MetafileRecords, ColourTablesOfPaletteIndexesNameThePaletteSelected) {
  // Without a palette the indexes name the default palette's 20 colours
  // (13 red, 16 blue); with one, its entries. STRETCHDIBITS stretches the
  // two pixels over 10 x 10; a pattern brush of the bitmap tiles the device.
  const struct {
    bool WithPalette;
    uint16_t First, Second;
    uint32_t FirstRgb, SecondRgb;
  } cases[] = {{false, 13, 16, 0xFF0000, 0x0000FF}, {true, 2, 1, 0x302010, 0x4080FF}};
  for (const auto& c : cases) {
    const TDib dib = PaletteIndexDib(c.First, c.Second);
    const std::vector<uint8_t> emf = MakeEmf(20, 10, [&](TEmfWriter& out) {
      if (c.WithPalette) SelectThreeColourPalette(out);
      StretchDib(out, dib, {2, 1}, 1, kSrcCopyRop, {10, 10});
      PatternBrush(out, EMR_CREATEDIBPATTERNBRUSHPT, 2, 1, dib);
      out.Record(EMR_SELECTOBJECT, {2});
      out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
      out.Record(EMR_RECTANGLE, {10, 0, 21, 11});
    });
    const QImage image = Played(emf, 20, 10);
    EXPECT_EQ(At(image, 2, 5), c.FirstRgb) << c.WithPalette;
    EXPECT_EQ(At(image, 7, 5), c.SecondRgb) << c.WithPalette;
    EXPECT_EQ(At(image, 12, 5), c.FirstRgb) << c.WithPalette;
    EXPECT_EQ(At(image, 13, 5), c.SecondRgb) << c.WithPalette;
  }
}

TEST(MetafileRecords, EveryBlitReadsPaletteIndexesThroughThePaletteSelected) {
  // Each blit record copies the 2 x 1 bitmap of palette indexes 2 and 1
  // (DIB_PAL_COLORS) to the origin at 1:1, with the palette selected: its
  // entries 2 and 1, not the default palette's.
  const TDib dib = PaletteIndexDib(2, 1);
  const uint32_t infoSize = static_cast<uint32_t>(dib.Info.size()), bitsSize = static_cast<uint32_t>(dib.Bits.size());
  // The source's usage, bitmap offsets and sizes, its bitmap placed at At.
  const auto source = [&](TEmfWriter& Out, uint32_t At) {
    for (uint32_t v : {1u, At, infoSize, At + infoSize, bitsSize}) Out.Put32(v);
  };
  const auto identity = [](TEmfWriter& Out) {
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) Out.PutF32(v);
    Out.Put32(0);  // the source's background colour
  };
  const struct {
    uint32_t Type;
    std::function<void(TEmfWriter&)> Fields;  // after the bounds, up to the bitmap
  } cases[] = {
      {EMR_BITBLT,
       [&](TEmfWriter& Out) {
         for (int32_t v : {0, 0, 2, 1, static_cast<int32_t>(kSrcCopyRop), 0, 0}) Out.PutI32(v);
         identity(Out);
         source(Out, 100);
       }},
      {EMR_STRETCHBLT,
       [&](TEmfWriter& Out) {
         for (int32_t v : {0, 0, 2, 1, static_cast<int32_t>(kSrcCopyRop), 0, 0}) Out.PutI32(v);
         identity(Out);
         source(Out, 108);
         Out.PutI32(2);
         Out.PutI32(1);
       }},
      {EMR_TRANSPARENTBLT,
       [&](TEmfWriter& Out) {
         for (int32_t v : {0, 0, 2, 1, 0x00FF00, 0, 0}) Out.PutI32(v);  // the key: green, not in the bitmap
         identity(Out);
         source(Out, 108);
         Out.PutI32(2);
         Out.PutI32(1);
       }},
      {EMR_MASKBLT,
       [&](TEmfWriter& Out) {
         for (int32_t v : {0, 0, 2, 1, static_cast<int32_t>(kSrcCopyRop), 0, 0}) Out.PutI32(v);
         identity(Out);
         source(Out, 128);
         for (int i = 0; i < 7; ++i) Out.Put32(0);  // no mask
       }},
      {EMR_PLGBLT,
       [&](TEmfWriter& Out) {
         for (int32_t v : {0, 0, 2, 0, 0, 1, 0, 0, 2, 1}) Out.PutI32(v);  // the corners; the source
         identity(Out);
         source(Out, 140);
         for (int i = 0; i < 7; ++i) Out.Put32(0);  // no mask
       }},
      {EMR_SETDIBITSTODEVICE,
       [&](TEmfWriter& Out) {
         for (int32_t v : {0, 0, 0, 0, 2, 1}) Out.PutI32(v);
         for (uint32_t v : {76u, infoSize, 76 + infoSize, bitsSize, 1u, 0u, 1u}) Out.Put32(v);
       }},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> emf = MakeEmf(4, 2, [&](TEmfWriter& out) {
      SelectThreeColourPalette(out);
      out.Begin(c.Type);
      out.PutRect({});
      c.Fields(out);
      PutDib(out, dib);
      out.End();
    });
    const QImage image = Played(emf, 4, 2);
    EXPECT_EQ(At(image, 0, 0), 0x302010u) << c.Type;
    EXPECT_EQ(At(image, 1, 0), 0x4080FFu) << c.Type;
    EXPECT_EQ(At(image, 2, 0), 0xFFFFFFu) << c.Type;
  }
}

TEST(MetafileRecords, PatternsOfPaletteIndexesTakeThePaletteWhenTheyPaint) {
  // A brush and a geometric pen 8 wide of the pattern of palette indexes 2
  // and 1 are made while the default palette is selected; they paint in the
  // colours of the palette selected after them, as it is at each drawing.
  const TDib dib = PaletteIndexDib(2, 1);
  const std::vector<uint8_t> emf = MakeEmf(20, 20, [&](TEmfWriter& out) {
    PatternBrush(out, EMR_CREATEDIBPATTERNBRUSHPT, 2, 1, dib);
    out.Record(EMR_SELECTOBJECT, {2});
    out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
    out.Begin(EMR_EXTCREATEPEN);
    out.Put32(3);
    const uint32_t infoSize = static_cast<uint32_t>(dib.Info.size());
    for (uint32_t v : {52u, infoSize, 52 + infoSize, static_cast<uint32_t>(dib.Bits.size())}) out.Put32(v);
    for (uint32_t v : {0x10200u, 8u, 6u, 1u, 0u, 0u}) out.Put32(v);  // geometric, flat; BS_DIBPATTERNPT, DIB_PAL_COLORS
    PutDib(out, dib);
    out.End();
    SelectThreeColourPalette(out);
    out.Record(EMR_RECTANGLE, {0, 0, 11, 11});
    out.Record(EMR_SETPALETTEENTRIES, {1, 2, 1, 0x000000FF});
    out.Record(EMR_RECTANGLE, {10, 0, 21, 11});
    out.Record(EMR_SELECTOBJECT, {3});
    out.Record(EMR_MOVETOEX, {0, 15});
    out.Record(EMR_LINETO, {20, 15});
  });
  const QImage image = Played(emf, 20, 20);
  EXPECT_EQ(At(image, 4, 5), 0x302010u);
  EXPECT_EQ(At(image, 5, 5), 0x4080FFu);
  EXPECT_EQ(At(image, 14, 5), 0xFF0000u);
  EXPECT_EQ(At(image, 15, 5), 0x4080FFu);
  EXPECT_EQ(At(image, 8, 15), 0xFF0000u);
  EXPECT_EQ(At(image, 9, 15), 0x4080FFu);
}

TEST(MetafileRecords, APatternPenOfOneBitPaintsInTheTextAndBackgroundColours) {
  // A geometric pen 16 wide with flat ends, BS_PATTERN, of a 2 x 2 checker:
  // its 0 bits in the text colour, its 1 bits in the background colour.
  const TDib checker = Dib1(2, {0x40, 0x80});
  const std::vector<uint8_t> emf = MakeEmf(64, 32, [&](TEmfWriter& out) {
    out.Record(EMR_SETTEXTCOLOR, {0x000000});
    out.Record(EMR_SETBKCOLOR, {0x00FFFF});
    out.Begin(EMR_EXTCREATEPEN);
    out.Put32(1);
    const uint32_t infoSize = static_cast<uint32_t>(checker.Info.size());
    for (uint32_t v : {52u, infoSize, 52 + infoSize, static_cast<uint32_t>(checker.Bits.size())}) out.Put32(v);
    for (uint32_t v : {0x10200u, 16u, 3u, 0u, 0u, 0u}) out.Put32(v);  // geometric, flat; BS_PATTERN
    PutDib(out, checker);
    out.End();
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_MOVETOEX, {0, 16});
    out.Record(EMR_LINETO, {64, 16});
  });
  const QImage image = Played(emf, 64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x : {32, 33}) {
      const uint32_t expected = y < 8 || y >= 24 ? 0xFFFFFFu : (x + y) % 2 ? 0xFFFF00u : 0x000000u;
      EXPECT_EQ(At(image, x, y), expected) << x << ", " << y;
    }
}

// A red pen of Style and Width draws the figure Type about (10, 10)-(50, 50).
QImage FramedFigure(uint32_t Type, int32_t Style, int32_t Width) {
  return Played(MakeEmf(60, 60,
                        [&](TEmfWriter& out) {
                          out.Record(EMR_CREATEPEN, {1, Style, Width, 0, 0x0000FF});
                          out.Record(EMR_SELECTOBJECT, {1});
                          out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 5)});  // NULL_BRUSH
                          out.Record(Type, {10, 10, 50, 50});
                        }),
                60, 60);
}

TEST(MetafileRecords, AnInsideFramePenKeepsTheFigureInsideItsBox) {
  // A pen 8 wide: PS_SOLID centred on the box's edges, PS_INSIDEFRAME inside them.
  const struct {
    uint32_t Type;
    int32_t Style;
    int X, Y;
    bool Inked;
  } cases[] = {
      {EMR_RECTANGLE, 0, 7, 30, true},  {EMR_RECTANGLE, 0, 15, 30, false}, {EMR_RECTANGLE, 6, 8, 30, false},
      {EMR_RECTANGLE, 6, 10, 30, true}, {EMR_RECTANGLE, 6, 17, 30, true},  {EMR_RECTANGLE, 6, 19, 30, false},
      {EMR_ELLIPSE, 0, 30, 7, true},    {EMR_ELLIPSE, 6, 30, 8, false},    {EMR_ELLIPSE, 6, 30, 16, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(At(FramedFigure(c.Type, c.Style, 8), c.X, c.Y), c.Inked ? 0xFF0000u : 0xFFFFFFu)
        << c.Type << " style " << c.Style << " at " << c.X << ", " << c.Y;
  // A pen of one pixel is not moved.
  EXPECT_EQ(FramedFigure(EMR_RECTANGLE, 6, 1), FramedFigure(EMR_RECTANGLE, 0, 1));
}

TEST(MetafileRecords, TheBinaryRasterOperationPaintsRegionsButNotTextOrBitmaps) {
  // Over a red ground under R2_XORPEN: a green bitmap copied with SRCCOPY
  // stays green, a blue region painted with its brush becomes red ^ blue,
  // and green text stays green.
  const TDib green = Dib24(1, {{0x00FF00}});
  const std::vector<uint8_t> emf = MakeEmf(60, 40, [&](TEmfWriter& out) {
    Fill(out, 1, 0x0000FF, {0, 0, 61, 41});
    out.Record(EMR_SETROP2, {7});
    StretchDib(out, green, {1, 1}, 0, kSrcCopyRop, {10, 10});
    out.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, 0xFF0000, 0});
    out.Record(EMR_SELECTOBJECT, {2});
    out.Begin(EMR_PAINTRGN);
    out.PutRect({});
    out.Put32(48);
    PutRegion(out, {{10, 0, 20, 10}});
    out.End();
    out.CreateFont(3, -30, 700, u"Arial");
    out.Record(EMR_SELECTOBJECT, {3});
    out.Record(EMR_SETBKMODE, {1});
    out.Record(EMR_SETTEXTCOLOR, {0x00FF00});
    out.TextOut(24, 2, u"HH");
  });
  const QImage image = Played(emf, 60, 40);
  EXPECT_EQ(At(image, 5, 5), 0x00FF00u);
  EXPECT_EQ(At(image, 15, 5), 0xFF00FFu);
  int text = 0, xored = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 24; x < 60; ++x) {
      text += At(image, x, y) == 0x00FF00u;
      xored += At(image, x, y) == 0xFFFF00u;
    }
  EXPECT_GT(text, 40);
  EXPECT_EQ(xored, 0);
}

TEST(MetafileRecords, PolyDrawAngleArcAndTextRecords) {
  // POLYDRAW16: a move, two lines and a closing flag draw a triangle's outline;
  // ANGLEARC draws a line to the arc's start, then the arc counter-clockwise.
  const std::vector<uint8_t> emf = MakeEmf(100, 100, [](TEmfWriter& out) {
    out.Begin(EMR_POLYDRAW16);
    out.PutRect({});
    out.Put32(3);
    for (int16_t v : {10, 10, 40, 10, 10, 40}) out.Put16(static_cast<uint16_t>(v));
    for (uint8_t t : {6, 2, 3}) out.Put8(t);  // PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE
    out.End();
    out.Record(EMR_MOVETOEX, {50, 90});
    out.Begin(EMR_ANGLEARC);
    out.PutI32(70);
    out.PutI32(70);
    out.Put32(20);
    out.PutF32(0);
    out.PutF32(90);
    out.End();
    out.Record(EMR_LINETO, {90, 10});  // from the arc's end, (70, 50)
  });
  const QImage image = Played(emf, 100, 100);
  EXPECT_TRUE(BlackNear(image, 25, 10));
  EXPECT_TRUE(BlackNear(image, 10, 25));
  EXPECT_TRUE(BlackNear(image, 25, 25));  // the closing line
  EXPECT_EQ(At(image, 20, 20), 0xFFFFFFu);
  EXPECT_TRUE(BlackNear(image, 70, 80));    // the line from (50, 90) to the arc's start (90, 70)
  EXPECT_TRUE(BlackNear(image, 84, 56));    // the arc through 45 degrees: (84, 56)
  EXPECT_EQ(At(image, 84, 84), 0xFFFFFFu);  // not the clockwise arc
  EXPECT_TRUE(BlackNear(image, 80, 30));    // on to (90, 10)

  // SMALLTEXTOUT (8-bit characters, no rectangle) and POLYTEXTOUTW draw the
  // same word where they say.
  const auto dark = [](const QImage& Image, int X0, int X1) {
    int count = 0;
    for (int y = 0; y < Image.height(); ++y)
      for (int x = X0; x < X1; ++x) count += qGray(Image.pixel(x, y)) < 128;
    return count;
  };
  const std::vector<uint8_t> small = MakeEmf(200, 50, [](TEmfWriter& out) {
    out.CreateFont(1, -30, 700, u"Arial");
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_SETTEXTALIGN, {24});
    out.Begin(EMR_SMALLTEXTOUT);
    out.PutI32(10);
    out.PutI32(40);
    out.Put32(4);
    out.Put32(0x300);  // ETO_NO_RECT | ETO_SMALL_CHARS
    out.Put32(1);
    out.PutF32(1);
    out.PutF32(1);
    for (char c : std::string("HHHH")) out.Put8(static_cast<uint8_t>(c));
    out.End();
    out.Begin(EMR_POLYTEXTOUTW);
    out.PutRect({});
    out.Put32(1);
    out.PutF32(1);
    out.PutF32(1);
    out.Put32(1);
    out.PutI32(110);
    out.PutI32(40);
    out.Put32(4);
    out.Put32(80);  // the text after the one EMRTEXT
    out.Put32(0);
    out.PutRect({});
    out.Put32(0);
    out.PutUtf16(u"HHHH");
    out.End();
  });
  const QImage text = Played(small, 200, 50);
  EXPECT_GT(dark(text, 0, 100), 300);
  EXPECT_NEAR(dark(text, 0, 100), dark(text, 100, 200), 30);
  EXPECT_EQ(dark(text, 0, 8), 0);
}

}  // namespace
}  // namespace folio::imaging

namespace folio::imaging {
namespace {

using namespace folio::imaging::test;
using namespace folio::metafile;

TEST(MetafileRecords, SmallTextIsSizedByTheMappingNotByItsScaleFactors) {
  // The scale factors of a text record only describe the page units of the
  // device that recorded it; GDI's playback sizes the text by the mapping
  // alone, so any factors draw alike, and a window of half the viewport
  // doubles the text.
  const auto played = [](float ScaleX, float ScaleY, int32_t WindowExtent) {
    return Played(MakeEmf(200, 100,
                          [&](TEmfWriter& out) {
                            out.Record(EMR_SETMAPMODE, {8});  // MM_ANISOTROPIC
                            out.Record(EMR_SETWINDOWEXTEX, {WindowExtent, WindowExtent});
                            out.Record(EMR_SETVIEWPORTEXTEX, {200, 200});
                            out.CreateFont(1, -15, 700, u"Arial");
                            out.Record(EMR_SELECTOBJECT, {1});
                            out.Begin(EMR_SMALLTEXTOUT);
                            out.PutI32(5);
                            out.PutI32(5);
                            out.Put32(2);
                            out.Put32(0x300);  // ETO_NO_RECT | ETO_SMALL_CHARS
                            out.Put32(1);      // GM_COMPATIBLE
                            out.PutF32(ScaleX);
                            out.PutF32(ScaleY);
                            for (char c : std::string("HH")) out.Put8(static_cast<uint8_t>(c));
                            out.End();
                          }),
                  200, 100);
  };
  const auto inkRows = [](const QImage& Image) {
    int rows = 0;
    for (int y = 0; y < Image.height(); ++y)
      for (int x = 0; x < Image.width(); ++x)
        if (At(Image, x, y) != 0xFFFFFF) {
          ++rows;
          break;
        }
    return rows;
  };
  const QImage plain = played(1, 1, 200), scaled = played(4, 0.25f, 200), doubled = played(1, 1, 100);
  EXPECT_GT(inkRows(plain), 5);
  EXPECT_EQ(scaled, plain);
  EXPECT_NEAR(inkRows(doubled), 2 * inkRows(plain), 2);
}

TEST(MetafileRecords, AdvancedTextTurnsWithTheWorldAndCompatibleTextStaysUpright) {
  // Text of GM_ADVANCED turns with the world, running down from (70, 20)
  // with its tops to the right; text of GM_COMPATIBLE stays upright,
  // running right with its tops up. EMR_EXTTEXTOUTW and EMR_SMALLTEXTOUT
  // alike.
  for (const uint32_t type : {EMR_EXTTEXTOUTW, EMR_SMALLTEXTOUT})
    for (const uint32_t mode : {1u, 2u}) {
      const std::vector<uint8_t> emf = TurnedTextEmf(type, mode);
      const QImage image = Played(emf, 100, 100);
      QRect ink;
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
          if (At(image, x, y) != 0xFFFFFF) ink |= QRect(x, y, 1, 1);
      ASSERT_FALSE(ink.isEmpty()) << type << " mode " << mode;
      if (mode == 2) {
        EXPECT_GT(ink.height(), ink.width()) << type;
        EXPECT_NEAR(ink.left(), 70, 1) << type;
        EXPECT_GE(ink.top(), 20) << type;
      } else {
        EXPECT_GT(ink.width(), ink.height()) << type;
        EXPECT_NEAR(ink.bottom(), 19, 1) << type;
        EXPECT_GE(ink.left(), 70) << type;
      }
    }
}

TEST(MetafileRecords, ExtremeValuesInTheseRecordsDrawWhatTheyCanAndNoMore) {
  // Every field of each record at the ends of its range: the player must
  // neither overflow nor allocate for the sizes they claim.
  const std::vector<uint8_t> emf = MakeEmf(32, 32, [](TEmfWriter& out) {
    Fill(out, 1, 0x0000FF, {0, 0, 33, 33});
    for (const int32_t extreme : {INT32_MIN, INT32_MAX, -1}) {
      for (const uint32_t type : {EMR_MASKBLT, EMR_PLGBLT, EMR_SETDIBITSTODEVICE, EMR_BITBLT, EMR_STRETCHDIBITS}) {
        // Offsets and sizes of the bitmaps point at a 1 x 1 DIB after the fields.
        out.Begin(type);
        const uint32_t fields = type == EMR_MASKBLT ? 30 : type == EMR_PLGBLT ? 33 : 20;
        for (uint32_t i = 0; i < fields; ++i) out.PutI32(extreme);
        out.End();
      }
      out.Record(EMR_GRADIENTFILL, {0, 0, 0, 0, 2, 1, 2, extreme, extreme, -1, -1, extreme, ~extreme, 0, 0, 0, 1});
      out.Record(EMR_ANGLEARC, {extreme, extreme, extreme, extreme, extreme});
      out.Record(EMR_FRAMERGN,
                 {0, 0, 0, 0, 48, 1, extreme, extreme, 32, 1, 1, 16, 0, 0, 0, 0, extreme, extreme, extreme, extreme});
      out.Record(EMR_SMALLTEXTOUT, {extreme, extreme, extreme, 0x300, 1, 0, 0});
      out.Record(EMR_POLYTEXTOUTW, {0, 0, 0, 0, 1, 0, 0, extreme});
      out.Record(EMR_POLYDRAW16, {0, 0, 0, 0, extreme});
      out.Record(EMR_EXTCREATEPEN, {2, 0, 0, 0, 0, 0x10007, extreme, 0, 0, 0, extreme, 1, 2});
      out.Record(EMR_CREATEPALETTE, {3, extreme});
      out.Record(EMR_SETPALETTEENTRIES, {3, extreme, extreme});
      out.Record(EMR_RESIZEPALETTE, {3, extreme});
      // A font of that escapement ("Arial", its name's 32 units) and a
      // character in it.
      std::vector<int32_t> font = {5, -10, 0, extreme, 0, 400, 0, 0, 0x00720041, 0x00610069, 0x6C};
      font.resize(24);
      out.Begin(EMR_EXTCREATEFONTINDIRECTW);
      for (int32_t v : font) out.PutI32(v);
      out.End();
      out.Record(EMR_SELECTOBJECT, {5});
      out.Record(EMR_SMALLTEXTOUT, {2, 20, 1, 0x300, 2, 0x3F800000, 0x3F800000, 'H'});
    }
    Fill(out, 4, 0x00FF00, {0, 0, 8, 8});  // still drawn after them
  });
  const QImage image = Played(emf, 32, 32);
  EXPECT_EQ(At(image, 4, 4), 0x00FF00u);
}

}  // namespace
}  // namespace folio::imaging
