// The font object's own operations and the 14 standard fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "pdf/content/Font.h"
#include "pdf/content/FontTables.h"
#include "tests/pdf/content/FontDocument.h"
#include "tests/support/FontFixtures.h"
#include "tests/support/TestSupport.h"

namespace folio::pdf::test {
namespace {

const char* const kStandardNames[14] = {"Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
                                        "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
                                        "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
                                        "Symbol",      "ZapfDingbats"};
const char* const kUrwNames[14] = {
    "NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
    "NimbusSans-Regular",   "NimbusSans-Bold",   "NimbusSans-BoldItalic",   "NimbusSans-Italic",
    "NimbusRoman-Regular",  "NimbusRoman-Bold",  "NimbusRoman-Italic",      "NimbusRoman-BoldItalic",
    "StandardSymbolsPS",    "D050000L"};

// Code and width of every glyph of an AFM file, by glyph name.
std::map<std::string, std::pair<int, int>> ReadAfm(const std::string& Name) {
  std::ifstream in("/usr/share/fonts/type1/urw-base35/" + Name + ".afm");
  std::map<std::string, std::pair<int, int>> glyphs;
  const std::regex line(R"(C (-?\d+) ; WX (\d+) ; N (\S+))");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) glyphs[m[3]] = {std::stoi(m[1]), std::stoi(m[2])};
  }
  return glyphs;
}

// Every WinAnsi character of the twelve Latin fonts is as wide as the URW
// metrics say; the character of each code and its glyph name come from
// Python's code-page table and the Adobe Glyph List, not from the engine.
TEST(StandardFont, WidthsEqualTheURWMetrics) {
  REQUIRE_FONTTOOLS();
  const std::string script =
      "from fontTools import agl\n"
      "for b in range(32, 256):\n"
      "  try:\n"
      "    c = bytes([b]).decode('cp1252')\n"
      "  except UnicodeDecodeError:\n"
      "    continue\n"
      "  n = agl.UV2AGL.get(ord(c))\n"
      "  if n: print(ord(c), n)\n";
  std::istringstream lines(folio::test::RunFontTools(script).Output);
  std::vector<std::pair<char16_t, std::string>> characters;
  int code;
  std::string name;
  while (lines >> code >> name) characters.emplace_back(static_cast<char16_t>(code), name);
  ASSERT_GT(characters.size(), 200u);
  TPDFStructure structure;
  int compared = 0;
  for (int32_t index = 1; index <= 12; ++index) {
    TPDFFont font(&structure, "F");
    font.NewStandardFont(kStandardNames[index - 1], index);
    const auto afm = ReadAfm(kUrwNames[index - 1]);
    ASSERT_FALSE(afm.empty()) << "fonts-urw-base35 is not installed";
    for (const auto& [ch, glyph] : characters) {
      const auto found = afm.find(glyph);
      if (found == afm.end()) continue;
      EXPECT_EQ(font.CharWidth(ch), found->second.second) << kStandardNames[index - 1] << " " << glyph;
      ++compared;
    }
    // The no-break space is as wide as the space, and codes 24-31 have no width.
    EXPECT_EQ(font.CharWidth(0xA0), afm.at("space").second);
    EXPECT_EQ(font.Widths[160 - 24], afm.at("space").second);
    EXPECT_EQ(font.Widths[0], 0);
    EXPECT_EQ(font.FirstChar, 24);
    EXPECT_EQ(font.LastChar, 255);
  }
  EXPECT_GT(compared, 12 * 200);
  // Symbol and ZapfDingbats by their own codes.
  for (int32_t index = 13; index <= 14; ++index) {
    TPDFFont font(&structure, "F");
    font.NewStandardFont(kStandardNames[index - 1], index);
    EXPECT_EQ(font.FirstChar, 32);
    EXPECT_EQ(font.LastChar, 254);
    EXPECT_EQ(font.FontDict()->FindValueByKeyName("Encoding"), nullptr);
    int glyphs = 0;
    for (const auto& [glyph, codeWidth] : ReadAfm(kUrwNames[index - 1])) {
      const auto [afmCode, width] = codeWidth;
      if (afmCode < 32 || afmCode > 254 || (index == 13 && afmCode == 128)) continue;  // URW's extra apple
      EXPECT_EQ(font.Widths[static_cast<size_t>(afmCode - 32)], width) << kStandardNames[index - 1] << " " << glyph;
      ++glyphs;
    }
    EXPECT_EQ(glyphs, index == 13 ? 189 : 202);
  }
}

