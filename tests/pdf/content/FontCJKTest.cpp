// Predefined CJK fonts, OpenType fonts with CFF outlines, Type 1 font files
// and the fonts of loaded documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "pdf/content/Font.h"
#include "tests/pdf/content/FontDocument.h"
#include "tests/support/FontFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::RunCommand;
using folio::test::ShellQuote;

TPDFDictionary* Followed(TPDFDictionary* Dict, std::string_view Key) {
  return Dict ? dynamic_cast<TPDFDictionary*>(Dict->FindValueByKeyName(Key, true)) : nullptr;
}

TPDFDictionary* Descendant(TPDFDictionary* Font) {
  auto* fonts = dynamic_cast<TPDFArray*>(Font->FindValueByKeyName("DescendantFonts", true));
  return fonts ? dynamic_cast<TPDFDictionary*>(FollowRef(fonts->GetItem(0))) : nullptr;
}

TEST(CJKFont, SixteenPredefinedFonts) {
  REQUIRE_TOOL("pdffonts");
  TFontDocument d;
  struct TExpected {
    const char* BaseFont;
    const char* Descendant;
    int32_t StemV;
  };
  const std::map<int32_t, TExpected> cases = {
      {1, {"HeiseiKakuGo-W5-UniJIS-UCS2-H", "HeiseiKakuGo-W5", 80}},
      {4, {"HeiseiKakuGo-W5-UniJIS-UCS2-H,Italic", "HeiseiKakuGo-W5,Italic", 80}},
      {6, {"HYGoThic-Medium-UniKS-UCS2-H,Bold", "HYGoThic-Medium,Bold", 140}},
      {7, {"HYGoThic-Medium-UniKS-UCS2-H,BoldItalic", "HYGoThic-Medium,BoldItalic", 140}},
      {9, {"HYSMyeongJo-Medium-UniKS-UCS2-H", "HYSMyeongJo-Medium", 80}},
      {12, {"HYSMyeongJo-Medium-UniKS-UCS2-H,Italic", "HYSMyeongJo-Medium,Italic", 80}},
      {13, {"HYSMyeongJoStd-Medium-UniKS-UCS2-H", "HYSMyeongJoStd-Medium", 80}},
  };
  double y = 780;
  for (int32_t id = 1; id <= 16; ++id) {
    TPDFFont* font = d.Doc.NewCJKFont(id);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FontType(), TPDFFontType::ftCJK);
    TPDFDictionary* descendant = Descendant(font->FontDict());
    ASSERT_NE(descendant, nullptr);
    EXPECT_EQ(descendant->StringValue("Subtype"), "CIDFontType0");
    auto* descriptor = Followed(descendant, "FontDescriptor");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->IntValue("XHeight"), 553);
    if (const auto found = cases.find(id); found != cases.end()) {
      EXPECT_EQ(font->FontDict()->StringValue("BaseFont"), found->second.BaseFont);
      EXPECT_EQ(descendant->StringValue("BaseFont"), found->second.Descendant);
      EXPECT_EQ(descriptor->IntValue("StemV"), found->second.StemV);
    }
    d.Show(font, 40, y, 10, u"ABC");
    y -= 40;
  }
  TPDFFont* japanese = d.Doc.GetFont(0);
  TPDFFont* korean = d.Doc.GetFont(4);
  // Widths from the built-in blocks; characters without a block are 1000 wide.
  EXPECT_EQ(japanese->CharWidth(0xFF71), 500);
  EXPECT_EQ(japanese->CharWidth(0x4E00), 1000);
  EXPECT_EQ(japanese->CharWidth(u'A'), 667);
  EXPECT_EQ(japanese->CharWidth(u'-'), 278);
  EXPECT_EQ(korean->CharWidth(u'-'), 333);
  EXPECT_EQ(korean->CharWidth(0x7F), 750);
  EXPECT_EQ(japanese->CharWidth(0x1F600), 1000);
  // Every character is its own 2-byte code; pairs beyond the BMP have none.
  EXPECT_EQ(folio::test::HexOf(japanese->GetCharacterCodes(u"A\u65E5\U0001F600")), "004165e5");
  EXPECT_EQ(japanese->FixWideText(u"A\U0001F600"), u"A");
  auto* w = dynamic_cast<TPDFArray*>(Descendant(japanese->FontDict())->FindValueByKeyName("W"));
  EXPECT_EQ(w->Output().substr(0, 16), "[ 1 [ 278 278 35");
  EXPECT_EQ(dynamic_cast<TPDFNumeric*>(w->GetItem(w->Count() - 2))->AsInteger(), 8718);
  const auto rows = TFontDocument::PdfFonts(d.Save());
  ASSERT_EQ(rows.size(), 16u);
  for (const TPdfFontsRow& row : rows) {
    EXPECT_EQ(row.Type, "CID Type 0") << row.Name;
    EXPECT_FALSE(row.Embedded);
    EXPECT_TRUE(row.Encoding == "UniJIS-UCS2-H" || row.Encoding == "UniKS-UCS2-H") << row.Encoding;
  }
}

