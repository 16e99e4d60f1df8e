// Standard and TrueType fonts in documents: what pdffonts, pdftotext and
// qpdf find in them, and their dictionaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "pdf/content/Font.h"
#include "pdf/content/TrueTypeParser.h"
#include "platform/FontService.h"
#include "tests/pdf/content/FontDocument.h"
#include "tests/support/FontFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::RunCommand;
using folio::test::ShellQuote;

// Sample text of each code page. Right-to-left text stands in the order it
// is seen, which pdftotext turns back into reading order.
struct TCodePageSample {
  // The number goes in braces behind the family to form the font name, so 1250 with Arial asks for
  // "Arial {1250}".
  int32_t CodePage;
  // The family has to resolve to the installed Liberation Sans or DejaVu Sans file, because the
  // extracted programs are compared with just those two.
  const char* Family;
  // Each character needs a code in the code page, since FixWideText must return this string
  // unchanged.
  std::u16string Shown;
  // Differs from Shown in the 1255 and 1256 rows alone, where the letters run the other way round.
  std::u16string Read;
};

// Built once on the first call and shared by reference. The order counts: the test below finds a
// sample's pdffonts rows by its index here.
const std::vector<TCodePageSample>& Samples() {
  static const std::vector<TCodePageSample> samples = {
      {1250, "Arial", u"Zażółć gęślą jaźń ˇ·¦", u"Zażółć gęślą jaźń ˇ·¦"},
      {1251, "Arial", u"Съешь же ещё этих булок", u"Съешь же ещё этих булок"},
      {1252, "Arial", u"Déjà vu, naïve façade € Œuvre", u"Déjà vu, naïve façade € Œuvre"},
      {1253, "Arial", u"Καλημέρα κόσμε ΔΩμ", u"Καλημέρα κόσμε ΔΩμ"},
      {1254, "Arial", u"Işık ğüşöç İstanbul", u"Işık ğüşöç İstanbul"},
      {1255, "Arial", u"םולש", u"שלום"},
      {1256, "Arial", u"ابحرم ةه", u"مرحبا هة"},
      {1257, "Arial", u"Ąčęėįšųūž Rīga", u"Ąčęėįšųūž Rīga"},
      {1258, "Arial", u"Ăn Ơi Đâu", u"Ăn Ơi Đâu"},
      {437, "DejaVu Sans", u"Ç ü é ░▒▓ │┤", u"Ç ü é ░▒▓ │┤"},
      {850, "Arial", u"Ñandú ¿Qué? ±½", u"Ñandú ¿Qué? ±½"},
      {852, "Arial", u"Łódź Škoda ő ű", u"Łódź Škoda ő ű"},
      {874, "Arial", u"สวัสดี เกม ๑๒", u"สวัสดี เกม ๑๒"},
  };
  return samples;
}