// Every glyph of the Latin character set, those no WinAnsi code reaches
// (fi, Lslash, dotlessi ...) among them, has its AFM width in each table.
TEST(StandardFont, EveryLatinGlyphHasItsURWWidth) {
  for (int32_t index = 1; index <= 12; ++index) {
    const auto afm = ReadAfm(kUrwNames[index - 1]);
    ASSERT_FALSE(afm.empty()) << "fonts-urw-base35 is not installed";
    for (size_t k = 0; k < kLatinCharacterSet.size(); ++k) {
      const std::string glyph = kLatinCharacterSet[k].Name;
      const auto found = afm.find(glyph);
      ASSERT_NE(found, afm.end()) << kUrwNames[index - 1] << " has no " << glyph;
      EXPECT_EQ(kStandardLatinWidths[index - 1][k], found->second.second) << kStandardNames[index - 1] << " " << glyph;
    }
  }
}

// The width tables are what their generator makes of the installed AFM
// files and glyph tables.
TEST(StandardFont, TablesAreTheGeneratorsOutput) {
  REQUIRE_TOOL("clang-format");
  REQUIRE_FONTTOOLS();
  folio::test::TTempDir dir;
  const std::filesystem::path source = folio::test::SourceDir();
  const std::string generated = (dir.Path() / "FontTablesData.cpp").string();
  const auto run = folio::test::RunCommand("/usr/bin/python3 " +
                                               folio::test::ShellQuote((source / "tools/gen_font_tables.py").string()) +
                                               " " + folio::test::ShellQuote(generated),
                                           true);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const auto formatted =
      folio::test::RunCommand("clang-format --assume-filename=" +
                              folio::test::ShellQuote((source / "pdf/content/FontTablesData.cpp").string()) + " < " +
                              folio::test::ShellQuote(generated));
  ASSERT_EQ(formatted.ExitCode, 0);
  EXPECT_EQ(formatted.Output, folio::test::ReadFileBytes(source / "pdf/content/FontTablesData.cpp"));
}

TEST(StandardFont, SymbolMapAndMetrics) {
  TPDFStructure structure;
  TPDFFont symbol(&structure, "S");
  symbol.NewStandardFont("Symbol", 13);
  // The Symbol encoding to Unicode: Alpha, the universal sign, the euro.
  EXPECT_EQ(folio::test::HexOf(symbol.GetCharacterCodes(u"\u0391\u2200\u20AC\uF8E5")), "4122a060");
  EXPECT_EQ(symbol.CharWidth(u'\u0391'), 722);
  TPDFFont dingbats(&structure, "D");
  dingbats.NewStandardFont("ZapfDingbats", 14);
  EXPECT_EQ(dingbats.CharWidth(33), 974);
  EXPECT_EQ(dingbats.GetCharacterCodes(u"!\u00FE"), "!\xFE");
  TPDFFont times(&structure, "T");
  times.NewStandardFont("Times-Roman", 9);
  EXPECT_EQ(times.Ascent(), 683);
  EXPECT_EQ(times.Descent(), -217);
  EXPECT_EQ(times.Bound().Left, -168);
  EXPECT_EQ(times.Bound().Top, 898);
  EXPECT_EQ(times.FontType(), TPDFFontType::ftStandard);
  EXPECT_EQ(times.FontDict()->Count(), 4);
  EXPECT_EQ(times.FontDict()->StringValue("Subtype"), "Type1");
  EXPECT_EQ(times.FontDict()->StringValue("BaseFont"), "Times-Roman");
  EXPECT_EQ(times.FontDict()->StringValue("Encoding"), "WinAnsiEncoding");
  // The WinAnsi column of the Latin table: 216 characters.
  int winAnsi = 0;
  for (const TLatinGlyph& glyph : kLatinCharacterSet) winAnsi += glyph.WinAnsi >= 0;
  EXPECT_EQ(winAnsi, 216);
}

