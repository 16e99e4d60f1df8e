// Subsetted TrueType fonts: Type 0 fonts over embedded subsets, checked by
// pdffonts, pdftotext, pdftoppm and FreeType on the embedded programs.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <regex>

#include "pdf/content/Font.h"
#include "platform/FontService.h"
#include "tests/pdf/content/FontDocument.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/PageRendering.h"

namespace folio::pdf::test {
namespace {

using folio::test::RunCommand;
using folio::test::ShellQuote;

TPDFDictionary* Descendant(const TPDFFont& Font) {
  auto* fonts = dynamic_cast<TPDFArray*>(Font.FontDict()->FindValueByKeyName("DescendantFonts", true));
  return fonts ? dynamic_cast<TPDFDictionary*>(FollowRef(fonts->GetItem(0))) : nullptr;
}

std::string Decoded(TPDFDictionary* Dict, std::string_view Key) {
  auto* stream = Dict ? dynamic_cast<TPDFStream*>(Dict->FindValueByKeyName(Key, true)) : nullptr;
  std::string data;
  if (stream) {
    EXPECT_TRUE(stream->TryGetDecodedStream(data));
  }
  return data;
}

// The widths in W are the advances of the embedded program's glyphs, which
// the CIDToGIDMap names, as FreeType reads them.
void ExpectWidthsOfTheProgram(TPDFFont& Font, std::u16string_view Text) {
  TPDFDictionary* descendant = Descendant(Font);
  ASSERT_NE(descendant, nullptr);
  const std::string program =
      Decoded(dynamic_cast<TPDFDictionary*>(descendant->FindValueByKeyName("FontDescriptor", true)), "FontFile2");
  const std::string map = Decoded(descendant, "CIDToGIDMap");
  const auto widths = ReadW(dynamic_cast<TPDFArray*>(descendant->FindValueByKeyName("W")));
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(program.data()),
                               static_cast<FT_Long>(program.size()), 0, &face),
            0);
  const std::string codes = Font.GetCharacterCodes(Text);
  ASSERT_EQ(codes.size() % 2, 0u);
  for (size_t i = 0; i < codes.size(); i += 2) {
    const uint32_t cid = static_cast<uint8_t>(codes[i]) << 8 | static_cast<uint8_t>(codes[i + 1]);
    ASSERT_LT(2 * cid + 1, map.size());
    const uint32_t glyph = static_cast<uint8_t>(map[2 * cid]) << 8 | static_cast<uint8_t>(map[2 * cid + 1]);
    EXPECT_NE(glyph, 0u) << "CID " << cid;
    FT_Fixed advance = 0;
    FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance);
    EXPECT_EQ(widths.at(cid), std::lround(advance * 1000.0 / face->units_per_EM)) << "CID " << cid;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

struct TScriptSample {
  const char* Script;
  std::u16string Shown;  // right-to-left text in the order it is seen
  std::u16string Read;
};

TEST(SubsetFontDocument, ScriptsKeepTheirText) {
  REQUIRE_TOOL("pdffonts");
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("pdftoppm");
  const std::vector<TScriptSample> samples = {
      {"Chinese", u"中文字体测试", u"中文字体测试"},
      {"Japanese", u"日本語のテキスト", u"日本語のテキスト"},
      {"Korean", u"한국어텍스트", u"한국어텍스트"},
      {"Arabic", u"ابحرم", u"مرحبا"},
      {"Hebrew", u"םולש", u"שלום"},
      {"Cyrillic", u"Привет мир", u"Привет мир"},
      {"Greek", u"Γειά σου κόσμε", u"Γειά σου κόσμε"},
  };
  TFontDocument d;
  std::vector<std::string> expected;
  double y = 760;
  for (const TScriptSample& sample : samples) {
    // The code page in braces names no face: it is cut off before matching.
    TPDFFont* font = d.Doc.NewSubsettedTrueTypeFont(u"Arial Unicode MS {1250}", sample.Shown, 0);
    ASSERT_NE(font, nullptr) << sample.Script;
    EXPECT_TRUE(std::regex_match(font->FontName(), std::regex("[A-Z]{6}\\+Arial Unicode MS"))) << font->FontName();
    EXPECT_EQ(font->FixWideText(sample.Shown), sample.Shown) << sample.Script;
    EXPECT_TRUE(font->TwoByteCodes());
    ExpectWidthsOfTheProgram(*font, sample.Shown);
    d.Show(font, 60, y, 24, sample.Shown);
    expected.push_back(Utf8(sample.Read));
    y -= 60;
  }
  const auto file = d.Save();
  const auto rows = TFontDocument::PdfFonts(file);
  ASSERT_EQ(rows.size(), samples.size());
  for (const TPdfFontsRow& row : rows) {
    EXPECT_EQ(row.Type, "CID TrueType") << row.Name;
    EXPECT_EQ(row.Encoding, "Identity-H");
    EXPECT_TRUE(row.Embedded && row.Subset && row.Unicode) << row.Name;
  }
  EXPECT_EQ(TFontDocument::TextLines(file), expected);
  // Ink where each line stands.
  const auto run = RunCommand("pdftoppm -r 72 -gray -singlefile " + ShellQuote(file.string()) + " " +
                              ShellQuote((d.Dir / "page").string()));
  ASSERT_EQ(run.ExitCode, 0);
  const std::string pgm = folio::test::ReadFileBytes(d.Dir / "page.pgm");
  std::smatch header;
  ASSERT_TRUE(std::regex_search(pgm, header, std::regex(R"(^P5\s+(\d+)\s+(\d+)\s+255\s)")));
  const int width = std::stoi(header[1]);
  const int height = std::stoi(header[2]);
  const std::string pixels = pgm.substr(static_cast<size_t>(header.length(0)));
  for (size_t line = 0; line < samples.size(); ++line) {
    const int baseline = 760 - 60 * static_cast<int>(line);
    int ink = 0;
    for (int row = height - 1 - (baseline + 20); row <= height - 1 - (baseline - 5); ++row)
      for (int x = 60; x < 300; ++x)
        ink += static_cast<unsigned char>(pixels[static_cast<size_t>(row * width + x)]) < 128;
    EXPECT_GT(ink, 150) << samples[line].Script << " shows no ink";
  }
}

TEST(SubsetFont, OnlyTheGlyphsUsed) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* font = doc.NewSubsettedTrueTypeFont(u"Droid Sans Fallback", u"我们的世界很大很美丽", 0);
  ASSERT_NE(font, nullptr);
  TPDFDictionary* descendant = Descendant(*font);
  auto* descriptor = dynamic_cast<TPDFDictionary*>(descendant->FindValueByKeyName("FontDescriptor", true));
  const std::string program = Decoded(descriptor, "FontFile2");
  const auto full = folio::test::ReadFileBytes(folio::test::kDroidSansFallback).size();
  EXPECT_LT(program.size() * 100, full) << program.size() << " of " << full;
  EXPECT_EQ(
      dynamic_cast<TPDFStream*>(descriptor->FindValueByKeyName("FontFile2", true))->Dictionary()->IntValue("Length1"),
      static_cast<int32_t>(program.size()));
  const auto face = folio::TFontFace::OpenMemory(program, 0);
  ASSERT_TRUE(face);
  for (const char32_t ch : std::u32string(U"我们的世界很大很美丽")) EXPECT_TRUE(face->HasChar(ch));
  EXPECT_FALSE(face->HasChar(U'中'));
}