// The descriptor and character collection of each of the four faces, the
// bold and italic ones included.
TEST(CJKFont, DescriptorsAndCollections) {
  struct TFace {
    int32_t Id;
    const char* FontName;
    const char* Ordering;
    int32_t Supplement;
    int32_t Ascent, CapHeight, Descent, Flags;
    const char* FontBBox;
    const char* Panose;
  };
  const std::vector<TFace> faces = {
      {1, "HeiseiKakuGo-W5", "Japan1", 4, 752, 737, -221, 4, "[ -92 -250 1010 922 ]", "0801020b0600000000000000"},
      {6, "HYGoThic-Medium,Bold", "Korea1", 1, 880, 880, -120, 4, "[ -6 -145 1003 880 ]", "0801020b0600000000000000"},
      {12, "HYSMyeongJo-Medium,Italic", "Korea1", 1, 880, 880, -120, 6, "[ 0 -148 1001 880 ]",
       "010502020600000000000000"},
      {15, "HYSMyeongJoStd-Medium,BoldItalic", "Korea1", 1, 880, 880, -120, 6, "[ 0 -148 1001 880 ]",
       "010500000600000000000000"},
  };
  TPDFDocument doc;
  doc.CreateBlank();
  for (const TFace& face : faces) {
    SCOPED_TRACE(face.Id);
    TPDFFont* font = doc.NewCJKFont(face.Id);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Ascent(), 880);
    EXPECT_EQ(font->Descent(), -120);
    EXPECT_EQ(font->Bound().Left, -92);
    EXPECT_EQ(font->Bound().Top, 922);
    TPDFDictionary* descendant = Descendant(font->FontDict());
    ASSERT_NE(descendant, nullptr);
    EXPECT_EQ(descendant->IntValue("DW"), 1000);
    auto* system = Followed(descendant, "CIDSystemInfo");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->FindValueByKeyName("Registry")->Output(), "(Adobe)");
    EXPECT_EQ(system->FindValueByKeyName("Ordering")->Output(), std::string("(") + face.Ordering + ")");
    EXPECT_EQ(system->IntValue("Supplement"), face.Supplement);
    auto* descriptor = Followed(descendant, "FontDescriptor");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->StringValue("FontName"), face.FontName);
    EXPECT_EQ(descriptor->IntValue("Ascent"), face.Ascent);
    EXPECT_EQ(descriptor->IntValue("CapHeight"), face.CapHeight);
    EXPECT_EQ(descriptor->IntValue("Descent"), face.Descent);
    EXPECT_EQ(descriptor->IntValue("Flags"), face.Flags);
    EXPECT_EQ(descriptor->IntValue("ItalicAngle"), 0);
    EXPECT_EQ(descriptor->FindValueByKeyName("FontBBox")->Output(), face.FontBBox);
    auto* panose = dynamic_cast<TPDFString*>(Followed(descriptor, "Style")->FindValueByKeyName("Panose"));
    ASSERT_NE(panose, nullptr);
    EXPECT_EQ(folio::test::HexOf(panose->AsString()), face.Panose);
  }
}

