// The painter drawing into real documents: the saved files checked by qpdf,
// traced by mutool and rendered by poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <regex>
#include <string>

#include "pdf/content/Image.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"
#include "platform/Stream.h"
#include "tests/pdf/content/FontDocument.h"
#include "tests/support/PageRendering.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

using folio::test::Near;
using folio::test::ReadFileBytes;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TRendering;
using folio::test::TRGB;
using folio::test::TTempDir;
using folio::test::WriteFileBytes;

// Compared with a tolerance of 0, this shows that nothing was painted at a point.
const TRGB kWhite = {255, 255, 255};

// A JPEG of Width x Height pixels, its left half red and its right half
// blue, made by libjpeg's cjpeg.
std::string RedBlueJPEG(const TTempDir& Dir, int Width, int Height) {
  // A binary PPM has a short text header, where 255 is the highest channel value, and then three
  // bytes per pixel, row by row from the top.
  std::string ppm = std::string("P6\n") + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
  for (int y = 0; y < Height; ++y) {
    // The length 3 is needed because the pixels contain zero bytes. Without it the string would
    // end at the first one, and a red pixel would add one byte instead of three.
    for (int x = 0; x < Width; ++x) ppm.append(x < Width / 2 ? std::string("\xFF\0\0", 3) : std::string("\0\0\xFF", 3));
  }
  WriteFileBytes(Dir / "image.ppm", ppm);
  const auto run = RunCommand(std::string("cjpeg -quality 95 -outfile ") + ShellQuote((Dir / "image.jpg").string()) +
                              " " + ShellQuote((Dir / "image.ppm").string()));
  EXPECT_EQ(run.ExitCode, 0) << "cjpeg failed";
  return ReadFileBytes(Dir / "image.jpg");
}

// JPEG is lossy, so the image's colours are checked by wide limits and not by exact values.
bool Reddish(const TRGB& Pixel) { return Pixel[0] > 200 && Pixel[1] < 60 && Pixel[2] < 60; }
bool Bluish(const TRGB& Pixel) { return Pixel[0] < 60 && Pixel[1] < 60 && Pixel[2] > 200; }

class PainterDocumentTest : public ::testing::Test {
protected:
  // The factory goes in first, so that the page tree CreateBlank makes already draws through a
  // painter.
  PainterDocumentTest() {
    InstallPainterFactory(Doc);
    Doc.CreateBlank();
  }

  TPDFPainter& Painter() {
    TPDFPainter* painter = PagePainter(Doc);
    // A fatal gtest assertion cannot be used in a function that returns a value, so a missing
    // painter raises an exception, which fails the test.
    if (!painter) throw std::runtime_error("the document draws through no painter");
    return *painter;
  }

  // Saves the document and checks the file with qpdf.
  std::filesystem::path Save(const std::string& Name = "drawn.pdf") {
    const std::filesystem::path file = Dir / Name;
    WriteFileBytes(file, Doc.SaveToString());
    const auto check = RunCommand(std::string("qpdf --check ") + ShellQuote(file.string()), true);
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    // The message is checked as well as the exit code, so a run that ended well without reporting
    // a clean file would still fail.
    EXPECT_NE(check.Output.find("No syntax or stream encoding errors found"), std::string::npos) << check.Output;
    return file;
  }

  // What mutool traces of page Page.
  static std::string Trace(const std::filesystem::path& File, int Page = 1) {
    const auto run =
        RunCommand(std::string("mutool trace ") + ShellQuote(File.string()) + " " + std::to_string(Page) + " 2>&1");
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Output.find("error"), std::string::npos) << run.Output;
    return run.Output;
  }

  // Members are destroyed in reverse order, so the document goes before the directory its files
  // are saved in.
  TTempDir Dir;
  TPDFDocument Doc;
};