TEST(SubsetFont, ToUnicodeRangesAndWidthRuns) {
  TPDFDocument doc;
  doc.CreateBlank();
  const auto cmapOf = [](TPDFFont* Font) { return Decoded(Font->FontDict(), "ToUnicode"); };
  const auto wOf = [](TPDFFont* Font) { return Descendant(*Font)->FindValueByKeyName("W")->Output(); };
  const auto dejavu = folio::TFontFace::OpenFile(folio::test::kDejaVuSans, 0);
  // Three characters of three widths: one range, one array of widths.
  TPDFFont* abc = doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", u"CAB", 0);
  EXPECT_NE(cmapOf(abc).find("1 beginbfrange\n<0041> <0043> <0041>\nendbfrange"), std::string::npos) << cmapOf(abc);
  EXPECT_EQ(wOf(abc), "[ 65 [ " + std::to_string(dejavu->AdvanceWidth(U'A')) + " " +
                          std::to_string(dejavu->AdvanceWidth(U'B')) + " " +
                          std::to_string(dejavu->AdvanceWidth(U'C')) + " ] ]");
  EXPECT_NE(cmapOf(abc).find("/WMode 0 def"), std::string::npos);
  // Equal widths of consecutive codes: a range.
  TPDFFont* digits = doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", u"012", 0);
  EXPECT_EQ(wOf(digits), "[ 48 50 " + std::to_string(dejavu->AdvanceWidth(U'0')) + " ]");
  // 00FF and 0100 follow each other but differ in the high byte: two lines.
  TPDFFont* boundary = doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", u"ÿĀ", 0);
  EXPECT_NE(cmapOf(boundary).find("2 beginbfrange\n<00FF> <00FF> <00FF>\n<0100> <0100> <0100>"), std::string::npos);
  // A character given twice is listed twice.
  TPDFFont* twice = doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", u"AA", 0);
  EXPECT_NE(cmapOf(twice).find("<0041> <0041> <0041>\n<0041> <0041> <0041>"), std::string::npos);
  // 250 characters that follow no other: blocks of 100, 100 and 50 lines.
  std::u16string spread;
  for (int k = 0; k < 250; ++k) spread.push_back(static_cast<char16_t>(0x4E00 + 2 * k));
  TPDFFont* many = doc.NewSubsettedTrueTypeFont(u"Droid Sans Fallback", spread, 0);
  const std::string blocks = cmapOf(many);
  EXPECT_EQ(std::regex_replace(blocks, std::regex(R"([^\n]*\n)"), ""), "end");
  size_t hundreds = 0;
  for (size_t at = blocks.find("100 beginbfrange"); at != std::string::npos;
       at = blocks.find("100 beginbfrange", at + 1))
    ++hundreds;
  EXPECT_EQ(hundreds, 2u);
  EXPECT_NE(blocks.find("\n50 beginbfrange\n"), std::string::npos);
}