// The code-to-CID map of a predefined CMap as poppler-data ships it.
std::map<uint32_t, uint32_t> PopplerCMap(const std::string& Path) {
  const std::string text = folio::test::ReadFileBytes(Path);
  std::map<uint32_t, uint32_t> cids;
  const std::regex range(R"(<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*(\d+))");
  const std::regex single(R"(<([0-9a-fA-F]+)>\s*(\d+))");
  const auto blocks = [&text](const std::string& Begin, const std::string& End) {
    std::vector<std::string> found;
    for (size_t at = text.find(Begin); at != std::string::npos; at = text.find(Begin, at + 1))
      found.push_back(text.substr(at + Begin.size(), text.find(End, at) - at - Begin.size()));
    return found;
  };
  for (const std::string& block : blocks("begincidrange", "endcidrange"))
    for (std::sregex_iterator m(block.begin(), block.end(), range), end; m != end; ++m) {
      const uint32_t first = std::stoul((*m)[1], nullptr, 16), last = std::stoul((*m)[2], nullptr, 16);
      for (uint32_t code = first; code <= last; ++code) cids[code] = std::stoul((*m)[3]) + code - first;
    }
  for (const std::string& block : blocks("begincidchar", "endcidchar"))
    for (std::sregex_iterator m(block.begin(), block.end(), single), end; m != end; ++m)
      cids[std::stoul((*m)[1], nullptr, 16)] = std::stoul((*m)[2]);
  return cids;
}

// The two built-in width sets of a language say the same for the printable
// ASCII characters: the width the font measures for a character is the W
// array's width of the CID that the font's CMap (poppler-data's copy) gives
// it, 1000 where the array gives none. The exceptions are those of the
// built-in data: the Japanese character widths give nothing for _ ` ~ (so
// they measure 1000), and the Korean W array skips the CID of @ while the
// character widths give it 1015. Beyond ASCII the Korean collection's
// Latin characters are full-width CIDs the character widths do not follow.
TEST(CJKFont, WidthsAgreeWithTheCharacterCollections) {
  const std::string cmaps = "/usr/share/poppler/cMap/";
  ASSERT_TRUE(std::filesystem::exists(cmaps)) << "poppler-data is not installed; run scripts/setup.sh";
  TPDFDocument doc;
  doc.CreateBlank();
  struct TLanguage {
    int32_t Id;
    std::string CMap;
    std::map<char32_t, int32_t> Measured;  // the exceptions: what the font measures
  };
  const std::vector<TLanguage> languages = {
      {1, "Adobe-Japan1/UniJIS-UCS2-H", {{U'_', 1000}, {U'`', 1000}, {U'~', 1000}}},
      {5, "Adobe-Korea1/UniKS-UCS2-H", {{U'@', 1015}}},
  };
  for (const TLanguage& language : languages) {
    TPDFFont* font = doc.NewCJKFont(language.Id);
    ASSERT_NE(font, nullptr);
    const auto widths = ReadW(dynamic_cast<TPDFArray*>(Descendant(font->FontDict())->FindValueByKeyName("W")));
    const auto cids = PopplerCMap(cmaps + language.CMap);
    for (char32_t ch = 0x20; ch < 0x7F; ++ch) {
      const auto cid = cids.find(ch);
      ASSERT_NE(cid, cids.end()) << language.CMap << " " << static_cast<uint32_t>(ch);
      const auto width = widths.find(cid->second);
      const int32_t fromW = width == widths.end() ? 1000 : width->second;
      const auto exception = language.Measured.find(ch);
      if (exception == language.Measured.end()) {
        EXPECT_EQ(font->CharWidth(ch), fromW) << language.CMap << " U+" << std::hex << static_cast<uint32_t>(ch);
      } else {
        EXPECT_NE(fromW, exception->second);
        EXPECT_EQ(font->CharWidth(ch), exception->second);
      }
    }
  }
}

