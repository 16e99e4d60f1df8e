// The facade's page rendering: pages of documents made here and of files
// made by other programs drawn to PNG, JPEG, TIFF and BMP, compared with
// poppler's own cairo renderer (pdftocairo, the same drawing, so equal
// pixels), pdftoppm and mutool (other rasterisers, so a small difference),
// and measured by ImageMagick and libtiff's tools.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "metafile/EmfCanvas.h"
#include "metafile/EmfReader.h"
#include "metafile/WmfToEmf.h"
#include "pdf/core/TextStrings.h"
#include "pdf/render/PrintService.h"
#include "platform/ByteOrder.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/pdf/api/FieldTreeFixtures.h"
#include "tests/support/EmfBlits.h"

namespace folio::pdf::test {
namespace {

// What `compare -metric` prints for two pictures (AE: pixels that differ by
// more than a tenth, as pdftocairo and poppler's glib interface set up
// cairo differently and disagree by a few levels along some curve edges;
// RMSE: the normalised root mean square error in brackets).
double Compare(const std::string& Metric, const std::filesystem::path& A, const std::filesystem::path& B) {
  // compare exits with a nonzero status when the pictures differ, so the exit code is not looked
  // at and only the printed text counts. It prints the metric on stderr, which is why the command
  // ends in 2>&1.
  const auto result = RunCommand(
      Shell({"compare -metric", Metric, Metric == "AE" ? "-fuzz 10%" : "", Quoted(A), Quoted(B), "null: 2>&1"}), true);
  const std::string& out = result.Output;
  // The output has the form "655.35 (0.01)": the raw error, then the same error on a scale of 0 to
  // 1. The number after the bracket is taken, here 0.01, and std::stod stops at the closing
  // bracket by itself. Without a bracket the result is 1e9, which fails the callers' upper bounds.
  if (Metric == "RMSE") {
    const size_t open = out.find('(');
    return open == std::string::npos ? 1e9 : std::stod(out.substr(open + 1));
  }
  return out.empty() ? 1e9 : std::stod(out);
}

std::string Identify(const std::filesystem::path& Path) {
  // The doubled backslash leaves a \n for identify to expand, so it prints one line per image in
  // the file, such as "PNG 300 200". Only the newlines at the end are dropped: a file of several
  // images still gives several lines and does not equal a one-line expectation.
  std::string out = RunOk(Shell({"identify -format '%m %w %h\\n'", Quoted(Path)}));
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The pixels a length in points takes at DPI, a started pixel counted whole: 200 points at 96 dpi
// are 266.67, so "267", and 300 points are exactly "400". Taking off 1e-6 keeps a product that
// rounding put just above a whole number from gaining a pixel.
std::string Size(double Points, double DPI) {
  return std::to_string(static_cast<int>(std::ceil(Points * DPI / 72 - 1e-6)));
}

class RenderTest : public FacadeTest {
protected:
  // Three pages: text and shapes; a rotated page; a page whose CropBox lies
  // inside its MediaBox, with content outside it.
  void MakeDocument() {
    Pdf.SetPageDimensions(300, 200);
    Pdf.AddStandardFont(4);
    Pdf.SetTextSize(18);
    Pdf.DrawText(20, 150, u"Rendered page one");
    Pdf.SetFillColor(0.8, 0.1, 0.1);
    Pdf.DrawBox(30, 100, 120, 60, 1);
    Pdf.DrawCircle(220, 80, 40, 2);
    Pdf.NewPage();
    Pdf.SetPageDimensions(300, 200);
    Pdf.SetTextSize(14);
    Pdf.DrawText(20, 100, u"Turned page two");
    // The page stays 300 x 200 points but is shown turned, so its picture is 200 wide and 300
    // high. The size checks rely on this to tell width from height.
    Pdf.RotatePage(90);
    Pdf.NewPage();
    Pdf.SetPageDimensions(300, 200);
    Pdf.SetFillColor(0.1, 0.2, 0.9);
    // This box runs from 5 to 295 across and from 5 to 195 up, well past the crop box set below. A
    // render of the wrong box therefore differs in its pixels as well as its size.
    Pdf.DrawBox(5, 195, 290, 190, 1);
    Pdf.DrawText(60, 100, u"Cropped page three");
    // Left 50, top 150, width 200, height 100: the crop box covers 50 to 250 across and 50 to 150
    // up.
    Pdf.SetPageBox(2, 50, 150, 200, 100);
    Pdf.SelectPage(1);
  }

  // pdftocairo's PNG of page Page (its MediaBox unless CropBox).
  std::filesystem::path CairoReference(const std::filesystem::path& In, int Page, int DPI, bool CropBox,
                                       const std::string& Name) {
    const std::filesystem::path out = Dir / Name;
    // With -singlefile pdftocairo adds no page number but still appends ".png" to the name it is
    // given, so it gets the stem. Name must end in ".png" for the returned path to be the file
    // written: "gs.pdf.ref.png" is passed as "gs.pdf.ref".
    RunOk(Shell({"pdftocairo -png -singlefile -r", std::to_string(DPI), "-f", std::to_string(Page), "-l",
                 std::to_string(Page), CropBox ? "-cropbox" : "", Quoted(In), Quoted(Dir / out.stem())}));
    return out;
  }

  std::filesystem::path Rendered(double DPI, int32_t Page, int32_t Options, const std::string& Name) {
    const std::filesystem::path path = Dir / Name;
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function returning void.
    // After a failed render the path is returned all the same, and the caller's own checks run on
    // a file that may not be there.
    EXPECT_EQ(Pdf.RenderPageToFile(DPI, Page, Options, Wide(path)), 1)
        << folio::WidePathToNative(Pdf.LastRenderError());
    return path;
  }
};

TEST_F(RenderTest, PagesEqualPopplersCairoRenderAndComeCloseToSplashAndMuPDF) {
  REQUIRE_TOOL("pdftocairo");
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("compare");
  MakeDocument();
  const std::filesystem::path saved = SaveChecked();
  // Type 1 draws the MediaBox and type 2 the CropBox, matched below by leaving out or passing
  // -cropbox to poppler's tools. The box matters on page 3, the one page given a crop box of its
  // own.
  for (int32_t cropType : {1, 2}) {
    ASSERT_EQ(Pdf.SetRenderCropType(cropType), 1);
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE("page " + std::to_string(page) + " crop type " + std::to_string(cropType));
      const std::string tag = std::to_string(page) + "-" + std::to_string(cropType);
      const auto ours = Rendered(72, page, 5, "ours" + tag + ".png");
      const auto cairo = CairoReference(saved, page, 72, cropType == 2, "cairo" + tag + ".png");
      EXPECT_EQ(Identify(ours), Identify(cairo));
      // The two measures cover each other's gaps. AE passes over differences of up to a tenth
      // however many pixels have them, while the RMSE bound fails when such small differences are
      // spread over much of the page.
      EXPECT_EQ(Compare("AE", ours, cairo), 0);
      EXPECT_LT(Compare("RMSE", ours, cairo), 0.001);
      // pdftoppm also appends ".png" itself, so it is given a name without an extension, and the
      // comparison adds the extension back.
      const std::string splash = (Dir / ("splash" + tag)).string();
      RunOk(Shell({"pdftoppm -png -singlefile -r 72 -f", std::to_string(page), "-l", std::to_string(page),
                   cropType == 2 ? "-cropbox" : "", Quoted(saved), ShellQuote(splash)}));
      EXPECT_LT(Compare("RMSE", ours, splash + ".png"), 0.08);
    }
  }
  // mutool draws the crop box.
  ASSERT_EQ(Pdf.SetRenderCropType(2), 1);
  // Page 3 shows whether the crop box was used: its 200 x 100 points at 100 dpi are 278 x 139
  // pixels, while the whole page would be 417 x 278.
  const auto ours = Rendered(100, 3, 5, "ours-mu.png");
  RunOk(Shell({"mutool draw -q -r 100 -o", Quoted(Dir / "mu.png"), Quoted(saved), "3"}));
  EXPECT_EQ(Identify(ours), Identify(Dir / "mu.png"));
  EXPECT_LT(Compare("RMSE", ours, Dir / "mu.png"), 0.08);
}

TEST_F(RenderTest, SizesFollowTheBoxTheResolutionAndTheRenderScale) {
  REQUIRE_TOOL("identify");
  MakeDocument();
  // Page 2 is turned: its picture is 200 points wide.
  EXPECT_EQ(Identify(Rendered(150, 2, 5, "turned.png")), "PNG " + Size(200, 150) + " " + Size(300, 150));
  // No crop type has been set yet, so this also pins the default: the crop box, 417 x 209 pixels.
  // With crop type 1 the same page grows to its MediaBox, 625 x 417.
  EXPECT_EQ(Identify(Rendered(150, 3, 5, "crop.png")), "PNG " + Size(200, 150) + " " + Size(100, 150));
  ASSERT_EQ(Pdf.SetRenderCropType(1), 1);
  EXPECT_EQ(Identify(Rendered(150, 3, 5, "media.png")), "PNG " + Size(300, 150) + " " + Size(200, 150));
  ASSERT_EQ(Pdf.SetRenderScale(0.5), 1);
  EXPECT_EQ(Pdf.GetRenderScale(), 0.5);
  // The scale multiplies the resolution: 150 dpi at 0.5 is the same as 75 dpi, which makes 300 x
  // 200 points 313 x 209 pixels.
  EXPECT_EQ(Identify(Rendered(150, 1, 5, "half.png")), "PNG " + Size(300, 75) + " " + Size(200, 75));
}

TEST_F(RenderTest, EveryImageFormatComesOutAsItsFormat) {
  REQUIRE_TOOL("identify");
  REQUIRE_TOOL("tiffinfo");
  MakeDocument();
  struct TCase {
    int32_t Options;
    const char* Name;
    const char* Format;
  };
  // The page is 300 x 200 points, so at 96 dpi each file must report 400 x 267 pixels. Options 7
  // and 10 are both TIFF to identify; the tiffinfo check after the loop tells the second one apart
  // by its compression.
  for (const TCase& c : {TCase{0, "p.bmp", "BMP3"}, TCase{1, "p.jpg", "JPEG"}, TCase{5, "p.png", "PNG"},
                         TCase{7, "p.tif", "TIFF"}, TCase{10, "g4.tif", "TIFF"}}) {
    EXPECT_EQ(Identify(Rendered(96, 1, c.Options, c.Name)),
              std::string(c.Format) + " " + Size(300, 96) + " " + Size(200, 96))
        << c.Name;
  }
  EXPECT_NE(RunOk(Shell({"tiffinfo", Quoted(Dir / "g4.tif"), "2>&1"})).find("CCITT Group 4"), std::string::npos);
  // The bitmap's resolution fields: 96 dpi is 3779.5 pixels per metre, the
  // fraction dropped.
  const std::string bmp = ReadFileBytes(Dir / "p.bmp");
  // 54 bytes are the 14 of the file header and the 40 of the bitmap info header. The resolution
  // fields at 38 and 42 lie inside them, and the pixel rows taken with substr(54) further down
  // begin right after.
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(LoadLE32(bmp.data() + 38), 3779u);
  EXPECT_EQ(LoadLE32(bmp.data() + 42), 3779u);
  // JPEG at the facade's quality is close to the PNG of the same page.
  REQUIRE_TOOL("compare");
  EXPECT_LT(Compare("RMSE", Dir / "p.jpg", Dir / "p.png"), 0.05);
  // Unknown outputs are not made.
  EXPECT_EQ(Pdf.RenderPageToString(96, 1, 11), "");
  EXPECT_EQ(Pdf.LastRenderError(), u"Output format not supported");
  // The metafiles hold the page's bitmap: the DIB of one stretched blit
  // whose rows are the BMP file's (the WMF read through its translation).
  const std::string bits = bmp.substr(54);
  for (int32_t options : {2, 3}) {
    const std::string file = Pdf.RenderPageToString(96, 1, options);
    std::vector<uint8_t> emf(file.begin(), file.end());
    // The reader takes EMF only, so a WMF is translated first. A translation that fails leaves an
    // empty vector, which the IsValid check below then reports.
    if (options == 2) {
      ASSERT_TRUE(metafile::IsWmf(emf));
      emf = metafile::WmfToEmf(emf).value_or(std::vector<uint8_t>());
    }
    metafile::TEmfReader reader(emf);
    ASSERT_TRUE(reader.IsValid()) << options;
    int blits = 0;
    for (metafile::TEmfRecord record; reader.Next(record);) {
      if (record.Type() != metafile::EMR_STRETCHDIBITS) continue;
      ++blits;
      // The four numbers are where an EMR_STRETCHDIBITS record keeps the offset and size of its
      // bitmap header (48, 52) and of its pixel bits (56, 60).
      const metafile::TDibView dib = record.Dib(48, 52, 56, 60);
      EXPECT_EQ(std::string(dib.Bits.begin(), dib.Bits.end()), bits) << options;
      // Width and height in the bitmap info header. The height is positive, which in a DIB means
      // rows stored from the bottom up, the same order as in the BMP file whose rows are compared
      // above.
      EXPECT_EQ(LoadLE32(dib.Info.data() + 4), 400u);
      EXPECT_EQ(LoadLE32(dib.Info.data() + 8), 267u);
    }
    // Needed because the checks in the loop run only when a blit is found: a metafile without one
    // would otherwise pass.
    EXPECT_EQ(blits, 1) << options;
  }
  // The HTML5 page's canvas draws the PNG output.
  REQUIRE_TOOL("base64");
  WriteFileBytes(Dir / "p.html", Pdf.RenderPageToString(96, 1, 9));
  // sed prints just what stands between "base64," and the next double quote, that is the data of
  // the embedded picture, and base64 turns it back into a PNG file.
  RunOk(Shell({"sed -n 's/.*base64,\\([^\"]*\\)\".*/\\1/p'", Quoted(Dir / "p.html"), "| base64 -d >",
               Quoted(Dir / "html.png")}));
  EXPECT_NE(ReadFileBytes(Dir / "p.html").find("<canvas id=\"page\" width=\"400\" height=\"267\">"), std::string::npos);
  EXPECT_EQ(Compare("AE", Dir / "html.png", Dir / "p.png"), 0);
  // EPS through cairo's PostScript surface.
  EXPECT_EQ(Pdf.RenderPageToString(96, 1, 4).rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
}

TEST_F(RenderTest, TheCairoRendererWritesTheOutputsBitmapToGIF) {
  MakeDocument();
  ASSERT_EQ(Pdf.SelectRenderer(2), 2);
  // Bitmap, JPEG, WMF, EMF, EPS, PNG and GIF come out as the other renderer
  // writes them (EPS carries its creation date, so only its start).
  for (int32_t options = 0; options <= 6; ++options) {
    // Each turn starts with renderer 2 selected, renders with it, then with renderer 1, and goes
    // back to 2 before comparing. The switch back must stay, or the next turn would compare
    // renderer 1 with itself.
    const std::string cairo = Pdf.RenderPageToString(96, 1, options);
    ASSERT_EQ(Pdf.SelectRenderer(1), 1);
    const std::string other = Pdf.RenderPageToString(96, 1, options);
    ASSERT_EQ(Pdf.SelectRenderer(2), 2);
    ASSERT_FALSE(cairo.empty()) << options << ": " << folio::WidePathToNative(Pdf.LastRenderError());
    // The 23 characters compared are exactly "%!PS-Adobe-3.0 EPSF-3.0", the first line of the
    // file.
    if (options == 4)
      EXPECT_EQ(cairo.substr(0, 23), other.substr(0, 23));
    else
      EXPECT_EQ(cairo, other) << options;
  }
  // TIFF, EMF+ and HTML5 are the other renderer's alone.
  for (int32_t options : {7, 8, 9, 10}) {
    EXPECT_EQ(Pdf.RenderPageToString(96, 1, options), "") << options;
    EXPECT_EQ(Pdf.LastRenderError(), u"Output format not supported") << options;
    EXPECT_EQ(Pdf.RenderPageToFile(96, 1, options, Wide(Dir / "cairo.out")), 0) << options;
  }
  // A refused format must not leave an empty file behind, so the name used in the loop above must
  // still be free.
  EXPECT_FALSE(std::filesystem::exists(Dir / "cairo.out"));
  ASSERT_EQ(Pdf.SelectRenderer(1), 1);
  // HTML5 was refused a moment ago with renderer 2. That it now works shows the refusal belonged
  // to the selected renderer and did not stick.
  EXPECT_FALSE(Pdf.RenderPageToString(96, 1, 9).empty());
}

TEST_F(RenderTest, GIFsHoldThePixelsOfThePNGRender) {
  REQUIRE_TOOL("gifsicle");
  REQUIRE_TOOL("compare");
  MakeDocument();
  // Without smoothing a page has a few colours, kept exactly; sizes that
  // take the codes through every width, and past a full table.
  ASSERT_EQ(Pdf.SetGDIPlusOptions(1, 0), 1);
  // The sizes grow from 38 x 25 pixels (300 x 200 points at 9 dpi) through 200 x 300 for the
  // turned page to 417 x 209 for the cropped one.
  for (const auto& [dpi, page] : {std::pair{9.0, 1}, std::pair{72.0, 2}, std::pair{150.0, 3}}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi, page " + std::to_string(page));
    const std::string tag = std::to_string(page);
    const auto gif = Rendered(dpi, page, 6, tag + ".gif");
    const auto png = Rendered(dpi, page, 5, tag + ".png");
    const std::string info = RunOk(Shell({"gifsicle --info", Quoted(gif)}));
    EXPECT_NE(info.find("1 image"), std::string::npos) << info;
    // Replacing the first three letters turns "PNG 38 25" into "GIF 38 25", so only the format
    // name may differ and the size must be equal.
    EXPECT_EQ(Identify(gif), "GIF" + Identify(png).substr(3));
    // Compare is not used here because its AE lets a tenth of difference pass. Without -fuzz a
    // single pixel one level off counts, so the printed text must be exactly "0".
    const auto exact = RunCommand(Shell({"compare -metric AE", Quoted(gif), Quoted(png), "null: 2>&1"}), true);
    EXPECT_EQ(exact.Output, "0") << exact.Output;
  }
  // A photograph has more than 256 colours: a fixed palette comes close.
  REQUIRE_TOOL("img2pdf");
  // The plasma is random, so the photograph differs from run to run. The checks below therefore
  // use a bound on the error and no fixed pixels.
  RunOk(Shell({kConvert, "-size 200x120 plasma:fractal -blur 0x3", Quoted(Dir / "photo.png")}));
  RunOk(Shell({"img2pdf -o", Quoted(Dir / "photo.pdf"), Quoted(Dir / "photo.png")}));
  ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "photo.pdf"), u""), 0);
  const auto gif = Rendered(72, 1, 6, "photo.gif");
  const auto png = Rendered(72, 1, 5, "photo-render.png");
  EXPECT_NE(RunOk(Shell({"gifsicle --info --color-info", Quoted(gif)})).find("global color table [256]"),
            std::string::npos);
  EXPECT_LT(Compare("RMSE", gif, png), 0.07);
  // An error of zero would mean the picture had few enough colours to be kept exactly, and the
  // fixed palette would not have been tested at all.
  EXPECT_GT(Compare("RMSE", gif, png), 0);
}