TEST(SubsetFont, NamesOptionsAndFailures) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* first = doc.NewSubsettedTrueTypeFont(u"DejaVu Sans [Bold]", u"Ab", 0);
  TPDFFont* second = doc.NewSubsettedTrueTypeFont(u"DejaVu Sans [Bold]", u"Ab", 0);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::regex_match(first->FontName(), std::regex("[A-Z]{6}\\+DejaVu Sans \\[Bold\\]")));
  EXPECT_NE(first->FontName(), second->FontName());
  EXPECT_EQ(first->FontType(), TPDFFontType::ftUnknown);
  auto* descriptor = dynamic_cast<TPDFDictionary*>(Descendant(*first)->FindValueByKeyName("FontDescriptor", true));
  EXPECT_EQ(descriptor->IntValue("Flags"), 32);
  // The bold face was subset.
  const auto program = folio::TFontFace::OpenMemory(Decoded(descriptor, "FontFile2"), 0);
  EXPECT_TRUE(program->Metrics().Bold);
  // Options 1 asks for a cmap of the Unicode platform, which Droid Sans Fallback lacks.
  const int32_t count = doc.FontCount();
  EXPECT_EQ(doc.NewSubsettedTrueTypeFont(u"Droid Sans Fallback", u"中文", 1), nullptr);
  EXPECT_EQ(doc.FontCount(), count);
  EXPECT_NE(doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", u"Ab", 1), nullptr);
  // No characters at all still make a font.
  TPDFFont* empty = doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", u"", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Descendant(*empty)->FindValueByKeyName("W")->Output(), "[ ]");
}