// Characters: codes, the space for unknown ones, surrogate pairs never
// become another character.
TEST(FontCore, CharacterCodesAndFiltering) {
  TPDFStructure structure;
  TPDFFont font(&structure, "F");
  font.NewStandardFont("Helvetica", 5);
  EXPECT_EQ(font.GetCharacterCodes(u"Aé€"), "A\xE9\x80");
  EXPECT_EQ(font.GetCharacterCodes(u"\u0416"), " ");
  EXPECT_EQ(font.FixWideText(u"a\u0416\u00A0b"), u"a\u00A0b");
  EXPECT_TRUE(font.CharacterExists(u'A'));
  EXPECT_FALSE(font.CharacterExists(u'\u0416'));
  // A pair the font cannot show adds nothing, and so does a lone half.
  EXPECT_EQ(font.GetCharacterCodes(u"a\U0001F600b\xD83D"), "ab");
  EXPECT_EQ(font.FixWideText(u"a\U0001F600b"), u"ab");
  EXPECT_EQ(font.TextWidth(u"AA"), 2 * 667);
  // Widths beyond the code range.
  EXPECT_EQ(font.CharWidth(0x0416), 0);  // no code of its own, though it is shown as the space
  font.LastChar = 100;
  EXPECT_EQ(font.CharWidth(u'e'), 0);  // code 101, just above LastChar
  EXPECT_FALSE(font.TwoByteCodes());
}

TEST(FontCore, FixTextByKind) {
  TPDFStructure structure;
  TPDFFont helvetica(&structure, "F");
  helvetica.NewStandardFont("Helvetica", 5);
  EXPECT_EQ(helvetica.FixText(std::string("\x19"
                                          "A\x80",
                                          3)),
            "A\x80");
  TPDFFont cjk(&structure, "C");
  cjk.NewCJKFont(1);
  EXPECT_EQ(cjk.FixText(std::string("\xFF\xFE\x41\x00\x42", 5)), std::string("\x41\x00", 2));
  EXPECT_EQ(cjk.FixText(std::string("\xFE\xFF\x00\x41", 4)), std::string("\x00\x41", 2));
  EXPECT_EQ(cjk.FixText("AB"), "");
}

TEST(FontCore, WidthLookupOverridesWidths) {
  TTarnwickWidthLookup lookup;
  lookup.AddWidth(0x41, 600);
  lookup.AddWidth(0x20, 250);
  EXPECT_EQ(lookup.GetWidth(0x41), 600);
  EXPECT_EQ(lookup.GetWidth(0x20), 250);
  EXPECT_EQ(lookup.GetWidth(0x42), 0);
  // A TrueType font measures by character: one its code map lacks is 0 wide,
  // whatever Widths holds at the space's code.
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* font = doc.NewTrueTypeFont("DejaVu Sans", false, false, false);
  ASSERT_NE(font, nullptr);
  EXPECT_GT(font->CharWidth(u'A'), 0);
  EXPECT_EQ(font->CharWidth(u'\u4E2D'), 0);
  EXPECT_EQ(font->CharWidth(0xA0), font->CharWidth(u' '));
}

