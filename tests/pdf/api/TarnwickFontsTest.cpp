// The facade's font methods: their results, handles and last-error codes,
// the fonts they make as pdffonts and qpdf read them, and the installed-font
// lists against fc-list.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "pdf/core/TextStrings.h"
#include "platform/ByteOrder.h"
#include "platform/Codepage.h"
#include "platform/FontService.h"
#include "tests/pdf/api/TextFixtures.h"
#include "tests/support/FontFixtures.h"

namespace folio::pdf::test {
namespace {

using folio::test::kDejaVuSans;

// A test that calls SetErrorCode first and finds 101 again at its end has shown that the font
// calls in between, refused ones included, neither set nor cleared the last-error code.
class FontsTest : public FacadeTest {
protected:
  // Leaves a code that no font method may touch.
  void SetErrorCode() {
    // This call has to fail, since the failure is what plants 101. ASSERT needs a void function,
    // and in a helper it leaves the helper, not the test that called it.
    ASSERT_EQ(Pdf.Encrypt(u"o", u"u", 9, 0), 0);
    ASSERT_EQ(Pdf.LastErrorCode(), 101);
  }
  // The rows of pdffonts of the selected document, saved.
  std::string PdfFonts() { return RunOk(Shell({"pdffonts", Quoted(SaveChecked("fonts.pdf"))})); }
};

// Adds the fonts by id, then a second Helvetica, and checks that refused ids leave both the count
// and the selection as they were.
TEST_F(FontsTest, StandardFontsAreAddedSelectedAndNamed) {
  SetErrorCode();
  // The position in this array is the id given to AddStandardFont, so the order must not change.
  // Other tests rely on the same numbers, such as 4 for Helvetica, 0 for Courier and 8 for
  // Times-Roman.
  const char* const names[14] = {"Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
                                 "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
                                 "Times-Roman", "Times-Bold",     "Times-Italic",          "Times-BoldItalic",
                                 "Symbol",      "ZapfDingbats"};
  std::set<std::u16string> references;
  for (int32_t id = 0; id < 14; ++id) {
    const TTarnwickID font = Pdf.AddStandardFont(id);
    ASSERT_NE(font, 0) << id;
    EXPECT_EQ(Pdf.SelectedFont(), font);
    EXPECT_EQ(Pdf.FontName(), folio::AnsiToWide(names[id]));
    EXPECT_EQ(Pdf.FontType(), 2);
    // A standard font carries no embedded font program, so its size is 0. This is the size of the
    // font data, while GetTextSize below is the size text is drawn at.
    EXPECT_EQ(Pdf.FontSize(), 0);
    EXPECT_EQ(Pdf.GetTextSize(), 12);
    // A set drops duplicates, so its final size shows whether any two fonts were given the same
    // reference.
    references.insert(Pdf.FontReference());
  }
  // Two Helvetica fonts are two fonts.
  const TTarnwickID again = Pdf.AddStandardFont(4);
  // GetFontID counts from 1, so 5 is the fifth font added, the Helvetica made with id 4 in the
  // loop.
  EXPECT_NE(again, Pdf.GetFontID(5));
  references.insert(Pdf.FontReference());
  // The 14 fonts of the loop and the second Helvetica make 15 different references.
  EXPECT_EQ(references.size(), 15u);
  for (const std::u16string& reference : references)
    EXPECT_TRUE(std::regex_match(folio::WideToAnsiLossy(reference), std::regex("TarnwickF[0-9a-f]{8}")));
  EXPECT_EQ(Pdf.FontCount(), 15);
  // Ids outside the table make no font.
  EXPECT_EQ(Pdf.AddStandardFont(14), 0);
  EXPECT_EQ(Pdf.AddStandardFont(-1), 0);
  EXPECT_EQ(Pdf.FontCount(), 15);
  EXPECT_EQ(Pdf.SelectedFont(), again);
  EXPECT_EQ(Pdf.LastErrorCode(), 101);
  const std::string fonts = PdfFonts();
  EXPECT_NE(fonts.find("ZapfDingbats"), std::string::npos) << fonts;
  // The blanks are the column padding of pdffonts, so the name and its type have to stand in the
  // same row.
  EXPECT_NE(fonts.find("Times-BoldItalic                     Type 1"), std::string::npos) << fonts;
}

// Without a font the getters give 0 or an empty string and the setters give 0. None of them may
// make a handle or a font as a side effect.
TEST_F(FontsTest, NothingSelectedAnswersNothingAndAddsNoHandle) {
  SetErrorCode();
  // Taken after SetErrorCode, so that whatever the failed call did to the count is not blamed on
  // the font methods.
  const int32_t handles = Pdf.HandleCount();
  EXPECT_EQ(Pdf.SelectedFont(), 0);
  EXPECT_EQ(Pdf.FontName(), u"");
  EXPECT_EQ(Pdf.FontReference(), u"");
  EXPECT_EQ(Pdf.FontFamily(), u"");
  EXPECT_EQ(Pdf.FontType(), 0);
  EXPECT_EQ(Pdf.FontSize(), 0);
  EXPECT_EQ(Pdf.GetFontObjectNumber(), 0);
  EXPECT_EQ(Pdf.CharWidth(65), 0);
  EXPECT_EQ(Pdf.SetFontEncoding(2), 0);
  EXPECT_EQ(Pdf.GetFontEncoding(), 0);
  EXPECT_EQ(Pdf.SetFontFlags(0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Pdf.SetCharWidth(65, 100), 0);
  EXPECT_EQ(Pdf.GetKerning(u"AV"), 0);
  EXPECT_EQ(Pdf.SetKerning(u"AV", 10), 0);
  EXPECT_EQ(Pdf.FontHasKerning(), 0);
  EXPECT_EQ(Pdf.SaveFontToFile(Wide(Dir / "none.ttf")), 0);
  EXPECT_EQ(Pdf.FontCount(), 0);
  EXPECT_EQ(Pdf.GetFontID(1), 0);
  EXPECT_EQ(Pdf.HandleCount(), handles);
  EXPECT_EQ(Pdf.LastErrorCode(), 101);
}

// Walks through font handles that SelectFont has to refuse: a handle of another kind, a font of
// another document, and a font whose document is gone.
TEST_F(FontsTest, SelectionNeedsAFontOfTheSelectedDocument) {
  const TTarnwickID first = Pdf.SelectedDocument();
  const TTarnwickID helvetica = Pdf.AddStandardFont(4);
  const TTarnwickID courier = Pdf.AddStandardFont(0);
  // Font positions run from 1 to the font count, so with two fonts both 0 and 3 give no handle.
  EXPECT_EQ(Pdf.GetFontID(0), 0);
  EXPECT_EQ(Pdf.GetFontID(1), helvetica);
  EXPECT_EQ(Pdf.GetFontID(2), courier);
  EXPECT_EQ(Pdf.GetFontID(3), 0);
  Pdf.SetTextSize(30);
  EXPECT_EQ(Pdf.SelectFont(helvetica), 1);
  // Selecting a font puts the text size back to 12, even though 30 was set just before.
  EXPECT_EQ(Pdf.GetTextSize(), 12);
  // A document handle is valid in itself but names no font, so it is refused just as 0 is.
  EXPECT_EQ(Pdf.SelectFont(first), 0);
  EXPECT_EQ(Pdf.SelectFont(0), 0);

  // The new document becomes the selected one and has no fonts yet. Helvetica still exists in the
  // first document but cannot be selected from here.
  const TTarnwickID second = Pdf.NewDocument();
  EXPECT_EQ(Pdf.SelectedFont(), 0);
  EXPECT_EQ(Pdf.SelectFont(helvetica), 0);
  const TTarnwickID other = Pdf.AddStandardFont(8);
  ASSERT_EQ(Pdf.SelectDocument(first), 1);
  // A document's first font is selected with it.
  EXPECT_EQ(Pdf.SelectedFont(), helvetica);
  // The second document still exists at this point, so the refusal comes from the font belonging
  // elsewhere, not from a dead handle.
  EXPECT_EQ(Pdf.SelectFont(other), 0);
  ASSERT_EQ(Pdf.RemoveDocument(second), 1);
  // Selects the first document explicitly, so the checks below do not depend on what the removal
  // leaves selected.
  ASSERT_EQ(Pdf.SelectDocument(first), 1);
  // The handle of a removed document's font names nothing any more.
  EXPECT_EQ(Pdf.SelectFont(other), 0);
  // The refused calls leave the earlier selection in place.
  EXPECT_EQ(Pdf.SelectedFont(), helvetica);
}

// NewPage resets the text size to 12, while SelectPage keeps the size that was set.
TEST_F(FontsTest, PagesKeepOrResetTheTextSize) {
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  Pdf.SetTextSize(30);
  ASSERT_GT(Pdf.NewPage(), 0);
  EXPECT_EQ(Pdf.GetTextSize(), 12);
  Pdf.SetTextSize(30);
  ASSERT_EQ(Pdf.SelectPage(1), 1);
  EXPECT_EQ(Pdf.GetTextSize(), 30);
  // The font is registered on every page it draws on.
  EXPECT_EQ(Pdf.DrawText(10, 10, u"x"), 1);
  EXPECT_EQ(Pdf.HasFontResources(), 1);
}

// Runs the embedding options through one table. Options 0 and 5 only refer to the font, which
// gives type 3, and options 1 and 2 embed it, which gives type 4.
TEST_F(FontsTest, TrueTypeFontsReferencedOrEmbedded) {
  SetErrorCode();
  // Type is the FontType expected after adding, and BaseFont is text that must turn up in the
  // pdffonts listing.
  struct TCase {
    std::u16string Name;
    int32_t Embed;
    int32_t Type;
    const char* BaseFont;
  };
  const TCase cases[] = {
      {u"Arial", 0, 3, "Arial"},
      {u"Arial", 5, 3, "Arial"},
      {u"Arial", 1, 4, "Arial"},
      {u"Arial", 2, 4, "Arial"},
      // The braces are cut off before the style is looked for.
      {u"Arial {1251} [Bold]", 0, 3, "Arial"},
      {u"DejaVu Sans [Bold] {1250}", 1, 4, "DejaVuSans,Bold"},
  };
  for (const TCase& c : cases) {
    const TTarnwickID font = Pdf.AddTrueTypeFont(c.Name, c.Embed);
    ASSERT_NE(font, 0) << c.Embed;
    EXPECT_EQ(Pdf.FontType(), c.Type);
    // Only fonts of loaded files know their family.
    EXPECT_EQ(Pdf.FontFamily(), u"");
    // Holds in both directions: an embedded font must report a size above 0, and a referenced one
    // must not.
    EXPECT_EQ(Pdf.FontSize() > 0, c.Type == 4);
    EXPECT_GT(Pdf.GetFontObjectNumber(), 0);
    ASSERT_EQ(Pdf.DrawText(10, 700, u"x"), 1);
  }
  EXPECT_EQ(Pdf.LastErrorCode(), 101);
  const std::string fonts = PdfFonts();
  for (const TCase& c : cases) EXPECT_NE(fonts.find(c.BaseFont), std::string::npos) << c.BaseFont << "\n" << fonts;
  // The style and code page suffixes steer the lookup and must not leak into the font names of the
  // file. A style appears there as in "DejaVuSans,Bold".
  EXPECT_EQ(fonts.find("[Bold]"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("1251"), std::string::npos) << fonts;
}

// A copy of DejaVu Sans renamed and marked "restricted licence" (fsType 2).
std::string RestrictedFont(const std::string& Family) {
  // The new family name keeps this copy apart from the installed DejaVu Sans, so that a lookup by
  // name finds the restricted file.
  std::string font = folio::test::RenamedFont(folio::test::ReadFileBytes(kDejaVuSans), "DejaVu Sans", Family);
  const auto tables = folio::test::SfntTables(font);
  const std::string os2 = tables.at("OS/2");
  // The table map gives the bytes of a table, not its offset, so the place is found by searching
  // the whole font for those bytes.
  const size_t at = font.find(os2);
  // fsType follows four 16-bit fields of the OS/2 table, hence offset 8, and sfnt files store
  // numbers with the high byte first.
  folio::StoreBE16(font.data() + at + 8, 2);
  return font;
}

// Option 1 respects the licence bits and refuses the font, 2 embeds it regardless, and 0 is
// allowed because a reference copies no font data.
TEST_F(FontsTest, ARestrictedFontIsEmbeddedOnlyWhenForced) {
  const auto path = Dir / "restricted.ttf";
  folio::test::WriteFileBytes(path, RestrictedFont("Restrict Sa"));
  // Registration makes the file available by family name. It lasts for the whole process, which is
  // why InstalledFontListsAgreeWithFcList takes this name out of its lists.
  ASSERT_TRUE(folio::RegisterFontFile(path.string()));
  EXPECT_EQ(Pdf.AddTrueTypeFont(u"Restrict Sa", 1), 0);
  EXPECT_EQ(Pdf.FontCount(), 0);
  EXPECT_NE(Pdf.AddTrueTypeFont(u"Restrict Sa", 2), 0);
  EXPECT_EQ(Pdf.FontType(), 4);
  EXPECT_NE(Pdf.AddTrueTypeFont(u"Restrict Sa", 0), 0);
  EXPECT_EQ(Pdf.FontType(), 3);
  // A font file is embedded whole, so a restricted one is refused.
  const TTarnwickID selected = Pdf.SelectedFont();
  EXPECT_EQ(Pdf.AddTrueTypeFontFromFile(Wide(path)), 0);
  EXPECT_EQ(Pdf.SelectedFont(), selected);
}

// Covers missing and unreadable files first, then a TrueType file that is written back out, then
// an OpenType file with CFF outlines.
TEST_F(FontsTest, FontFilesAreEmbeddedAndSavedBack) {
  EXPECT_EQ(Pdf.AddTrueTypeFontFromFile(Wide(Dir / "missing.ttf")), 0);
  const auto junk = Dir / "junk.ttf";
  folio::test::WriteFileBytes(junk, "not a font at all");
  EXPECT_EQ(Pdf.AddTrueTypeFontFromFile(Wide(junk)), 0);
  EXPECT_EQ(Pdf.FontCount(), 0);

  const TTarnwickID font = Pdf.AddTrueTypeFontFromFile(folio::NativePathToWide(kDejaVuSans));
  ASSERT_NE(font, 0);
  EXPECT_EQ(Pdf.FontType(), 4);
  EXPECT_EQ(Pdf.FontFamily(), u"DejaVu Sans");
  const auto saved = Dir / "saved.ttf";
  EXPECT_EQ(Pdf.SaveFontToFile(Wide(saved)), 1);
  // fc-query reads the saved file on its own, so the check does not rest on the facade's view of
  // the font.
  EXPECT_EQ(RunOk(Shell({"fc-query --format '%{family[0]}'", Quoted(saved)})), "DejaVu Sans");

  const TTarnwickID cff = Pdf.AddOpenTypeFontFromFile(folio::NativePathToWide(folio::test::kNimbusSansOTF), 0);
  ASSERT_NE(cff, 0);
  // The same file was accepted with 0 as the second argument, so it is the 1 that is refused here.
  EXPECT_EQ(Pdf.AddOpenTypeFontFromFile(folio::NativePathToWide(folio::test::kNimbusSansOTF), 1), 0);
  // Only TrueType programs are saved.
  EXPECT_EQ(Pdf.SaveFontToFile(Wide(Dir / "cff.otf")), 0);
  EXPECT_EQ(Pdf.DrawText(10, 700, u"Embedded"), 1);
  const std::string fonts = PdfFonts();
  EXPECT_NE(fonts.find("CID Type 0C"), std::string::npos) << fonts;
  // Matches across the type, encoding and embedded columns, so one row has to show all three
  // values.
  EXPECT_NE(fonts.find("TrueType          WinAnsi          yes"), std::string::npos) << fonts;
}

// The same font is added before and after compression is turned on, and the reported sizes are
// compared.
TEST_F(FontsTest, CompressedFontFilesAreSmaller) {
  ASSERT_NE(Pdf.AddTrueTypeFont(u"DejaVu Sans", 1), 0);
  const int32_t plain = Pdf.FontSize();
  EXPECT_EQ(Pdf.CompressFonts(2), 0);
  EXPECT_EQ(Pdf.CompressFonts(1), 1);
  // The font is added again because the setting is checked on a font made after it was switched
  // on.
  ASSERT_NE(Pdf.AddTrueTypeFont(u"DejaVu Sans", 1), 0);
  EXPECT_GT(plain, 0);
  // Asks for a saving of more than a fifth: a plain size of 500000 would need a compressed size
  // below 400000.
  EXPECT_LT(Pdf.FontSize(), plain * 4 / 5);
}

TEST_F(FontsTest, SubsetAndCJKFontsCheckTheirArguments) {
  SetErrorCode();
  // The option values 0 and 20 are refused, as are the CJK ids 0 and 9 below, and no font is left
  // behind by these calls.
  EXPECT_EQ(Pdf.AddSubsettedFont(u"DejaVu Sans", 0, u"abc"), 0);
  EXPECT_EQ(Pdf.AddSubsettedFont(u"DejaVu Sans", 20, u"abc"), 0);
  EXPECT_EQ(Pdf.AddCJKFont(0), 0);
  EXPECT_EQ(Pdf.AddCJKFont(9), 0);
  EXPECT_EQ(Pdf.FontCount(), 0);
  // Repeated characters are taken once, in the order they first occur.
  // A Type 3 font of outlines counts as a subset font.
  ASSERT_NE(Pdf.AddSubsettedFont(u"DejaVu Sans", 1, u"abcab"), 0);
  EXPECT_EQ(Pdf.FontType(), 7);
  ASSERT_NE(Pdf.AddCJKFont(1), 0);
  EXPECT_EQ(Pdf.FontType(), 11);
  EXPECT_EQ(Pdf.FontName(), u"HeiseiKakuGo-W5");
  ASSERT_NE(Pdf.AddCJKFont(6), 0);
  // Three characters with one repeated, so the subset needs two different ones.
  ASSERT_NE(Pdf.AddTrueTypeSubsettedFont(u"Droid Sans Fallback", u"\u4E2D\u4E2D\u6587", 0), 0);
  EXPECT_EQ(Pdf.FontType(), 1);
  EXPECT_EQ(Pdf.LastErrorCode(), 101);
  // Repeated characters are taken once, in the order they first occur.
  const auto file = SaveChecked("subsets.pdf");
  // The Python expression runs over qpdf's JSON of the file. The text "abcab" comes down to a, b
  // and c, codes 97 to 99, and the single pair in the list shows that just one Type 3 font was
  // written.
  EXPECT_EQ(QpdfJson(file,
                     "[(v['value']['/FirstChar'], v['value']['/LastChar']) for k, v in q['qpdf'][1].items() "
                     "if isinstance(v.get('value'), dict) and v['value'].get('/Subtype') == '/Type3']"),
            "[(97, 99)]\n");
  // The predefined fonts by name; the subset by its random prefix, listed
  // last whatever its letters.
  const std::string type0 =
      QpdfJson(file,
               "sorted((v['value']['/BaseFont'] for k, v in q['qpdf'][1].items() if isinstance(v.get('value'), "
               "dict) and v['value'].get('/Subtype') == '/Type0'), key=lambda n: ('+' in n, n))");
  // In the sort key, False comes before True, so names without a plus sign come first. That keeps
  // the order fixed although the six prefix letters change from run to run.
  EXPECT_TRUE(
      std::regex_match(type0, std::regex(R"(\['/HYGoThic-Medium-UniKS-UCS2-H,Bold', )"
                                         R"('/HeiseiKakuGo-W5-UniJIS-UCS2-H', '/[A-Z]{6}\+Droid Sans Fallback'\]\n)")))
      << type0;
  EXPECT_EQ(std::count(type0.begin(), type0.end(), '+'), 1) << type0;
}

// Works on Helvetica first, then on an embedded DejaVu Sans for the kerning and descriptor flags
// that come with a real font file.
TEST_F(FontsTest, EncodingFlagsWidthsAndKerningOfTheSelectedFont) {
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  // Helvetica's widths as the URW metrics give them: A 667, space and
  // no-break space 278.
  EXPECT_EQ(Pdf.CharWidth(65), 667);
  EXPECT_EQ(Pdf.CharWidth(160), 278);
  // The new width replaces the built-in 667 for this font and is read back at once.
  EXPECT_EQ(Pdf.SetCharWidth(65, 700), 1);
  EXPECT_EQ(Pdf.CharWidth(65), 700);
  EXPECT_EQ(Pdf.GetFontEncoding(), 2);
  // A refused encoding leaves the current one, 2, in force.
  EXPECT_EQ(Pdf.SetFontEncoding(3), 0);
  EXPECT_EQ(Pdf.GetFontEncoding(), 2);
  EXPECT_EQ(Pdf.SetFontEncoding(1), 1);
  EXPECT_EQ(Pdf.GetFontEncoding(), 1);
  EXPECT_EQ(Pdf.SetFontEncoding(0), 1);
  // The value set and the value read are not always the same number: 0 is accepted and reads back
  // as 5.
  EXPECT_EQ(Pdf.GetFontEncoding(), 5);
  EXPECT_EQ(Pdf.SetFontEncoding(4), 1);
  EXPECT_EQ(Pdf.GetFontEncoding(), 4);

  EXPECT_EQ(Pdf.FontHasKerning(), 0);
  // A kerning pair is exactly two characters, so one or three are refused by SetKerning and give 0
  // from GetKerning.
  EXPECT_EQ(Pdf.SetKerning(u"A", 10), 0);
  EXPECT_EQ(Pdf.SetKerning(u"AVA", 10), 0);
  EXPECT_EQ(Pdf.SetKerning(u"AV", -80), 1);
  EXPECT_EQ(Pdf.GetKerning(u"AV"), -80);
  EXPECT_EQ(Pdf.GetKerning(u"A"), 0);
  EXPECT_EQ(Pdf.GetKerning(u"AVA"), 0);
  // One pair set by hand is enough for the font to count as having kerning.
  EXPECT_EQ(Pdf.FontHasKerning(), 1);

  ASSERT_NE(Pdf.AddTrueTypeFont(u"DejaVu Sans", 1), 0);
  EXPECT_EQ(Pdf.FontHasKerning(), 1);
  EXPECT_EQ(Pdf.SetFontFlags(1, 1, 0, 0, 1, 0, 0, 0), 1);
  // 99 is 1 + 2 + 32 + 64, which the PDF format names FixedPitch, Serif, Nonsymbolic and Italic.
  // Three arguments were set, yet four bits appear. The list has one entry because Helvetica was
  // written without a descriptor.
  EXPECT_EQ(QpdfJson(SaveChecked("flags.pdf"),
                     "[v['value']['/Flags'] for k, v in q['qpdf'][1].items() if isinstance(v.get('value'), dict) "
                     "and v['value'].get('/Type') == '/FontDescriptor']"),
            "[99]\n");
}

// The mode in force when a font is added decides whether it has kerning: the same font gets none
// under mode 2 and has it under mode 1.
TEST_F(FontsTest, KerningModes) {
  EXPECT_EQ(Pdf.UseKerning(3), 0);
  EXPECT_EQ(Pdf.UseKerning(-1), 0);
  EXPECT_EQ(Pdf.UseKerning(2), 1);
  ASSERT_NE(Pdf.AddTrueTypeFont(u"DejaVu Sans", 0), 0);
  EXPECT_EQ(Pdf.FontHasKerning(), 0);
  EXPECT_EQ(Pdf.UseKerning(1), 1);
  ASSERT_NE(Pdf.AddTrueTypeFont(u"DejaVu Sans", 0), 0);
  ASSERT_EQ(Pdf.FontHasKerning(), 1);
  // The pair must have a kerning value, or drawing "AVA" would have nothing to adjust and the
  // check on the page content would mean nothing.
  ASSERT_NE(Pdf.GetKerning(u"AV"), 0);
  EXPECT_EQ(Pdf.DrawText(10, 700, u"AVA"), 1);
  // TJ shows an array of strings with position adjustments between them, so its closing bracket
  // proves that kerning reached the page.
  EXPECT_NE(Pdf.GetPageContentToString().find("] TJ"), std::string::npos);
}

// Replacement has to keep the style, bold Arial becoming Helvetica-Bold, and must leave the text
// on the page readable.
TEST_F(FontsTest, ReplacingTurnsTrueTypeFontsIntoStandardOnes) {
  ASSERT_NE(Pdf.AddTrueTypeFont(u"Arial [Bold]", 1), 0);
  ASSERT_EQ(Pdf.DrawText(10, 700, u"Text"), 1);
  EXPECT_EQ(Pdf.ReplaceFonts(), 1);
  const auto file = SaveChecked("replaced.pdf");
  const std::string fonts = RunOk(Shell({"pdffonts", Quoted(file)}));
  EXPECT_NE(fonts.find("Helvetica-Bold                       Type 1"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("TrueType"), std::string::npos) << fonts;
  // pdftotext ends a page with a form feed, hence the \f after the line.
  EXPECT_EQ(RunOk(Shell({"pdftotext -raw", Quoted(file), "-"})), "Text\n\f");
}

TEST_F(FontsTest, FontsOfALoadedDocumentAreFound) {
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  ASSERT_NE(Pdf.AddTrueTypeFont(u"DejaVu Sans", 1), 0);
  Pdf.DrawText(10, 700, u"x");
  // Fonts made through the facade are already known to the document, so there is nothing left to
  // find.
  EXPECT_EQ(Pdf.FindFonts(), 0);
  const std::string saved = Pdf.SaveToString();
  ASSERT_EQ(Pdf.LoadFromString(saved, u""), 1);
  // Loading does not register the fonts in the file. FindFonts does so and returns how many were
  // new, which is why a second call gives 0.
  EXPECT_EQ(Pdf.FontCount(), 0);
  EXPECT_EQ(Pdf.FindFonts(), 2);
  EXPECT_EQ(Pdf.FontCount(), 2);
  EXPECT_EQ(Pdf.FindFonts(), 0);
  ASSERT_EQ(Pdf.SelectFont(Pdf.GetFontID(2)), 1);
  // The second font found is the embedded DejaVu Sans, so the type is worked out from the loaded
  // file.
  EXPECT_EQ(Pdf.FontType(), 4);
}

TEST_F(FontsTest, NoEmbedList) {
  EXPECT_EQ(Pdf.NoEmbedFontListAdd(u"Arial"), 1);
  // Names are compared without regard to case, so this is a duplicate and is not added. The
  // spelling given first is the one kept.
  EXPECT_EQ(Pdf.NoEmbedFontListAdd(u"ARIAL"), 0);
  EXPECT_EQ(Pdf.NoEmbedFontListAdd(u"Times New Roman"), 1);
  EXPECT_EQ(Pdf.NoEmbedFontListCount(), 2);
  // Positions count from 1. Both 0 and a position past the end give an empty string.
  EXPECT_EQ(Pdf.NoEmbedFontListGet(0), u"");
  EXPECT_EQ(Pdf.NoEmbedFontListGet(1), u"Arial");
  EXPECT_EQ(Pdf.NoEmbedFontListGet(3), u"");
  EXPECT_EQ(Pdf.NoEmbedFontListRemoveName(u"times new roman"), 1);
  EXPECT_EQ(Pdf.NoEmbedFontListRemoveName(u"Courier"), 0);
  // With Times New Roman gone, Arial at position 1 is the last entry, so 2 is out of range.
  EXPECT_EQ(Pdf.NoEmbedFontListRemoveIndex(2), 0);
  EXPECT_EQ(Pdf.NoEmbedFontListRemoveIndex(1), 1);
  EXPECT_EQ(Pdf.NoEmbedFontListCount(), 0);
  Pdf.NoEmbedFontListAdd(u"A");
  // The list belongs to the facade, not to a document.
  Pdf.NewDocument();
  EXPECT_EQ(Pdf.NoEmbedFontListCount(), 1);
  EXPECT_EQ(Pdf.NoEmbedFontListRemoveAll(), 1);
  EXPECT_EQ(Pdf.NoEmbedFontListCount(), 0);
}

// The family names fc-list gives for a language (or all), filtered as the
// engine uses installed faces: scalable outlines in sfnt files, no named
// instances; sorted ignoring case, each once.
std::vector<std::string> FcListFamilies(const std::string& Language) {
  // An empty language leaves the filter off, while "ru" adds ":lang=ru" to the pattern.
  const std::string pattern = ":outline=true:scalable=true" + (Language.empty() ? "" : ":lang=" + Language);
  const std::string out = RunOk(
      Shell({"fc-list --format '%{family[0]}|%{fontformat}|%{file}|%{index}\\n'", folio::test::ShellQuote(pattern)}));
  std::vector<std::string> families;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> field;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');) field.push_back(part);
    // The field count is checked first, so stoll never sees a missing field. The upper 16 bits of
    // the index hold the number of a named instance: 65536 gives 1 and is skipped, while 2, the
    // third face of a collection, gives 0 and stays.
    if (field.size() != 4 || std::stoll(field[3]) >> 16 != 0) continue;
    // With no dot in the path, rfind gives npos, and adding 1 wraps to 0, so the whole path is
    // taken as the extension and matches none of those below.
    const std::string ext = field[2].substr(field[2].rfind('.') + 1);
    if (field[1] != "TrueType" && !(field[1] == "CFF" && (ext == "otf" || ext == "ttf" || ext == "ttc"))) continue;
    families.push_back(field[0]);
  }
  const auto lower = [](std::string s) {
    // The cast to unsigned char matters for UTF-8 names, because tolower is undefined for negative
    // values other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::sort(families.begin(), families.end(), [&](const auto& a, const auto& b) { return lower(a) < lower(b); });
  // unique removes only neighbours that are equal, so it needs the sort above and the same
  // comparison without case.
  families.erase(
      std::unique(families.begin(), families.end(), [&](const auto& a, const auto& b) { return lower(a) == lower(b); }),
      families.end());
  return families;
}

// Splits text whose names each end in CR LF. For "A\r\nB\r\n" start moves from 0 to 3 to 6, the
// full size. Empty text gives an empty list.
std::vector<std::string> Lines(const std::u16string& Text) {
  std::vector<std::string> lines;
  const std::string text = folio::pdf::WideToUTF8(Text);
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Anything left after the last line end fails here. EXPECT is used because ASSERT cannot stand
  // in a function that returns a value.
  EXPECT_EQ(start, text.size()) << "the last name has no line end";
  return lines;
}

TEST_F(FontsTest, InstalledFontListsAgreeWithFcList) {
  REQUIRE_TOOL("fc-list");
  // Default set (every family), Russian, Japanese, Eastern Europe.
  const std::pair<int32_t, const char*> sets[] = {{2, ""}, {17, "ru"}, {4, "ja"}, {16, "cs"}};
  for (const auto& [index, language] : sets) {
    std::vector<std::string> names = Lines(Pdf.GetInstalledFontsByCharset(index, 1));
    // A font another test registered for this process only.
    std::erase(names, "Restrict Sa");
    EXPECT_EQ(names, FcListFamilies(language)) << language;
    // Two empty lists would also be equal, so this makes sure that the comparison had something to
    // compare.
    EXPECT_FALSE(names.empty()) << language;
  }
  // Quoted and joined by commas.
  const std::u16string quoted = Pdf.GetInstalledFontsByCharset(2, 0);
  const std::vector<std::string> names = Lines(Pdf.GetInstalledFontsByCharset(2, 1));
  std::string expected;
  // The comma goes before every name but the first, so the names A and B give "A","B".
  for (const std::string& name : names) expected += (expected.empty() ? "\"" : ",\"") + name + "\"";
  EXPECT_EQ(folio::pdf::WideToUTF8(quoted), expected);
  // A code page is a second way to ask for a character set: 1252 gives the same list as set 1, and
  // 1251 the same as set 17.
  EXPECT_EQ(Pdf.GetInstalledFontsByCodePage(1252, 0), Pdf.GetInstalledFontsByCharset(1, 0));
  EXPECT_EQ(Pdf.GetInstalledFontsByCodePage(1251, 1), Pdf.GetInstalledFontsByCharset(17, 1));
  // A code page without a matching set, a set number of 0 or 20, and an unknown output format give
  // an empty string, not an error.
  EXPECT_EQ(Pdf.GetInstalledFontsByCodePage(65001, 0), u"");
  EXPECT_EQ(Pdf.GetInstalledFontsByCharset(0, 0), u"");
  EXPECT_EQ(Pdf.GetInstalledFontsByCharset(20, 0), u"");
  EXPECT_EQ(Pdf.GetInstalledFontsByCharset(1, 2), u"");
}

TEST_F(FontsTest, WinAnsiCharactersAscending) {
  const std::u16string characters = Pdf.GetUnicodeCharactersFromEncoding(2);
  EXPECT_EQ(characters.size(), 216u);
  EXPECT_EQ(characters.front(), u' ');
  EXPECT_NE(characters.find(u'\u20AC'), std::u16string::npos);
  // The order is by Unicode value, not by code page byte. The euro sign is byte 0x80 in code page
  // 1252 but sorts after the Latin-1 letters.
  EXPECT_TRUE(std::is_sorted(characters.begin(), characters.end()));
  // Each is a character of code page 1252 (Python's table is the oracle).
  const std::string script =
      "import sys\nchars = sys.stdin.buffer.read().decode('utf-8')\n"
      "print(all(len(c.encode('cp1252')) == 1 for c in chars))";
  const auto file = Dir / "chars.txt";
  // The characters travel in a UTF-8 file read from standard input, which keeps them clear of
  // shell quoting and of the locale.
  folio::test::WriteFileBytes(file, folio::pdf::WideToUTF8(characters));
  // Python's encode raises an error for a character outside the code page, so a wrong one ends the
  // script before it can print True.
  EXPECT_EQ(RunOk(Shell({"/usr/bin/python3 -c", folio::test::ShellQuote(script), "<", Quoted(file)})), "True\n");
  EXPECT_EQ(Pdf.GetUnicodeCharactersFromEncoding(1), u"");
}

}  // namespace
}  // namespace folio::pdf::test