// Characters beyond the BMP take private-use CIDs and extract as
// themselves. One that no installed face has keeps its CID and its
// ToUnicode entry and shows the face's missing glyph; a lone surrogate
// stands for no character and is dropped.
TEST(SubsetFont, CharactersBeyondTheBasicPlane) {
  REQUIRE_TOOL("pdftotext");
  TFontDocument d;
  const std::u16string text = u"A\U0001F600B\U0001D538";
  TPDFFont* font = d.Doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", text, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FixWideText(text), text);
  EXPECT_EQ(folio::test::HexOf(font->GetCharacterCodes(text)), "0041e0000042e001");
  const auto dejavu = folio::TFontFace::OpenFile(folio::test::kDejaVuSans, 0);
  EXPECT_EQ(font->CharWidth(0x1F600), dejavu->AdvanceWidth(0x1F600));
  EXPECT_EQ(font->TextWidth(text), dejavu->AdvanceWidth(U'A') + dejavu->AdvanceWidth(0x1F600) +
                                       dejavu->AdvanceWidth(U'B') + dejavu->AdvanceWidth(0x1D538));
  ExpectWidthsOfTheProgram(*font, text);
  d.Show(font, 60, 700, 24, text);
  // A plane-15 private character no font has, and a lone surrogate.
  const std::u16string missing = u"X\U000F0000Y\xD800";
  TPDFFont* other = d.Doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", missing, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->FixWideText(missing), u"X\U000F0000Y");
  d.Show(other, 60, 600, 24, missing);
  const auto file = d.Save();
  EXPECT_EQ(TFontDocument::TextLines(file), (std::vector<std::string>{Utf8(text), Utf8(u"X\U000F0000Y")}));
}

// Dark pixels of a rendered page inside a box given in points.
int InkIn(const folio::test::TRendering& Page, double Left, double Bottom, double Right, double Top) {
  int ink = 0;
  for (double y = Bottom; y < Top; ++y)
    for (double x = Left; x < Right; ++x) {
      const folio::test::TRGB pixel = Page.At(x, y);
      ink += pixel[0] + pixel[1] + pixel[2] < 3 * 128;
    }
  return ink;
}

// Where the family asked for lacks characters of the text, an installed
// face that holds them all is embedded instead, so that nothing is lost.
TEST(SubsetFontDocument, FamilyWithoutTheCharactersTakesACoveringFace) {
  REQUIRE_TOOL("pdftotext");
  struct TCase {
    const char* Family;
    std::u16string Shown;
    std::u16string Read;
  };
  const std::vector<TCase> cases = {
      {"DejaVu Sans", u"水印文字", u"水印文字"},
      {"Liberation Serif", u"ابحرم", u"مرحبا"},
      {"Arial", u"Draft 草稿", u"Draft 草稿"},
  };
  TFontDocument d;
  std::vector<std::string> expected;
  double y = 700;
  for (const TCase& c : cases) {
    const auto own = folio::TFontFace::OpenInstalled(folio::TFontRequest(c.Family));
    ASSERT_TRUE(own);
    EXPECT_FALSE(std::all_of(c.Shown.begin(), c.Shown.end(), [&own](char16_t ch) { return own->HasChar(ch); }))
        << c.Family << " has the text itself";
    std::u16string family(c.Family, c.Family + std::char_traits<char>::length(c.Family));
    TPDFFont* font = d.Doc.NewSubsettedTrueTypeFont(family, c.Shown, 0);
    ASSERT_NE(font, nullptr) << c.Family;
    // Every character has a glyph of its own in the embedded program.
    ExpectWidthsOfTheProgram(*font, c.Shown);
    d.Show(font, 60, y, 20, c.Shown);
    expected.push_back(Utf8(c.Read));
    y -= 50;
  }
  EXPECT_EQ(TFontDocument::TextLines(d.Save()), expected);
}

