// The text watermark of every conversion, drawn through the facade alone as
// the program draws it (a font added, selected, underlined, sized, coloured
// and made transparent on each page, then turned text), read back by
// pdffonts, pdftotext, qpdf, mutool and pdftoppm.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/pdf/api/TextFixtures.h"
#include "tests/support/PageRendering.h"

namespace folio::pdf::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One page of the document: its size in its units, origin, and where and
// how the watermark stands.
struct TWatermarkPage {
  int32_t Units;  // 0 points, 1 millimetres, 2 inches
  int32_t Origin;
  double Width, Height;
  double X, Y, Angle;
};

constexpr TWatermarkPage kPages[] = {
    {0, 0, 612, 792, 72, 100, 0},
    {1, 1, 210, 297, 20, 150, 45},
    {2, 2, 11, 8.5, 9, 2, 315},
};

double PointsPerUnit(int32_t Units) { return Units == 1 ? 72 / 25.4 : Units == 2 ? 72 : 1; }

class WatermarkTest : public FacadeTest {
protected:
  // The wrapper's road: every page gets its own font and state.
  void DrawPages(const std::u16string& Text, bool Subset) {
    for (size_t i = 0; i < std::size(kPages); ++i) {
      const TWatermarkPage& page = kPages[i];
      if (i > 0) {
        ASSERT_GT(Pdf.NewPage(), 0);
      }
      ASSERT_EQ(Pdf.SelectPage(static_cast<int32_t>(i) + 1), 1);
      Pdf.SetOrigin(page.Origin);
      Pdf.SetMeasurementUnits(page.Units);
      ASSERT_EQ(Pdf.SetPageDimensions(page.Width, page.Height), 1);
      const TTarnwickID font = Subset ? Pdf.AddTrueTypeSubsettedFont(u"Arial Unicode MS {1250}", Text, 0)
                                      : Pdf.AddTrueTypeFont(u"Arial [Bold] {1252}", 0);
      ASSERT_NE(font, 0);
      ASSERT_EQ(Pdf.SelectFont(font), 1);
      EXPECT_EQ(Pdf.SetTextUnderline(1), 1);
      EXPECT_EQ(Pdf.SetTextSize(48), 1);
      EXPECT_EQ(Pdf.SetTextColor(1, 0, 0), 1);
      EXPECT_EQ(Pdf.SetTransparency(50), 1);
      EXPECT_EQ(Pdf.DrawRotatedText(page.X, page.Y, page.Angle, Text), 1);
    }
  }

  // What mutool must find on each page: the text at the page's point in
  // points (device space, y downwards), turned, 48 points, half-transparent
  // red, and its underline 6 points (an eighth of the size) below the
  // baseline, 3 points (a sixteenth) thick.
  void CheckTraces(const std::filesystem::path& File, const std::string& Text) {
    for (size_t i = 0; i < std::size(kPages); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const TWatermarkPage& page = kPages[i];
      const double unit = PointsPerUnit(page.Units);
      const double width = page.Width * unit, height = page.Height * unit;
      const double x = page.Origin >= 2 ? width - page.X * unit : page.X * unit;
      const double y = page.Origin == 1 || page.Origin == 2 ? height - page.Y * unit : page.Y * unit;
      const double c = std::cos(page.Angle * kPi / 180), s = std::sin(page.Angle * kPi / 180);
      const std::vector<double> expected = {c, -s, -s, -c, x, height - y};
      const TTrace trace = TracePage(File, static_cast<int>(i) + 1);
      ASSERT_EQ(trace.Texts.size(), 1u);
      const TTracedText& text = trace.Texts[0];
      EXPECT_EQ(text.Text, Text);
      EXPECT_EQ(text.Color, "1 0 0");
      EXPECT_EQ(text.Alpha, ".5");
      EXPECT_EQ(text.Trm, (std::vector<double>{48, 0, 0, 48}));
      ASSERT_EQ(text.Transform.size(), 6u);
      for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(text.Transform[k], expected[k], 1e-3) << k;
      ASSERT_EQ(trace.Strokes.size(), 1u);
      const TTracedStroke& line = trace.Strokes[0];
      EXPECT_DOUBLE_EQ(line.LineWidth, 3);
      EXPECT_EQ(line.Alpha, ".5");
      ASSERT_EQ(line.Points.size(), 4u);
      EXPECT_NEAR(line.Points[1], -6, 1e-6);
      EXPECT_NEAR(line.Points[3], -6, 1e-6);
      EXPECT_NEAR(line.Points[0], 0, 1e-6);
      // The underline ends where the last glyph does.
      EXPECT_GT(line.Points[2], text.GlyphX.back());
      for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(line.Transform[k], expected[k], 1e-3) << k;
    }
  }