// Draws one line per font and saves a single file, which pdffonts, pdftotext and mutool then read.
// The checks rest on order: fonts are listed as they were made and text lines as they were drawn,
// from the top down.
TEST(TrueTypeFontDocument, CodePagesKeepTheirText) {
  REQUIRE_TOOL("qpdf");
  REQUIRE_TOOL("pdffonts");
  REQUIRE_TOOL("pdftotext");
  TFontDocument d;
  d.Doc.FCompressFonts = 1;
  double y = 780;
  std::vector<std::string> expectedText;
  // Drawing and recording in one step keeps expectedText in page order. With 32 lines, 16 points
  // apart from 780, the last baseline is at 284, still on the page; many more samples would run
  // off its foot.
  const auto show = [&](TPDFFont* Font, std::u16string_view Shown, std::u16string_view Read) {
    d.Show(Font, 40, y, 11, Shown);
    expectedText.push_back(Utf8(Read));
    y -= 16;
  };
  show(d.Doc.NewStdFont(TPDFStdFont::sfHelvetica), u"Helvetica: Wörld €", u"Helvetica: Wörld €");
  for (const TCodePageSample& sample : Samples()) {
    const std::string name = std::string(sample.Family) + " {" + std::to_string(sample.CodePage) + "}";
    // The reference comes before the embedded font, so each sample fills two neighbouring rows and
    // the second is the embedded one.
    for (const bool embed : {false, true}) {
      // The third argument would force embedding against the licence, and the fourth asks for
      // kerning data; tests further down show both effects.
      TPDFFont* font = d.Doc.NewTrueTypeFont(name, embed, false, true);
      ASSERT_NE(font, nullptr) << name;
      EXPECT_EQ(font->FontType(), embed ? TPDFFontType::ftTrueTypeEmbed : TPDFFontType::ftTrueTypeRef);
      // Getting the same string back proves that no character lacks a code. Without this, a bad
      // sample would show up only later as a puzzling difference in the extracted text.
      EXPECT_EQ(font->FixWideText(sample.Shown), sample.Shown) << name << " has no code for some character";
      show(font, sample.Shown, sample.Read);
    }
  }
  // Double-byte code pages keep the text of their WinAnsi codes.
  for (const int32_t codePage : {932, 936, 949, 950, 1361}) {
    TPDFFont* font = d.Doc.NewTrueTypeFont("Arial {" + std::to_string(codePage) + "}", false, false, false);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetCharacterCodes(u"Keep 1"), "Keep 1");
    std::u16string kept = u"Kept ";
    // The last digit of the code page marks the line: 932 gives "Kept 2" and 1361 gives "Kept 1".
    // The five digits differ, so a lost or swapped line is noticed.
    kept.push_back(static_cast<char16_t>(u'0' + codePage % 10));
    show(font, kept, kept);
  }
  const auto file = d.Save();

  const auto rows = TFontDocument::PdfFonts(file);
  // One Helvetica row, two for each of the 13 samples and five for the double-byte pages make 32.
  // It is an assertion because the loops below index the rows.
  ASSERT_EQ(rows.size(), 1 + 2 * Samples().size() + 5);
  EXPECT_EQ(rows[0].Name, "Helvetica");
  EXPECT_EQ(rows[0].Type, "Type 1");
  EXPECT_EQ(rows[0].Encoding, "WinAnsi");
  EXPECT_FALSE(rows[0].Embedded);
  for (size_t i = 0; i < Samples().size(); ++i) {
    for (size_t k = 0; k < 2; ++k) {
      // Row 0 is Helvetica, so sample 3, code page 1253, has row 7 as a reference and row 8
      // embedded.
      const TPdfFontsRow& row = rows[1 + 2 * i + k];
      EXPECT_EQ(row.Type, "TrueType") << Samples()[i].CodePage;
      // Holds for 1252 too, because a code page in braces brings a Differences array even where
      // the base encoding is nearly the same.
      EXPECT_EQ(row.Encoding, "Custom") << Samples()[i].CodePage;
      EXPECT_EQ(row.Embedded, k == 1) << Samples()[i].CodePage;
      EXPECT_FALSE(row.Subset);
      EXPECT_TRUE(row.Unicode) << Samples()[i].CodePage;
    }
  }
  // Starts at row 27, the first double-byte font. Their encoding has no Differences, so pdffonts
  // names it WinAnsi, and they carry no ToUnicode map.
  for (size_t i = 1 + 2 * Samples().size(); i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Encoding, "WinAnsi");
    EXPECT_FALSE(rows[i].Unicode);
  }
  EXPECT_EQ(TFontDocument::TextLines(file), expectedText);

  // mutool takes out each embedded program as the installed file it came from.
  REQUIRE_TOOL("mutool");
  // A directory of its own keeps other files in the test directory out of the count.
  const std::filesystem::path extracted = d.Dir / "extracted";
  std::filesystem::create_directories(extracted);
  // mutool extract writes into the working directory, hence the cd. The path of the PDF must
  // therefore be absolute.
  const auto run =
      RunCommand("cd " + ShellQuote(extracted.string()) + " && mutool extract " + ShellQuote(file.string()), true);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  const std::string liberation = folio::test::ReadFileBytes(folio::test::kLiberationSans);
  const std::string dejavu = folio::test::ReadFileBytes(folio::test::kDejaVuSans);
  int programs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(extracted)) {
    if (entry.path().extension() != ".ttf") continue;
    const std::string program = folio::test::ReadFileBytes(entry.path());
    // The whole file is compared, so embedding may neither subset nor rewrite the program, and
    // compression has to be undone without loss.
    EXPECT_TRUE(program == liberation || program == dejavu) << entry.path();
    ++programs;
  }
  // One program per sample, although twelve samples use Arial: each embedded font carries its own
  // copy. Helvetica and the double-byte fonts add none.
  EXPECT_EQ(programs, static_cast<int>(Samples().size()));
}