TEST_F(RenderTest, DocumentToFileWritesOneTIFFOrOneFilePerPage) {
  REQUIRE_TOOL("tiffinfo");
  REQUIRE_TOOL("identify");
  MakeDocument();
  Pdf.NewPages(2);
  ASSERT_EQ(Pdf.PageCount(), 5);
  // Page 4 is neither the first nor the last page, so a render loop that leaves its own position
  // selected shows up in the SelectedPage checks.
  Pdf.SelectPage(4);
  // The range is swapped and cut to the document.
  ASSERT_EQ(Pdf.RenderDocumentToFile(72, 9, 1, 7, Wide(Dir / "all.tif")), 1);
  const std::string info = RunOk(Shell({"tiffinfo", Quoted(Dir / "all.tif"), "2>&1"}));
  size_t directories = 0;
  // A TIFF file has one directory per page, and tiffinfo heads each with "TIFF Directory", so
  // counting the headings counts the pages. The search restarts one character on, or it would find
  // the same heading for ever.
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
    ++directories;
  EXPECT_EQ(directories, 5u);
  EXPECT_EQ(Pdf.SelectedPage(), 4);
  ASSERT_EQ(Pdf.RenderDocumentToFile(72, 2, 3, 5, Wide(Dir / "page%p.png")), 1);
  // Page 2 comes out turned, 200 x 300, and page 3 as its crop box, 200 x 100. The two sizes show
  // that each number in a file name belongs to the right page.
  EXPECT_EQ(Identify(Dir / "page2.png"), "PNG " + Size(200, 72) + " " + Size(300, 72));
  EXPECT_EQ(Identify(Dir / "page3.png"), "PNG " + Size(200, 72) + " " + Size(100, 72));
  // A name without "%p" gets the page number before its extension: "shot.jpg" becomes "shot1.jpg"
  // and "shot2.jpg".
  ASSERT_EQ(Pdf.RenderDocumentToFile(72, 1, 2, 1, Wide(Dir / "shot.jpg")), 1);
  EXPECT_TRUE(std::filesystem::exists(Dir / "shot1.jpg"));
  EXPECT_TRUE(std::filesystem::exists(Dir / "shot2.jpg"));
  // A range wholly past the last page, either way round, names no page:
  // nothing is rendered.
  for (const auto& [start, end] : {std::pair{6, 9}, std::pair{9, 6}}) {
    EXPECT_EQ(Pdf.RenderDocumentToFile(72, start, end, 1, Wide(Dir / "past.jpg")), 0) << start;
    EXPECT_FALSE(Pdf.LastRenderError().empty());
    // The whole folder is searched for names starting with "past", since a wrong render could have
    // put any page number into the name.
    for (const std::string& name : folio::test::FolderNames(Dir.Path())) EXPECT_NE(name.substr(0, 4), "past") << name;
  }
  EXPECT_EQ(Pdf.SelectedPage(), 4);
}