TEST(OpenTypeFont, CFFProgramAsCIDFontType0C) {
  REQUIRE_TOOL("pdffonts");
  REQUIRE_TOOL("pdftotext");
  TFontDocument d;
  folio::TMemoryStream otf(folio::test::ReadFileBytes(folio::test::kNimbusSansOTF));
  EXPECT_TRUE(TPDFFont::StreamHasCFFOutlines(otf));
  TPDFFont* font = d.Doc.NewOpenTypeFont(otf);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontName(), "Nimbus Sans");
  EXPECT_EQ(font->FontType(), TPDFFontType::ftUnknown);
  EXPECT_TRUE(font->TwoByteCodes());
  // Widths are those of the font's glyphs (Helvetica's metrics).
  EXPECT_EQ(font->CharWidth(u'A'), 667);
  EXPECT_EQ(font->CharWidth(u'a'), 556);
  // The box is scaled to 1/1000 em like every other metric.
  EXPECT_EQ(font->Bound().Left, -210);
  // Its cmap names no character beyond the BMP: such a character has no
  // code and is left out of the text, never shown as its two halves.
  EXPECT_EQ(font->FixWideText(u"A\U0001F600B"), u"AB");
  EXPECT_EQ(font->GetCharacterCodes(u"A\U0001F600B"), font->GetCharacterCodes(u"AB"));
  d.Show(font, 50, 700, 20, u"OpenType Cff text");
  folio::TMemoryStream ttf(folio::test::ReadFileBytes(folio::test::kDejaVuSans));
  EXPECT_FALSE(TPDFFont::StreamHasCFFOutlines(ttf));
  const int32_t count = d.Doc.FontCount();
  EXPECT_EQ(d.Doc.NewOpenTypeFont(ttf), nullptr);
  EXPECT_EQ(d.Doc.FontCount(), count);

  // A font with only a Windows Unicode cmap and no Macintosh name still encodes.
  auto tables = folio::test::SfntTables(folio::test::ReadFileBytes(folio::test::kNimbusSansOTF));
  const std::string& cmap = tables["cmap"];
  std::string windowsOnly;
  for (uint32_t i = 0; i < folio::LoadBE16(cmap.data() + 2); ++i) {
    const char* record = cmap.data() + 4 + 8 * i;
    if (folio::LoadBE16(record) != 3 || folio::LoadBE16(record + 2) != 1) continue;
    const uint32_t offset = folio::LoadBE32(record + 4);
    const uint16_t length = folio::LoadBE16(cmap.data() + offset + 2);
    windowsOnly = std::string("\0\0\0\1\0\3\0\1\0\0\0\x0C", 12) + cmap.substr(offset, length);
  }
  ASSERT_FALSE(windowsOnly.empty());
  tables["cmap"] = windowsOnly;
  std::string& names = tables["name"];
  for (uint32_t i = 0; i < folio::LoadBE16(names.data() + 2); ++i)
    if (folio::LoadBE16(names.data() + 6 + 12 * i) == 1) folio::StoreBE16(names.data() + 6 + 12 * i, 7);
  folio::TMemoryStream patched(folio::test::SfntWithTables(tables, 0x4F54544F));
  TPDFFont* windows = d.Doc.NewOpenTypeFont(patched);
  ASSERT_NE(windows, nullptr);
  EXPECT_EQ(windows->FontName(), "NimbusSans-Regular");
  EXPECT_EQ(windows->GetCharacterCodes(u"A"), font->GetCharacterCodes(u"A"));
  d.Show(windows, 50, 600, 20, u"Windows cmap");

  const auto file = d.Save();
  const auto rows = TFontDocument::PdfFonts(file);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Type, "CID Type 0C");
  EXPECT_TRUE(rows[0].Embedded);
  EXPECT_TRUE(rows[0].Unicode);
  EXPECT_EQ(TFontDocument::TextLines(file), (std::vector<std::string>{"OpenType Cff text", "Windows cmap"}));
}