TEST_F(PainterDocumentTest, TheDocumentsTreeDrawsThroughAPainterAtItsPrecision) {
  // The document gives its painter four decimals; one built on its own has none.
  EXPECT_EQ(Painter().PDFPrecNum, 4);
  EXPECT_EQ(Painter().Parent(), Doc.PageTree());
  // A painter installed after the tree was made takes the tree's place.
  TPDFDocument late;
  late.CreateBlank();
  // This tree was made before any factory was installed, so it has no painter yet. Installing one
  // afterwards must leave page 1 selected and ready to draw on.
  EXPECT_EQ(PagePainter(late), nullptr);
  InstallPainterFactory(late);
  ASSERT_NE(PagePainter(late), nullptr);
  EXPECT_EQ(late.PageTree()->Page(), 1);
  EXPECT_TRUE(late.PageTree()->CanDraw());
}

TEST_F(PainterDocumentTest, ShapesAndColoursRenderWhereTheyWereDrawn) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("pdftoppm");
  TPDFPainter& p = Painter();
  p.SetFillColor(1, 0, 0);
  // The second argument is the top edge, so the square covers x 50 to 150 and y 642 to 742, with
  // its centre at (100, 692).
  p.Rectangle(50, 742, 100, 100, true, false);
  p.SetFillColor(1, 0, 0, 0);
  p.Circle(300, 692, 50, true, false);
  p.SetFillColor(std::string_view("0.5 g"));
  // Width and height are full axes: the ellipse reaches 60 to each side and 30 up and down. That
  // is why the point 55 to the right is grey and the one 35 above is white.
  p.Ellipse(480, 692, 120, 60, true, false);
  p.SetLineColor(0, 0, 1);
  // A width of 10 covers y 495 to 505, so the point at 508 lies just outside the line.
  p.SetLineWidth(10);
  p.DrawLine(50, 500, 550, 500);
  // Starting at x 50, the dashes cover 50 to 70 and 90 to 110 with a gap between them; the points
  // 60, 80 and 100 fall in the middle of each.
  p.SetLineDash(20, 20);
  p.DrawLine(50, 400, 550, 400);
  p.SaveState();
  // Rotate also moves the origin to (300, 200), so the rectangle below is given relative to that
  // point. SaveState and LoadState around it keep the turn from reaching later drawing.
  p.Rotate(300, 200, 45);
  p.SetFillColor(0, 0.5, 0);
  // The top edge 20 and the height 40 centre the square on the new origin. Turned by 45 degrees,
  // its corners lie about 28.3 from there, so the point 20 above is inside and the point 60 above
  // is outside.
  p.Rectangle(-20, 20, 40, 40, true, false);
  p.LoadState();
  const std::filesystem::path file = Save();

  const std::string trace = Trace(file);
  EXPECT_NE(trace.find(R"(colorspace="DeviceRGB" color="1 0 0")"), std::string::npos) << trace;
  EXPECT_NE(trace.find(R"(colorspace="DeviceCMYK" color="1 0 0 0")"), std::string::npos) << trace;
  EXPECT_NE(trace.find(R"(colorspace="DeviceGray" color=".5")"), std::string::npos) << trace;
  EXPECT_NE(trace.find(R"(linewidth="10")"), std::string::npos) << trace;
  EXPECT_NE(trace.find(R"(dash="20 20")"), std::string::npos) << trace;
  // The trace counts y downwards from the top of the page, so the origin's y is 792 - 200 = 592
  // and the signs of the y parts are turned round. 0.7071 is the sine and cosine of 45 degrees at
  // four decimals.
  EXPECT_NE(trace.find(R"(color="0 .5 0" ri="1" bp="1" op="0" opm="0" transform=".7071 -.7071 -.7071 -.7071 300 592")"),
            std::string::npos)
      << trace;

  const TRendering page(file, 1);
  // At one pixel per point, the sample points below are plain page coordinates, with y counted
  // upwards.
  ASSERT_EQ(page.Width(), 612);
  ASSERT_EQ(page.Height(), 792);
  EXPECT_TRUE(Near(page.At(100, 692), {255, 0, 0}, 2));
  EXPECT_TRUE(Near(page.At(40, 692), kWhite, 0));
  EXPECT_TRUE(Near(page.At(160, 692), kWhite, 0));
  // The RGB value of CMYK cyan depends on the renderer, so it is only held within limits and then
  // serves as the reference for the other point in the circle.
  const TRGB cyan = page.At(300, 692);
  EXPECT_LT(cyan[0], 60);
  EXPECT_GT(cyan[1], 150);
  EXPECT_GT(cyan[2], 200);
  EXPECT_TRUE(Near(page.At(300, 692 + 45), cyan, 2));         // inside, near the top
  EXPECT_TRUE(Near(page.At(300 + 40, 692 + 40), kWhite, 0));  // outside, in the box's corner
  EXPECT_TRUE(Near(page.At(480, 692), {127, 127, 127}, 2));
  EXPECT_TRUE(Near(page.At(480 + 55, 692), {127, 127, 127}, 2));
  EXPECT_TRUE(Near(page.At(480, 692 + 35), kWhite, 0));
  EXPECT_TRUE(Near(page.At(300, 500), {0, 0, 255}, 2));
  EXPECT_TRUE(Near(page.At(300, 508), kWhite, 0));
  EXPECT_TRUE(Near(page.At(60, 400), {0, 0, 255}, 2));  // first dash
  EXPECT_TRUE(Near(page.At(80, 400), kWhite, 0));       // first gap
  EXPECT_TRUE(Near(page.At(100, 400), {0, 0, 255}, 2));
  // The turned square stands on its corner above (300, 200).
  EXPECT_TRUE(Near(page.At(300, 200 + 20), {0, 128, 0}, 2));
  EXPECT_TRUE(Near(page.At(300 + 25, 200 + 25), kWhite, 0));
  EXPECT_TRUE(Near(page.At(300, 200 + 60), kWhite, 0));
}