TEST_F(RenderTest, PageNumbersAreBroughtIntoRangeAndTheSelectionKept) {
  MakeDocument();
  Pdf.SelectPage(2);
  const std::string first = Pdf.RenderPageToString(50, 1, 5);
  const std::string last = Pdf.RenderPageToString(50, 3, 5);
  ASSERT_FALSE(first.empty());
  // The two pages must differ, or the comparisons below could not tell which end a number was
  // brought to. 0 and -7 become page 1, and 1000000 becomes page 3.
  ASSERT_NE(first, last);
  EXPECT_EQ(Pdf.RenderPageToString(50, 0, 5), first);
  EXPECT_EQ(Pdf.RenderPageToString(50, -7, 5), first);
  EXPECT_EQ(Pdf.RenderPageToString(50, 1000000, 5), last);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
}

TEST_F(RenderTest, TheDeviceContextGetsTheRowsOfTheBitmapRenderOfTheCropBox) {
  MakeDocument();
  Pdf.SelectPage(2);
  // The render scale applies; the crop type does not: the crop box is drawn.
  ASSERT_EQ(Pdf.SetRenderScale(2), 1);
  // 18 dpi at a scale of 2 is 36 dpi, so the crop box of 200 x 100 points is 100 x 50 pixels. Both
  // reference bitmaps must be made before the crop type changes below: this render follows the
  // crop type, while the device context's does not.
  const std::string bmp = Pdf.RenderPageToString(18, 3, 0);
  ASSERT_GT(bmp.size(), 54u) << WideToUTF8(Pdf.LastRenderError());
  const std::string firstBMP = Pdf.RenderPageToString(18, 1, 0);
  ASSERT_GT(firstBMP.size(), 54u);
  // Type 1 would give the whole MediaBox of page 3. The blits are still expected to equal the crop
  // box bitmap made above.
  ASSERT_EQ(Pdf.SetRenderCropType(1), 1);
  const metafile::TCanvasDC dc = metafile::OpenCanvas(800, 800);
  ASSERT_EQ(Pdf.SetRenderDCOffset(10, 20), 1);
  ASSERT_EQ(Pdf.RenderPageToDC(18, 3, dc), 1) << WideToUTF8(Pdf.LastRenderError());
  // With erasing off the page is laid over what is already on the canvas, and the blit carries a
  // different raster operation: the first blit covers, the later two lay over.
  ASSERT_EQ(Pdf.SetRenderDCErasePage(0), 1);
  ASSERT_EQ(Pdf.SelectRenderer(2), 2);
  ASSERT_EQ(Pdf.SetRenderDCOffset(-5, 7), 1);
  ASSERT_EQ(Pdf.RenderPageToDC(18, 3, dc), 1) << WideToUTF8(Pdf.LastRenderError());
  // Page 0 is page 1.
  ASSERT_EQ(Pdf.RenderPageToDC(18, 0, dc), 1) << WideToUTF8(Pdf.LastRenderError());
  EXPECT_EQ(Pdf.SelectedPage(), 2);
  // A resolution out of range: nothing drawn.
  EXPECT_EQ(Pdf.RenderPageToDC(0, 1, dc), 0);
  EXPECT_EQ(WideToUTF8(Pdf.LastRenderError()), "Resolution out of range");
  // Closing the canvas hands over its metafile and ends the use of dc, so the blits can be read
  // only after all drawing. Four calls were made, but the one at 0 dpi must have added nothing,
  // which leaves three.
  const std::vector<folio::test::TBlit> blits = folio::test::BlitsOf(metafile::CloseCanvas(dc).value());
  ASSERT_EQ(blits.size(), 3u);
  folio::test::ExpectPageBlit(blits[0], 10, 20, folio::test::kPageCoversRop, bmp.substr(54));
  folio::test::ExpectPageBlit(blits[1], -5, 7, folio::test::kPageLaidOverRop, bmp.substr(54));
  folio::test::ExpectPageBlit(blits[2], -5, 7, folio::test::kPageLaidOverRop, firstBMP.substr(54));
  // A closed canvas and values no canvas has.
  EXPECT_EQ(Pdf.RenderPageToDC(18, 1, dc), 0);
  EXPECT_EQ(WideToUTF8(Pdf.LastRenderError()), "No device context to draw on");
  // On a platform with 64-bit pointers this value has the same low 32 bits as dc, so it would be
  // taken for that handle if the upper half were dropped on the way.
  EXPECT_EQ(Pdf.RenderPageToDC(18, 1, static_cast<intptr_t>(dc) + (intptr_t{1} << 32)), 0);
  EXPECT_EQ(Pdf.RenderPageToDC(18, 1, -1), 0);
  EXPECT_EQ(WideToUTF8(Pdf.LastRenderError()), "No device context to draw on");
}