TEST(Type1Font, FontFileWithItsThreeParts) {
  REQUIRE_TOOL("pdffonts");
  REQUIRE_TOOL("pdftotext");
  TFontDocument d;
  const std::u16string path = u"/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
  TPDFFont* font = d.Doc.NewType1Font(path);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontType(), TPDFFontType::ftType1);
  EXPECT_EQ(font->FontName(), "NimbusRoman-Regular");
  EXPECT_EQ(font->CharWidth(u'A'), 722);
  EXPECT_EQ(font->CharWidth(u'€'), 500);
  auto* program =
      dynamic_cast<TPDFStream*>(Followed(font->FontDict(), "FontDescriptor")->FindValueByKeyName("FontFile", true));
  ASSERT_NE(program, nullptr);
  const int32_t clear = program->Dictionary()->IntValue("Length1");
  const int32_t encrypted = program->Dictionary()->IntValue("Length2");
  const int32_t trailer = program->Dictionary()->IntValue("Length3");
  const std::string data = program->GetDecodedStream();
  EXPECT_EQ(clear + encrypted + trailer, static_cast<int32_t>(data.size()));
  EXPECT_EQ(data.substr(static_cast<size_t>(clear) - 6, 5), "eexec");
  EXPECT_NE(data.find("cleartomark", static_cast<size_t>(clear + encrypted)), std::string::npos);
  d.Show(font, 50, 700, 20, u"Type One €");
  EXPECT_EQ(d.Doc.NewType1Font(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), nullptr);
  EXPECT_EQ(d.Doc.NewType1Font(u"/no/such/font.pfb"), nullptr);
  const auto file = d.Save();
  const auto rows = TFontDocument::PdfFonts(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Type, "Type 1");
  EXPECT_TRUE(rows[0].Embedded);
  EXPECT_EQ(TFontDocument::TextLines(file), (std::vector<std::string>{"Type One €"}));
}

// Runs a Python script over qpdf's JSON of a file; each line it prints is a
// font name and numbers, gathered by font name.
std::map<std::string, std::vector<int32_t>> FontNumbersOf(const std::filesystem::path& File,
                                                          const std::string& Script) {
  const auto run =
      RunCommand("qpdf --json=2 " + ShellQuote(File.string()) + " | /usr/bin/python3 -c " + ShellQuote(Script));
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  std::map<std::string, std::vector<int32_t>> numbers;
  std::istringstream lines(run.Output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    std::vector<int32_t> values;
    for (int32_t v; fields >> v;) values.push_back(v);
    numbers[name] = values;
  }
  return numbers;
}

// The Widths arrays of a file, by font name, as qpdf reads them.
std::map<std::string, std::vector<int32_t>> QpdfWidths(const std::filesystem::path& File) {
  const std::string script =
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "for k, v in d['qpdf'][1].items():\n"
      "  val = v.get('value') if isinstance(v, dict) else None\n"
      "  if isinstance(val, dict) and val.get('/Type') == '/Font' and '/Widths' in val:\n"
      "    print(val['/BaseFont'][1:], val['/FirstChar'], *val['/Widths'])\n";
  return FontNumbersOf(File, script);
}

