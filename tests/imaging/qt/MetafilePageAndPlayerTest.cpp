// Records that the page's converter and the image layer's player both draw,
// checked on both at pixels whose colour follows from how GDI draws them:
// the page (the metafile as a vector form on a page of its size, rendered
// by pdftocairo at 96 dpi, a pixel per logical unit) and the player (on
// white at the picture's size). Dashes and the ends of pens, the gaps of
// dashes on an opaque background, figures under R2_XORPEN, pattern brushes
// that take the device context's colours when they paint, text of
// GM_ADVANCED, the faces of the stock fonts, and the state a device context
// starts in.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "imaging/qt/qtmetafile.h"
#include "pdf/api/Tarnwick.h"
#include "tests/imaging/qt/MetafileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace folio::imaging {
namespace {

using namespace folio::imaging::test;
using namespace folio::metafile;
using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

// The two pictures of one metafile, each Width x Height pixels, and the
// page's PDF file.
struct TBothPictures {
  QImage Page, Player;
  std::string Pdf;
};

// FontOptions 1 embeds the page's fonts.
TBothPictures DrawBothWays(const std::vector<uint8_t>& Emf, int Width, int Height, int32_t FontOptions = 0) {
  TTempDir dir;
  const auto file = dir / "drawing.emf";
  folio::test::WriteFileBytes(file, AsString(Emf));
  TBothPictures both;
  pdf::TVeltranePDFLibrary0912 lib;
  lib.SetOrigin(1);
  EXPECT_NE(lib.ImportEMFFromFile(file.u16string(), FontOptions, 0), 0);
  const int points = lib.ImageWidth(), pointsHigh = lib.ImageHeight();
  lib.SetPageDimensions(points, pointsHigh);
  lib.DrawImage(0, 0, points, pointsHigh);
  const auto pdf = dir / "page.pdf";
  EXPECT_EQ(lib.SaveToFile(pdf.u16string()), 1);
  // pdftocairo draws the tiling patterns of a form as written (pdftoppm's
  // Splash backend does not).
  EXPECT_EQ(RunCommand(Cat("pdftocairo -png -r 96 -singlefile ", ShellQuote(pdf.string()), " ",
                           ShellQuote((dir / "page").string())))
                .ExitCode,
            0);
  both.Page.load(QString::fromStdString((dir / "page.png").string()));
  both.Pdf = folio::test::ReadFileBytes(pdf);
  EXPECT_EQ(both.Page.width(), Width);
  EXPECT_EQ(both.Page.height(), Height);
  both.Player = QImage(Width, Height, QImage::Format_BGR888);
  both.Player.fill(Qt::white);
  PlayEmf(Emf, both.Player);
  return both;
}

// An expected colour at a pixel (0xRRGGBB); Rows lets a one-pixel line lie
// on the row or a row beside it.
struct TPixelFact {
  int X, Y;
  uint32_t Color;
  int Rows = 0;
};

// The facts hold on the picture, within a few levels of each channel (the
// page's edges are smoothed).
void ExpectFacts(const QImage& Image, const std::vector<TPixelFact>& Facts, const std::string& What) {
  const auto near = [](uint32_t A, uint32_t B) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((A >> shift) & 0xFF) - static_cast<int>((B >> shift) & 0xFF)) > 24) return false;
    return true;
  };
  for (const TPixelFact& fact : Facts) {
    bool found = false;
    uint32_t seen = 0;
    for (int y = fact.Y - fact.Rows; y <= fact.Y + fact.Rows && !found; ++y)
      if (Image.rect().contains(fact.X, y)) found = near(seen = At(Image, fact.X, y), fact.Color);
    EXPECT_TRUE(found) << What << ": at " << fact.X << ", " << fact.Y << " 0x" << std::hex << seen << " for 0x"
                       << fact.Color << std::dec;
  }
}

void ExpectBoth(const std::vector<uint8_t>& Emf, int Width, int Height, const std::vector<TPixelFact>& Facts,
                const std::string& What) {
  const TBothPictures both = DrawBothWays(Emf, Width, Height);
  ExpectFacts(both.Page, Facts, What + " on the page");
  ExpectFacts(both.Player, Facts, What + " in the player");
}

class MetafilePageAndPlayer : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TOOL("pdftocairo");
    UseQtMetafilePlayer();
  }
};