// A face made here whose format 12 cmap holds U+20000 (a square glyph 900
// units wide) beside A; registered with the font service under its family.
void MakePlaneTwoFace(const std::filesystem::path& Path) {
  const auto run = folio::test::RunFontTools(
      "from fontTools.fontBuilder import FontBuilder\n"
      "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
      "def box(w):\n"
      "  p = TTGlyphPen(None)\n"
      "  p.moveTo((50, 0)); p.lineTo((50, 700)); p.lineTo((w - 50, 700)); p.lineTo((w - 50, 0)); p.closePath()\n"
      "  return p.glyph()\n"
      "widths = {'.notdef': 500, 'A': 600, 'u20000': 900}\n"
      "fb = FontBuilder(1000, isTTF=True)\n"
      "fb.setupGlyphOrder(list(widths))\n"
      "fb.setupCharacterMap({0x41: 'A', 0x20000: 'u20000'})\n"
      "fb.setupGlyf({g: box(w) for g, w in widths.items()})\n"
      "fb.setupHorizontalMetrics({g: (w, 50) for g, w in widths.items()})\n"
      "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
      "fb.setupNameTable({'familyName': 'Folio Plane Two', 'styleName': 'Regular'})\n"
      "fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)\n"
      "fb.setupPost()\n"
      "fb.save(" +
      ShellQuote(Path.string()) + ")\n");
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  ASSERT_TRUE(folio::RegisterFontFile(Path.string()));
}

// U+20000 in a face that has it is embedded with its own glyph and width;
// in a face that has none it keeps its code and text and shows the missing
// glyph. Neither turns into another character.
TEST(SubsetFontDocument, PlaneTwoCharacters) {
  REQUIRE_FONTTOOLS();
  REQUIRE_TOOL("pdftotext");
  REQUIRE_TOOL("pdftoppm");
  TFontDocument d;
  const std::u16string lacking = u"A\U00020001A";
  TPDFFont* without = d.Doc.NewSubsettedTrueTypeFont(u"DejaVu Sans", lacking, 0);
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->FixWideText(lacking), lacking);
  EXPECT_EQ(folio::test::HexOf(without->GetCharacterCodes(lacking)), "0041e0000041");
  const std::string withoutMap = Decoded(Descendant(*without), "CIDToGIDMap");
  ASSERT_EQ(withoutMap.size(), 2u * 0xE001);
  EXPECT_EQ(withoutMap.substr(2 * 0xE000), std::string(2, '\0'));  // the missing glyph
  d.Show(without, 60, 700, 40, lacking);

  MakePlaneTwoFace(d.Dir / "planetwo.ttf");
  const std::u16string text = u"A\U00020000A";
  TPDFFont* with = d.Doc.NewSubsettedTrueTypeFont(u"Folio Plane Two", text, 0);
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(folio::test::HexOf(with->GetCharacterCodes(text)), "0041e0000041");
  EXPECT_EQ(with->CharWidth(0x20000), 900);
  EXPECT_EQ(with->TextWidth(text), 600 + 900 + 600);
  ExpectWidthsOfTheProgram(*with, text);
  EXPECT_NE(Decoded(with->FontDict(), "ToUnicode").find("<E000> <E000> <D840DC00>"), std::string::npos);
  d.Show(with, 60, 600, 40, text);

  const auto file = d.Save();
  EXPECT_EQ(TFontDocument::TextLines(file), (std::vector<std::string>{Utf8(lacking), Utf8(text)}));
  // The square of U+20000 stands between the two As: 24 to 60 points
  // after the first A's 24, 5 to 28 points above the baseline.
  const folio::test::TRendering page(file, 1);
  EXPECT_GT(InkIn(page, 60 + 24 + 4, 600 + 6, 60 + 24 + 32, 600 + 26), 500);
}

}  // namespace
}  // namespace folio::pdf::test