TEST_F(RenderTest, BadResolutionsAndUnwritableFilesAreRefused) {
  MakeDocument();
  // NaN needs its own case: every ordered comparison with it is false, so a test of the form
  // "below the least or above the greatest" would let it through.
  for (double dpi : {0.0, -72.0, 1e6, std::nan("")}) {
    EXPECT_EQ(Pdf.RenderPageToString(dpi, 1, 5), "") << dpi;
    EXPECT_EQ(Pdf.LastRenderError(), u"Resolution out of range") << dpi;
  }
  // The render scale takes part.
  ASSERT_EQ(Pdf.SetRenderScale(1000), 1);
  // 72 dpi is fine alone, but times 1000 it is 72000, so the limit must be applied to the product.
  // Once the scale is 1 again the render works and clears the old error text.
  EXPECT_EQ(Pdf.RenderPageToString(72, 1, 5), "");
  ASSERT_EQ(Pdf.SetRenderScale(1), 1);
  EXPECT_NE(Pdf.RenderPageToString(72, 1, 5), "");
  EXPECT_EQ(Pdf.LastRenderError(), u"");

  const std::filesystem::path missing = Dir / "no such folder" / "page.png";
  // The result tells two failures apart: 2 when the file cannot be written, 0 when the page cannot
  // be rendered, as with the resolution of 0 further down.
  EXPECT_EQ(Pdf.RenderPageToFile(72, 1, 5, Wide(missing)), 2);
  EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
  std::filesystem::create_directory(Dir / "locked");
  std::filesystem::permissions(Dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Permission bits do not hold back a process running as root, so the check is made only where
  // the folder really cannot be written to.
  if (::access((Dir / "locked").c_str(), W_OK) != 0) {
    EXPECT_EQ(Pdf.RenderPageToFile(72, 1, 5, Wide(Dir / "locked" / "page.png")), 2);
    EXPECT_TRUE(std::filesystem::is_empty(Dir / "locked"));
  }
  // A render that fails leaves an old file alone.
  WriteFileBytes(Dir / "old.png", "old");
  EXPECT_EQ(Pdf.RenderPageToFile(0, 1, 5, Wide(Dir / "old.png")), 0);
  EXPECT_EQ(ReadFileBytes(Dir / "old.png"), "old");
  EXPECT_EQ(Pdf.RenderPageToDC(72, 1, 0), 0);
  EXPECT_NE(Pdf.LastRenderError(), u"");
}

TEST_F(RenderTest, SettingsCheckTheirValues) {
  EXPECT_EQ(Pdf.SetRenderCropType(0), 0);
  EXPECT_EQ(Pdf.SetRenderCropType(6), 0);
  // 5 is the highest crop type taken: 0 and 6, just outside the range, are refused.
  EXPECT_EQ(Pdf.SetRenderCropType(5), 1);
  EXPECT_EQ(Pdf.SelectRenderer(0), 0);
  EXPECT_EQ(Pdf.SelectRenderer(3), 0);
  EXPECT_EQ(Pdf.SelectRenderer(2), 2);
  EXPECT_EQ(Pdf.SelectRenderer(1), 1);
  // The values for setting 5 run up to 255: 256 and -1 are refused. Setting 4 refuses 2, and
  // setting 6 is refused even with the value 1.
  EXPECT_EQ(Pdf.SetGDIPlusOptions(5, 256), 0);
  EXPECT_EQ(Pdf.SetGDIPlusOptions(5, -1), 0);
  EXPECT_EQ(Pdf.SetGDIPlusOptions(5, 255), 1);
  EXPECT_EQ(Pdf.SetGDIPlusOptions(4, 2), 0);
  EXPECT_EQ(Pdf.SetGDIPlusOptions(1, 0), 1);
  EXPECT_EQ(Pdf.SetGDIPlusOptions(6, 1), 0);
  EXPECT_EQ(Pdf.SetRenderDCOffset(5, 7), 1);
  EXPECT_EQ(Pdf.SetRenderDCErasePage(0), 1);
  EXPECT_EQ(Pdf.SetCairoFileName(Wide(Dir / "no-cairo.so")), 0);
  // A bare library name, left to the system's loader to find, is accepted, while the full path of
  // a file that does not exist is refused above.
  EXPECT_EQ(Pdf.SetCairoFileName(u"libcairo.so.2"), 1);
  EXPECT_EQ(Pdf.SetGDIPlusFileName(Wide(Dir / "gdiplus.dll")), 0);
  WriteFileBytes(Dir / "gdiplus.dll", "x");
  // The file holds a single letter and is no library, yet it is accepted: the result depends on
  // the file being there, not on its being loadable.
  EXPECT_EQ(Pdf.SetGDIPlusFileName(Wide(Dir / "gdiplus.dll")), 1);
}

TEST_F(RenderTest, FilesMadeByOtherProgramsRenderAsPopplerDrawsThem) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("img2pdf");
  REQUIRE_TOOL("pdftocairo");
  REQUIRE_TOOL("compare");
  MakeDocument();
  const std::filesystem::path ours = SaveChecked("ours.pdf");
  WriteFileBytes(Dir / "page.ps",
                 "%!PS\n<< /PageSize [300 200] >> setpagedevice\n/Helvetica findfont 20 scalefont setfont\n"
                 "30 100 moveto (Ghostscript page) show\n0 0 1 setrgbcolor 200 20 60 60 rectfill\nshowpage\n");
  RunOk(Shell({"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o", Quoted(Dir / "gs.pdf"), Quoted(Dir / "page.ps")}));
  RunOk(Shell({"pdftocairo -pdf", Quoted(ours), Quoted(Dir / "cairo.pdf")}));
  RunOk(Shell({kConvert, "-size 64x48 gradient:red-blue", Quoted(Dir / "grad.png")}));
  RunOk(Shell({"img2pdf -o", Quoted(Dir / "img.pdf"), Quoted(Dir / "grad.png")}));
  // Three different writers: Ghostscript from PostScript, cairo from this library's own file, and
  // img2pdf from a picture.
  for (const char* name : {"gs.pdf", "cairo.pdf", "img.pdf"}) {
    SCOPED_TRACE(name);
    ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / name), u""), 0);
    const auto rendered = Rendered(72, 1, 5, std::string(name) + ".png");
    // The crop box is asked for because Rendered runs here with the crop type left at its default,
    // which is the crop box.
    const auto reference = CairoReference(Dir / name, 1, 72, true, std::string(name) + ".ref.png");
    EXPECT_EQ(Identify(rendered), Identify(reference));
    EXPECT_EQ(Compare("AE", rendered, reference), 0);
  }
}

