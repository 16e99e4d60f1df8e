// Glyph outlines and the Type 3 fonts drawn from them.
#include <gtest/gtest.h>

#include <regex>

#include "pdf/content/Font.h"
#include "pdf/content/TTFVector.h"
#include "platform/FontService.h"
#include "tests/pdf/content/FontDocument.h"
#include "tests/support/FontFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::RunCommand;
using folio::test::ShellQuote;

// DejaVu Sans at 750 points: an em of 1000 device units.
void UseDejaVu(TTTFToVectorConverter& Converter) {
  TConverterFont font;
  font.Name = "DejaVu Sans";
  font.Size = 750;
  Converter.SetFont(font);
}

TEST(GlyphOutlines, PartsOfLettersAndBlanks) {
  TTTFToVectorConverter converter;
  UseDejaVu(converter);
  const auto face = folio::TFontFace::OpenFile(folio::test::kDejaVuSans, 0);
  EXPECT_DOUBLE_EQ(converter.EmSize(), 1000);
  converter.GetCharacterGlyphs(' ');
  EXPECT_TRUE(converter.CurveCollection().Parts.empty());
  EXPECT_EQ(converter.CharWidth(), face->AdvanceWidth(U' '));
  converter.GetCharacterGlyphs('O');
  EXPECT_EQ(converter.CurveCollection().Parts.size(), 2u);
  EXPECT_EQ(converter.CharWidth(), face->AdvanceWidth(U'O'));
  converter.Clear();
  converter.GetCharacterGlyphs('I');
  ASSERT_EQ(converter.CurveCollection().Parts.size(), 1u);
  for (const auto& item : converter.CurveCollection().Parts[0])
    EXPECT_NE(dynamic_cast<TFontLine*>(item.get()), nullptr);
  // Without Clear the parts of both characters stay, in call order.
  converter.GetCharacterGlyphs('O');
  ASSERT_EQ(converter.CurveCollection().Parts.size(), 3u);
  EXPECT_NE(dynamic_cast<TFontSpline*>(converter.CurveCollection().Parts[1][0].get()), nullptr);
  // A smaller size scales every coordinate.
  TConverterFont small = converter.Font();
  small.Size = 75;
  converter.SetFont(small);
  converter.Clear();
  converter.GetCharacterGlyphs('I');
  const TDPoint start = converter.CurveCollection().StartPoints[0];
  TTTFToVectorConverter large;
  UseDejaVu(large);
  large.GetCharacterGlyphs('I');
  EXPECT_NEAR(start.X * 10, large.CurveCollection().StartPoints[0].X, 1e-9);
  EXPECT_NEAR(start.Y * 10, large.CurveCollection().StartPoints[0].Y, 1e-9);
}

TEST(GlyphOutlines, QuadraticRecordsBecomeCubicSegments) {
  // From P0 (0, 0) a record of P1 (0, 300), P2 (300, 300), P3 (300, 0):
  // a first segment to the midpoint of P1 and P2, a second to P3.
  folio::TGlyphOutline outline;
  outline.Contours.push_back({{0, 0}, {{2, {{0, 300}, {300, 300}, {300, 0}}}}});
  TFontCurveCollection parts;
  AppendOutlineParts(outline, 1.0, parts);
  ASSERT_EQ(parts.Parts.size(), 1u);
  ASSERT_EQ(parts.Parts[0].size(), 2u);
  const auto* first = dynamic_cast<TFontSpline*>(parts.Parts[0][0].get());
  const auto* second = dynamic_cast<TFontSpline*>(parts.Parts[0][1].get());
  ASSERT_TRUE(first && second);
  EXPECT_DOUBLE_EQ(first->EndPoint.X, 150);
  EXPECT_DOUBLE_EQ(first->EndPoint.Y, 300);
  EXPECT_DOUBLE_EQ(first->ControlA.Y, 200);  // (P0 + 2 P1) / 3
  EXPECT_DOUBLE_EQ(first->ControlB.X, 50);   // (end + 2 P1) / 3
  EXPECT_DOUBLE_EQ(second->EndPoint.X, 300);
  EXPECT_DOUBLE_EQ(second->EndPoint.Y, 0);
  EXPECT_DOUBLE_EQ(second->ControlA.X, 250);  // (150 + 2 * 300) / 3
  // A record of one point adds nothing; unknown records are passed over.
  folio::TGlyphOutline short_;
  short_.Contours.push_back({{0, 0}, {{2, {{5, 5}}}, {9, {{1, 1}}}, {1, {{10, 0}}}}});
  TFontCurveCollection few;
  AppendOutlineParts(short_, 2.0, few);
  ASSERT_EQ(few.Parts[0].size(), 1u);
  EXPECT_DOUBLE_EQ(dynamic_cast<TFontLine*>(few.Parts[0][0].get())->EndPoint.X, 20);
}

