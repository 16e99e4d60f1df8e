// The road of one PDF through TPDFLibrary alone, as the conversion drives
// it, checked from outside with qpdf and poppler.
#include <gtest/gtest.h>

#include <iterator>
#include <regex>
#include <sstream>

#include "app/pdflib/PDFLib.h"
#include "metafile/EmfCanvas.h"
#include "pdf/core/TextStrings.h"
#include "tests/support/PageRendering.h"
#include "tests/support/TestSupport.h"

using namespace folio::app;
using folio::test::Cat;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::TTempDir;

namespace {

using folio::test::Wide;

// A JPEG of one colour made by ImageMagick.
std::string SolidJpeg(const TTempDir& Dir, const std::string& Name, int Width, int Height, const std::string& Colour) {
  const std::filesystem::path path = Dir / Name;
  const auto made = RunCommand(Cat("convert -size ", std::to_string(Width), "x", std::to_string(Height), " xc:", Colour,
                                   " -quality 95 ", ShellQuote(path.string())));
  EXPECT_EQ(made.ExitCode, 0);
  return folio::test::ReadFileBytes(path);
}

int32_t AddJpeg(TPDFLibrary& Lib, const std::string& Jpeg) {
  folio::TMemoryStream stream(Jpeg);
  return Lib.AddImageFromStream(stream);
}

// The colour of one pixel of a PPM page image as "r,g,b".
std::string PixelAt(const std::filesystem::path& Ppm, int X, int Y) {
  const auto probe =
      RunCommand(Cat("convert ", ShellQuote(Ppm.string()), " -format '%[fx:int(255*p{", std::to_string(X), ",",
                     std::to_string(Y), "}.r)],%[fx:int(255*p{", std::to_string(X), ",", std::to_string(Y),
                     "}.g)],%[fx:int(255*p{", std::to_string(X), ",", std::to_string(Y), "}.b)]' info:"));
  return probe.Output;
}

// Each channel within Tolerance of the expected one.
bool Near(const std::string& Pixel, int R, int G, int B, int Tolerance = 6) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(Pixel.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
  return std::abs(r - R) <= Tolerance && std::abs(g - G) <= Tolerance && std::abs(b - B) <= Tolerance;
}

}  // namespace