TEST(LoadedFont, FontsOfGhostscriptAndMutoolFiles) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("mutool");
  REQUIRE_TOOL("qpdf");
  folio::test::TTempDir dir;
  folio::test::WriteFileBytes(dir / "text.ps",
                              "%!PS\n/Helvetica findfont 14 scalefont setfont 72 700 moveto (Hello World) show\n"
                              "/Times-Bold findfont 14 scalefont setfont 72 650 moveto (Bold Times) show\nshowpage\n");
  const auto gs = RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/prepress -sOutputFile=" +
                                 ShellQuote((dir / "gs.pdf").string()) + " " + ShellQuote((dir / "text.ps").string()),
                             true);
  ASSERT_EQ(gs.ExitCode, 0) << gs.Output;
  folio::test::WriteFileBytes(dir / "page.txt", "%%MediaBox 0 0 300 200\n%%Font Helv Helvetica\n%%Font Deja " +
                                                    folio::test::kDejaVuSans +
                                                    "\n%%CJKFont Ming Traditional Ming\n"
                                                    "BT /Helv 12 Tf 10 150 Td (Hello) Tj ET\n"
                                                    "BT /Deja 12 Tf 10 100 Td (Hello) Tj ET\n");
  const auto mutool = RunCommand(
      "mutool create -o " + ShellQuote((dir / "mu.pdf").string()) + " " + ShellQuote((dir / "page.txt").string()),
      true);
  ASSERT_EQ(mutool.ExitCode, 0) << mutool.Output;

  // Ghostscript: embedded Type 1 subsets with Widths.
  TPDFDocument gsDoc;
  ASSERT_EQ(gsDoc.LoadFromString(folio::test::ReadFileBytes(dir / "gs.pdf"), u""), TTWKLoadResult::lrOkay);
  EXPECT_EQ(gsDoc.FindFonts(), 2);
  EXPECT_EQ(gsDoc.FindFonts(), 0);
  const auto gsWidths = QpdfWidths(dir / "gs.pdf");
  ASSERT_EQ(gsWidths.size(), 2u);
  for (int32_t i = 0; i < gsDoc.FontCount(); ++i) {
    TPDFFont* font = gsDoc.GetFont(i);
    EXPECT_EQ(font->FontType(), TPDFFontType::ftType1) << font->FontName();
    ASSERT_TRUE(gsWidths.count(font->FontName())) << font->FontName();
    const std::vector<int32_t>& expected = gsWidths.at(font->FontName());
    EXPECT_EQ(font->FirstChar, expected[0]);
    EXPECT_EQ(font->Widths, std::vector<int32_t>(expected.begin() + 1, expected.end()));
    EXPECT_GT(font->CharWidth(u'e'), 0);
    EXPECT_NE(font->Ascent(), 0);
  }

  // mutool: Helvetica without descriptor (a standard font), DejaVu Sans
  // embedded, a predefined CJK font.
  TPDFDocument muDoc;
  ASSERT_EQ(muDoc.LoadFromString(folio::test::ReadFileBytes(dir / "mu.pdf"), u""), TTWKLoadResult::lrOkay);
  // The CJK font's descendant is a font dictionary of its own.
  EXPECT_EQ(muDoc.FindFonts(), 4);
  std::map<std::string, TPDFFont*> byName;
  bool cid = false;
  for (int32_t i = 0; i < muDoc.FontCount(); ++i) {
    byName[muDoc.GetFont(i)->FontName()] = muDoc.GetFont(i);
    cid = cid || muDoc.GetFont(i)->FontType() == TPDFFontType::ftType1CID;
  }
  ASSERT_TRUE(byName.count("Helvetica") && byName.count("DejaVuSans"));
  EXPECT_EQ(byName["Helvetica"]->FontType(), TPDFFontType::ftStandard);
  EXPECT_EQ(byName["Helvetica"]->CharWidth(u'A'), 667);
  EXPECT_EQ(byName["Helvetica"]->Ascent(), 718);
  TPDFFont* dejavu = byName["DejaVuSans"];
  EXPECT_EQ(dejavu->FontType(), TPDFFontType::ftTrueTypeEmbed);
  const auto muWidths = QpdfWidths(dir / "mu.pdf");
  EXPECT_EQ(dejavu->Widths,
            std::vector<int32_t>(muWidths.at("DejaVuSans").begin() + 1, muWidths.at("DejaVuSans").end()));
  EXPECT_EQ(dejavu->GetCharacterCodes(u"é"), "\xE9");
  EXPECT_TRUE(cid);
}

// The W arrays of a file's CID fonts, by font name, as qpdf reads them:
// the lowest CID, then the widths of every CID up to the highest (0 where
// the array gives none).
std::map<std::string, std::vector<int32_t>> QpdfCIDWidths(const std::filesystem::path& File) {
  const std::string script =
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "for k, v in d['qpdf'][1].items():\n"
      "  val = v.get('value') if isinstance(v, dict) else None\n"
      "  if not (isinstance(val, dict) and val.get('/Type') == '/Font' and '/W' in val): continue\n"
      "  w, i, widths = val['/W'], 0, {}\n"
      "  while i < len(w):\n"
      "    if isinstance(w[i + 1], list):\n"
      "      for k2, x in enumerate(w[i + 1]): widths[w[i] + k2] = x\n"
      "      i += 2\n"
      "    else:\n"
      "      for c in range(w[i], w[i + 1] + 1): widths[c] = w[i + 2]\n"
      "      i += 3\n"
      "  lo, hi = min(widths), max(widths)\n"
      "  print(val['/BaseFont'][1:], lo, *[round(widths.get(c, 0)) for c in range(lo, hi + 1)])\n";
  return FontNumbersOf(File, script);
}