constexpr uint32_t kGeometricPen = 0x10000, kSquareEnds = 0x100, kFlatEnds = 0x200;

// EMR_EXTCREATEPEN at Handle: Style, Width, a solid brush of Color
// (0x00BBGGRR), a user style's Entries.
void ExtPen(TEmfWriter& Out, uint32_t Handle, uint32_t Style, uint32_t Width, uint32_t Color,
            const std::vector<uint32_t>& Entries = {}) {
  Out.Begin(EMR_EXTCREATEPEN);
  Out.Put32(Handle);
  for (uint32_t v : {0u, 0u, 0u, 0u}) Out.Put32(v);  // no brush bitmap
  for (uint32_t v : {Style, Width, 0u, Color, 0u, static_cast<uint32_t>(Entries.size())}) Out.Put32(v);
  for (uint32_t v : Entries) Out.Put32(v);
  Out.End();
}

TEST_F(MetafilePageAndPlayer, GeometricPensDashInTheirWidthsWithTheirEnds) {
  // PS_DASHDOT of a geometric pen 6 wide along y = 15: 3, 1, 1 and 1
  // widths. Round and square ends shorten each dash by a width and cap it
  // half a width beyond: the first dash covers x -3 to 15, the dot 21 to
  // 27; with flat ends the dash runs 0 to 18, the dot 24 to 30. A round end
  // leaves the corner (14.5, 12.5) of the first dash's end unpainted.
  const struct {
    uint32_t Ends;
    uint32_t Corner, DotStart, PastDot;
  } cases[] = {
      {0, 0xFFFFFF, 0xFF0000, 0xFFFFFF},
      {kSquareEnds, 0xFF0000, 0xFF0000, 0xFFFFFF},
      {kFlatEnds, 0xFF0000, 0xFFFFFF, 0xFF0000},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> emf = MakeEmf(100, 32, [&](TEmfWriter& out) {
      ExtPen(out, 1, kGeometricPen | c.Ends | 3, 6, 0x0000FF);
      out.Record(EMR_SELECTOBJECT, {1});
      out.Record(EMR_MOVETOEX, {0, 15});
      out.Record(EMR_LINETO, {100, 15});
    });
    ExpectBoth(emf, 100, 32,
               {{7, 15, 0xFF0000},
                {14, 12, c.Corner},
                {19, 15, 0xFFFFFF},
                {22, 15, c.DotStart},
                {28, 15, c.PastDot},
                {7, 9, 0xFFFFFF}},
               Cat("ends 0x", std::to_string(c.Ends)));
  }
}

