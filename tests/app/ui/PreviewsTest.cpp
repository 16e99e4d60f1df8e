// Pixel probes of the settings previews.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include "app/ui/Previews.h"

namespace folio::test {
namespace {

using folio::app::DrawLayoutPreview;
using folio::app::DrawPagePreview;
using folio::app::DrawWatermarkPreview;
using folio::app::TWatermarkPreview;

QColor At(const QImage& Image, int X, int Y) { return Image.pixelColor(X, Y); }
bool IsGrey127(QColor C) { return C.red() == 127 && C.green() == 127 && C.blue() == 127; }
int CountColour(const QImage& Image, QColor Colour) {
  int n = 0;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) n += Image.pixelColor(x, y).rgb() == Colour.rgb();
  return n;
}

// The page of the layout preview: 260 x 347 portrait, centred in 327 x 407.
constexpr int kLeft = (327 - 260) / 2, kTop = (407 - 347) / 2;

TEST(PreviewsTest, LayoutCellsAreTranslucentBlueOverWhite) {
  const QImage image = DrawLayoutPreview(true, 3, 1, 0, 8.27, 11.69);
  ASSERT_EQ(image.size(), QSize(327, 407));
  EXPECT_EQ(At(image, kLeft + 8, kTop + 8), QColor(225, 225, 255));
  EXPECT_EQ(At(image, kLeft + 250, kTop + 340), QColor(225, 225, 255));
  // Outside the page: white; the shadow: black.
  EXPECT_EQ(At(image, 5, 5), QColor(Qt::white));
  EXPECT_EQ(At(image, kLeft + 261, kTop + 200), QColor(Qt::black));
}

TEST(PreviewsTest, DottedLinesBelowEachRow) {
  // An around space keeps the cells off the lines.
  const QImage image = DrawLayoutPreview(true, 3, 1, 10, 8.27, 11.69);
  for (const int line : {115, 230, 345}) {
    int grey = 0, white = 0;
    for (int x = kLeft + 1; x < kLeft + 201; ++x) {
      const QColor c = At(image, x, kTop + line);
      grey += IsGrey127(c);
      white += c == QColor(Qt::white);
    }
    // One pixel grey, one left white.
    EXPECT_EQ(grey, 100) << line;
    EXPECT_EQ(white, 100) << line;
    // Nothing beside the line but the page's bottom border.
    EXPECT_EQ(At(image, kLeft + 100, kTop + line - 1), QColor(Qt::white)) << line;
    if (line < 345) {
      EXPECT_EQ(At(image, kLeft + 100, kTop + line + 1), QColor(Qt::white)) << line;
    }
  }
  // One vertical line on the page's right edge (over the shadow).
  int grey = 0;
  for (int y = kTop + 10; y < kTop + 300; ++y) grey += IsGrey127(At(image, kLeft + 260, y));
  EXPECT_GT(grey, 100);
  // No line inside the page's width.
  for (int x = kLeft + 2; x < kLeft + 258; ++x) EXPECT_FALSE(IsGrey127(At(image, x, kTop + 60))) << x;
}

TEST(PreviewsTest, NegativeExtentsDrawNoCell) {
  // Landscape 3 x 3: cells of 92 x 68; an around space of 60 leaves nothing.
  EXPECT_EQ(CountColour(DrawLayoutPreview(false, 3, 3, 60, 11.69, 8.27), QColor(225, 225, 255)), 0);
  EXPECT_GT(CountColour(DrawLayoutPreview(false, 3, 3, 30, 11.69, 8.27), QColor(225, 225, 255)), 0);
}

TEST(PreviewsTest, PagePreviewNeedsAnOrientation) {
  QImage portrait(100, 140, QImage::Format_ARGB32);
  portrait.fill(QColor(10, 200, 30));
  QImage landscape(140, 100, QImage::Format_ARGB32);
  landscape.fill(QColor(200, 10, 30));
  EXPECT_TRUE(DrawPagePreview(-1, 8.27, 11.69, portrait, landscape).isNull());
  EXPECT_TRUE(DrawPagePreview(2, 8.27, 11.69, portrait, landscape).isNull());
  const QImage p = DrawPagePreview(0, 8.27, 11.69, portrait, landscape);
  ASSERT_EQ(p.size(), QSize(234, 280));
  EXPECT_EQ(At(p, 234 / 2, 280 / 2), QColor(10, 200, 30));
  EXPECT_EQ(At(DrawPagePreview(1, 11.69, 8.27, portrait, landscape), 234 / 2, 280 / 2), QColor(200, 10, 30));
}

// The reddest pixels of the sketch and the box they lie in.
struct TInk {
  QColor Strongest{Qt::white};
  QRect Box;
};
TInk RedInk(const QImage& Image) {
  TInk ink;
  int best = 0;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) {
      const QColor c = Image.pixelColor(x, y);
      const int redness = c.red() - c.green();
      if (redness <= 20 || c.green() != c.blue()) continue;
      ink.Box = ink.Box.united(QRect(x, y, 1, 1));
      if (redness > best) best = redness, ink.Strongest = c;
    }
  return ink;
}