// Form field trees that repeat their nodes or run deep cost what the file
// holds: the page draws as poppler draws it with the widget alone, in the
// form or outside it, and so does the same file encrypted.
TEST_F(RenderTest, FieldTreesThatRepeatOrRunDeepDrawAsTheWidgetAlone) {
  REQUIRE_TOOL("pdftocairo");
  REQUIRE_TOOL("compare");
  REQUIRE_TOOL("qpdf");
  // Indexed by a bool: 0 holds the widget outside the form, 1 the widget inside it. c.InForm picks
  // the matching one below.
  std::filesystem::path references[2];
  for (const bool inForm : {false, true}) {
    const std::string name = inForm ? "alone-in-form" : "alone";
    WriteFileBytes(Dir / (name + ".pdf"), WidgetAlonePage(inForm));
    references[inForm] = CairoReference(Dir / (name + ".pdf"), 1, 72, false, name + ".png");
  }
  for (const TFieldTreePage& c : HostileFieldTreePages()) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Dir / "tree.pdf", c.File);
    RunOk(Shell({"qpdf --encrypt user owner 256 --", Quoted(Dir / "tree.pdf"), Quoted(Dir / "locked.pdf")}));
    // Each tree is drawn from the plain file with an empty password and from the encrypted copy
    // with the user password. Both must give the same reference picture.
    for (const auto& [file, password] : {std::pair{"tree.pdf", u""}, std::pair{"locked.pdf", u"user"}}) {
      SCOPED_TRACE(file);
      ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / file), password), 0);
      EXPECT_EQ(Compare("AE", Rendered(72, 1, 5, "tree.png"), references[c.InForm]), 0);
    }
  }
}