TEST_F(MetafilePageAndPlayer, AWideStyledPenUnderXorPaintsItsDashesOnceAndNothingBetween) {
  // A blue geometric pen 4 wide of the user style 8 on, 8 off with flat
  // ends under R2_XORPEN over white paper, the background opaque (as a
  // device context starts): the dashes become yellow, the gaps stay white
  // (a geometric pen's gaps take no background). With round ends, 3 wide
  // and the style 5 on, 2 off, the caps close the gaps: one yellow line,
  // each pixel mixed once.
  const struct {
    uint32_t Style, Width;
    std::vector<uint32_t> Entries;
    std::vector<TPixelFact> Facts;
  } cases[] = {
      {kGeometricPen | kFlatEnds | 7, 4, {8, 8}, {{4, 10, 0xFFFF00}, {12, 10, 0xFFFFFF}, {20, 10, 0xFFFF00}}},
      {kGeometricPen | 7, 3, {5, 2}, {{3, 10, 0xFFFF00}, {6, 10, 0xFFFF00}, {13, 10, 0xFFFF00}}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> emf = MakeEmf(64, 20, [&](TEmfWriter& out) {
      out.Record(EMR_SETROP2, {7});
      ExtPen(out, 1, c.Style, c.Width, 0xFF0000, c.Entries);
      out.Record(EMR_SELECTOBJECT, {1});
      out.Record(EMR_MOVETOEX, {0, 10});
      out.Record(EMR_LINETO, {64, 10});
    });
    ExpectBoth(emf, 64, 20, c.Facts, Cat("width ", std::to_string(c.Width)));
  }
}

TEST_F(MetafilePageAndPlayer, TheGapsOfACosmeticPenTakeAnOpaqueBackground) {
  // PS_DASH of a cosmetic pen: 18 pixels on, 6 off. The background green:
  // opaque, the gaps are green; transparent, untouched. Under R2_XORPEN
  // over white the dashes are red ^ white and the gaps green ^ white, each
  // pixel mixed once.
  const struct {
    int32_t Rop2, BkMode;
    uint32_t Dash, Gap;
  } cases[] = {
      {13, 2, 0xFF0000, 0x00FF00},
      {13, 1, 0xFF0000, 0xFFFFFF},
      {7, 2, 0x00FFFF, 0xFF00FF},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> emf = MakeEmf(100, 12, [&](TEmfWriter& out) {
      out.Record(EMR_SETROP2, {c.Rop2});
      out.Record(EMR_CREATEPEN, {1, 1, 0, 0, 0x0000FF});
      out.Record(EMR_SELECTOBJECT, {1});
      out.Record(EMR_SETBKMODE, {c.BkMode});
      out.Record(EMR_SETBKCOLOR, {0x00FF00});
      out.Record(EMR_MOVETOEX, {0, 6});
      out.Record(EMR_LINETO, {100, 6});
    });
    ExpectBoth(emf, 100, 12, {{9, 6, c.Dash, 1}, {21, 6, c.Gap, 1}, {33, 6, c.Dash, 1}, {45, 6, c.Gap, 1}},
               Cat("rop2 ", std::to_string(c.Rop2), " mode ", std::to_string(c.BkMode)));
  }
}

TEST_F(MetafilePageAndPlayer, AFigureOfALineAndAnArcIsMixedOnce) {
  // Under R2_XORPEN a blue pen 8 wide draws EMR_ANGLEARC from (10, 30): a
  // line to the arc's start (30, 30), then a quarter turn counter-clockwise
  // about (50, 30) to (50, 50); and EMR_POLYDRAW16 a line and a curve from
  // (10, 60). Each is one figure, so where its pieces meet each pixel is
  // mixed once: yellow. A POLYDRAW16 whose curve lacks a point draws
  // nothing at all.
  const std::vector<uint8_t> emf = MakeEmf(100, 100, [](TEmfWriter& out) {
    out.Record(EMR_SETROP2, {7});
    out.Record(EMR_CREATEPEN, {1, 0, 8, 0, 0xFF0000});
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_MOVETOEX, {10, 30});
    out.Begin(EMR_ANGLEARC);
    for (int32_t v : {50, 30, 20}) out.PutI32(v);
    out.PutF32(180);
    out.PutF32(90);
    out.End();
    out.Record(EMR_MOVETOEX, {10, 60});
    out.Begin(EMR_POLYDRAW16);
    out.PutRect({});
    out.Put32(5);
    for (int16_t v : {10, 60, 40, 60, 50, 60, 60, 70, 60, 90}) out.Put16(static_cast<uint16_t>(v));
    for (uint8_t t : {6, 2, 4, 4, 4}) out.Put8(t);  // PT_MOVETO, PT_LINETO, three PT_BEZIERTO
    out.End();
    out.Begin(EMR_POLYDRAW16);
    out.PutRect({});
    out.Put32(3);
    for (int16_t v : {80, 10, 90, 10, 90, 40}) out.Put16(static_cast<uint16_t>(v));
    for (uint8_t t : {6, 2, 4}) out.Put8(t);  // a curve of one point
    out.End();
  });
  ExpectBoth(emf, 100, 100,
             {{20, 30, 0xFFFF00},
              {30, 30, 0xFFFF00},
              {44, 40, 0xFFFFFF},
              {36, 45, 0xFFFF00},
              {40, 60, 0xFFFF00},
              {25, 60, 0xFFFF00},
              {86, 10, 0xFFFFFF},
              {90, 20, 0xFFFFFF}},
             "angle arc and poly-draw");
}