TWatermarkPreview RedText(double Opacity, double Rotation) {
  TWatermarkPreview p;
  p.Width = 8.27, p.Height = 11.69;
  p.PageWidthInch = 8.27, p.PageHeightInch = 11.69;
  p.AddWatermark = true;
  p.TextMode = true;
  p.Text = QStringLiteral("WWWWWW");
  p.Font = QFont(QStringLiteral("DejaVu Sans"));
  p.Font.setPointSize(60);
  p.Font.setBold(true);
  p.Color = Qt::red;
  p.Opacity = Opacity;
  p.Rotation = Rotation;
  p.OffsetUnit = 2;
  p.OffsetLeft = 40;  // millimetres
  p.OffsetTop = 120;
  return p;
}

TEST(PreviewsTest, WatermarkTextAtItsOpacityAndAngle) {
  // Opacity 50: alpha Trunc(127.5) = 127 over white gives (255, 128, 128).
  const TInk half = RedInk(DrawWatermarkPreview(RedText(50, 0)));
  EXPECT_EQ(half.Strongest, QColor(255, 128, 128));
  const TInk full = RedInk(DrawWatermarkPreview(RedText(100, 0)));
  EXPECT_EQ(full.Strongest, QColor(255, 0, 0));
  // Turned by 45 degrees the text rises to the right: its box grows tall.
  const TInk turned = RedInk(DrawWatermarkPreview(RedText(50, 45)));
  ASSERT_FALSE(half.Box.isEmpty());
  ASSERT_FALSE(turned.Box.isEmpty());
  EXPECT_GT(turned.Box.height(), 3 * half.Box.height());
  EXPECT_LT(turned.Box.width(), half.Box.width());
  EXPECT_EQ(turned.Strongest, QColor(255, 128, 128));
  // The offsets place it: 40 mm of 210 is about 37 of the sketch's 199
  // pixels, and the baseline stands 120 mm of 297 down the sketch's 268.
  const int sketchLeft = (254 - 199) / 2 + 1;
  const int sketchTop = (319 - 268) / 2 + 1;
  EXPECT_NEAR(half.Box.left() - sketchLeft, 40 / 25.39 / 8.27 * 199, 3);
  EXPECT_NEAR(half.Box.bottom() + 1 - sketchTop, 120 / 25.39 / 11.69 * 268, 2);
  // In proportion to the page: 60 points of 842 make the capitals about
  // 0.73 x 60 / 842 x 268 = 14 pixels high.
  EXPECT_NEAR(half.Box.height(), 0.73 * 60 / (11.69 * 72) * 268, 3);
  // Turned the other way it falls to the right below its baseline.
  const TInk falling = RedInk(DrawWatermarkPreview(RedText(100, -45)));
  EXPECT_GT(falling.Box.bottom(), half.Box.bottom() + 20);
}

TEST(PreviewsTest, WatermarkNeedsAPageSizeAndTheCheckBox) {
  TWatermarkPreview p = RedText(100, 0);
  p.PageWidthInch = 0;  // no size yet: nothing to place the text on
  EXPECT_TRUE(RedInk(DrawWatermarkPreview(p)).Box.isEmpty());
  p = RedText(100, 0);
  p.AddWatermark = false;
  EXPECT_TRUE(RedInk(DrawWatermarkPreview(p)).Box.isEmpty());
}

TEST(PreviewsTest, WatermarkTopOfZeroStandsAboveThePageAsOnThePage) {
  // The baseline on the page's top edge: capitals without descenders stand
  // wholly above the page, in the preview as on the page.
  TWatermarkPreview p = RedText(100, 0);
  p.OffsetTop = 0;
  EXPECT_TRUE(RedInk(DrawWatermarkPreview(p)).Box.isEmpty());
  p.OffsetTop = 30;
  EXPECT_FALSE(RedInk(DrawWatermarkPreview(p)).Box.isEmpty());
}

}  // namespace
}  // namespace folio::test