TEST(TrueTypeFont, DictionaryOfACodePageFont) {
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* font = doc.NewTrueTypeFont("Arial [Bold] {1251}", false, false, false);
  ASSERT_NE(font, nullptr);
  // The name loses its blanks and braces; the bold face is chosen.
  EXPECT_EQ(font->FontDict()->StringValue("BaseFont"), "Arial,Bold");
  // The name stays as it was asked for; only BaseFont is rewritten.
  EXPECT_EQ(font->FontName(), "Arial [Bold] {1251}");
  const auto* encoding = dynamic_cast<TPDFDictionary*>(font->FontDict()->FindValueByKeyName("Encoding"));
  ASSERT_NE(encoding, nullptr);
  EXPECT_EQ(encoding->StringValue("BaseEncoding"), "WinAnsiEncoding");
  // The 26 characters reach just short of the last digit of the second name, enough to show that
  // the names start at code 128 and follow on without a new number.
  EXPECT_EQ(encoding->FindValueByKeyName("Differences")->Output().substr(0, 26), "[ 128 /afii10051 /afii1005");
  EXPECT_NE(font->FontDict()->FindValueByKeyName("ToUnicode"), nullptr);
  // The Cyrillic letters take their code-page codes.
  EXPECT_EQ(folio::test::HexOf(font->GetCharacterCodes(u"Жж")), "c6e6");

  // 1252 in braces: an encoding dictionary with the short Differences; without braces the name.
  TPDFFont* braces = doc.NewTrueTypeFont("Arial {1252}", false, false, false);
  // In a Differences array a number sets the code of the name after it, so 142 /Zcaron puts that
  // glyph at 142. Codes not listed come from the base encoding.
  EXPECT_EQ(dynamic_cast<TPDFDictionary*>(braces->FontDict()->FindValueByKeyName("Encoding"))
                ->FindValueByKeyName("Differences")
                ->Output(),
            "[ 128 /Euro 142 /Zcaron 149 /bullet 153 /trademark 158 /zcaron 160 /space ]");
  TPDFFont* plain = doc.NewTrueTypeFont("Arial", false, false, false);
  EXPECT_EQ(plain->FontDict()->StringValue("Encoding"), "WinAnsiEncoding");
  EXPECT_EQ(plain->FontDict()->FindValueByKeyName("ToUnicode"), nullptr);
  // 932: an encoding dictionary without Differences and no ToUnicode, text kept.
  TPDFFont* japanese = doc.NewTrueTypeFont("Arial {932}", false, false, false);
  const auto* jis = dynamic_cast<TPDFDictionary*>(japanese->FontDict()->FindValueByKeyName("Encoding"));
  ASSERT_NE(jis, nullptr);
  EXPECT_EQ(jis->FindValueByKeyName("Differences"), nullptr);
  EXPECT_EQ(japanese->FontDict()->FindValueByKeyName("ToUnicode"), nullptr);
  EXPECT_EQ(japanese->GetCharacterCodes(u"ABC"), "ABC");
  // 1256 keeps its Differences and ToUnicode; its unnamed codes take no character.
  TPDFFont* arabic = doc.NewTrueTypeFont("Arial {1256}", false, false, false);
  const auto* arabicEncoding = dynamic_cast<TPDFDictionary*>(arabic->FontDict()->FindValueByKeyName("Encoding"));
  ASSERT_NE(arabicEncoding->FindValueByKeyName("Differences"), nullptr);
  auto* toUnicode = dynamic_cast<TPDFStream*>(arabic->FontDict()->FindValueByKeyName("ToUnicode", true));
  ASSERT_NE(toUnicode, nullptr);
  // The map may be stored compressed, so the search needs the decoded text.
  const std::string cmap = toUnicode->GetDecodedStream();
  EXPECT_NE(cmap.find("<E5> <0647>"), std::string::npos);
  // A code without a glyph name must be left out of the map altogether, not mapped to U+0000,
  // which would put null characters into extracted text.
  EXPECT_EQ(cmap.find("<98>"), std::string::npos);
  EXPECT_EQ(cmap.find("<0000>"), std::string::npos);
}