TEST_F(PainterDocumentTest, ImagesArePlacedByTheirMatrices) {
  REQUIRE_TOOL("cjpeg");
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdfimages");
  folio::TMemoryStream jpeg(RedBlueJPEG(Dir, 16, 8));
  TPDFImage* image = Doc.NewImageFromStream(jpeg, 0, 0);
  ASSERT_NE(image, nullptr);
  Doc.PageTree()->UseImage(*image);
  TPDFPainter& p = Painter();
  // The image hangs from its top left corner and covers x 100 to 300 and y 200 to 300. Its top
  // edge becomes 792 - 300 = 492 in the trace.
  p.DrawImage(*image, 100, 300, 200, 100);
  p.DrawRotatedImage(*image, 400, 100, 100, 50, 90);
  // The matrix places the lower left corner at (450, 600) and makes the image 60 wide and 30 high.
  // Its top is at 630, hence 792 - 630 = 162 in the trace.
  p.DrawImageMatrix(*image, 60, 0, 0, 30, 450, 600);
  // With both angles 0 the sheared image must lie as a plain one would, over x 100 to 200 and y
  // 650 to 700.
  p.DrawShearedImage(*image, 100, 700, 100, 50, 0, 0);
  const std::filesystem::path file = Save();

  const std::string trace = Trace(file);
  // mupdf traces the image's unit square in device space, y downwards.
  for (const char* transform :
       {"200 0 -0 100 100 492", "0 -100 50 0 350 692", "60 0 -0 30 450 162", "100 0 -0 50 100 92"}) {
    EXPECT_NE(trace.find(std::string("transform=\"").append(transform).append("\"")), std::string::npos)
        << transform << trace;
  }
  const auto list = RunCommand(std::string("pdfimages -list ") + ShellQuote(file.string()));
  EXPECT_EQ(list.ExitCode, 0);
  // The row must show page 1, 16 x 8 pixels, three RGB channels of 8 bits and the encoding jpeg,
  // so the picture is still stored as a JPEG.
  EXPECT_EQ(std::regex_search(list.Output, std::regex(R"(\n\s+1\s+\d+\s+image\s+16\s+8\s+rgb\s+3\s+8\s+jpeg)")), true)
      << list.Output;

  const TRendering page(file, 1);
  // The colours change at x 200, the middle of the image; the two points lie 30 inside its left
  // and right edges.
  EXPECT_TRUE(Reddish(page.At(130, 250)));
  EXPECT_TRUE(Bluish(page.At(270, 250)));
  EXPECT_TRUE(Near(page.At(310, 250), kWhite, 0));
  EXPECT_TRUE(Near(page.At(200, 305), kWhite, 0));
  // Turned a quarter anticlockwise about (400, 100): the image's left edge
  // lies at the bottom, its top edge on the left.
  EXPECT_TRUE(Reddish(page.At(375, 115)));
  EXPECT_TRUE(Bluish(page.At(375, 185)));
  // The turned image covers x 350 to 400, so a point to the right of its anchor stays white.
  EXPECT_TRUE(Near(page.At(410, 150), kWhite, 0));
  EXPECT_TRUE(Reddish(page.At(460, 615)));
  EXPECT_TRUE(Bluish(page.At(500, 615)));
  EXPECT_TRUE(Reddish(page.At(110, 675)));
  EXPECT_TRUE(Bluish(page.At(190, 675)));
}