TEST(WrapperRoad, APageInInchesAndOneInMillimetres) {
  for (const char* tool : {"convert", "qpdf", "pdfinfo", "pdfimages", "pdftoppm"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string red = SolidJpeg(dir, "red.jpg", 192, 96, "red");
  const std::string green = SolidJpeg(dir, "green.jpg", 96, 96, "lime");
  const std::string blue = SolidJpeg(dir, "blue.jpg", 96, 96, "blue");

  TPDFLibrary lib;
  const int32_t doc = lib.NewDocument();
  ASSERT_NE(doc, 0);
  ASSERT_EQ(lib.SelectDocument(doc), 1);
  lib.SetTitle(u"The road of one PDF");
  lib.SetSubject(u"\u00DCber Stra\u00DFen");
  lib.SetAuthor(u"Folioforge");
  lib.SetKeywords(u"road, wrapper");

  // Page 1: A4 in inches, top-left origin; two images in cells and an image
  // watermark at half transparency.
  ASSERT_EQ(lib.PageCount(), 1);
  ASSERT_EQ(lib.SelectPage(1), 1);
  lib.SetOrigin(pocTopLeft);
  lib.SetPageMeasurementUnits(pmuInchs);
  lib.SetPageDimensions({8.27, 11.69});
  lib.SetPageOrientation(ppoPortrait);
  const int32_t first = AddJpeg(lib, red);
  ASSERT_NE(first, 0);
  ASSERT_EQ(lib.SelectImage(first), 1);
  ASSERT_EQ(lib.ImageWidth(), 192);
  ASSERT_EQ(lib.ImageHeight(), 96);
  EXPECT_EQ(lib.DrawImage(0, 0, 192 / 96.0, 96 / 96.0), 1);
  const int32_t second = AddJpeg(lib, green);
  lib.SelectImage(second);
  lib.DrawImage(4.135, 0, 1, 1);
  const int32_t mark = AddJpeg(lib, blue);
  lib.SelectImage(mark);
  EXPECT_EQ(lib.SetTransparency(50), 1);
  lib.DrawImage(1, 5, 1, 1);

  // Page 2: A4 in millimetres (25.39 to the inch); a 192-pixel image is
  // 50.78 mm wide.
  ASSERT_EQ(lib.NewPage(), 2);
  ASSERT_EQ(lib.SelectPage(2), 1);
  lib.SetOrigin(pocTopLeft);
  lib.SetPageMeasurementUnits(pmuMillimeters);
  lib.SetPageDimensions({209.9753, 296.8091});
  const int32_t third = AddJpeg(lib, red);
  lib.SelectImage(third);
  lib.DrawImage(0, 0, 192 / 96.0 * 25.39, 96 / 96.0 * 25.39);
  EXPECT_EQ(lib.GetImageCount(), 4);

  const std::filesystem::path out = dir / "road.pdf";
  ASSERT_EQ(lib.SaveToFile(Wide(out)), 1);
  EXPECT_EQ(lib.RemoveDocument(doc), 1);
  EXPECT_EQ(lib.DocumentCount(), 2);

  const std::string file = ShellQuote(out.string());
  EXPECT_EQ(RunCommand("qpdf --check " + file).ExitCode, 0);
  const std::string info = RunCommand("pdfinfo -f 1 -l 2 " + file).Output;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    1 size:  595.44 x 841.68 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 size:  595.206 x 841.349 pts"), std::string::npos) << info;
  EXPECT_NE(info.find("PDF version:     1.4"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           The road of one PDF"), std::string::npos) << info;
  EXPECT_NE(info.find("Subject:         Über Straßen"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Folioforge"), std::string::npos) << info;
  EXPECT_NE(info.find("Keywords:        road, wrapper"), std::string::npos) << info;

  // Every cell image at 96 pixels per inch, stored as JPEG.
  const std::string images = RunCommand("pdfimages -list " + file).Output;
  std::vector<std::string> seen;
  std::istringstream lines(images);
  for (std::string line; std::getline(lines, line);) {
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.size() < 14 || f[2] != "image") continue;
    seen.push_back(Cat(f[0], ":", f[3], "x", f[4], " ", f[8], " ", f[12], "/", f[13]));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:192x96 jpeg 96/96", "1:96x96 jpeg 96/96", "1:96x96 jpeg 96/96",
                                            "2:192x96 jpeg 96/96"}))
      << images;

  // Placement from the top-left corner, and the watermark blended half way
  // with the white page; the next page's image is opaque again.
  ASSERT_EQ(RunCommand("pdftoppm -r 96 " + file + " " + ShellQuote((dir / "page").string())).ExitCode, 0);
  const auto page1 = dir / "page-1.ppm";
  const auto page2 = dir / "page-2.ppm";
  EXPECT_TRUE(Near(PixelAt(page1, 5, 5), 255, 0, 0)) << PixelAt(page1, 5, 5);
  EXPECT_TRUE(Near(PixelAt(page1, 186, 90), 255, 0, 0)) << PixelAt(page1, 186, 90);
  EXPECT_TRUE(Near(PixelAt(page1, 196, 5), 255, 255, 255)) << PixelAt(page1, 196, 5);
  EXPECT_TRUE(Near(PixelAt(page1, 400, 5), 0, 255, 0)) << PixelAt(page1, 400, 5);
  EXPECT_TRUE(Near(PixelAt(page1, 144, 528), 127, 127, 255, 8)) << PixelAt(page1, 144, 528);
  EXPECT_TRUE(Near(PixelAt(page2, 5, 5), 255, 0, 0)) << PixelAt(page2, 5, 5);
  EXPECT_TRUE(Near(PixelAt(page2, 186, 90), 255, 0, 0)) << PixelAt(page2, 186, 90);
}

TEST(WrapperRoad, EveryEncryptionStrength) {
  for (const char* tool : {"convert", "qpdf", "pdfinfo"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  const std::string jpeg = SolidJpeg(dir, "grey.jpg", 96, 96, "gray");
  struct TCase {
    TPDFEncryptStrength Strength;
    const char* Version;
    const char* Revision;
    const char* Method;
    const char* Algorithm;
  };
  // qpdf names the method only for the crypt filters of revision 4 on.
  const TCase cases[] = {{pes40bit, "1.4", "R = 2", "", "RC4"},
                         {pes128RC4, "1.4", "R = 3", "", "RC4"},
                         {pes128AES, "1.6", "R = 4", "AESv2", "AES"},
                         {pes256AES, "1.7", "R = 6", "AESv3", "AES-256"}};
  TPDFLibrary lib;
  for (const TCase& c : cases) {
    const int32_t doc = lib.NewDocument();
    lib.SelectDocument(doc);
    lib.SetTitle(u"Secured");
    lib.SelectPage(1);
    lib.SetOrigin(pocTopLeft);
    lib.SetPageMeasurementUnits(pmuInchs);
    lib.SetPageDimensions({8.27, 11.69});
    lib.SelectImage(AddJpeg(lib, jpeg));
    lib.DrawImage(1, 1, 1, 1);
    const int32_t permissions = lib.EncodePermissions(true, false, true, true, true, true, true, true);
    ASSERT_EQ(lib.Encrypt(u"owner pw", u"user pw", c.Strength, permissions), 1);
    const std::filesystem::path out = dir / (std::string(c.Revision).substr(4) + ".pdf");
    ASSERT_EQ(lib.SaveToFile(Wide(out)), 1);
    lib.RemoveDocument(doc);

    const std::string file = ShellQuote(out.string());
    const std::string info = RunCommand("pdfinfo -upw 'user pw' " + file).Output;
    EXPECT_NE(info.find(Cat("PDF version:     ", c.Version)), std::string::npos) << info;
    EXPECT_NE(
        info.find(Cat("Encrypted:       yes (print:yes copy:no change:yes addNotes:yes algorithm:", c.Algorithm, ")")),
        std::string::npos)
        << info;
    EXPECT_NE(info.find("Title:           Secured"), std::string::npos) << info;
    const std::string shown = RunCommand("qpdf --show-encryption --password='user pw' " + file).Output;
    EXPECT_NE(shown.find(c.Revision), std::string::npos) << shown;
    if (*c.Method) {
      EXPECT_NE(shown.find(Cat("stream encryption method: ", c.Method)), std::string::npos) << shown;
    }
    EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
    // Both passwords open it; another does not.
    for (const char* password : {"owner pw", "user pw"}) {
      const std::string plain = ShellQuote((dir / "plain.pdf").string());
      EXPECT_EQ(RunCommand(Cat("qpdf --decrypt --password='", password, "' ", file, " ", plain)).ExitCode, 0)
          << password;
      EXPECT_NE(RunCommand("pdfinfo " + plain).Output.find("Encrypted:       no"), std::string::npos);
    }
    EXPECT_NE(RunCommand("qpdf --check --password=wrong " + file + " >/dev/null 2>&1").ExitCode, 0);
  }
}

namespace {

// The text of one page as pdftotext reads it, white space removed (poppler
// breaks turned text into lines).
std::string PageText(const std::filesystem::path& Pdf, int Page) {
  std::string text = RunCommand(Cat("pdftotext -enc UTF-8 -raw -f ", std::to_string(Page), " -l ", std::to_string(Page),
                                    " ", ShellQuote(Pdf.string()), " -"))
                         .Output;
  std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  return text;
}

// Pixels of the page where red text at half transparency lies over white.
int BlendedRedPixels(const std::filesystem::path& Pdf, int Page) {
  const folio::test::TRendering rendering(Pdf, Page);
  int blended = 0;
  for (int y = 0; y < rendering.Height(); ++y)
    for (int x = 0; x < rendering.Width(); ++x)
      if (folio::test::Near(rendering.At(x, y), {255, 128, 128}, 4)) ++blended;
  return blended;
}

}  // namespace

// The text watermark as the conversion draws it: a referenced TrueType font
// for text of the Windows code page, an embedded subset for any other text.
TEST(WrapperRoad, TextWatermarksInAReferencedAndASubsetFont) {
  for (const char* tool : {"qpdf", "pdffonts", "pdftotext", "pdftoppm"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  TPDFLibrary lib;
  const int32_t doc = lib.NewDocument();
  ASSERT_EQ(lib.SelectDocument(doc), 1);

  TFont font;
  font.Name = u"Arial";
  font.Style = fsBold | fsUnderline;
  font.Charset = 0;
  font.Size = 36;
  font.Color = 0x0000FF;  // red
  const auto drawMark = [&](int32_t FontID, double Left, double Top, double Angle, const std::u16string& Text) {
    ASSERT_NE(FontID, 0);
    ASSERT_EQ(lib.SelectFont(FontID), 1);
    EXPECT_EQ(lib.SetTextUnderline(ptuSingle), 1);
    EXPECT_EQ(lib.SetTextSize(font.Size), 1);
    EXPECT_EQ(lib.SetTextColor(font.Color), 1);
    EXPECT_EQ(lib.SetTransparency(50), 1);
    EXPECT_EQ(lib.DrawRotatedText(Left, Top, Angle, Text), 1);
  };

  // Page 1: A4 in inches from the top-left corner, Latin text turned 45 degrees.
  const std::u16string latin = u"Folioforge draft";
  ASSERT_EQ(lib.SelectPage(1), 1);
  lib.SetOrigin(pocTopLeft);
  lib.SetPageMeasurementUnits(pmuInchs);
  lib.SetPageDimensions({8.27, 11.69});
  drawMark(lib.AddTrueTypeFont(font, 0), 1, 8, 45, latin);

  // Page 2: A4 in millimetres, Chinese and Latin text level.
  const std::u16string chinese = u"\u6C34\u5370 Folio";
  ASSERT_EQ(lib.NewPage(), 2);
  ASSERT_EQ(lib.SelectPage(2), 1);
  lib.SetOrigin(pocTopLeft);
  lib.SetPageMeasurementUnits(pmuMillimeters);
  lib.SetPageDimensions({209.9753, 296.8091});
  drawMark(lib.AddTrueTypeSubsettedFont(font, chinese), 25.39, 100, 0, chinese);

  const std::filesystem::path out = dir / "marks.pdf";
  ASSERT_EQ(lib.SaveToFile(Wide(out)), 1);
  EXPECT_EQ(lib.RemoveDocument(doc), 1);

  const std::string file = ShellQuote(out.string());
  EXPECT_EQ(RunCommand("qpdf --check " + file).ExitCode, 0);
  const std::string fonts = RunCommand("pdffonts " + file).Output;
  // Code page 1252 is WinAnsi with its Differences ("Custom") and a ToUnicode
  // map; the subset's name keeps the style part as it was given.
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\nArial,Bold\s+TrueType\s+Custom\s+no\s+no\s+yes)"))) << fonts;
  EXPECT_TRUE(std::regex_search(
      fonts, std::regex(R"(\n[A-Z]{6}\+Arial \[Bold\]\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)")))
      << fonts;
  EXPECT_EQ(PageText(out, 1), "Folioforgedraft");
  EXPECT_EQ(PageText(out, 2), "\u6C34\u5370Folio");
  // Red at half transparency over the white page, on both pages.
  EXPECT_GT(BlendedRedPixels(out, 1), 300);
  EXPECT_GT(BlendedRedPixels(out, 2), 300);
}

TEST(WrapperRoad, ACanvasDrawingOnAPageOfItsOwn) {
  for (const char* tool : {"qpdf", "pdfinfo", "pdftoppm", "convert"}) REQUIRE_TOOL(tool);
  TTempDir dir;
  TPDFLibrary lib;
  const int32_t doc = lib.NewDocument();
  ASSERT_EQ(lib.SelectDocument(doc), 1);
  EXPECT_EQ(lib.GetCanvasDC(0, 10), 0u);
  const uint32_t dc = lib.GetCanvasDC(400, 200);
  ASSERT_NE(dc, 0u);
  folio::metafile::TEmfCanvas* canvas = folio::metafile::CanvasOf(dc);
  ASSERT_NE(canvas, nullptr);
  canvas->SelectObject(canvas->CreateSolidBrush(0x00FF00));
  canvas->Rectangle(200, 0, 400, 200);
  ASSERT_EQ(lib.NewPageFromCanvasDC(144, 0), 1);
  EXPECT_EQ(lib.NewPageFromCanvasDC(144, 0), 0);
  EXPECT_EQ(lib.PageCount(), 2);
  const std::filesystem::path out = dir / "canvas.pdf";
  ASSERT_EQ(lib.SaveToFile(Wide(out)), 1);
  const std::string file = ShellQuote(out.string());
  EXPECT_EQ(RunCommand("qpdf --check " + file).ExitCode, 0);
  // 400 x 200 pixels at 144 per inch: 200 x 100 points, the right half green.
  const std::string info = RunCommand("pdfinfo -f 2 -l 2 " + file).Output;
  EXPECT_NE(info.find("Page    2 size:  200 x 100 pts"), std::string::npos) << info;
  const std::filesystem::path ppm = dir / "page.ppm";
  ASSERT_EQ(
      RunCommand(Cat("pdftoppm -r 72 -f 2 -l 2 -singlefile ", file, " ", ShellQuote((dir / "page").string()))).ExitCode,
      0);
  EXPECT_TRUE(Near(PixelAt(ppm, 150, 50), 0, 255, 0)) << PixelAt(ppm, 150, 50);
  EXPECT_TRUE(Near(PixelAt(ppm, 50, 50), 255, 255, 255)) << PixelAt(ppm, 50, 50);
}