// The installed fonts' values against fontTools and FreeType.
TEST(TrueTypeFont, MetricsWidthsAndFlags) {
  REQUIRE_FONTTOOLS();
  TPDFDocument doc;
  doc.CreateBlank();
  struct TCase {
    const char* Name;
    // Must be the very file that Name resolves to, as fontTools reads the expected values from it.
    std::string Path;
    // Bits of the PDF font descriptor: 32 stands for nonsymbolic and 1 for fixed pitch, so the
    // monospaced face has 33.
    int32_t Flags;
  } cases[] = {
      {"DejaVu Sans", folio::test::kDejaVuSans, 32},
      {"DejaVu Sans Mono", folio::test::kDejaVuSansMono, 33},
      {"Liberation Serif [Italic]", "/usr/share/fonts/truetype/liberation/LiberationSerif-Italic.ttf", 32},
      // Its OS/2 table names 33 as the first character, past the space it maps.
      {"Liberation Sans", "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf", 32},
  };
  for (const TCase& c : cases) {
    TPDFFont* font = doc.NewTrueTypeFont(c.Name, false, false, true);
    ASSERT_NE(font, nullptr) << c.Name;
    auto* descriptor = dynamic_cast<TPDFDictionary*>(font->FontDict()->FindValueByKeyName("FontDescriptor", true));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->IntValue("Flags"), c.Flags) << c.Name;
    // Scales font units to thousandths of an em: with 2048 units per em, 1024 becomes 500. It
    // prints four metrics, then six widths, and the reads below take them in exactly that order.
    const std::string script = "f = TTFont(" + ShellQuote(c.Path) +
                               ")\n"
                               "u = f['head'].unitsPerEm\n"
                               "c = f.getBestCmap()\n"
                               "s = lambda v: int(round(v * 1000.0 / u))\n"
                               "print(s(f['OS/2'].sTypoAscender), s(f['OS/2'].sTypoDescender), s(f['head'].yMax), "
                               "f['post'].italicAngle)\n"
                               "for ch in 'AWgé€ ':\n"
                               "  print(s(f['hmtx'][c[ord(ch)]][0]))\n";
    std::istringstream values(folio::test::RunFontTools(script).Output);
    int32_t ascent, descent, top;
    double italic;
    values >> ascent >> descent >> top >> italic;
    // The angle in degrees, as the post table gives it.
    EXPECT_DOUBLE_EQ(dynamic_cast<TPDFNumeric*>(descriptor->FindValueByKeyName("ItalicAngle"))->AsDouble(), italic)
        << c.Name;
    EXPECT_EQ(descriptor->IntValue("Ascent"), ascent) << c.Name;
    // The descent is negative in the descriptor whichever sign the font's own table uses.
    EXPECT_EQ(descriptor->IntValue("Descent"), -std::abs(descent)) << c.Name;
    EXPECT_EQ(font->Bound().Top, top) << c.Name;
    EXPECT_EQ(font->Ascent(), ascent);
    // The same characters in the same order as in the script, since each pass takes the next
    // printed number.
    for (const char16_t ch : std::u16string(u"AWgé€ ")) {
      // If the script printed too little, the read leaves -1 in place and the comparison fails.
      int32_t width = -1;
      values >> width;
      EXPECT_EQ(font->CharWidth(ch), width) << c.Name << " " << static_cast<int>(ch);
      // The Widths array holds the same width at the character's code.
      const std::string code = font->GetCharacterCodes(std::u16string(1, ch));
      ASSERT_EQ(code.size(), 1u);
      // Guards the subtraction below against a negative index. The cast matters for the euro sign:
      // its code 128 would be negative as a signed char.
      ASSERT_GE(static_cast<uint8_t>(code[0]), font->FirstChar) << c.Name << " " << static_cast<int>(ch);
      EXPECT_EQ(font->Widths[static_cast<uint8_t>(code[0]) - font->FirstChar], width);
    }
  }
  // Kerning pairs of the kern table, with the amount as a TJ array takes it.
  TPDFFont* kerned = doc.NewTrueTypeFont("DejaVu Sans", false, false, true);
  const std::string script = "f = TTFont(" + ShellQuote(folio::test::kDejaVuSans) +
                             ")\n"
                             "print(int(round(f['kern'].getkern(0).kernTable[('A', 'V')] * 1000.0 / 2048)))\n";
  const int32_t amount = std::stoi(folio::test::RunFontTools(script).Output);
  // A TJ array subtracts its numbers from the position, so the sign is turned: a kern of -256
  // units in 2048 is -125 thousandths and is stored as 125.
  EXPECT_EQ(kerned->GetKernAmount(u'A', u'V'), -amount);
  EXPECT_TRUE(kerned->HasKernData());
  EXPECT_TRUE(std::is_sorted(kerned->KernPairs.begin(), kerned->KernPairs.end(),
                             [](const TPDFKernPair& a, const TPDFKernPair& b) { return a.Match < b.Match; }));
  EXPECT_FALSE(doc.NewTrueTypeFont("DejaVu Sans", false, false, false)->HasKernData());
}