// Ghostscript rewrites a file's composite fonts (a TrueType subset and an
// OpenType font with CFF outlines) in its own way; loaded back, each is a
// CID font of its kind whose widths are those of its W array.
TEST(LoadedFont, CIDFontsRewrittenByGhostscript) {
  REQUIRE_TOOL("gs");
  REQUIRE_TOOL("qpdf");
  TFontDocument d;
  d.Show(d.Doc.NewSubsettedTrueTypeFont(u"Droid Sans Fallback", u"中文 text", 0), 50, 700, 20, u"中文 text");
  folio::TMemoryStream otf(folio::test::ReadFileBytes(folio::test::kNimbusSansOTF));
  d.Show(d.Doc.NewOpenTypeFont(otf), 50, 650, 20, u"OpenType");
  const auto ours = d.Save("ours.pdf");
  const auto rewritten = d.Dir / "gs.pdf";
  const auto gs =
      RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" + ShellQuote(rewritten.string()) + " " +
                     ShellQuote(ours.string()),
                 true);
  ASSERT_EQ(gs.ExitCode, 0) << gs.Output;
  const auto expected = QpdfCIDWidths(rewritten);
  ASSERT_EQ(expected.size(), 2u);

  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(folio::test::ReadFileBytes(rewritten), u""), TTWKLoadResult::lrOkay);
  doc.FindFonts();
  std::map<TPDFFontType, int32_t> kinds;
  for (int32_t i = 0; i < doc.FontCount(); ++i) {
    TPDFFont* font = doc.GetFont(i);
    if (font->FontType() != TPDFFontType::ftTrueTypeCID && font->FontType() != TPDFFontType::ftType1CID) continue;
    ++kinds[font->FontType()];
    ASSERT_TRUE(expected.count(font->FontName())) << font->FontName();
    const std::vector<int32_t>& w = expected.at(font->FontName());
    EXPECT_EQ(font->FirstChar, w[0]) << font->FontName();
    EXPECT_EQ(font->LastChar, w[0] + static_cast<int32_t>(w.size()) - 2) << font->FontName();
    EXPECT_EQ(font->Widths, std::vector<int32_t>(w.begin() + 1, w.end())) << font->FontName();
  }
  EXPECT_EQ(kinds[TPDFFontType::ftTrueTypeCID], 1);
  EXPECT_EQ(kinds[TPDFFontType::ftType1CID], 1);
}

// A font with only a Windows Unicode cmap and no Macintosh names, made by
// fontTools from the URW OpenType face, still encodes its text and has a
// name.
TEST(OpenTypeFont, WindowsCmapOnlyFaceMadeByFontTools) {
  REQUIRE_FONTTOOLS();
  REQUIRE_TOOL("pdftotext");
  TFontDocument d;
  const auto made = d.Dir / "windows-only.otf";
  const auto run = folio::test::RunFontTools(
      "f = TTFont(" + ShellQuote(folio::test::kNimbusSansOTF) +
      ")\n"
      "f['cmap'].tables = [t for t in f['cmap'].tables if (t.platformID, t.platEncID) == (3, 1)]\n"
      "f['name'].names = [n for n in f['name'].names if n.platformID != 1]\n"
      "f.save(" +
      ShellQuote(made.string()) +
      ")\n"
      "print(len(f['cmap'].tables), f['cmap'].tables[0].platformID, f['cmap'].tables[0].platEncID)\n");
  ASSERT_EQ(run.Output, "1 3 1\n") << run.Output;
  folio::TMemoryStream stream(folio::test::ReadFileBytes(made));
  TPDFFont* font = d.Doc.NewOpenTypeFont(stream);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontName(), "NimbusSans-Regular");
  EXPECT_EQ(font->GetCharacterCodes(u"Az").size(), 4u);
  EXPECT_EQ(font->CharWidth(u'A'), 667);
  d.Show(font, 50, 700, 20, u"Windows only cmap");
  EXPECT_EQ(TFontDocument::TextLines(d.Save()), (std::vector<std::string>{"Windows only cmap"}));
}