TEST(FontCore, KerningFlagsEncodingAndWidthSetters) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* font = doc.NewTrueTypeFont("DejaVu Sans", false, false, false);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(font->HasKernData());
  font->SetKernAmount(u'A', u'V', 80);
  font->SetKernAmount(u'A', u'V', 90);
  EXPECT_EQ(font->KernPairs.size(), 1u);
  EXPECT_EQ(font->GetKernAmount(u'A', u'V'), 90);
  EXPECT_EQ(font->GetKernAmount(u'V', u'A'), 0);

  auto* descriptor = dynamic_cast<TPDFDictionary*>(font->FontDict()->FindValueByKeyName("FontDescriptor", true));
  font->SetFlags(false, false, false, false, false, false, false, false);
  EXPECT_EQ(descriptor->IntValue("Flags"), 32);
  font->SetFlags(true, true, true, true, true, true, true, true);
  EXPECT_EQ(descriptor->IntValue("Flags"), 1 + 2 + 4 + 8 + 64 + 65536 + 131072 + 262144);

  // An empty encoding name removes the entry and keeps the codes; a name rebuilds them.
  font->SetEncoding("");
  EXPECT_EQ(font->FontDict()->FindValueByKeyName("Encoding"), nullptr);
  EXPECT_EQ(font->GetCharacterCodes(u"é"), "\xE9");
  font->SetEncoding("MacRomanEncoding");
  EXPECT_EQ(font->FontDict()->StringValue("Encoding"), "MacRomanEncoding");
  EXPECT_EQ(font->GetCharacterCodes(u"é"), "\x8E");
  EXPECT_EQ(font->GetEncoding(), "");

  // A width set at a code changes the Widths array of the dictionary too.
  const int32_t index = 'A' - font->FirstChar;
  font->SetCharWidth('A', 999);
  EXPECT_EQ(font->Widths[static_cast<size_t>(index)], 999);
  auto* widths = dynamic_cast<TPDFArray*>(font->FontDict()->FindValueByKeyName("Widths"));
  EXPECT_EQ(dynamic_cast<TPDFNumeric*>(widths->GetItem(index))->AsInteger(), 999);
  font->SetCharWidth(5000, 1);  // outside the codes: ignored
  // A standard font has no Widths array: the setter adds one.
  TPDFFont* helvetica = doc.NewStdFont(TPDFStdFont::sfHelvetica);
  helvetica->SetCharWidth('A', 700);
  EXPECT_EQ(helvetica->FontDict()->IntValue("FirstChar"), 24);
  EXPECT_EQ(dynamic_cast<TPDFArray*>(helvetica->FontDict()->FindValueByKeyName("Widths"))->Count(), 232);
  helvetica->SetName("Helv");
  EXPECT_EQ(helvetica->FontDict()->StringValue("Name"), "Helv");
  EXPECT_EQ(helvetica->FontSize(), 0);
  std::vector<uint16_t> values = {9, 3, 7, 1, 3};
  TPDFFont::QSortWordArray(values, 4);
  EXPECT_EQ(values, (std::vector<uint16_t>{1, 3, 3, 7, 9}));
}

TEST(FontDocuments, FactoriesAndQueries) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* first = doc.NewStdFont(TPDFStdFont::sfHelvetica);
  TPDFFont* second = doc.NewStdFont(TPDFStdFont::sfHelvetica);
  EXPECT_NE(first->Name(), second->Name());
  EXPECT_TRUE(std::regex_match(first->Name(), std::regex("TarnwickF[0-9a-f]{8}")));
  EXPECT_EQ(doc.FontCount(), 2);
  EXPECT_EQ(doc.GetFont(-1), nullptr);
  EXPECT_EQ(doc.GetFont(2), nullptr);
  EXPECT_EQ(doc.GetFont(1), second);
  EXPECT_TRUE(doc.IsFont(first));
  EXPECT_TRUE(doc.FontExists(first->IndRef()->ObjNum, first->IndRef()->GenNum));
  EXPECT_FALSE(doc.FontExists(first->IndRef()->ObjNum, 5));
  // A form font: Helvetica under its form name for an ID out of range, in the form's resources.
  TPDFIndRef* ref = doc.StandardFont(20);
  ASSERT_NE(ref, nullptr);
  TPDFFont* helv = doc.GetFont(2);
  EXPECT_EQ(helv->Name(), "Helv");
  EXPECT_EQ(helv->FontDict()->StringValue("BaseFont"), "Helvetica");
  auto* form = dynamic_cast<TPDFDictionary*>(doc.GetRootDict()->FindValueByKeyName("AcroForm", true));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->StringValue("DA"), "/Helv 0 Tf 0 0 0 rg");
  auto* resources = dynamic_cast<TPDFDictionary*>(form->FindValueByKeyName("DR", true));
  ASSERT_NE(resources, nullptr);
  auto* fonts = dynamic_cast<TPDFDictionary*>(resources->FindValueByKeyName("Font", true));
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->FindValueByKeyName("Helv"), ref);
  // The no-embed list is copied.
  TTarnwickStringList names;
  names.Add("Arial");
  names.Add("Symbol");
  doc.SetNoEmbedFontList(names);
  EXPECT_EQ(doc.FNoEmbedFontList, (std::vector<std::string>{"Arial", "Symbol"}));
  doc.ClearNoEmbedFontList();
  EXPECT_TRUE(doc.FNoEmbedFontList.empty());
}

}  // namespace
}  // namespace folio::pdf::test