TEST(TrueTypeFont, EmbeddedProgramAndLicence) {
  REQUIRE_TOOL("fc-query");
  folio::test::TTempDir dir;
  TPDFDocument doc;
  doc.CreateBlank();
  // Set before the font is made, so that the stored size falls below the file size while
  // SaveToFile still has to return the original bytes.
  doc.FCompressFonts = 1;
  TPDFFont* font = doc.NewTrueTypeFont("DejaVu Sans", true, false, false);
  ASSERT_NE(font, nullptr);
  const std::string original = folio::test::ReadFileBytes(folio::test::kDejaVuSans);
  EXPECT_GT(font->FontSize(), 0);
  EXPECT_LT(font->FontSize(), static_cast<int32_t>(original.size()));  // compressed
  const std::u16string saved = (dir / "program.ttf").u16string();
  ASSERT_TRUE(font->SaveToFile(saved));
  EXPECT_EQ(folio::test::ReadFileBytes(dir / "program.ttf"), original);
  EXPECT_EQ(RunCommand("fc-query -f '%{family[0]}' " + ShellQuote((dir / "program.ttf").string())).Output,
            "DejaVu Sans");
  // A font that is only referenced has no program to save, and the call reports that by returning
  // false.
  EXPECT_FALSE(doc.NewTrueTypeFont("DejaVu Sans", false, false, false)->SaveToFile(saved));

  // A face of a collection stands alone once embedded.
  const std::string collection =
      folio::test::CollectionOf({original, folio::test::ReadFileBytes(folio::test::kDejaVuSansBold)});
  const std::string pair = (dir / "pair.ttc").string();
  // The new family name makes the lookup find this file and not the installed DejaVu Sans. It is
  // as long as the old name, eleven characters, as are the other two made-up names.
  folio::test::WriteFileBytes(pair, folio::test::RenamedFont(collection, "DejaVu Sans", "Folio Pairs"));
  ASSERT_TRUE(folio::RegisterFontFile(pair));
  TPDFFont* bold = doc.NewTrueTypeFont("Folio Pairs [Bold]", true, false, false);
  ASSERT_NE(bold, nullptr);
  ASSERT_TRUE(bold->SaveToFile((dir / "bold.ttf").u16string()));
  EXPECT_EQ(RunCommand("fc-query -f '%{style[0]}' " + ShellQuote((dir / "bold.ttf").string())).Output, "Bold");

  // A face whose licence forbids embedding: refused unless forced.
  auto tables = folio::test::SfntTables(folio::test::RenamedFont(original, "DejaVu Sans", "Folio Locks"));
  // Offset 8 of the OS/2 table is fsType, where the value 2 means restricted licence embedding.
  folio::StoreBE16(tables["OS/2"].data() + 8, 0x0002);
  const std::string locked = (dir / "locked.ttf").string();
  folio::test::WriteFileBytes(locked, folio::test::SfntWithTables(tables));
  ASSERT_TRUE(folio::RegisterFontFile(locked));
  // Taken before the refusal, to show that a refused font leaves no entry in the document.
  const int32_t count = doc.FontCount();
  EXPECT_EQ(doc.NewTrueTypeFont("Folio Locks", true, false, false), nullptr);
  EXPECT_EQ(doc.FontCount(), count);
  EXPECT_NE(doc.NewTrueTypeFont("Folio Locks", true, true, false), nullptr);
  // The licence bars embedding only, so a plain reference to the face needs no forcing.
  EXPECT_NE(doc.NewTrueTypeFont("Folio Locks", false, false, false), nullptr);
}