TEST_F(MetafilePageAndPlayer, PatternBrushesPaintInTheColoursOfTheDeviceContextWhenTheyPaint) {
  // A monochrome brush of an 8 x 8 checker of 4 x 4 squares paints its 0
  // bits in the text colour and its 1 bits in the background colour as they
  // are when it paints. A brush of 8 x 1 pixels, four of palette index 2
  // and four of 1 (DIB_PAL_COLORS), made while the default palette is
  // selected, paints in the entries of the palette selected after it
  // (0x302010 and 0x4080FF), and after an entry changed, in the changed
  // one. The cells lie on the device's pixels from its origin; the pixels
  // checked are inside squares (the page's may be smoothed at their edges).
  const TDib checker = Dib1(8, {0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0});
  TDib indexes{InfoHeader(8, 1, 1), {}};
  for (uint8_t index : {2, 0, 1, 0}) indexes.Info.push_back(index);
  Put32(indexes.Bits, 0x0F);
  const std::vector<uint8_t> emf = MakeEmf(48, 24, [&](TEmfWriter& out) {
    out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 8)});
    PatternBrush(out, EMR_CREATEMONOBRUSH, 1, 0, checker);
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_SETTEXTCOLOR, {0x0000FF});
    out.Record(EMR_SETBKCOLOR, {0x00FFFF});
    out.Record(EMR_RECTANGLE, {0, 0, 25, 25});
    PatternBrush(out, EMR_CREATEDIBPATTERNBRUSHPT, 2, 1, indexes);
    out.Record(EMR_SELECTOBJECT, {2});
    out.Record(EMR_SELECTOBJECT, {1});  // the checker again: a palette changes nothing of it
    out.Record(EMR_SELECTOBJECT, {2});
    SelectThreeColourPalette(out);
    out.Record(EMR_RECTANGLE, {24, 0, 49, 13});
    out.Record(EMR_SETPALETTEENTRIES, {1, 2, 1, 0x000000FF});
    out.Record(EMR_RECTANGLE, {24, 12, 49, 25});
  });
  ExpectBoth(emf, 48, 24,
             {{9, 9, 0xFF0000},
              {14, 9, 0xFFFF00},
              {14, 14, 0xFF0000},
              {9, 14, 0xFFFF00},
              {33, 5, 0x302010},
              {38, 5, 0x4080FF},
              {33, 18, 0xFF0000},
              {38, 18, 0x4080FF}},
             "pattern brushes");
}

// The box of the pixels of Image that are not white.
QRect Ink(const QImage& Image) {
  QRect ink;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (qGray(Image.pixel(x, y)) < 160) ink |= QRect(x, y, 1, 1);
  return ink;
}

TEST_F(MetafilePageAndPlayer, AdvancedTextTurnsWithTheWorldTransform) {
  // Text of GM_ADVANCED runs down from (70, 20) with its tops to the right;
  // text of GM_COMPATIBLE stays upright, running right from there.
  for (const uint32_t mode : {1u, 2u}) {
    const std::vector<uint8_t> emf = TurnedTextEmf(EMR_SMALLTEXTOUT, mode);
    const TBothPictures both = DrawBothWays(emf, 100, 100);
    for (const QImage* image : {&both.Page, &both.Player}) {
      const std::string what = Cat(image == &both.Page ? "page" : "player", " mode ", std::to_string(mode));
      const QRect ink = Ink(*image);
      ASSERT_FALSE(ink.isEmpty()) << what;
      if (mode == 2) {
        EXPECT_GT(ink.height(), ink.width()) << what;
        EXPECT_NEAR(ink.left(), 71, 2) << what;
        EXPECT_NEAR(ink.top(), 22, 2) << what;
        EXPECT_NEAR(ink.right(), 84, 2) << what;
      } else {
        EXPECT_GT(ink.width(), ink.height()) << what;
        EXPECT_NEAR(ink.bottom(), 19, 2) << what;
        EXPECT_NEAR(ink.left(), 71, 2) << what;
      }
    }
  }
}