TEST_F(RenderTest, EncryptedDocumentsRenderAsTheirPlainFile) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("compare");
  MakeDocument();
  const std::filesystem::path plain = SaveChecked("plain.pdf");
  // The expected picture and text are taken while the document made here is still the one in use;
  // the loads in the loop put the encrypted files in its place.
  const std::string expected = Pdf.RenderPageToString(72, 1, 5);
  ASSERT_FALSE(expected.empty());
  WriteFileBytes(Dir / "plain.png", expected);
  const std::u16string plainText = Pdf.GetPageText(4);
  // Revisions 2 (RC4 40), 3 (RC4 128), 4 (AES-128) and 6 (AES-256), opened
  // with the user and with the owner password.
  const std::pair<const char*, const char*> kinds[] = {
      {"R2", "40"}, {"R3", "128 --use-aes=n"}, {"R4", "128 --use-aes=y"}, {"R6", "256"}};
  for (const auto& [name, strength] : kinds) {
    const std::filesystem::path locked = Dir / (std::string(name) + ".pdf");
    // The strength is left unquoted so that the shell splits "128 --use-aes=n" into two arguments.
    // qpdf wants --allow-weak-crypto before it will write RC4 files.
    RunOk(Shell({"qpdf --allow-weak-crypto --encrypt user owner", strength, "--", Quoted(plain), Quoted(locked)}));
    for (const char16_t* password : {u"user", u"owner"}) {
      SCOPED_TRACE(std::string(name) + " " + WideToUTF8(password));
      ASSERT_GT(Pdf.LoadFromFile(Wide(locked), password), 0);
      const std::filesystem::path png = Dir / (std::string(name) + ".png");
      EXPECT_EQ(Pdf.RenderPageToFile(72, 1, 5, Wide(png)), 1) << WideToUTF8(Pdf.LastRenderError());
      EXPECT_EQ(Compare("AE", png, Dir / "plain.png"), 0);
      EXPECT_EQ(Pdf.GetPageText(4), plainText);
      EXPECT_EQ(Pdf.LastRenderError(), u"");
    }
  }
}