TEST(TrueTypeFont, FromFontData) {
  TPDFDocument doc;
  doc.CreateBlank();
  folio::TMemoryStream ttf(folio::test::ReadFileBytes(folio::test::kLiberationSerif));
  TPDFFont* font = doc.NewTrueTypeFontFromStream(ttf);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontType(), TPDFFontType::ftTrueTypeEmbed);
  EXPECT_EQ(font->FontDict()->StringValue("BaseFont"), "LiberationSerif");
  EXPECT_EQ(font->FontFamily(), "Liberation Serif");
  // Widths are in thousandths of an em, not in the font's own units.
  EXPECT_EQ(font->CharWidth(u'A'), 722);
  folio::TMemoryStream otf(folio::test::ReadFileBytes(folio::test::kNimbusSansOTF));
  EXPECT_EQ(doc.NewTrueTypeFontFromStream(otf), nullptr);
  folio::TMemoryStream junk(std::string("not a font at all"));
  EXPECT_EQ(doc.NewTrueTypeFontFromStream(junk), nullptr);
}

// Font files that no scaling or reading can use make no font object.
TEST(TrueTypeFont, HostileFontDataIsRefused) {
  const std::string original = folio::test::ReadFileBytes(folio::test::kDejaVuSans);
  const auto tables = folio::test::SfntTables(original);
  // Works on a copy, so each case differs from the good font in unitsPerEm alone, at offset 18 of
  // head. OpenType allows 16 to 16384; 16385 is the first value above, and 0 would be a divisor
  // when scaling.
  const auto withHead = [&tables](uint16_t UnitsPerEm) {
    auto changed = tables;
    folio::StoreBE16(changed["head"].data() + 18, UnitsPerEm);
    return folio::test::SfntWithTables(changed);
  };
  auto shortHead = tables;
  // A full head table has 54 bytes. Cut to 40, it still holds unitsPerEm but loses yMax at 42 and
  // the loca format at 50.
  shortHead["head"].resize(40);
  std::string manyTables = original;
  folio::StoreBE16(manyTables.data() + 4, 0xFFFF);
  // The header takes 12 bytes and each table record 16, so 60 bytes hold three records while the
  // count at offset 4 claims 65535.
  manyTables.resize(12 + 16 * 3);
  const struct {
    const char* What;
    std::string Data;
  } cases[] = {
      {"units per em 0", withHead(0)},
      {"units per em 16385", withHead(16385)},
      {"units per em 65535", withHead(65535)},
      {"head cut short", folio::test::SfntWithTables(shortHead)},
      {"65535 tables in 60 bytes", manyTables},
      {"the first 100 bytes", original.substr(0, 100)},
      {"no glyph data", original.substr(0, original.size() / 8)},
  };
  TPDFDocument doc;
  doc.CreateBlank();
  for (const auto& c : cases) {
    folio::TMemoryStream stream(c.Data);
    EXPECT_EQ(doc.NewTrueTypeFontFromStream(stream), nullptr) << c.What;
    // All cases share one document, so a font object left behind by a refused file shows at the
    // case that made it.
    EXPECT_EQ(doc.FontCount(), 0) << c.What;
  }
  // The unchanged bytes must still load into the same document, which shows that the refusals come
  // from the damage and not from the setup.
  folio::TMemoryStream whole(original);
  EXPECT_NE(doc.NewTrueTypeFontFromStream(whole), nullptr);
}