TEST_F(MetafilePageAndPlayer, TextInAPathBracketAddsItsOutlinesToThePath) {
  // "H" 60 high in a path bracket, then EMR_FILLPATH with a blue brush: the
  // letter is filled blue, never painted in the text colour, and no
  // background box is painted (the background is opaque).
  const std::vector<uint8_t> emf = MakeEmf(60, 64, [](TEmfWriter& out) {
    out.CreateFont(1, -60, 700, u"Arial");
    out.Record(EMR_SELECTOBJECT, {1});
    out.Record(EMR_SETTEXTALIGN, {24});  // TA_BASELINE
    out.Record(EMR_SETBKCOLOR, {0x00FF00});
    out.Record(EMR_BEGINPATH, {});
    out.TextOut(10, 55, u"H");
    out.Record(EMR_ENDPATH, {});
    SolidBrush(out, 2, 0xFF0000);
    out.Record(EMR_FILLPATH, {0, 0, 0, 0});
  });
  const TBothPictures both = DrawBothWays(emf, 60, 64);
  for (const QImage* image : {&both.Page, &both.Player}) {
    const std::string what = image == &both.Page ? "page" : "player";
    int blue = 0, other = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 60; ++x) {
        const uint32_t color = At(*image, x, y);
        blue += qBlue(color) > 200 && qRed(color) < 60 && qGreen(color) < 60;
        // Anything off the line from white to blue (smoothed edges are on it).
        other += std::abs(qRed(color) - qGreen(color)) > 8 || qBlue(color) < 240;
      }
    EXPECT_GT(blue, 300) << what;
    EXPECT_LT(other, 20) << what;
  }
}

TEST_F(MetafilePageAndPlayer, ADeviceContextStartsOpaqueWithTheSystemFont) {
  // No font, background mode or alignment set: "H" at (10, 4) is drawn in
  // the default font, a cell 16 high, over a box of the background colour
  // (white) from its top edge at row 4 (the player's cell, the page's font
  // box) that hides the blue ground between its stems; the ground away from
  // it stays blue.
  const std::vector<uint8_t> emf = MakeEmf(60, 32, [](TEmfWriter& out) {
    SolidBrush(out, 1, 0xFF0000);
    out.Record(EMR_RECTANGLE, {0, 0, 61, 33});
    out.Begin(EMR_SMALLTEXTOUT);
    for (int32_t v : {10, 4, 1, 0x300}) out.PutI32(v);
    out.Put32(1);
    out.PutF32(1);
    out.PutF32(1);
    out.Put8('H');
    out.End();
  });
  const TBothPictures both = DrawBothWays(emf, 60, 32);
  for (const QImage* image : {&both.Page, &both.Player}) {
    const std::string what = image == &both.Page ? "page" : "player";
    QRect black;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 60; ++x)
        if (qGray(image->pixel(x, y)) < 60 && qBlue(image->pixel(x, y)) < 60) black |= QRect(x, y, 1, 1);
    ASSERT_FALSE(black.isEmpty()) << what;
    // A cell of 16 gives the face an em near 14 (the face's ascent and
    // descent some 1.15 em): a cap height near 11 rows, below the box's top.
    EXPECT_NEAR(black.height(), 11, 1.5) << what;
    EXPECT_GT(black.top(), 4) << what;
    EXPECT_EQ(At(*image, black.center().x(), 3), 0x0000FFu) << what;
    EXPECT_EQ(At(*image, black.center().x(), 4), 0xFFFFFFu) << what;
    // Between the stems above the bar, the background box.
    EXPECT_GT(qGray(image->pixel(black.center().x(), black.top() + 2)), 230) << what;
    EXPECT_EQ(At(*image, 5, 25), 0x0000FFu) << what;
  }
}

// Row Row, 480 x 100 pixels, of Picture blurred by 2 pixels (the two
// smooth edges apart), as a file in Dir: rows of text in one face leave
// some 0.02 of RMSE between them, in another face near 0.2.
std::filesystem::path BlurredRow(const TTempDir& Dir, const std::filesystem::path& Picture, int Row) {
  const auto path = Dir / Cat(Picture.stem().string(), std::to_string(Row), ".png");
  EXPECT_EQ(RunCommand(Cat("convert ", ShellQuote(Picture.string()), " -crop 480x100+0+", std::to_string(100 * Row),
                           " +repage -blur 0x2 ", ShellQuote(path.string())))
                .ExitCode,
            0);
  return path;
}