TEST_F(RenderTest, AnOptionalContentGroupSwitchedOffIsHidden) {
  REQUIRE_TOOL("pdftocairo");
  REQUIRE_TOOL("compare");
  // A red box in group 5, switched off by the default configuration, and a
  // blue box outside any group.
  const std::string content = "/OC /G1 BDC 1 0 0 rg 10 10 80 80 re f EMC 0 0 1 rg 110 10 80 80 re f";
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  // Appends one object and remembers where it starts, for the cross-reference table. The number is
  // the count of objects so far, so the calls must stay in order: the bodies refer to each other
  // by fixed numbers, such as "5 0 R" for the group.
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>");
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Properties << /G1 5 "
      "0 R >> >> >>");
  add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  add("<< /Type /OCG /Name (Hidden) >>");
  const size_t xref = pdf.size();
  // Six entries: the free entry 0 that every table starts with, and the five objects.
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    // An entry must be exactly 20 bytes, which is why a space stands before the newline: 10
    // digits, a space, 5 digits, a space, "n", a space and the newline. With the closing zero that
    // makes 21, within the 24 of the buffer.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  WriteFileBytes(Dir / "ocg.pdf", pdf);
  ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "ocg.pdf"), u""), 0);
  const auto rendered = Rendered(72, 1, 5, "ocg.png");
  EXPECT_EQ(Compare("AE", rendered, CairoReference(Dir / "ocg.pdf", 1, 72, true, "ocg-ref.png")), 0);
  // Where the red box would be the page is white; the blue box is drawn.
  const std::string pixels =
      RunOk(Shell({kConvert, Quoted(rendered), "-format '%[pixel:p{50,50}] %[pixel:p{150,50}]' info:"}));
  // At 72 dpi a pixel is a point. Pixel 50,50 is the middle of the red box (10 to 90) and 150,50
  // the middle of the blue one (110 to 190).
  EXPECT_EQ(pixels, "srgb(255,255,255) srgb(0,0,255)");
}

