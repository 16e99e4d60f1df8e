// The watermark preview shows what the page shows: the text's box in the
// preview, scaled to the page, matches the text on the rendered PDF page
// (pdftoppm) and lies within the boxes mutool gives its characters; an
// image watermark keeps its transparency, and a typed path takes effect.
#include <QImage>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "tests/app/ui/WindowSupport.h"

namespace folio::test {
namespace {

using folio::app::ConversionSettings;
using folio::app::TfrmMain;

// A box in page points (y downwards); empty when Right < Left.
struct TBox {
  double Left = 1e9, Top = 1e9, Right = -1e9, Bottom = -1e9;
  bool Empty() const { return Right < Left; }
  void Add(double X, double Y) {
    Left = std::min(Left, X), Right = std::max(Right, X);
    Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
  }
};

std::ostream& operator<<(std::ostream& Out, const TBox& Box) {
  if (Box.Empty()) return Out << "(empty)";
  return Out << "(" << Box.Left << ", " << Box.Top << ") - (" << Box.Right << ", " << Box.Bottom << ")";
}

bool Reddish(QColor c) { return c.red() - c.green() > 60 && std::abs(c.green() - c.blue()) < 40; }

// The box of the red ink of Image in Region, each pixel (X, Y) counted as
// the points ((X - Region.left) x ScaleX, (Y - Region.top) x ScaleY) to the
// pixel's far corner.
TBox RedInk(const QImage& Image, QRect Region, double ScaleX, double ScaleY) {
  TBox box;
  for (int y = Region.top(); y <= Region.bottom(); ++y)
    for (int x = Region.left(); x <= Region.right(); ++x)
      if (Reddish(Image.pixelColor(x, y))) {
        box.Add((x - Region.left()) * ScaleX, (y - Region.top()) * ScaleY);
        box.Add((x + 1 - Region.left()) * ScaleX, (y + 1 - Region.top()) * ScaleY);
      }
  return box;
}

// The union of the character quads mutool finds on page 1 (points, y down).
TBox CharacterBoxes(const std::filesystem::path& Pdf, std::string& Text) {
  EXPECT_TRUE(HaveTool("mutool"));
  const TRunResult result = RunCommand("mutool draw -q -F stext -o - " + ShellQuote(Pdf.string()) + " 1", true);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  TBox box;
  std::istringstream lines(result.Output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t quad = line.find("<char quad=\"");
    if (quad == std::string::npos) continue;
    std::istringstream numbers(line.substr(quad + 12, line.find('"', quad + 12) - quad - 12));
    double x = 0, y = 0;
    while (numbers >> x >> y) box.Add(x, y);
    const size_t c = line.find(" c=\"");
    if (c != std::string::npos) Text += line.substr(c + 4, line.find('"', c + 4) - c - 4);
  }
  return box;
}

// The window with one white picture in its list and the settings shown;
// its settings, to change, with one PDF as output.
ConversionSettings OpenForOnePdf(TWindowFixture& Fixture, const std::filesystem::path& Picture) {
  TfrmMain& w = Fixture.OpenWith({QPath(Picture)});
  w.actViewSettings->trigger();
  ConversionSettings s = w.ReadSettings();
  s.OutputMode = folio::app::TOutputMode::SinglePDF;
  return s;
}

// Page 1 of the run's PDF rendered by pdftoppm at 72 dpi: a pixel a point.
QImage RenderedPage(TWindowFixture& Fixture) {
  Fixture.Window->updateActions();
  EXPECT_TRUE(Fixture.RunToEnd());
  const auto pdf = Fixture.OutputFolder() / "20240305140709.pdf";
  EXPECT_TRUE(std::filesystem::exists(pdf)) << folio::pdf::WideToUTF8(Fixture.Window->LastReport().Message);
  ExpectQpdfCheck(pdf);
  const TRunResult render = RunCommand(
      "pdftoppm -r 72 -singlefile -png " + ShellQuote(pdf.string()) + " " + ShellQuote((Fixture.Dir / "page").string()),
      true);
  EXPECT_EQ(render.ExitCode, 0) << render.Output;
  return QImage(QPath(Fixture.Dir / "page.png"));
}

struct TPlacement {
  const char* Name;
  int PageUnit;
  double Width, Height, WidthInch, HeightInch;  // the page in its unit and in inches
  bool Portrait;
  int OffsetUnit;
  double Left, Top;  // offsets in OffsetUnit
  double Rotation, Opacity;
  bool Outside;  // the placement puts the text wholly off the page
};

TEST(WatermarkPlacementTest, PreviewAndPageShowTheTextAtOnePlace) {
  REQUIRE_TOOL("pdftoppm");
  const TPlacement cases[] = {
      {"millimetres, 20 by 80 mm, flat, half opacity", 2, 209.9753, 296.8091, 8.27, 11.69, true, 2, 20, 80, 0, 50,
       false},
      {"millimetres, at the corner, 45 degrees", 2, 209.9753, 296.8091, 8.27, 11.69, true, 2, 0, 0, 45, 50, true},
      {"inches, Letter, 1 by 6 inches, 45 degrees", 0, 8.5, 11, 8.5, 11, true, 0, 1, 6, 45, 100, false},
      {"centimetres, A4 landscape, 3 by 2 cm, -90 degrees", 1, 29.69752, 20.99753, 11.69, 8.27, false, 1, 3, 2, -90,
       100, false},
      {"millimetres, 100 by 250 mm, 90 degrees", 2, 209.9753, 296.8091, 8.27, 11.69, true, 2, 100, 250, 90, 100, false},
      {"inch page, millimetre offsets, 30 degrees", 0, 8.27, 11.69, 8.27, 11.69, true, 2, 30, 150, 30, 100, false},
      {"running off the right edge", 2, 209.9753, 296.8091, 8.27, 11.69, true, 2, 170, 150, 0, 100, false},
  };
  TTempDir shared;
  const auto white = shared / "white.jpg";
  MakeImage(white, "-size 40x30 xc:white -quality 100");
  for (const TPlacement& c : cases) {
    SCOPED_TRACE(c.Name);
    TWindowFixture f(true);
    ConversionSettings s = OpenForOnePdf(f, white);
    TfrmMain& w = *f.Window;
    s.PageSizeMode = folio::app::TPageSizeMode::Custom;
    s.PageUnit = c.PageUnit;
    s.PageWidth = c.Width, s.PageHeight = c.Height;
    s.PageWidthInch = c.WidthInch, s.PageHeightInch = c.HeightInch;
    s.Orientation = c.Portrait ? folio::app::TOrientation::Portrait : folio::app::TOrientation::Landscape;
    s.AddWatermark = true;
    s.WatermarkMode = folio::app::TWatermarkMode::Text;
    s.WatermarkText = u"DRAFT";
    s.WatermarkFont = {u"Arial", 72, 0x0000FF, 0, 1};  // red
    s.Opacity = c.Opacity;
    s.Rotation = c.Rotation;
    s.OffsetUnit = c.OffsetUnit;
    s.OffsetLeft = c.Left, s.OffsetTop = c.Top;
    s.OffsetLeftInch = folio::app::UnitToInch(c.Left, c.OffsetUnit);
    s.OffsetTopInch = folio::app::UnitToInch(c.Top, c.OffsetUnit);
    w.ApplySettings(s);

    // The preview's sketch: 199 pixels across the page's width, 268 (or
    // 142) down its height, inside a one-pixel border.
    const int sketchHeight = c.Portrait ? 268 : 142;
    const QRect inside((254 - 199) / 2 + 1, (319 - sketchHeight) / 2 + 1, 197, sketchHeight - 2);
    const TBox preview = RedInk(w.WatermarkPreview(), inside, c.WidthInch * 72 / 199, c.HeightInch * 72 / sketchHeight);

    const QImage rendered = RenderedPage(f);
    ASSERT_FALSE(rendered.isNull());
    const auto pdf = f.OutputFolder() / "20240305140709.pdf";
    const TBox page = RedInk(rendered, rendered.rect(), 1, 1);
    std::string text;
    const TBox characters = CharacterBoxes(pdf, text);
    // mutool leaves out the characters that lie off the page.
    EXPECT_EQ(std::string("DRAFT").rfind(text, 0), 0u) << text;
    EXPECT_EQ(text.empty(), c.Outside) << text;

    if (c.Outside) {
      EXPECT_TRUE(page.Empty()) << page;
      EXPECT_TRUE(preview.Empty()) << preview;
      continue;
    }
    ASSERT_FALSE(page.Empty());
    ASSERT_FALSE(preview.Empty());
    // A sketch pixel is about three points; the sketch is a little
    // narrower for its height than the page.
    const double tolerance = 8 + 0.04 * std::max(page.Right - page.Left, page.Bottom - page.Top);
    EXPECT_NEAR(preview.Left, page.Left, tolerance) << "preview " << preview << ", page " << page;
    EXPECT_NEAR(preview.Right, page.Right, tolerance) << "preview " << preview << ", page " << page;
    EXPECT_NEAR(preview.Top, page.Top, tolerance) << "preview " << preview << ", page " << page;
    EXPECT_NEAR(preview.Bottom, page.Bottom, tolerance) << "preview " << preview << ", page " << page;
    // The ink of both lies within the characters' boxes (those that are on
    // the page).
    EXPECT_GE(preview.Left, std::max(characters.Left, 0.0) - tolerance) << characters;
    EXPECT_LE(preview.Right, characters.Right + tolerance) << characters;
    EXPECT_GE(preview.Top, std::max(characters.Top, 0.0) - tolerance) << characters;
    EXPECT_LE(preview.Bottom, characters.Bottom + tolerance) << characters;
  }
}

// A path typed into the image watermark's edit takes effect as a chosen one
// does: the preview shows the picture, the page draws it, and where the
// picture is transparent both show what lies beneath.
TEST(WatermarkPlacementTest, ATypedImagePathIsPreviewedAndDrawnWithItsTransparency) {
  REQUIRE_TOOL("pdftoppm");
  TWindowFixture f(true);
  const auto white = f.Dir / "white.jpg";
  MakeImage(white, "-size 40x30 xc:white -quality 100");
  // 192 x 96 pixels: a transparent left half, an opaque blue right half.
  const auto mark = f.Dir / "mark.png";
  MakeImage(mark, "-size 192x96 xc:none -fill blue -draw 'rectangle 96,0 191,95' -alpha on -define png:color-type=6");
  ConversionSettings s = OpenForOnePdf(f, white);
  TfrmMain& w = *f.Window;
  s.PageUnit = folio::app::uiInch;
  s.PageWidth = s.PageWidthInch = 8.5;
  s.PageHeight = s.PageHeightInch = 11;
  s.Orientation = folio::app::TOrientation::Portrait;
  s.AddWatermark = true;
  s.WatermarkMode = folio::app::TWatermarkMode::Image;
  s.WatermarkImagePath.clear();
  s.WatermarkImageJpeg.clear();
  s.Opacity = 100;
  s.OffsetUnit = folio::app::uiInch;
  s.OffsetLeft = s.OffsetLeftInch = 2;
  s.OffsetTop = s.OffsetTopInch = 3;
  w.ApplySettings(s);
  ASSERT_TRUE(w.edtImagePath->isEnabled());
  w.edtImagePath->setText(QPath(mark));
  EXPECT_FALSE(w.ReadSettings().WatermarkImageJpeg.empty());
  EXPECT_FALSE(w.ReadSettings().WatermarkImageMask.empty());

  // The preview: the picture spans 2 to 4 inches across and 3 to 4 down;
  // only its right half is blue.
  const QImage preview = w.WatermarkPreview();
  const QPoint sketch((254 - 199) / 2 + 1, (319 - 268) / 2 + 1);
  const auto at = [&](double XInch, double YInch) {
    return preview.pixelColor(sketch.x() + static_cast<int>(XInch / 8.5 * 199),
                              sketch.y() + static_cast<int>(YInch / 11 * 268));
  };
  EXPECT_EQ(at(2.5, 3.5), QColor(Qt::white));
  EXPECT_LT(at(3.5, 3.5).red(), 40);
  EXPECT_GT(at(3.5, 3.5).blue(), 200);
  EXPECT_EQ(at(4.5, 3.5), QColor(Qt::white));

  const QImage page = RenderedPage(f);
  ASSERT_FALSE(page.isNull());
  EXPECT_EQ(page.pixelColor(180, 252), QColor(Qt::white));  // 2.5, 3.5 inches
  EXPECT_LT(page.pixelColor(252, 252).red(), 40);           // 3.5, 3.5 inches
  EXPECT_GT(page.pixelColor(252, 252).blue(), 200);
  EXPECT_EQ(page.pixelColor(324, 252), QColor(Qt::white));  // 4.5, 3.5 inches
}

}  // namespace
}  // namespace folio::test