  // The pixels of a rendered page that are half red over white: the colour
  // blended where the text stands; and none that is red at full strength.
  static void CheckBlended(const std::filesystem::path& File, int Page) {
    const folio::test::TRendering rendering(File, Page);
    int blended = 0, solid = 0;
    for (int y = 0; y < rendering.Height(); ++y) {
      for (int x = 0; x < rendering.Width(); ++x) {
        const folio::test::TRGB pixel = rendering.At(x, y);
        if (folio::test::Near(pixel, {255, 128, 128}, 3)) ++blended;
        if (pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60) ++solid;
      }
    }
    EXPECT_GT(blended, 200) << "page " << Page;
    EXPECT_EQ(solid, 0) << "page " << Page;
  }
};

TEST_F(WatermarkTest, ReferencedTrueTypeFontOnPagesOfSeveralUnitsAndOrigins) {
  DrawPages(u"Folioforge", false);
  const auto file = SaveChecked();
  CheckTraces(file, "Folioforge");

  // One referenced TrueType font per page, not embedded, its code page's
  // encoding built on WinAnsi: poppler calls WinAnsi with the code page's
  // few differences "Custom", and reads the characters through the font's
  // ToUnicode map.
  const std::string fonts = RunOk(Shell({"pdffonts", Quoted(file)}));
  const std::regex row(R"(Arial,Bold\s+TrueType\s+Custom\s+no\s+no\s+yes\s)");
  EXPECT_EQ(std::distance(std::sregex_iterator(fonts.begin(), fonts.end(), row), std::sregex_iterator()), 3) << fonts;
  EXPECT_EQ(QpdfJson(file,
                     "sorted({v['value']['/Encoding']['/BaseEncoding'] for k, v in q['qpdf'][1].items() "
                     "if isinstance(v.get('value'), dict) and v['value'].get('/Subtype') == '/TrueType'})"),
            "['/WinAnsiEncoding']\n");
  EXPECT_EQ(QpdfJson(file,
                     "sorted({str(v['value']['/Encoding']['/Differences'][:2]) for k, v in q['qpdf'][1].items() "
                     "if isinstance(v.get('value'), dict) and v['value'].get('/Subtype') == '/TrueType'})"),
            "[\"[128, '/Euro']\"]\n");

  // One graphics state for the one transparency value, used by every page.
  EXPECT_EQ(QpdfJson(file,
                     "[(v['value'].get('/ca'), v['value'].get('/CA')) for k, v in q['qpdf'][1].items() "
                     "if isinstance(v.get('value'), dict) and v['value'].get('/Type') == '/ExtGState']"),
            "[(0.5, 0.5)]\n");
  EXPECT_EQ(QpdfJson(file,
                     "len({str(sorted(v['value']['/Resources']['/ExtGState'].values())) for k, v in "
                     "q['qpdf'][1].items() if isinstance(v.get('value'), dict) and v['value'].get('/Type') == "
                     "'/Page'})"),
            "1\n");

  // Turned text comes out as its letters (poppler breaks diagonal text
  // into lines).
  for (int page = 1; page <= 3; ++page) {
    std::string text =
        RunOk(Shell({"pdftotext -f", std::to_string(page), "-l", std::to_string(page), "-raw", Quoted(file), "-"}));
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    EXPECT_EQ(text, "Folioforge") << "page " << page;
  }
  CheckBlended(file, 1);
  CheckBlended(file, 2);
}

// Text beyond the code page takes an embedded subset of a font that holds
// its characters.
TEST_F(WatermarkTest, DoubleByteTextInASubsetFont) {
  const std::u16string text = u"\u4E2D\u6587 Folio";
  DrawPages(text, true);
  const auto file = SaveChecked();
  CheckTraces(file, "\u4E2D\u6587 Folio");
  const std::string fonts = RunOk(Shell({"pdffonts", Quoted(file)}));
  const std::regex row(R"(CID TrueType\s+Identity-H\s+yes\s+yes\s+yes)");
  EXPECT_EQ(std::distance(std::sregex_iterator(fonts.begin(), fonts.end(), row), std::sregex_iterator()), 3) << fonts;
  EXPECT_EQ(RunOk(Shell({"pdftotext -f 1 -l 1 -raw -enc UTF-8", Quoted(file), "-"})), "\u4E2D\u6587 Folio\n\f");
  CheckBlended(file, 1);
}

}  // namespace
}  // namespace folio::pdf::test
