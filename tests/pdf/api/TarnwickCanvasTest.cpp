// The facade's recording canvas and metafile import, read back by poppler
// (pdfinfo, pdftotext, pdffonts, pdftoppm) and qpdf.
#include <gtest/gtest.h>

#include "metafile/EmfCanvas.h"
#include "tests/imaging/codecs/NetpbmTestSupport.h"
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

using metafile::CanvasOf;
using metafile::TEmfCanvas;

class CanvasTest : public FacadeTest {
protected:
  // The colour (0xRRGGBB) pdftoppm renders at (X, Y) of page 1 at 72 dpi.
  uint32_t ColourAt(const std::filesystem::path& File, int X, int Y) {
    const std::string out = (Dir / "render").string();
    RunOk(Shell({"pdftoppm -r 72 -f 1 -l 1 -singlefile", Quoted(File), ShellQuote(out)}));
    const auto image = folio::imaging::test::ParseNetpbmImage(ReadFileBytes(out + ".ppm"));
    const size_t at = (static_cast<size_t>(Y) * image.Width + X) * 3;
    return (image.Raw[at] << 16) | (image.Raw[at + 1] << 8) | image.Raw[at + 2];
  }

  // A drawing on an 800 x 600 canvas: a red box at the top left, a blue
  // ellipse, and a word of text.
  void DrawSample(uint32_t DC) {
    TEmfCanvas* canvas = CanvasOf(DC);
    ASSERT_NE(canvas, nullptr);
    const uint32_t red = canvas->CreateSolidBrush(0x0000FF);
    canvas->SelectObject(red);
    canvas->SelectObject(TEmfCanvas::StockObject(8));  // no pen
    canvas->Rectangle(0, 0, 200, 100);
    const uint32_t blue = canvas->CreateSolidBrush(0xFF0000);
    canvas->SelectObject(blue);
    canvas->Ellipse(400, 300, 700, 500);
    const uint32_t font = canvas->CreateFont(-40, 700, false, false, 0, 0, u"Arial");
    canvas->SelectObject(font);
    canvas->SetBkMode(1);
    canvas->TextOut(100, 400, u"Canvas text \u20AC");
  }
};

TEST_F(CanvasTest, NewPageFromCanvasGivesThePageSizeAndTheDrawingFromTheTopLeft) {
  REQUIRE_TOOL("pdfinfo");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdftotext");
  const int32_t pages = Pdf.PageCount();
  const uint32_t dc = Pdf.GetCanvasDC(800, 600);
  ASSERT_NE(dc, 0u);
  DrawSample(dc);
  ASSERT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 1);
  EXPECT_EQ(Pdf.PageCount(), pages + 1);
  // The recording is over: the handle is dead and a second placing fails.
  EXPECT_EQ(CanvasOf(dc), nullptr);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 0);
  EXPECT_EQ(Pdf.PageCount(), pages + 1);
  Pdf.DeletePages(1, pages);
  const auto path = SaveChecked();
  const std::string info = RunOk(Shell({"pdfinfo", Quoted(path)}));
  EXPECT_NE(info.find("600 x 450 pts"), std::string::npos) << info;
  // 800 pixels at 96 per inch are 600 points: the red box covers 150 x 75.
  EXPECT_EQ(ColourAt(path, 10, 10), 0xFF0000u);
  EXPECT_EQ(ColourAt(path, 140, 65), 0xFF0000u);
  EXPECT_EQ(ColourAt(path, 160, 10), 0xFFFFFFu);
  EXPECT_EQ(ColourAt(path, 412, 300), 0x0000FFu);
  const std::string text = RunOk(Shell({"pdftotext", Quoted(path), "-"}));
  EXPECT_NE(text.find("Canvas text \u20AC"), std::string::npos) << text;
}

TEST_F(CanvasTest, CanvasCallsThatFailChangeNothing) {
  // A size not above 0 gives no canvas and ends an open recording.
  const uint32_t dc = Pdf.GetCanvasDC(100, 100);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(Pdf.GetCanvasDC(0, 100), 0u);
  EXPECT_EQ(CanvasOf(dc), nullptr);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 0);
  // Without a recording, and with a DPI of 0 (the recording stays open).
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(96, 0), 0);
  const int32_t pages = Pdf.PageCount();
  const uint32_t second = Pdf.GetCanvasDC(100, 50);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(0, 0), 0);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(-72, 0), 0);
  EXPECT_EQ(Pdf.PageCount(), pages);
  EXPECT_NE(CanvasOf(second), nullptr);
  EXPECT_EQ(Pdf.NewPageFromCanvasDC(72, 0), 1);
}

}  // namespace
}  // namespace folio::pdf::test