// Hand-made font dictionaries for the cases the tools do not write.
TEST(LoadedFont, DictionaryCases) {
  const std::string toUnicode = "begincmap 2 beginbfchar <0001> <0041> <000A> <0042> endbfchar endcmap";
  const std::string file = folio::test::HandMadePDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      // A CID font whose W array names ranges and arrays.
      "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H /DescendantFonts [5 0 R] "
      "/ToUnicode 6 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /W [1 [500 600] 10 12 700] >>",
      "<< /Length " + std::to_string(toUnicode.size()) + " >>\nstream\n" + toUnicode + "\nendstream",
      // "Arial,Bold" without a descriptor is Helvetica-Bold.
      "<< /Type /Font /Subtype /Type1 /BaseFont /Arial,Bold >>",
      // No Encoding: codes 0-255 to themselves; an Encoding dictionary without Differences: no map.
      "<< /Type /Font /Subtype /TrueType /BaseFont /Plain /FirstChar 65 /LastChar 66 /Widths [300 400] >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /Dict /Encoding << /BaseEncoding /WinAnsiEncoding >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Diff /Encoding << /Differences [65 /Euro] >> /FirstChar 0 "
      "/LastChar 4294967295 /Widths [1 2 3] >>",
  });
  TPDFDocument doc;
  ASSERT_EQ(doc.LoadFromString(file, u""), TTWKLoadResult::lrOkay);
  ASSERT_EQ(doc.FindFonts(), 6);  // the descendant is a font dictionary too
  std::map<std::string, TPDFFont*> fonts;
  TPDFFont* cid = nullptr;
  for (int32_t i = 0; i < doc.FontCount(); ++i) {
    fonts[doc.GetFont(i)->FontName()] = doc.GetFont(i);
    if (doc.GetFont(i)->IndRef()->ObjNum == 4) cid = doc.GetFont(i);
  }
  ASSERT_NE(cid, nullptr);
  EXPECT_EQ(cid->FontType(), TPDFFontType::ftTrueTypeCID);
  EXPECT_EQ(cid->FirstChar, 1);
  EXPECT_EQ(cid->LastChar, 12);
  EXPECT_EQ(cid->Widths, (std::vector<int32_t>{500, 600, 0, 0, 0, 0, 0, 0, 0, 700, 700, 700}));
  // Its ToUnicode map turns characters back into codes.
  EXPECT_EQ(folio::test::HexOf(cid->GetCharacterCodes(u"BA")), "000a0001");
  EXPECT_EQ(cid->CharWidth(u'B'), 700);
  EXPECT_EQ(fonts["Arial,Bold"]->FontType(), TPDFFontType::ftStandard);
  EXPECT_EQ(fonts["Arial,Bold"]->CharWidth(u'A'), 722);
  EXPECT_EQ(fonts["Plain"]->GetCharacterCodes(u"AB\u00FF"), "AB\xFF");
  EXPECT_EQ(fonts["Plain"]->CharWidth(u'B'), 400);
  EXPECT_EQ(fonts["Plain"]->FontType(), TPDFFontType::ftTrueTypeRef);
  EXPECT_EQ(fonts["Dict"]->GetCharacterCodes(u"A"), "");
  // The euro takes code 65 from A, which then has no code (and shows as the space).
  EXPECT_EQ(fonts["Diff"]->GetCharacterCodes(u"€A"), "A ");
  EXPECT_TRUE(fonts["Diff"]->Widths.empty());  // a code range beyond any file is not read
  EXPECT_EQ(fonts["Diff"]->FontType(), TPDFFontType::ftType1);
}

}  // namespace
}  // namespace folio::pdf::test