TEST_F(MetafilePageAndPlayer, StockFontsDrawInTheirOwnFacesOnBoth) {
  for (const char* tool : {"pdffonts", "convert", "compare"}) REQUIRE_TOOL(tool);
  // One stock font of each face, "Stock Hg" on a baseline in a row of its
  // own, at four pixels a logical unit (a cell 64 pixels high). A face not
  // installed is fontconfig's best match for its name on both.
  const struct {
    uint32_t Stock;
    const char* PdfName;
  } fonts[] = {{10, "MSSansSerif"}, {11, "Arial"}, {12, "TimesNewRoman"}, {13, "System"}};
  const std::vector<uint8_t> emf = MakeEmf(480, 400, [&](TEmfWriter& out) {
    out.Record(EMR_SETMAPMODE, {8});  // MM_ANISOTROPIC
    out.Record(EMR_SETWINDOWEXTEX, {120, 100});
    out.Record(EMR_SETVIEWPORTEXTEX, {480, 400});
    out.Record(EMR_SETBKMODE, {1});
    out.Record(EMR_SETTEXTALIGN, {24});  // TA_BASELINE
    for (int row = 0; row < 4; ++row) {
      out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | fonts[row].Stock)});
      out.TextOut(4, 18 + 25 * row, u"Stock Hg");
    }
  });
  const TBothPictures both = DrawBothWays(emf, 480, 400, 1);
  TTempDir dir;
  folio::test::WriteFileBytes(dir / "page.pdf", both.Pdf);
  const std::string listed = RunCommand(Cat("pdffonts ", ShellQuote((dir / "page.pdf").string()))).Output;
  const auto page = dir / "page.png", player = dir / "player.png";
  ASSERT_TRUE(both.Page.save(QString::fromStdString(page.string())));
  ASSERT_TRUE(both.Player.save(QString::fromStdString(player.string())));
  for (int row = 0; row < 4; ++row) {
    const std::string what = Cat("stock font ", std::to_string(fonts[row].Stock));
    // The face's name, embedded.
    EXPECT_TRUE(std::regex_search(listed, std::regex(Cat("\\n", fonts[row].PdfName, " +TrueType .* yes "))))
        << what << "\n"
        << listed;
    EXPECT_FALSE(Ink(both.Player.copy(0, 100 * row, 480, 100)).isEmpty()) << what;
    EXPECT_LE(folio::test::PictureRMSE(BlurredRow(dir, page, row), BlurredRow(dir, player, row)), 0.06) << what;
  }
}

TEST_F(MetafilePageAndPlayer, TheDefaultFontIsTheFaceOfStockFont10OnBoth) {
  for (const char* tool : {"pdffonts", "convert", "compare"}) REQUIRE_TOOL(tool);
  // "Stock Hg" with no font selected, then with OEM_FIXED_FONT: both "MS
  // Sans Serif" in a cell 16 units high (fontconfig's best match where it
  // is not installed), one font on the page, one face in the player.
  const std::vector<uint8_t> emf = MakeEmf(480, 200, [&](TEmfWriter& out) {
    out.Record(EMR_SETMAPMODE, {8});  // MM_ANISOTROPIC
    out.Record(EMR_SETWINDOWEXTEX, {120, 50});
    out.Record(EMR_SETVIEWPORTEXTEX, {480, 200});
    out.Record(EMR_SETBKMODE, {1});
    out.Record(EMR_SETTEXTALIGN, {24});  // TA_BASELINE
    out.TextOut(4, 18, u"Stock Hg");
    out.Record(EMR_SELECTOBJECT, {static_cast<int32_t>(kStockObjectFlag | 10)});
    out.TextOut(4, 43, u"Stock Hg");
  });
  const TBothPictures both = DrawBothWays(emf, 480, 200, 1);
  TTempDir dir;
  folio::test::WriteFileBytes(dir / "page.pdf", both.Pdf);
  const std::string listed = RunCommand(Cat("pdffonts ", ShellQuote((dir / "page.pdf").string()))).Output;
  // One font: its two header lines and one row.
  EXPECT_TRUE(std::regex_search(listed, std::regex("\\nMSSansSerif +TrueType .* yes "))) << listed;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
  const auto page = dir / "page.png", player = dir / "player.png";
  ASSERT_TRUE(both.Page.save(QString::fromStdString(page.string())));
  ASSERT_TRUE(both.Player.save(QString::fromStdString(player.string())));
  // Both rows in one face, on the page and in the player.
  for (const auto& picture : {page, player}) {
    EXPECT_LE(folio::test::PictureRMSE(BlurredRow(dir, picture, 0), BlurredRow(dir, picture, 1)), 0.06)
        << picture.stem().string();
  }
  for (int row = 0; row < 2; ++row)
    EXPECT_LE(folio::test::PictureRMSE(BlurredRow(dir, page, row), BlurredRow(dir, player, row)), 0.06)
        << "row " << row;
}

}  // namespace
}  // namespace folio::imaging