TEST_F(RenderTest, HostileFilesEndWithAReasonNeverACrash) {
  const std::filesystem::path seeds = folio::test::SourceDir() / "fuzz/corpus/fuzz_load";
  size_t tried = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    if (Pdf.LoadFromString(ReadFileBytes(entry.path()), u"") <= 0) continue;
    ++tried;
    for (int32_t options : {5, 0}) {
      const std::string image = Pdf.RenderPageToString(36, 1, options);
      if (image.empty()) {
        EXPECT_NE(Pdf.LastRenderError(), u"");
      }
    }
    Pdf.GetPageText(0);
    Pdf.GetPageText(4);
    // Printed into a job file: written, or nothing and a reason.
    TPrintJob job;
    job.OutputFile = (Dir / "job.pdf").string();
    std::string error;
    // The upper page is at least 1, so a document that reports no pages still asks for a range
    // from 1 to 1.
    if (Pdf.SelectedDoc().RenderPagesToPrinter(1, std::max(1, Pdf.PageCount()), 0, job, error) == 1) {
      EXPECT_TRUE(std::filesystem::exists(Dir / "job.pdf"));
    } else {
      EXPECT_NE(error, "");
    }
    // Removed before the next file, or an old job file would satisfy the check that this one was
    // written.
    std::filesystem::remove(Dir / "job.pdf");
  }
  // Files that do not load are skipped, so without this count the loop could pass having rendered
  // nothing.
  EXPECT_GT(tried, 5u);
  // The same files straight to the renderer, loaded or not by the engine.
  for (const char* corpus : {"fuzz/corpus/fuzz_load", "fuzz/corpus/fuzz_direct", "fuzz/corpus/fuzz_parser"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folio::test::SourceDir() / corpus)) {
      SCOPED_TRACE(entry.path().string());
      TPDFRenderer renderer;
      std::string error;
      if (!renderer.Open(ReadFileBytes(entry.path()), "", error)) {
        EXPECT_NE(error, "");
        continue;
      }
      TRenderSettings settings;
      settings.DPI = 36;
      // The renderer counts pages from 0, unlike the facade, which counts from 1. At most three
      // pages of each file are drawn.
      for (int32_t page = 0; page < std::min(renderer.PageCount(), 3); ++page) {
        folio::TMemoryStream image;
        // A reason left over from the page before, or from its text extraction, would hide a
        // failure that gives none.
        error.clear();
        if (!renderer.RenderPage(page, settings, image, error)) {
          EXPECT_NE(error, "");
        }
        // Its result is not checked: damaged text may yield nothing, and the call only has to
        // return.
        renderer.ExtractText(page, 4, TTextCollectorSetup{}, error);
      }
    }
  }
}

// The text, render and image-list hand-offs leave the content stream the
// caller selected current: what is drawn next goes into it.
TEST_F(RenderTest, HandOffsKeepTheSelectedContentStream) {
  struct TCase {
    const char* Name;
    // Says whether the hand-off did its work, so that one which failed early cannot pass for one
    // that left the selection alone.
    std::function<bool(TVeltranePDFLibrary0912&, const std::filesystem::path&)> HandOff;
  };
  const TCase cases[] = {
      {"GetPageText", [](auto& P, const auto&) { return P.GetPageText(0).find(u"second") != std::u16string::npos; }},
      {"RenderPageToString", [](auto& P, const auto&) { return P.RenderPageToString(36, 1, 5).size() > 100; }},
      {"RenderPageToFile", [](auto& P, const auto& D) { return P.RenderPageToFile(36, 1, 5, Wide(D / "p.png")) == 1; }},
      {"RenderDocumentToFile",
       [](auto& P, const auto& D) { return P.RenderDocumentToFile(36, 1, 1, 5, Wide(D / "d%p.png")) == 1; }},
      {"GetPageImageList", [](auto& P, const auto&) { return P.GetPageImageList(0) != 0; }},
      {"RenderPageToDC",
       [](auto& P, const auto&) {
         const metafile::TCanvasDC dc = metafile::OpenCanvas(200, 200);
         const bool drawn = P.RenderPageToDC(36, 1, dc) == 1;
         // The canvas is closed whether or not the page was drawn, and the result is kept until
         // after that.
         metafile::CloseCanvas(dc);
         return drawn;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new library object for each case, so no case inherits the streams or the selection of the
    // one before. Its page starts with one content stream, which is why the first NewContentStream
    // gives 2.
    TVeltranePDFLibrary0912 pdf;
    pdf.AddStandardFont(4);
    pdf.SetTextSize(12);
    pdf.DrawText(20, 700, u"first");
    ASSERT_EQ(pdf.NewContentStream(), 2);
    pdf.DrawText(20, 650, u"second");
    ASSERT_EQ(pdf.NewContentStream(), 3);
    pdf.DrawText(20, 600, u"third");
    // Stream 1 is chosen because it is not the newest: a hand-off that ended on the last stream
    // would be noticed.
    ASSERT_EQ(pdf.SelectContentStream(1), 1);
    const std::string first = pdf.GetContentStreamToString();
    ASSERT_NE(first.find("(first)"), std::string::npos) << first;
    ASSERT_TRUE(c.HandOff(pdf, Dir.Path()));
    EXPECT_EQ(pdf.ContentStreamCount(), 3);
    EXPECT_EQ(pdf.GetContentStreamToString(), first);
    // Equal text alone would not prove where new drawing goes, so one more line is drawn: it must
    // turn up in stream 1 and be absent from stream 3.
    pdf.DrawText(20, 550, u"fourth");
    EXPECT_NE(pdf.GetContentStreamToString().find("(fourth)"), std::string::npos);
    ASSERT_EQ(pdf.SelectContentStream(3), 1);
    EXPECT_EQ(pdf.GetContentStreamToString().find("(fourth)"), std::string::npos);
  }
}

}  // namespace
}  // namespace folio::pdf::test