TEST_F(PainterDocumentTest, HalfTransparencyLetsTheWhitePageThrough) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("pdftoppm");
  TPDFPainter& p = Painter();
  p.SetFillColor(0, 0, 0);
  p.Rectangle(50, 750, 100, 100, true, false);
  p.SaveState();
  // The transparency is set between SaveState and LoadState, so only the middle square gets it and
  // the last one is opaque again.
  Doc.AddTransparency(50);
  p.Rectangle(200, 750, 100, 100, true, false);
  p.LoadState();
  p.Rectangle(350, 750, 100, 100, true, false);
  const std::filesystem::path file = Save();

  const std::string trace = Trace(file);
  EXPECT_NE(trace.find(R"(color="0 0 0" alpha=".5")"), std::string::npos) << trace;
  const TRendering page(file, 1);
  EXPECT_TRUE(Near(page.At(100, 700), {0, 0, 0}, 0));
  // Half black over white gives 255 x 0.5 = 127.5, so the tolerance has to allow for rounding
  // either way.
  EXPECT_TRUE(Near(page.At(250, 700), {128, 128, 128}, 2));
  EXPECT_TRUE(Near(page.At(400, 700), {0, 0, 0}, 0));
}

TEST_F(PainterDocumentTest, PagesKeepWhatWasDrawnOnThemAcrossSelections) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  TPDFPageTree& tree = *Doc.PageTree();
  TPDFPainter& p = Painter();
  p.SetFillColor(1, 0, 0);
  p.Rectangle(0, 792, 100, 100, true, false);
  // What the tree hands out is what was drawn, before any save.
  EXPECT_EQ(tree.ExtractContent(), p.Source());
  tree.NewPages(2, 1, 612, 792);
  ASSERT_EQ(tree.Page(), 2);
  ASSERT_EQ(PagePainter(tree), &p);  // one painter for every page
  // The painter now stands for page 2, so its buffer is empty. The red square of page 1 must have
  // been put away when the page changed.
  EXPECT_EQ(p.Source(), "");
  p.SetFillColor(0, 0, 1);
  p.Rectangle(0, 792, 100, 100, true, false);
  // Drawing inside an update must reach the page just as single drawings do, though its
  // notification comes only at the end.
  p.BeginUpdate();
  p.Rectangle(200, 792, 100, 100, true, false);
  p.EndUpdate();
  // Leaving page 2 has to keep its blue squares, and coming back has to load the red one, so that
  // the green one is added to it.
  tree.SetPage(1);
  p.SetFillColor(0, 1, 0);
  p.Rectangle(200, 792, 100, 100, true, false);
  const std::filesystem::path file = Save();
  // Saving keeps the selected page, which the drawing after it depends on.
  EXPECT_EQ(tree.Page(), 1);

  const TRendering first(file, 1);
  EXPECT_TRUE(Near(first.At(50, 742), {255, 0, 0}, 2));
  EXPECT_TRUE(Near(first.At(250, 742), {0, 255, 0}, 2));
  const TRendering second(file, 2);
  EXPECT_TRUE(Near(second.At(50, 742), {0, 0, 255}, 2));
  EXPECT_TRUE(Near(second.At(250, 742), {0, 0, 255}, 2));
  // Drawing after a save still reaches the next save. Saving selects the
  // page again, which loads its layer into a cleared painter.
  p.SetFillColor(0, 1, 0);
  p.Rectangle(400, 792, 100, 100, true, false);
  const TRendering again(Save("again.pdf"), 1);
  EXPECT_TRUE(Near(again.At(450, 742), {0, 255, 0}, 2));
  // The square drawn before the first save is checked again, since a reload that lost the old
  // content would still show the new square.
  EXPECT_TRUE(Near(again.At(50, 742), {255, 0, 0}, 2));
}