TEST(TrueTypeFont, SymbolFontMapsItsCodes) {
  // A face with a Windows symbol cmap: Flags 4, no Encoding, codes 0-255 to themselves.
  auto tables = folio::test::SfntTables(
      folio::test::RenamedFont(folio::test::ReadFileBytes(folio::test::kDejaVuSans), "DejaVu Sans", "Folio Signs"));
  // Four bytes of cmap header and one encoding record of eight: one table, platform 3, encoding 0,
  // with the subtable at offset 12, right behind them.
  std::string cmap(4 + 8, '\0');
  folio::StoreBE16(cmap.data() + 2, 1);
  folio::StoreBE16(cmap.data() + 4, 3);
  folio::StoreBE16(cmap.data() + 6, 0);
  folio::StoreBE32(cmap.data() + 8, 12);
  // Format 4: F041-F05A to the glyphs of A-Z (glyph 36 on in DejaVu Sans), then the end segment.
  const auto be16 = [](std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
    return out;
  };
  // The subtable is 32 bytes: seven header words, then end codes, a pad word, start codes, deltas
  // and range offsets for two segments. Deltas add modulo 65536: 36 - F041 becomes 0FE3, and F041
  // + 0FE3 = 10024, cut to 0024, is glyph 36. For the end segment, FFFF + 1 gives glyph 0.
  cmap += be16({4, 32, 0, 4, 4, 1, 0}) + be16({0xF05A, 0xFFFF}) + be16({0}) + be16({0xF041, 0xFFFF}) +
          be16({(36 - 0xF041) & 0xFFFF, 1}) + be16({0, 0});
  tables["cmap"] = cmap;
  folio::test::TTempDir dir;
  const std::string path = (dir / "signs.ttf").string();
  folio::test::WriteFileBytes(path, folio::test::SfntWithTables(tables));
  // The file has to be registered before the font is asked for by its family name.
  ASSERT_TRUE(folio::RegisterFontFile(path));
  TPDFDocument doc;
  doc.CreateBlank();
  TPDFFont* font = doc.NewTrueTypeFont("Folio Signs", false, false, false);
  ASSERT_NE(font, nullptr);
  auto* descriptor = dynamic_cast<TPDFDictionary*>(font->FontDict()->FindValueByKeyName("FontDescriptor", true));
  EXPECT_EQ(descriptor->IntValue("Flags"), 4);
  EXPECT_EQ(font->FontDict()->FindValueByKeyName("Encoding"), nullptr);
  // The literal is split because a hex escape takes in every hex digit that follows, so an A
  // straight after \x01 would become part of it. The four bytes expected are 01 41 5A FF.
  EXPECT_EQ(font->GetCharacterCodes(u"\u0001AZ\u00FF"), std::string("\x01"
                                                                    "AZ\xFF",
                                                                    4));
  const auto face = folio::TFontFace::OpenFile(folio::test::kDejaVuSans, 0);
  // The code 41 has to reach glyph 36 through F041 in the symbol cmap, so its width equals that of
  // A in the unchanged face.
  EXPECT_EQ(font->CharWidth(u'A'), face->AdvanceWidth(U'A'));
}

}  // namespace
}  // namespace folio::pdf::test