TEST(Type3Font, DictionaryOfTwoGlyphs) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* font = doc.NewSubsettedFont("DejaVu Sans", 1, u"AB ");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontType(), TPDFFontType::ftSubset);
  TPDFDictionary* dict = font->FontDict();
  EXPECT_EQ(dict->StringValue("Subtype"), "Type3");
  EXPECT_EQ(dict->FindValueByKeyName("FontMatrix")->Output(), "[ 0.001 0 0 0.001 0 0 ]");
  EXPECT_EQ(font->FirstChar, 32);
  EXPECT_EQ(font->LastChar, 66);
  const auto* encoding = dynamic_cast<TPDFDictionary*>(dict->FindValueByKeyName("Encoding"));
  EXPECT_EQ(encoding->FindValueByKeyName("Differences")->Output(),
            "[ 32 /Tarnwick0020 65 /Tarnwick0041 /Tarnwick0042 ]");
  const auto* procs = dynamic_cast<TPDFDictionary*>(dict->FindValueByKeyName("CharProcs"));
  ASSERT_EQ(procs->Count(), 3);
  const auto face = folio::TFontFace::OpenFile(folio::test::kDejaVuSans, 0);
  EXPECT_EQ(font->CharWidth(u'A'), face->AdvanceWidth(U'A'));
  EXPECT_EQ(font->GetSubsetString(u"BA C"), "BA ");
  // A blank declares an empty box; a letter its box, a fill and no colour.
  auto* space = dynamic_cast<TPDFStream*>(procs->FindValueByKeyName("Tarnwick0020", true));
  EXPECT_EQ(space->GetDecodedStream(), std::to_string(face->AdvanceWidth(U' ')) + " 0 0 0 0 0 d1\n");
  auto* letter = dynamic_cast<TPDFStream*>(procs->FindValueByKeyName("Tarnwick0041", true));
  const std::string glyph = letter->GetDecodedStream();
  EXPECT_TRUE(std::regex_search(glyph, std::regex(R"(^\d+ 0 -?\d+ -?\d+ \d+ \d+ d1\n)"))) << glyph;
  EXPECT_EQ(glyph.substr(glyph.size() - 2), "f\n");
  EXPECT_EQ(glyph.find(" rg"), std::string::npos);
  // Characters beyond the code page, or of a taken code, take the highest free codes.
  TPDFFont* latin = doc.NewSubsettedFont("DejaVu Sans", 1, u"\u0100\u0101\u00FF");
  EXPECT_EQ(latin->GetSubsetString(u"\u0100\u0101\u00FF"), "\xFF\xFE\xFD");
  EXPECT_EQ(latin->FirstChar, 253);
  TPDFFont* unscaled = doc.NewSubsettedFont("DejaVu Sans [Bold]", 1, u"A");
  EXPECT_EQ(unscaled->FontDict()->FindValueByKeyName("FontMatrix")->Output(), "[ 0.001 0 0 0.001 0 0 ]");
}

// The outlines render where the glyphs stand, as the same text in the
// TrueType font does, and extract as text.
TEST(Type3Font, RendersAndExtracts) {
  REQUIRE_TOOL("pdftoppm");
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("pdffonts");
  TFontDocument d;
  TPDFFont* outlines = d.Doc.NewSubsettedFont("DejaVu Sans", 1, u"Agé&");
  TPDFFont* truetype = d.Doc.NewTrueTypeFont("DejaVu Sans", true, false, false);
  d.Show(outlines, 100, 600, 72, u"Agé&");
  d.Show(truetype, 100, 400, 72, u"Agé&");
  const auto file = d.Save();
  const auto rows = TFontDocument::PdfFonts(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Type, "Type 3");
  EXPECT_TRUE(rows[0].Unicode);
  EXPECT_EQ(TFontDocument::TextLines(file), (std::vector<std::string>{"Agé&", "Agé&"}));
  // Render at 72 dpi; compare the two bands pixel by pixel.
  const auto run = RunCommand("pdftoppm -r 72 -gray -singlefile " + ShellQuote(file.string()) + " " +
                              ShellQuote((d.Dir / "page").string()));
  ASSERT_EQ(run.ExitCode, 0);
  const std::string pgm = folio::test::ReadFileBytes(d.Dir / "page.pgm");
  std::smatch header;
  ASSERT_TRUE(std::regex_search(pgm, header, std::regex(R"(^P5\s+(\d+)\s+(\d+)\s+255\s)")));
  const int width = std::stoi(header[1]);
  const int height = std::stoi(header[2]);
  const std::string pixels = pgm.substr(static_cast<size_t>(header.length(0)));
  const auto at = [&](int X, int Y) { return static_cast<unsigned char>(pixels[static_cast<size_t>(Y * width + X)]); };
  int ink = 0, differing = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 90; x < 400 && x < width; ++x) {
      const int top = height - 1 - (600 - 25 + y);  // band of the Type 3 line
      const int bottom = top + 200;                 // the TrueType line, 200 points lower
      const bool a = at(x, top) < 128;
      const bool b = at(x, bottom) < 128;
      ink += a;
      differing += a != b;
    }
  }
  EXPECT_GT(ink, 2000);
  EXPECT_LT(differing, ink / 20) << "the outlines differ from the TrueType rendering";
}

}  // namespace
}  // namespace folio::pdf::test