// A document made again, blank or by loading, forgets its HTML fonts and
// text styles with the fonts they name: its HTML text is set in four
// Helvetica fonts of its own, as pdffonts lists them.
TEST_F(PainterDocumentTest, ADocumentMadeAgainForgetsItsHTMLFontsAndStyles) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdffonts");
  // These bytes are taken before any font is made, so loading them back cannot bring in fonts of
  // its own.
  const std::string blank = Doc.SaveToString();
  struct TRemake {
    const char* Name;
    std::function<void()> Make;
  };
  const TRemake remakes[] = {
      {"blank", [&] { Doc.CreateBlank(); }},
      {"loaded", [&] { ASSERT_EQ(Doc.LoadFromString(blank, u""), TTWKLoadResult::lrOkay); }},
  };
  for (const TRemake& remake : remakes) {
    SCOPED_TRACE(remake.Name);
    // Each round starts from a new document, so that fonts left from the round before cannot add
    // to the four counted below.
    Doc.CreateBlank();
    Doc.SetHTMLFonts();
    Doc.SaveStyle("Body");
    ASSERT_EQ(Doc.FontCount(), 4);
    remake.Make();
    // The fonts, the HTML font table and the styles must be emptied together: an entry left in
    // either of the last two would name a font that the document no longer has.
    EXPECT_EQ(Doc.FontCount(), 0);
    EXPECT_EQ(Doc.GetHTMLFont(1), nullptr);
    EXPECT_EQ(Doc.FindStyle("Body"), -1);
    Doc.SetHTMLFonts();
    ASSERT_EQ(Doc.FontCount(), 4);
    // The text uses plain, bold, italic and both together, so each of the four fonts is really
    // used in the file.
    Painter().DrawHTMLText(72, 700, 400, u"plain <b>bold</b> <i>italic</i> <b><i>both</i></b>");
    std::vector<std::string> names;
    for (const TPdfFontsRow& row : TFontDocument::PdfFonts(Save())) names.push_back(row.Name);
    // Only the set of names matters, so they are sorted and the order in which pdffonts lists them
    // plays no part.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique"}));
  }
}

TEST_F(PainterDocumentTest, StencilMaskRendersInTheFillColour) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdftoppm");
  // 8 x 8, one bit per pixel: 0 paints, so the left half is painted.
  const int32_t number =
      Doc.NewStream("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent 1 >>",
                    std::string(8, '\x0F'));
  // This image is made by hand around the raw stream; Populate gives it the stream's number and
  // its size of 8 x 8.
  TPDFImage mask(Doc.Structure(), "TarnwickImMask");
  mask.Populate(number, 0, 8, 8);
  Doc.PageTree()->UseImage(mask);
  TPDFPainter& p = Painter();
  // A stencil mask has no colours of its own, so the blue on the page can only come from this fill
  // colour.
  p.SetFillColor(0, 0, 1);
  p.DrawImage(mask, 100, 300, 200, 100);
  const TRendering page(Save(), 1);
  EXPECT_TRUE(Near(page.At(130, 250), {0, 0, 255}, 2));
  // The bits that are 1 leave the page untouched, so the right half, x 200 to 300, shows white
  // paper and not a painted white.
  EXPECT_TRUE(Near(page.At(270, 250), kWhite, 0));
}

}  // namespace
}  // namespace folio::pdf::test
