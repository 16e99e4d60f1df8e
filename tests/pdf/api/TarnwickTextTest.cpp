// The facade's text methods: their results and default font, the size,
// spacing and styles they leave, and the wrapped, justified, arc and
// HTML-subset text they draw, read back by mutool, pdftotext and qpdf.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "pdf/core/TextStrings.h"
#include "tests/pdf/api/TextFixtures.h"

namespace folio::pdf::test {
namespace {

// A glyph's point (X, Y) of its text space, mapped to the page (y upwards)
// through the traced transform of its text object.
std::pair<double, double> OnPage(const TTracedText& Text, double X, double Y, double PageHeight) {
  const std::vector<double>& m = Text.Transform;
  return {m[0] * X + m[2] * Y + m[4], PageHeight - (m[1] * X + m[3] * Y + m[5])};
}

std::string PlainText(const std::filesystem::path& Pdf, int Page) {
  std::string text = RunOk(
      Shell({"pdftotext -enc UTF-8 -raw -f", std::to_string(Page), "-l", std::to_string(Page), Quoted(Pdf), "-"}));
  std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  return text;
}

class TextTest : public FacadeTest {};

TEST_F(TextTest, DrawingMethodsAnswerAndAddTheDefaultFontAsTheySay) {
  using TDrawCall = std::function<int32_t(TVeltranePDFLibrary0912&)>;
  struct TCase {
    const char* Name;
    TDrawCall Call;
    int32_t Result;
    int32_t FontsAfter;  // -1: not asked
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const TCase cases[] = {
      {"empty text", [](auto& p) { return p.DrawText(72, 72, u""); }, 1, 0},
      {"text", [](auto& p) { return p.DrawText(72, 72, u"a"); }, 1, 1},
      {"empty turned text", [](auto& p) { return p.DrawRotatedText(72, 72, 30, u""); }, 0, 0},
      {"angle -1", [](auto& p) { return p.DrawRotatedText(72, 72, -1, u"a"); }, 0, 0},
      {"angle 360.5", [](auto& p) { return p.DrawRotatedText(72, 72, 360.5, u"a"); }, 0, 0},
      {"angle NaN", [nan](auto& p) { return p.DrawRotatedText(72, 72, nan, u"a"); }, 0, 0},
      {"angle 0", [](auto& p) { return p.DrawRotatedText(72, 72, 0, u"a"); }, 1, 1},
      {"angle 360", [](auto& p) { return p.DrawRotatedText(72, 72, 360, u"a"); }, 1, 1},
      {"empty multi-line", [](auto& p) { return p.DrawMultiLineText(72, 72, u"|", u""); }, 1, 0},
      {"multi-line", [](auto& p) { return p.DrawMultiLineText(72, 72, u"|", u"a|b"); }, 1, 1},
      {"turned multi-line 361", [](auto& p) { return p.DrawRotatedMultiLineText(72, 72, 361, u"|", u"a"); }, 0, 0},
      {"empty wrapped", [](auto& p) { return p.DrawWrappedText(72, 72, 100, u""); }, 1, 1},
      {"wrapped too narrow", [](auto& p) { return p.DrawWrappedText(72, 72, 5, u"abc"); }, 0, 1},
      {"box options 6", [](auto& p) { return p.DrawTextBox(72, 700, 200, 100, u"abc", 6); }, 0, -1},
      {"box options -1", [](auto& p) { return p.DrawRotatedTextBox(72, 700, 200, 100, 0, u"abc", -1); }, 0, -1},
      {"fit options 3", [](auto& p) { return p.FitTextBox(72, 700, 200, 100, u"abc", 3); }, 0, -1},
      {"fit options 99", [](auto& p) { return p.FitTextBox(72, 700, 200, 100, u"abc", 99); }, 0, -1},
      {"fit options 103", [](auto& p) { return p.FitRotatedTextBox(72, 700, 200, 100, 0, u"abc", 103); }, 0, -1},
      {"empty spaced", [](auto& p) { return p.DrawSpacedText(72, 72, 10, u""); }, 1, 1},
      {"empty arc", [](auto& p) { return p.DrawTextArc(300, 300, 100, 0, u"", 0); }, 0, 0},
      {"arc options 2", [](auto& p) { return p.DrawTextArc(300, 300, 100, 0, u"a", 2); }, 0, 0},
      {"empty appended", [](auto& p) { return p.AppendText(u""); }, 1, 0},
      {"HTML width 0", [](auto& p) { return p.DrawHTMLText(72, 700, 0, u"<b>a</b>"); }, 0, 0},
      {"empty HTML", [](auto& p) { return p.DrawHTMLText(72, 700, 100, u""); }, 1, 1},
      {"underline 7", [](auto& p) { return p.SetTextUnderline(7); }, 1, 0},
      {"alignment -1", [](auto& p) { return p.SetTextAlign(-1); }, 1, 0},
      {"size 0", [](auto& p) { return p.SetTextSize(0); }, 1, 1},
      {"size -5", [](auto& p) { return p.SetTextSize(-5); }, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVeltranePDFLibrary0912 pdf;
    EXPECT_EQ(c.Call(pdf), c.Result);
    if (c.FontsAfter >= 0) {
      EXPECT_EQ(pdf.FontCount(), c.FontsAfter);
    }
    if (c.FontsAfter == 1) {
      EXPECT_EQ(pdf.FontName(), u"Helvetica");
    }
  }
  // The empty HTML text adds Helvetica for the page but no HTML fonts.
  TVeltranePDFLibrary0912 pdf;
  EXPECT_EQ(pdf.DrawHTMLTextBox(72, 700, 0, 100, u"abc"), u"");
  EXPECT_EQ(pdf.GetHTMLTextWidth(0, u"abc"), 0);
  EXPECT_EQ(pdf.GetHTMLTextWidth(100, u""), 0);
  EXPECT_EQ(pdf.GetHTMLTextLineCount(-1, u"abc"), 0);
  EXPECT_EQ(pdf.GetHTMLTextHeight(100, u""), 0);
}

TEST_F(TextTest, WrappingRefusesWidthsBelowOneCapitalW) {
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  const double w = Pdf.GetTextWidth(u"W");
  EXPECT_NEAR(w, 12 * 0.944, 1e-9);  // Helvetica's W is 944 units wide
  // Drawing takes a width the W just fills; measuring wants more.
  EXPECT_EQ(Pdf.DrawWrappedText(72, 700, w, u"WW"), 1);
  EXPECT_EQ(Pdf.GetWrappedTextLineCount(w, u"WW"), 0);
  EXPECT_EQ(Pdf.GetWrappedTextLineCount(w + 0.01, u"WW"), 2);
  EXPECT_EQ(Pdf.GetWrappedTextHeight(w, u"WW"), 0);
  EXPECT_EQ(Pdf.GetWrappedText(w, u"|", u"WW"), u"");
  // Every line is followed by the delimiter, the last one too.
  EXPECT_EQ(Pdf.GetWrappedText(w * 3, u"|", u"WW WW WW"), u"WW|WW|WW|");
}

TEST_F(TextTest, SizesArePointsInEveryUnitAndSelectingAFontResetsThem) {
  // A fresh document: Helvetica at 12 points, then 20, then 12 again.
  EXPECT_EQ(Pdf.DrawText(72, 700, u"A"), 1);
  const TTarnwickID helvetica = Pdf.SelectedFont();
  EXPECT_EQ(Pdf.GetTextSize(), 12);
  EXPECT_EQ(Pdf.SetTextSize(20), 1);
  EXPECT_EQ(Pdf.DrawText(72, 650, u"B"), 1);
  EXPECT_EQ(Pdf.SelectFont(helvetica), 1);
  EXPECT_EQ(Pdf.DrawText(72, 600, u"C"), 1);
  // In millimetres the size stays in points while spacing is a length.
  ASSERT_GT(Pdf.NewPage(), 0);
  Pdf.SetMeasurementUnits(1);
  EXPECT_EQ(Pdf.SetTextSize(10), 1);
  EXPECT_EQ(Pdf.SetTextCharSpacing(1), 1);
  EXPECT_EQ(Pdf.DrawText(25.4, 100, u"HH"), 1);
  const auto file = SaveChecked();

  const TTrace first = TracePage(file, 1);
  std::string sizes;
  for (const TTracedText& text : first.Texts) sizes += text.Text + std::to_string(static_cast<int>(text.Trm.at(0)));
  EXPECT_EQ(sizes, "A12B20C12");
  const TTrace second = TracePage(file, 2);
  ASSERT_EQ(second.Texts.size(), 1u);
  const TTracedText& hh = second.Texts[0];
  EXPECT_EQ(hh.Trm.at(0), 10);
  ASSERT_EQ(hh.GlyphX.size(), 2u);
  EXPECT_NEAR(hh.GlyphX[0], 72, 1e-3);
  // H is 722 units wide; one millimetre is 2.8346 points.
  EXPECT_NEAR(hh.GlyphX[1] - hh.GlyphX[0], 7.22 + 72 / 25.4, 1e-3);
}

TEST_F(TextTest, CmykColoursAreRefusedInPdfAMode) {
  ASSERT_EQ(Pdf.SetPDFAMode(2), 1);
  EXPECT_EQ(Pdf.SetTextColorCMYK(0, 1, 1, 0), 0);
  EXPECT_EQ(Pdf.LastErrorCode(), 601);
  EXPECT_EQ(Pdf.SetTextHighlightColorCMYK(0, 1, 1, 0), 0);
  EXPECT_EQ(Pdf.SetTextUnderlineColorCMYK(0, 1, 1, 0), 0);
  EXPECT_EQ(Pdf.SetTextColor(0, 0, 1), 1);
  EXPECT_EQ(Pdf.DrawText(72, 700, u"x"), 1);
  const TTrace trace = TracePage(SaveChecked(), 1);
  ASSERT_EQ(trace.Texts.size(), 1u);
  EXPECT_EQ(trace.Texts[0].Color, "0 0 1");
}

TEST_F(TextTest, StylesAreFoundByTheirExactName) {
  const TTarnwickID times = Pdf.AddStandardFont(8);
  ASSERT_NE(times, 0);
  Pdf.SetTextSize(30);
  Pdf.SetTextColor(1, 0, 0);
  EXPECT_EQ(Pdf.SaveStyle(u"Heading"), 1);
  ASSERT_NE(Pdf.AddStandardFont(0), 0);
  Pdf.SetTextSize(8);
  Pdf.SetTextColor(0, 0, 0);
  EXPECT_EQ(Pdf.ApplyStyle(u"heading"), 0);
  EXPECT_EQ(Pdf.DrawText(72, 700, u"body"), 1);
  EXPECT_EQ(Pdf.ApplyStyle(u"Heading"), 1);
  EXPECT_EQ(Pdf.DrawText(72, 600, u"title"), 1);
  EXPECT_EQ(Pdf.RemoveStyle(u"Heading"), 1);
  EXPECT_EQ(Pdf.RemoveStyle(u"Heading"), 0);
  EXPECT_EQ(Pdf.ApplyStyle(u"Heading"), 0);
  const TTrace trace = TracePage(SaveChecked(), 1);
  ASSERT_EQ(trace.Texts.size(), 2u);
  EXPECT_EQ(trace.Texts[0].Font, "Courier");
  EXPECT_EQ(trace.Texts[0].Trm.at(0), 8);
  EXPECT_EQ(trace.Texts[0].Color, "0 0 0");
  EXPECT_EQ(trace.Texts[1].Font, "Times-Roman");
  EXPECT_EQ(trace.Texts[1].Trm.at(0), 30);
  EXPECT_EQ(trace.Texts[1].Color, "1 0 0");
}

// A justified box: poppler reads its lines as the wrapping made them, and
// every line but the last ends at the box's right edge.
TEST_F(TextTest, JustifiedBoxLinesEndAtTheRightEdge) {
  const std::u16string text =
      u"The converter places every picture in its cell, scales it to fit, and writes one page after the "
      u"other; a watermark may cross each page at any angle, and the document may be sealed with two "
      u"passwords before it is saved to the folder that was chosen.";
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  Pdf.SetTextSize(11);
  EXPECT_EQ(Pdf.SetTextAlign(3), 1);
  const double left = 72, width = 250;
  const std::u16string wrapped = Pdf.GetWrappedText(width, u"\n", text);
  const int32_t lines = Pdf.GetWrappedTextLineCount(width, text);
  ASSERT_GE(lines, 4);
  EXPECT_EQ(Pdf.DrawTextBox(left, 720, width, 400, text, 0), lines);
  const auto file = SaveChecked();

  // The lines pdftotext finds, each one line of the wrapping.
  const std::string layout = RunOk(Shell({"pdftotext -layout", Quoted(file), "-"}));
  std::vector<std::string> found;
  std::istringstream stream(layout);
  for (std::string line; std::getline(stream, line);) {
    std::string squeezed = std::regex_replace(line, std::regex(R"(\s+)"), " ");
    squeezed = std::regex_replace(squeezed, std::regex(R"(^ | $|\f)"), "");
    if (!squeezed.empty()) found.push_back(squeezed);
  }
  std::vector<std::string> expected;
  std::istringstream wrappedLines(WideToUTF8(wrapped));
  for (std::string line; std::getline(wrappedLines, line);) expected.push_back(line);
  EXPECT_EQ(found, expected);

  // Right ends of the lines from the glyphs mutool traces.
  std::map<double, double> rightEnds;  // by baseline, downwards
  for (const TTracedText& span : TracePage(file, 1).Texts)
    for (size_t i = 0; i < span.GlyphX.size(); ++i) {
      double& end = rightEnds[-span.GlyphY[i]];
      end = std::max(end, span.GlyphX[i] + span.GlyphAdvance[i] * span.Trm.at(0));
    }
  ASSERT_EQ(rightEnds.size(), static_cast<size_t>(lines));
  int line = 0;
  for (const auto& [baseline, end] : rightEnds) {
    if (++line == lines) {
      EXPECT_LT(end, left + width - 1) << "the last line is not stretched";
    } else {
      EXPECT_NEAR(end, left + width, 0.5) << "line " << line;
    }
  }
}

// Each glyph of arc text has the middle of its baseline on the circle, the
// baseline at a tangent.
TEST_F(TextTest, ArcTextStandsOnItsCircle) {
  ASSERT_NE(Pdf.AddStandardFont(5), 0);
  Pdf.SetTextSize(18);
  const double cx = 300, cy = 400, radius = 120;
  for (int32_t options : {0, 1}) EXPECT_EQ(Pdf.DrawTextArc(cx, cy, radius, 300, u"FOLIOFORGE", options), 1);
  const auto file = SaveChecked();
  EXPECT_EQ(PlainText(file, 1).size(), 20u);
  const TTrace trace = TracePage(file, 1);
  ASSERT_EQ(trace.Texts.size(), 20u);
  for (const TTracedText& glyph : trace.Texts) {
    ASSERT_EQ(glyph.GlyphX.size(), 1u);
    const double half = glyph.GlyphAdvance[0] * glyph.Trm.at(0) / 2;
    const auto [x, y] = OnPage(glyph, glyph.GlyphX[0] + half, glyph.GlyphY[0], 792);
    EXPECT_NEAR(std::hypot(x - cx, y - cy), radius, 0.5) << glyph.Text;
    // The baseline's direction is at right angles to the radius.
    const auto [bx, by] = OnPage(glyph, glyph.GlyphX[0] + 2 * half, glyph.GlyphY[0], 792);
    EXPECT_NEAR(((bx - x) * (x - cx) + (by - y) * (y - cy)) / (half * radius), 0, 0.01) << glyph.Text;
  }
}

// HTML text in two boxes: what the first cannot hold goes on in the second
// with the same fonts, colours and list, and links become annotations.
TEST_F(TextTest, HtmlTextContinuesInASecondBoxWithItsFormatting) {
  const std::u16string html =
      u"<p>Plain <b>heavy</b> <i>italic</i> <b><i>both</i></b> <u>under</u> x<sup>2</sup> H<sub>2</sub>O "
      u"<font color=\"darkred\">darkred</font> <a href=\"https://example.org/folio\">weblink</a> "
      u"<a href=\"page:2,500\">pagelink</a></p>"
      u"<ul><li>first</li><li>second</li></ul>"
      u"<p><b><font color=\"#0000ff\" size=\"14pt\">blue bold words that run on and on through the rest of the "
      u"column until the box is full and the rest continues</font></b></p>";
  ASSERT_GT(Pdf.NewPage(), 0);
  ASSERT_EQ(Pdf.SelectPage(1), 1);
  // Four lines of about 16 points fit the first box.
  const std::u16string rest = Pdf.DrawHTMLTextBox(72, 720, 160, 70, html);
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.substr(0, 11), u"<stack><!--");
  ASSERT_EQ(Pdf.SelectPage(2), 1);
  EXPECT_EQ(Pdf.DrawHTMLTextBox(72, 720, 400, 600, rest), u"");
  const auto file = SaveChecked();

  // Every word once, in order, over the two pages (a bullet is drawn after
  // the first piece of its item).
  const std::string words = PlainText(file, 1) + PlainText(file, 2);
  EXPECT_EQ(words,
            "Plainheavyitalicbothunderx2H2Odarkredweblinkpagelinkfirst\u2022second\u2022bluebold"
            "wordsthatrunonandonthroughtherestofthecolumnuntiltheboxisfullandtherestcontinues");

  // The font, colour and size of each word.
  std::map<std::string, std::string> looks;  // "word@page"
  for (int page = 1; page <= 2; ++page)
    for (const TTracedText& span : TracePage(file, page).Texts) {
      std::istringstream tokens(span.Text);
      for (std::string word; tokens >> word;)
        looks.emplace(word + std::to_string(page).insert(0, 1, '@'),
                      span.Font + " " + span.Color + " " + std::to_string(std::lround(span.Trm.at(0))));
    }
  const std::map<std::string, std::string> expected = {
      {"Plain@1", "Helvetica 0 0 0 10"},
      {"heavy@1", "Helvetica-Bold 0 0 0 10"},
      {"italic@1", "Helvetica-Oblique 0 0 0 10"},
      {"both@1", "Helvetica-BoldOblique 0 0 0 10"},
      {"darkred@1", "Helvetica .5451 0 0 10"},
      {"2@1", "Helvetica 0 0 0 7"},
      {"blue@1", "Helvetica-Bold 0 0 1 14"},
      // The second box goes on in bold blue 14 points.
      {"continues@2", "Helvetica-Bold 0 0 1 14"},
  };
  for (const auto& [word, look] : expected) EXPECT_EQ(looks[word], look) << word;
  EXPECT_EQ(looks.count("Plain@2"), 0u);

  // The links: one to the web, one to page 2 at 500 points.
  EXPECT_EQ(
      QpdfJson(file,
               "sorted((v['value'].get('/A', {}).get('/URI', ''), [[p['object'] for p in q['pages']].index(d[0]) "
               "+ 1] + d[1:] if (d := v['value'].get('/Dest') or v['value'].get('/A', {}).get('/D')) else []) for k, v "
               "in q['qpdf'][1].items() if "
               "isinstance(v.get('value'), dict) and v['value'].get('/Subtype') == '/Link')"),
      "[('', [2, '/XYZ', 0, 500, 0]), ('u:https://example.org/folio', [])]\n");
}

// A continuation header written by someone else names no address: its font
// fields pick one of the renderer's own fonts, and counts, sizes and
// colours that make no sense change nothing.
TEST_F(TextTest, ForgedContinuationHeadersAreHarmless) {
  const std::u16string forged[] = {
      u"<stack><!--00000003DEADBEEF0012.000##FF0000        N0000000058000001abcdefgh--></stack>still text",
      u"<stack><!--99999999FFFFFFFF-999.999########xxxxxxxxZFFFFFFFFLN--></stack>still text",
      u"<stack><!--00000001",
      u"<stack><!--00000002000000020010.000##00FF00        U00000006JU--></stack><li>still text",
  };
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  double top = 750;
  for (const std::u16string& text : forged) {
    EXPECT_EQ(Pdf.DrawHTMLTextBox(72, top, 300, 60, text), u"");
    EXPECT_EQ(Pdf.DrawHTMLText(72, top - 70, 300, text), 1);
    EXPECT_GE(Pdf.GetHTMLTextHeight(300, text), 0);
    top -= 150;
  }
  const auto file = SaveChecked();
  for (const TTracedText& span : TracePage(file, 1).Texts) EXPECT_TRUE(span.Font.starts_with("Helvetica")) << span.Font;
  // Each text with words is drawn twice; the header without its end hides
  // everything.
  const std::string text = PlainText(file, 1);
  size_t drawn = 0;
  for (size_t at = text.find("stilltext"); at != std::string::npos; at = text.find("stilltext", at + 1)) ++drawn;
  EXPECT_EQ(drawn, 6u) << text;
}

}  // namespace
}  // namespace folio::pdf::test
