// Every font and text method of the facade by what one call leaves behind:
// its result, the fonts and handles it adds, the font it leaves selected and
// the last-error code. Tables by kind; each row runs on a fresh facade that
// starts in one of a few states, with the last-error code set beforehand to
// a code that no font or text method gives (202, from an unknown
// information key), so that a row sees whether the call keeps, clears or
// sets it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "pdf/core/TextStrings.h"
#include "tests/pdf/api/TextFixtures.h"
#include "tests/support/FontFixtures.h"

namespace folio::pdf::test {
namespace {

using TFacade = TVeltranePDFLibrary0912;

// How the facade stands before the call.
enum class TStart {
  NoFont,     // a new facade: its document has no font
  Helvetica,  // Helvetica added and selected at 12 points
  PDFA,       // Helvetica, and the document in PDF/A mode
  SizeZero,   // Helvetica asked for at 0 points: the painter takes 1
  SizeBelow,  // Helvetica asked for at -6 points: 1 again
};

// What a row can name: the document, Helvetica (when the start has it), the
// handle of a font of a document that was removed, and a folder.
struct TIds {
  // The ids are 0 until Prepare fills them. Helvetica stays 0 in the NoFont start, so a row with
  // that start cannot use it to name a font. Removed is set in all starts and is not 0, yet its
  // document is gone by the time the row runs.
  TTarnwickID Document = 0;
  TTarnwickID Helvetica = 0;
  TTarnwickID Removed = 0;
  std::filesystem::path Dir;
};

constexpr int32_t kSetBefore = 202;  // the code set before each call
// Not a code to compare with: RunRows turns it into kSetBefore, so a row that says kKept expects
// to find 202 still there. A row that says 0 expects the call to have cleared it, which is a
// different promise.
constexpr int32_t kKept = -1;        // the call leaves the code alone

// The font selected after the call.
enum class TSelects {
  // Same also tells RunRows that the call makes no new handle, while Added and Default stand for
  // exactly one. A call may still add fonts under Same, as HTML text does, because those fonts get
  // no handle.
  Same,     // the one selected before
  Added,    // the new font whose id the call answered
  Default,  // Helvetica, added because no font was selected
};

using TCall = std::function<std::string(TFacade&, const TIds&)>;

// One call and what it must leave behind. Call returns its answer as text, so that calls of
// different types fit one table, and a row may pack several answers into one number. FontsAdded
// counts the fonts of the document, not handles. Result "id" stands for a value that cannot be
// written in the table; RunRows then compares it with the font that is selected.
struct TRow {
  const char* Name;
  TStart Start;
  TCall Call;
  std::string Result;  // as Show prints it; "id" for the id of the added font
  int32_t FontsAdded;
  TSelects Selects;
  int32_t Error;  // kKept or the code after the call
};

std::string Show(int32_t Value) { return std::to_string(Value); }
// Numbers are compared as text with four decimals, which hides rounding noise in the measured
// widths. The test for zero turns a negative zero into a plain one, which would otherwise print as
// "-0.0000" and fail against "0.0000".
std::string Show(double Value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", Value == 0 ? 0.0 : Value);
  return text;
}
// The quotes keep an empty string visible: it is shown as a pair of quotes, so a row can tell an
// empty text from the number 0 and see blanks or line ends at the edges of a text.
std::string Show(const std::u16string& Value) {
  std::string shown(1, '"');
  shown.append(WideToUTF8(Value)).push_back('"');
  return shown;
}

// True when a token of a content stream is a number that is none: "nan",
// "inf" in any letter case, signed or not.
bool HasNonFiniteNumber(const std::string& Content) {
  std::string token;
  // Runs one step past the end and reads a blank there, so that a token standing last in the
  // content is tested too. Without that step a content ending in "nan" would pass.
  for (size_t i = 0; i <= Content.size(); ++i) {
    const char c = i < Content.size() ? Content[i] : ' ';
    // Brackets, angle brackets and slashes end a token as white space does, so "[nan" is caught as
    // well. strchr also finds the closing zero of its own string, so a zero byte in the content
    // ends a token too. Strings are not skipped: a row that draws the word nan as literal text
    // would be taken for a bad number.
    if (std::isspace(static_cast<unsigned char>(c)) || std::strchr("[]()<>/", c)) {
      // Takes off one minus sign, since "-nan" and "-inf" are what printing such values can give.
      // A token such as "-12" becomes "12" and matches none of the three words.
      if (!token.empty() && token[0] == '-') token.erase(0, 1);
      for (char& letter : token) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      if (token == "nan" || token == "inf" || token == "infinity") return true;
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  return false;
}

// Brings a new facade into the wanted start and answers the ids a row can use. The second document
// comes and goes before the start's own font is added, so that this font lands in the first
// document and the removed one leaves no font in the count.
TIds Prepare(TFacade& Pdf, TStart Start, const std::filesystem::path& Dir) {
  TIds ids;
  ids.Dir = Dir;
  ids.Document = Pdf.SelectedDocument();
  // A font of a second document, which is then removed.
  const TTarnwickID other = Pdf.NewDocument();
  ids.Removed = Pdf.AddStandardFont(0);
  // EXPECT is used throughout because the ASSERT macros need a function that returns nothing. A
  // failed preparation is therefore reported, but the row still runs.
  EXPECT_NE(ids.Removed, 0);
  EXPECT_EQ(Pdf.RemoveDocument(other), 1);
  EXPECT_EQ(Pdf.SelectedDocument(), ids.Document);
  if (Start == TStart::PDFA) {
    EXPECT_EQ(Pdf.SetPDFAMode(2), 1);
  }
  if (Start != TStart::NoFont) {
    ids.Helvetica = Pdf.AddStandardFont(4);
    EXPECT_NE(ids.Helvetica, 0);
  }
  // The size is set only after Helvetica has been added. SetTextSize adds a default font of its
  // own when none is selected, and the count of fonts would then rest on that instead of on the
  // font named in the ids.
  if (Start == TStart::SizeZero) {
    EXPECT_EQ(Pdf.SetTextSize(0), 1);
  }
  if (Start == TStart::SizeBelow) {
    EXPECT_EQ(Pdf.SetTextSize(-6), 1);
  }
  return ids;
}

void RunRows(const std::vector<TRow>& Rows) {
  // A facade and a folder for each row keep fonts, styles, units and the no-embed list from
  // leaking into the next one, so rows can be added, dropped or reordered freely. An ASSERT that
  // fails leaves the function, and the rows after it do not run.
  for (const TRow& row : Rows) {
    SCOPED_TRACE(row.Name);
    TTempDir dir;
    TFacade pdf;
    const TIds ids = Prepare(pdf, row.Start, dir.Path());
    // This has to come after Prepare, whose calls may change the code, and directly before the
    // measured call. The second check makes sure that 202 is really in place, since otherwise a
    // row with kKept would prove nothing.
    ASSERT_EQ(pdf.SetInformation(99, u"x"), 0);
    ASSERT_EQ(pdf.LastErrorCode(), kSetBefore);
    // The counts are taken after the preparation, so the differences below belong to the row's
    // call alone: a row that starts with Helvetica and adds one font sees 1, not 2.
    const int32_t fonts = pdf.FontCount();
    const int32_t handles = pdf.HandleCount();
    const TTarnwickID selected = pdf.SelectedFont();

    const std::string result = row.Call(pdf, ids);

    // A font made for the facade has a handle; nothing else makes one.
    EXPECT_EQ(pdf.HandleCount() - handles, row.Selects == TSelects::Same ? 0 : 1);
    EXPECT_EQ(pdf.FontCount() - fonts, row.FontsAdded);
    EXPECT_EQ(pdf.LastErrorCode(), row.Error == kKept ? kSetBefore : row.Error);
    switch (row.Selects) {
      case TSelects::Same:
        EXPECT_EQ(pdf.SelectedFont(), selected);
        break;
      case TSelects::Added:
        EXPECT_NE(pdf.SelectedFont(), 0);
        EXPECT_NE(pdf.SelectedFont(), selected);
        // A new font goes to the end of the list, so its position is the count after the call. The
        // next check ties the answer to the selected font only when the row says "id"; the row
        // that adds a font and then fails to save it answers 0 and skips that.
        EXPECT_EQ(pdf.SelectedFont(), pdf.GetFontID(pdf.FontCount()));
        if (row.Result == "id") {
          EXPECT_EQ(Show(pdf.SelectedFont()), result);
        }
        break;
      case TSelects::Default:
        EXPECT_EQ(pdf.FontName(), u"Helvetica");
        EXPECT_EQ(pdf.FontType(), 2);
        EXPECT_NE(pdf.SelectedFont(), 0);
        // The position is the old count plus one, not the new count, because a call can add more
        // fonts after the default one. For HTML text without a font, Helvetica is font 1 and the
        // four HTML fonts are 2 to 5.
        EXPECT_EQ(pdf.SelectedFont(), pdf.GetFontID(fonts + 1));
        break;
    }
    if (row.Result != "id") {
      EXPECT_EQ(result, row.Result);
    }
    // No number the page cannot hold reached its content.
    const std::string content = pdf.GetPageContentToString();
    EXPECT_FALSE(HasNonFiniteNumber(content)) << content.substr(0, 2000);
    // What the facade wrote is a sound file.
    const auto file = dir / "out.pdf";
    ASSERT_EQ(pdf.SaveToFile(Wide(file)), 1);
    // qpdf answers 0 only when it finds neither errors nor warnings, so a file that it can read
    // but has to complain about fails the row too.
    const auto check = RunCommand(Shell({"qpdf --check", Quoted(file)}), true);
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
  }
}

// A text of some 100,000 characters: eleven characters repeated.
const std::u16string& LongText() {
  // Built once and shared by the rows. The exact length matters, not only the size: 9000 words of
  // eleven characters make 99,000, and the widths and line counts expected in the measuring table
  // are worked out from 9000. Changing the word or the count changes those numbers.
  static const std::u16string text = [] {
    std::u16string repeated;
    for (int i = 0; i < 9000; ++i) repeated += u"Folioforge ";
    return repeated;
  }();
  return text;
}

// The name must match no font on the machine that runs the tests. Its words also appear without
// their blanks in the pattern that checks the pdffonts output, so both have to change together.
const std::u16string kNoSuchFamily = u"Qzxv Nonesuch Grotesk";

// Adds nothing to the fixture and gives these tests a suite name of their own. The tests built on
// tables do not use its Pdf, since RunRows makes a facade for each row; the two that measure or
// draw step by step do.
class FontTextCallsTest : public FacadeTest {};

// A refused font answers 0, adds nothing and keeps the earlier selection, and the last-error code
// stays as it was, so the answer is the only sign of failure. An unknown family is not a failure:
// it gives a font, as does a subset made for no characters or for a very long text.
TEST_F(FontTextCallsTest, AddingFonts) {
  REQUIRE_TOOL("qpdf");
  const std::string dejavu = folio::test::kDejaVuSans;
  const std::string otf = folio::test::kNimbusSansOTF;
  const std::string type1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  // A name far longer than a real one, to see that it is carried into the font and the saved file
  // without being refused; qpdf checks the result at the end of the row.
  const std::u16string longName(5000, u'x');
  // The numbered calls are tried at both ends of their range and one step past: standard fonts run
  // from 0 to 13 and CJK fonts from 1 to 8. Character sets 0 and 20 are refused for outline
  // subsets, and so is option 1 for an OpenType file. Files are tried as missing, without a name,
  // as a folder and of the wrong kind.
  const std::vector<TRow> rows = {
      {"standard 0", TStart::NoFont, [](auto& p, auto&) { return Show(p.AddStandardFont(0)); }, "id", 1,
       TSelects::Added, kKept},
      {"standard 13", TStart::Helvetica, [](auto& p, auto&) { return Show(p.AddStandardFont(13)); }, "id", 1,
       TSelects::Added, kKept},
      {"standard 14", TStart::Helvetica, [](auto& p, auto&) { return Show(p.AddStandardFont(14)); }, "0", 0,
       TSelects::Same, kKept},
      {"standard -1", TStart::NoFont, [](auto& p, auto&) { return Show(p.AddStandardFont(-1)); }, "0", 0,
       TSelects::Same, kKept},
      {"TrueType referenced", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddTrueTypeFont(u"DejaVu Sans", 0)); }, "id", 1, TSelects::Added, kKept},
      {"TrueType embedded, styled, code page", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.AddTrueTypeFont(u"DejaVu Sans [BoldItalic] {1251}", 1)); }, "id", 1,
       TSelects::Added, kKept},
      {"TrueType of an unknown family", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddTrueTypeFont(kNoSuchFamily, 0)); }, "id", 1, TSelects::Added, kKept},
      // A name without a family names no font.
      {"TrueType of an empty name", TStart::Helvetica, [](auto& p, auto&) { return Show(p.AddTrueTypeFont(u"", 0)); },
       "0", 0, TSelects::Same, kKept},
      {"TrueType of a code page alone", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.AddTrueTypeFont(u" {1252}", 1)); }, "0", 0, TSelects::Same, kKept},
      {"TrueType subset of a code page alone", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddTrueTypeSubsettedFont(u" {1250}", u"abc", 0)); }, "0", 0, TSelects::Same,
       kKept},
      {"outline subset of an empty name", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddSubsettedFont(u"  ", 1, u"abc")); }, "0", 0, TSelects::Same, kKept},
      {"TrueType of a very long name", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.AddTrueTypeFont(longName, 1)); }, "id", 1, TSelects::Added, kKept},
      {"TrueType subset", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.AddTrueTypeSubsettedFont(u"DejaVu Sans", u"abc", 0)); }, "id", 1,
       TSelects::Added, kKept},
      {"TrueType subset of an unknown family", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddTrueTypeSubsettedFont(kNoSuchFamily, u"abc", 0)); }, "id", 1,
       TSelects::Added, kKept},
      {"TrueType subset of no characters", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddTrueTypeSubsettedFont(u"DejaVu Sans", u"", 0)); }, "id", 1,
       TSelects::Added, kKept},
      {"TrueType subset of a very long text", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddTrueTypeSubsettedFont(u"DejaVu Sans", LongText(), 0)); }, "id", 1,
       TSelects::Added, kKept},
      {"outline subset", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddSubsettedFont(u"DejaVu Sans", 1, u"abc")); }, "id", 1, TSelects::Added,
       kKept},
      {"outline subset of set 0", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddSubsettedFont(u"DejaVu Sans", 0, u"abc")); }, "0", 0, TSelects::Same,
       kKept},
      {"outline subset of set 20", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.AddSubsettedFont(u"DejaVu Sans", 20, u"abc")); }, "0", 0, TSelects::Same,
       kKept},
      {"outline subset of a very long text", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.AddSubsettedFont(u"DejaVu Sans", 1, LongText())); }, "id", 1, TSelects::Added,
       kKept},
      {"font file", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.AddTrueTypeFontFromFile(folio::NativePathToWide(dejavu))); }, "id", 1,
       TSelects::Added, kKept},
      {"font file missing", TStart::Helvetica,
       [](auto& p, auto& ids) { return Show(p.AddTrueTypeFontFromFile(Wide(ids.Dir / "none.ttf"))); }, "0", 0,
       TSelects::Same, kKept},
      {"font file of no name", TStart::NoFont, [](auto& p, auto&) { return Show(p.AddTrueTypeFontFromFile(u"")); }, "0",
       0, TSelects::Same, kKept},
      {"font file that is a folder", TStart::Helvetica,
       [](auto& p, auto& ids) { return Show(p.AddTrueTypeFontFromFile(Wide(ids.Dir))); }, "0", 0, TSelects::Same,
       kKept},
      {"OpenType file", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.AddOpenTypeFontFromFile(folio::NativePathToWide(otf), 0)); }, "id", 1,
       TSelects::Added, kKept},
      {"OpenType file, options 1", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.AddOpenTypeFontFromFile(folio::NativePathToWide(otf), 1)); }, "0", 0,
       TSelects::Same, kKept},
      {"Type 1 file", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.AddType1Font(folio::NativePathToWide(type1))); }, "id", 1, TSelects::Added,
       kKept},
      {"Type 1 file that is a TrueType font", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.AddType1Font(folio::NativePathToWide(dejavu))); }, "0", 0, TSelects::Same,
       kKept},
      {"Type 1 file missing", TStart::NoFont,
       [](auto& p, auto& ids) { return Show(p.AddType1Font(Wide(ids.Dir / "none.pfb"))); }, "0", 0, TSelects::Same,
       kKept},
      {"CJK 1", TStart::NoFont, [](auto& p, auto&) { return Show(p.AddCJKFont(1)); }, "id", 1, TSelects::Added, kKept},
      {"CJK 8", TStart::Helvetica, [](auto& p, auto&) { return Show(p.AddCJKFont(8)); }, "id", 1, TSelects::Added,
       kKept},
      {"CJK 0", TStart::Helvetica, [](auto& p, auto&) { return Show(p.AddCJKFont(0)); }, "0", 0, TSelects::Same, kKept},
      {"CJK 9", TStart::Helvetica, [](auto& p, auto&) { return Show(p.AddCJKFont(9)); }, "0", 0, TSelects::Same, kKept},
  };
  RunRows(rows);
}

// A family that is not installed is drawn with the metrics of the font
// the system puts in its place, under the name it was asked for.
TEST_F(FontTextCallsTest, AnUnknownFamilyKeepsItsName) {
  REQUIRE_TOOL("pdffonts");
  // The style in square brackets and the code page in braces are part of the name argument and are
  // split off it. The 0 asks for a font that is only referenced, so the file carries the name but
  // no font data.
  ASSERT_NE(Pdf.AddTrueTypeFont(kNoSuchFamily + u" [Bold] {1252}", 0), 0);
  EXPECT_EQ(Pdf.FontType(), 3);
  // Widths above 0 show that metrics were found although the family is not there. Without them the
  // text could still be written, but measuring and wrapping would have nothing to work with.
  EXPECT_GT(Pdf.CharWidth('W'), 0);
  EXPECT_GT(Pdf.GetTextWidth(u"W"), 0);
  ASSERT_EQ(Pdf.DrawText(72, 700, u"Folioforge"), 1);
  const auto file = SaveChecked();
  const std::string fonts = RunOk(Shell({"pdffonts", Quoted(file)}));
  // The pattern follows the columns of pdffonts: the family without its blanks and with the style
  // after a comma, the type, the encoding, and "no" for embedded. The leading line break keeps it
  // from matching inside a longer name, such as one with a subset prefix.
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\nQzxvNonesuchGrotesk,Bold\s+TrueType\s+Custom\s+no\s)")))
      << fonts;
  // pdftotext ends the page with a form feed, so this is the whole output: the one line drawn and
  // nothing else. It shows that the codes in the file still lead back to the right letters.
  EXPECT_EQ(RunOk(Shell({"pdftotext -raw", Quoted(file), "-"})), "Folioforge\n\f");
}

// Asking is free of side effects: no row here adds a font, changes the selection or touches the
// code. Without a font the answers are 0 or an empty string, unlike in the measuring methods,
// which add Helvetica and go on.
TEST_F(FontTextCallsTest, SelectingAndAskingAboutFonts) {
  // SelectFont takes only the id of a font that is still there. The id of a document, 0, an
  // unknown number and the font of a removed document answer 0, and the earlier selection stays,
  // whether that was Helvetica or none. Positions for GetFontID count from 1, so with one font
  // both 0 and 2 answer 0.
  const std::vector<TRow> rows = {
      {"select Helvetica", TStart::Helvetica, [](auto& p, auto& ids) { return Show(p.SelectFont(ids.Helvetica)); }, "1",
       0, TSelects::Same, kKept},
      {"select a removed document's font", TStart::Helvetica,
       [](auto& p, auto& ids) { return Show(p.SelectFont(ids.Removed)); }, "0", 0, TSelects::Same, kKept},
      {"select a removed document's font, none selected", TStart::NoFont,
       [](auto& p, auto& ids) { return Show(p.SelectFont(ids.Removed)); }, "0", 0, TSelects::Same, kKept},
      {"select a document", TStart::Helvetica, [](auto& p, auto& ids) { return Show(p.SelectFont(ids.Document)); }, "0",
       0, TSelects::Same, kKept},
      {"select 0", TStart::Helvetica, [](auto& p, auto&) { return Show(p.SelectFont(0)); }, "0", 0, TSelects::Same,
       kKept},
      {"select an id never given", TStart::Helvetica, [](auto& p, auto&) { return Show(p.SelectFont(987654)); }, "0", 0,
       TSelects::Same, kKept},
      {"selected", TStart::Helvetica,
       [](auto& p, auto& ids) { return Show(p.SelectedFont() == ids.Helvetica ? 1 : 0); }, "1", 0, TSelects::Same,
       kKept},
      {"selected, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.SelectedFont()); }, "0", 0, TSelects::Same,
       kKept},
      {"count", TStart::Helvetica, [](auto& p, auto&) { return Show(p.FontCount()); }, "1", 0, TSelects::Same, kKept},
      {"count, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.FontCount()); }, "0", 0, TSelects::Same,
       kKept},
      {"id of 1", TStart::Helvetica, [](auto& p, auto& ids) { return Show(p.GetFontID(1) == ids.Helvetica ? 1 : 0); },
       "1", 0, TSelects::Same, kKept},
      {"id of 0", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetFontID(0)); }, "0", 0, TSelects::Same,
       kKept},
      {"id of 2", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetFontID(2)); }, "0", 0, TSelects::Same,
       kKept},
      {"name", TStart::Helvetica, [](auto& p, auto&) { return Show(p.FontName()); }, "\"Helvetica\"", 0, TSelects::Same,
       kKept},
      {"name, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.FontName()); }, "\"\"", 0, TSelects::Same,
       kKept},
      {"reference", TStart::Helvetica,
       [](auto& p, auto&) {
         // Only the form of the reference is checked, a fixed word and eight lowercase hex digits,
         // because the digits themselves are not known to the table. The whole string has to
         // match, so nothing may stand before or after them.
         return Show(std::regex_match(WideToUTF8(p.FontReference()), std::regex("TarnwickF[0-9a-f]{8}")) ? 1 : 0);
       },
       "1", 0, TSelects::Same, kKept},
      {"reference, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.FontReference()); }, "\"\"", 0,
       TSelects::Same, kKept},
      {"family of a standard font", TStart::Helvetica, [](auto& p, auto&) { return Show(p.FontFamily()); }, "\"\"", 0,
       TSelects::Same, kKept},
      {"type", TStart::Helvetica, [](auto& p, auto&) { return Show(p.FontType()); }, "2", 0, TSelects::Same, kKept},
      {"type, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.FontType()); }, "0", 0, TSelects::Same, kKept},
      {"file size of a standard font", TStart::Helvetica, [](auto& p, auto&) { return Show(p.FontSize()); }, "0", 0,
       TSelects::Same, kKept},
      {"file size, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.FontSize()); }, "0", 0, TSelects::Same,
       kKept},
      {"object number", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetFontObjectNumber() > 0 ? 1 : 0); },
       "1", 0, TSelects::Same, kKept},
      {"object number, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetFontObjectNumber()); }, "0", 0,
       TSelects::Same, kKept},
      // Selecting a font registers it on the page.
      {"font resources", TStart::Helvetica, [](auto& p, auto&) { return Show(p.HasFontResources()); }, "1", 0,
       TSelects::Same, kKept},
      {"font resources, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.HasFontResources()); }, "0", 0,
       TSelects::Same, kKept},
      {"find fonts of a new document", TStart::Helvetica, [](auto& p, auto&) { return Show(p.FindFonts()); }, "0", 0,
       TSelects::Same, kKept},
  };
  RunRows(rows);
}

// Many rows pack two answers into one number: the setter's answer times ten plus the encoding.
// "15" for encoding 0 reads as accepted, with encoding 5 in use, and "11" as accepted with
// encoding 1. "2" for encoding 6 reads as refused, with the encoding of the start, 2, still in
// use.
TEST_F(FontTextCallsTest, ChangingTheSelectedFont) {
  // Wider values need a larger factor. Setting the width of W to 500 gives 1 * 10000 + 500 =
  // 10500, and a kerning of -70 for the pair AV gives 1 * 1000 - 70 = 930. A kerning pair must
  // have exactly two characters: one or three are refused, and an empty pair reads as 0.
  const std::vector<TRow> rows = {
      {"encoding 0", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(0) * 10 + p.GetFontEncoding()); }, "15", 0, TSelects::Same,
       kKept},
      {"encoding 1", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(1) * 10 + p.GetFontEncoding()); }, "11", 0, TSelects::Same,
       kKept},
      {"encoding 2", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(2) * 10 + p.GetFontEncoding()); }, "12", 0, TSelects::Same,
       kKept},
      {"encoding 3 refused", TStart::Helvetica,
       [](auto& p, auto&) {
         // Encoding 1 is set first so that the refusal has something to keep other than the
         // starting encoding 2. The expected "1" is 0 * 10 + 1: refused, and still encoding 1. A
         // fall back to the default would give "2".
         p.SetFontEncoding(1);
         return Show(p.SetFontEncoding(3) * 10 + p.GetFontEncoding());
       },
       "1", 0, TSelects::Same, kKept},
      {"encoding 4", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(4) * 10 + p.GetFontEncoding()); }, "14", 0, TSelects::Same,
       kKept},
      {"encoding 5", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(5) * 10 + p.GetFontEncoding()); }, "15", 0, TSelects::Same,
       kKept},
      {"encoding 6 refused", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(6) * 10 + p.GetFontEncoding()); }, "2", 0, TSelects::Same,
       kKept},
      {"encoding -1 refused", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(-1) * 10 + p.GetFontEncoding()); }, "2", 0, TSelects::Same,
       kKept},
      {"encoding, none", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.SetFontEncoding(2) * 10 + p.GetFontEncoding()); }, "0", 0, TSelects::Same,
       kKept},
      {"flags", TStart::Helvetica, [](auto& p, auto&) { return Show(p.SetFontFlags(1, 0, 0, 0, 1, 0, 0, 7)); }, "1", 0,
       TSelects::Same, kKept},
      {"flags, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.SetFontFlags(1, 0, 0, 0, 1, 0, 0, 7)); }, "0",
       0, TSelects::Same, kKept},
      // Helvetica: A 667, W 944, the no-break space measured as the space.
      {"width of A", TStart::Helvetica, [](auto& p, auto&) { return Show(p.CharWidth(65)); }, "667", 0, TSelects::Same,
       kKept},
      {"width of the no-break space", TStart::Helvetica, [](auto& p, auto&) { return Show(p.CharWidth(160)); }, "278",
       0, TSelects::Same, kKept},
      {"width of -1", TStart::Helvetica, [](auto& p, auto&) { return Show(p.CharWidth(-1)); }, "0", 0, TSelects::Same,
       kKept},
      {"width of a code past the font", TStart::Helvetica, [](auto& p, auto&) { return Show(p.CharWidth(70000)); }, "0",
       0, TSelects::Same, kKept},
      {"width, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.CharWidth(65)); }, "0", 0, TSelects::Same,
       kKept},
      {"set width", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetCharWidth(87, 500) * 10000 + p.CharWidth(87)); }, "10500", 0,
       TSelects::Same, kKept},
      {"set width, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.SetCharWidth(87, 500)); }, "0", 0,
       TSelects::Same, kKept},
      {"set kerning", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetKerning(u"AV", -70) * 1000 + p.GetKerning(u"AV")); }, "930", 0,
       TSelects::Same, kKept},
      {"set kerning of one character", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetKerning(u"A", -70) * 10 + p.FontHasKerning()); }, "0", 0, TSelects::Same,
       kKept},
      {"set kerning of three characters", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetKerning(u"AVA", -70)); }, "0", 0, TSelects::Same, kKept},
      {"kerning of an empty pair", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetKerning(u"")); }, "0", 0,
       TSelects::Same, kKept},
      {"kerning, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetKerning(u"AV")); }, "0", 0,
       TSelects::Same, kKept},
      {"has kerning, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.FontHasKerning()); }, "0", 0,
       TSelects::Same, kKept},
      {"save a standard font", TStart::Helvetica,
       [](auto& p, auto& ids) { return Show(p.SaveFontToFile(Wide(ids.Dir / "helvetica.ttf"))); }, "0", 0,
       TSelects::Same, kKept},
      {"save into a missing folder", TStart::Helvetica,
       [](auto& p, auto& ids) {
         // A standard font answers 0 in the row above whatever the path is. An embedded TrueType
         // font is added here so that the missing folder is what is being tested. The row itself
         // therefore adds a font, which is why it expects one more font and a new selection.
         p.AddTrueTypeFont(u"DejaVu Sans", 1);
         return Show(p.SaveFontToFile(Wide(ids.Dir / "no" / "such.ttf")));
       },
       "0", 1, TSelects::Added, kKept},
      {"save, none", TStart::NoFont,
       [](auto& p, auto& ids) { return Show(p.SaveFontToFile(Wide(ids.Dir / "none.ttf"))); }, "0", 0, TSelects::Same,
       kKept},
  };
  RunRows(rows);
}

// These settings and lists belong to the facade rather than to a font: most rows start without
// one, and none adds one. Kerning modes 0 and 2 are taken while -1 and 3 are refused; for
// compression 1 is taken while -1 and 2 are refused.
TEST_F(FontTextCallsTest, FontSettingsListsAndInstalledFonts) {
  const std::vector<TRow> rows = {
      {"kerning mode -1", TStart::NoFont, [](auto& p, auto&) { return Show(p.UseKerning(-1)); }, "0", 0, TSelects::Same,
       kKept},
      {"kerning mode 0", TStart::NoFont, [](auto& p, auto&) { return Show(p.UseKerning(0)); }, "1", 0, TSelects::Same,
       kKept},
      {"kerning mode 2", TStart::Helvetica, [](auto& p, auto&) { return Show(p.UseKerning(2)); }, "1", 0,
       TSelects::Same, kKept},
      {"kerning mode 3", TStart::Helvetica, [](auto& p, auto&) { return Show(p.UseKerning(3)); }, "0", 0,
       TSelects::Same, kKept},
      {"compress -1", TStart::NoFont, [](auto& p, auto&) { return Show(p.CompressFonts(-1)); }, "0", 0, TSelects::Same,
       kKept},
      {"compress 1", TStart::NoFont, [](auto& p, auto&) { return Show(p.CompressFonts(1)); }, "1", 0, TSelects::Same,
       kKept},
      {"compress 2", TStart::NoFont, [](auto& p, auto&) { return Show(p.CompressFonts(2)); }, "0", 0, TSelects::Same,
       kKept},
      {"replace", TStart::Helvetica, [](auto& p, auto&) { return Show(p.ReplaceFonts()); }, "1", 0, TSelects::Same,
       kKept},
      {"replace, none", TStart::NoFont, [](auto& p, auto&) { return Show(p.ReplaceFonts()); }, "1", 0, TSelects::Same,
       kKept},
      {"no-embed add", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.NoEmbedFontListAdd(u"Arial") * 10 + p.NoEmbedFontListCount()); }, "11", 0,
       TSelects::Same, kKept},
      {"no-embed add empty", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.NoEmbedFontListAdd(u"") * 10 + p.NoEmbedFontListCount()); }, "11", 0,
       TSelects::Same, kKept},
      {"no-embed add again in capitals", TStart::NoFont,
       [](auto& p, auto&) {
         p.NoEmbedFontListAdd(u"Arial");
         // Names in the list are compared without regard to letter case, so ARIAL counts as
         // already there. The result "1" is 0 * 10 + 1: the second add is refused and one entry
         // remains. An empty name, on the other hand, is accepted and counted in the row before.
         return Show(p.NoEmbedFontListAdd(u"ARIAL") * 10 + p.NoEmbedFontListCount());
       },
       "1", 0, TSelects::Same, kKept},
      {"no-embed get 0, 1, 2", TStart::NoFont,
       [](auto& p, auto&) {
         p.NoEmbedFontListAdd(u"Arial");
         // Positions count from 1. Those before and after the single entry give an empty string,
         // so only the bars stand around Arial, and a list counting from 0 would show the name in
         // front of the first bar.
         return Show(p.NoEmbedFontListGet(0) + u"|" + p.NoEmbedFontListGet(1) + u"|" + p.NoEmbedFontListGet(2));
       },
       "\"|Arial|\"", 0, TSelects::Same, kKept},
      {"no-embed remove index 0, 2, 1", TStart::NoFont,
       [](auto& p, auto&) {
         p.NoEmbedFontListAdd(u"Arial");
         // Each answer has its own decimal place, so the result tells which index was taken: "1"
         // means that 0 and 2 were refused and only 1 removed the entry. "100" would mean a list
         // that counts from 0.
         return Show(p.NoEmbedFontListRemoveIndex(0) * 100 + p.NoEmbedFontListRemoveIndex(2) * 10 +
                     p.NoEmbedFontListRemoveIndex(1));
       },
       "1", 0, TSelects::Same, kKept},
      {"no-embed remove names", TStart::NoFont,
       [](auto& p, auto&) {
         p.NoEmbedFontListAdd(u"Arial");
         // Courier is not in the list and answers 0, while aRIAL removes Arial because letter case
         // does not count here either. That gives 0 * 10 + 1.
         return Show(p.NoEmbedFontListRemoveName(u"Courier") * 10 + p.NoEmbedFontListRemoveName(u"aRIAL"));
       },
       "1", 0, TSelects::Same, kKept},
      {"no-embed remove all", TStart::NoFont,
       [](auto& p, auto&) {
         p.NoEmbedFontListAdd(u"Arial");
         return Show(p.NoEmbedFontListRemoveAll() * 10 + p.NoEmbedFontListCount());
       },
       "10", 0, TSelects::Same, kKept},
      {"installed of set 0", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetInstalledFontsByCharset(0, 0)); },
       "\"\"", 0, TSelects::Same, kKept},
      {"installed of set 20", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetInstalledFontsByCharset(20, 1)); },
       "\"\"", 0, TSelects::Same, kKept},
      {"installed, options 2", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetInstalledFontsByCharset(1, 2)); },
       "\"\"", 0, TSelects::Same, kKept},
      {"installed of code page 65001", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.GetInstalledFontsByCodePage(65001, 0)); }, "\"\"", 0, TSelects::Same, kKept},
      {"installed of code page 1252, options 2", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.GetInstalledFontsByCodePage(1252, 2)); }, "\"\"", 0, TSelects::Same, kKept},
      {"installed of code page 1252", TStart::NoFont,
       [](auto& p, auto&) {
         // The names depend on the machine, so two answers are compared with each other instead of
         // with a fixed list: code page 1252 and character set 1 must give the same fonts. The
         // test for a filled list keeps two empty answers from passing as equal.
         const std::u16string names = p.GetInstalledFontsByCodePage(1252, 1);
         return Show(!names.empty() && names == p.GetInstalledFontsByCharset(1, 1) ? 1 : 0);
       },
       "1", 0, TSelects::Same, kKept},
      {"WinAnsi characters", TStart::NoFont,
       [](auto& p, auto&) { return Show(static_cast<int32_t>(p.GetUnicodeCharactersFromEncoding(2).size())); }, "216",
       0, TSelects::Same, kKept},
      {"characters of encodings 0, 1, 3, 4, 5", TStart::NoFont,
       [](auto& p, auto&) {
         // The five answers are joined so that one comparison covers them: the whole is empty only
         // if each part is. Of the encodings 0 to 5 only number 2, WinAnsi, gives characters, 216
         // of them.
         return Show(p.GetUnicodeCharactersFromEncoding(0) + p.GetUnicodeCharactersFromEncoding(1) +
                     p.GetUnicodeCharactersFromEncoding(3) + p.GetUnicodeCharactersFromEncoding(4) +
                     p.GetUnicodeCharactersFromEncoding(5));
       },
       "\"\"", 0, TSelects::Same, kKept},
  };
  RunRows(rows);
}

// Without a font, a call adds Helvetica as soon as it needs one, and the calls differ in when that
// is. DrawText with an empty text adds none, while wrapped and spaced text add it even for an
// empty text. A call refused for its angle or its options returns before that and leaves the
// document without a font.
TEST_F(FontTextCallsTest, DrawingText) {
  // Every comparison with NaN is false, so a range test written as "below 0 or above 360" would
  // let it through to the page. The row that turns text by NaN expects a refusal. The angles 0 to
  // 360 are accepted with the upper end included; -1 and 361 are not.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The error column shows how far a call got. Options 6 for a box are refused before anything is
  // measured and keep the code; a box narrower than W is measured first and clears it, though both
  // answer 0. Fitted boxes keep the code even when they draw.
  const std::vector<TRow> rows = {
      {"text", TStart::Helvetica, [](auto& p, auto&) { return Show(p.DrawText(72, 700, u"a")); }, "1", 0,
       TSelects::Same, kKept},
      {"text, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawText(72, 700, u"a")); }, "1", 1,
       TSelects::Default, kKept},
      {"empty text, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawText(72, 700, u"")); }, "1", 0,
       TSelects::Same, kKept},
      {"very long text", TStart::Helvetica, [](auto& p, auto&) { return Show(p.DrawText(72, 700, LongText())); }, "1",
       0, TSelects::Same, kKept},
      {"text at 0 points", TStart::SizeZero, [](auto& p, auto&) { return Show(p.DrawText(72, 700, u"a")); }, "1", 0,
       TSelects::Same, kKept},
      {"text below 0 points", TStart::SizeBelow, [](auto& p, auto&) { return Show(p.DrawText(72, 700, u"a")); }, "1", 0,
       TSelects::Same, kKept},
      {"text the font cannot show", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawText(72, 700, u"\u4E2D\u6587")); }, "1", 0, TSelects::Same, kKept},
      {"turned", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawRotatedText(72, 72, 45, u"a")); }, "1", 1,
       TSelects::Default, kKept},
      {"turned, empty", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawRotatedText(72, 72, 45, u"")); }, "0", 0,
       TSelects::Same, kKept},
      {"turned by -1", TStart::Helvetica, [](auto& p, auto&) { return Show(p.DrawRotatedText(72, 72, -1, u"a")); }, "0",
       0, TSelects::Same, kKept},
      {"turned by 360", TStart::Helvetica, [](auto& p, auto&) { return Show(p.DrawRotatedText(72, 72, 360, u"a")); },
       "1", 0, TSelects::Same, kKept},
      {"turned by NaN", TStart::NoFont, [&](auto& p, auto&) { return Show(p.DrawRotatedText(72, 72, nan, u"a")); }, "0",
       0, TSelects::Same, kKept},
      {"turned, very long", TStart::SizeBelow,
       [](auto& p, auto&) { return Show(p.DrawRotatedText(72, 72, 315, LongText())); }, "1", 0, TSelects::Same, kKept},
      {"lines", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawMultiLineText(72, 700, u"|", u"a|b")); }, "1", 1,
       TSelects::Default, kKept},
      {"lines, empty", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawMultiLineText(72, 700, u"|", u"")); },
       "1", 0, TSelects::Same, kKept},
      {"lines, empty delimiter", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawMultiLineText(72, 700, u"", u"a|b")); }, "1", 0, TSelects::Same, kKept},
      {"lines, very long", TStart::SizeZero,
       [](auto& p, auto&) { return Show(p.DrawMultiLineText(72, 700, u" ", LongText())); }, "1", 0, TSelects::Same,
       kKept},
      {"turned lines", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawRotatedMultiLineText(72, 700, 90, u"|", u"a|b")); }, "1", 0,
       TSelects::Same, kKept},
      {"turned lines by 361", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawRotatedMultiLineText(72, 700, 361, u"|", u"a|b")); }, "0", 0,
       TSelects::Same, kKept},
      {"turned lines, empty", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.DrawRotatedMultiLineText(72, 700, 10, u"|", u"")); }, "0", 0, TSelects::Same,
       kKept},
      // The wrapping methods measure a capital W, which clears the code.
      {"wrapped, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, 100, u"abc")); },
       "1", 1, TSelects::Default, 0},
      {"wrapped, empty", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, 100, u"")); }, "1",
       1, TSelects::Default, 0},
      {"wrapped, narrower than W", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, 11.3, u"abc")); }, "0", 0, TSelects::Same, 0},
      {"wrapped, very long", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, 300, LongText())); }, "1", 0, TSelects::Same, 0},
      {"wrapped at 0 points, width 0", TStart::SizeZero,
       [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, 0, u"a b")); }, "0", 0, TSelects::Same, 0},
      {"wrapped at 0 points, width -1", TStart::SizeZero,
       [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, -1, u"a b")); }, "0", 0, TSelects::Same, 0},
      // At 1 point W is 0.944 points wide.
      {"wrapped below 0 points, width 1", TStart::SizeBelow,
       [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, 1, u"a b c")); }, "1", 0, TSelects::Same, 0},
      {"wrapped below 0 points, width 0.9", TStart::SizeBelow,
       [](auto& p, auto&) { return Show(p.DrawWrappedText(72, 700, 0.9, u"a b c")); }, "0", 0, TSelects::Same, 0},
      // A box measures the font selected before: none, so nothing is cleared.
      {"box, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawTextBox(72, 700, 200, 100, u"abc", 0)); },
       "1", 1, TSelects::Default, kKept},
      {"box, options 5", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawTextBox(72, 700, 200, 100, u"abc", 5)); }, "1", 0, TSelects::Same, 0},
      {"box, options 6", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawTextBox(72, 700, 200, 100, u"abc", 6)); }, "0", 0, TSelects::Same, kKept},
      {"box, options -1", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.DrawTextBox(72, 700, 200, 100, u"abc", -1)); }, "0", 0, TSelects::Same,
       kKept},
      {"box, narrower than W", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawTextBox(72, 700, 11, 100, u"abc", 0)); }, "0", 0, TSelects::Same, 0},
      {"box, very long", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawTextBox(72, 700, 300, 100, LongText(), 0)); }, "7", 0, TSelects::Same, 0},
      {"box at 0 points", TStart::SizeZero,
       [](auto& p, auto&) { return Show(p.DrawTextBox(72, 700, 300, 100, u"a b", 0)); }, "1", 0, TSelects::Same, 0},
      {"turned box", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawRotatedTextBox(72, 700, 200, 100, 30, u"abc", 0)); }, "1", 0,
       TSelects::Same, 0},
      {"turned box, options 6", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawRotatedTextBox(72, 700, 200, 100, 30, u"abc", 6)); }, "0", 0,
       TSelects::Same, kKept},
      {"fitted, options 101", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.FitTextBox(72, 700, 200, 100, u"abc", 101)); }, "1", 1, TSelects::Default,
       kKept},
      {"fitted, options 3", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.FitTextBox(72, 700, 200, 100, u"abc", 3)); }, "0", 0, TSelects::Same, kKept},
      {"fitted, options 1003", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.FitTextBox(72, 700, 200, 100, u"abc", 1003)); }, "0", 0, TSelects::Same,
       kKept},
      {"fitted, empty", TStart::Helvetica, [](auto& p, auto&) { return Show(p.FitTextBox(72, 700, 200, 100, u"", 0)); },
       "1", 0, TSelects::Same, kKept},
      {"fitted into a box of no size", TStart::SizeBelow,
       [](auto& p, auto&) { return Show(p.FitTextBox(72, 700, 0, 0, u"abc", 0)); }, "1", 0, TSelects::Same, kKept},
      {"turned fitted, options 1002", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.FitRotatedTextBox(72, 700, 200, 100, 10, u"abc", 1002)); }, "1", 0,
       TSelects::Same, kKept},
      {"turned fitted, options 99", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.FitRotatedTextBox(72, 700, 200, 100, 10, u"abc", 99)); }, "0", 0,
       TSelects::Same, kKept},
      {"spaced", TStart::Helvetica, [](auto& p, auto&) { return Show(p.DrawSpacedText(72, 700, 20, u"abc")); }, "1", 0,
       TSelects::Same, kKept},
      {"spaced, empty", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawSpacedText(72, 700, 20, u"")); }, "1", 1,
       TSelects::Default, kKept},
      {"spaced, the font shows none", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawSpacedText(72, 700, -5, u"\u4E2D\u6587")); }, "1", 0, TSelects::Same,
       kKept},
      {"arc", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawTextArc(300, 400, 100, 90, u"abc", 1)); }, "1", 1,
       TSelects::Default, kKept},
      {"arc, empty", TStart::Helvetica, [](auto& p, auto&) { return Show(p.DrawTextArc(300, 400, 100, 90, u"", 0)); },
       "0", 0, TSelects::Same, kKept},
      {"arc, options 2", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawTextArc(300, 400, 100, 90, u"abc", 2)); }, "0", 0, TSelects::Same, kKept},
      {"arc of radius 0", TStart::SizeZero,
       [](auto& p, auto&) { return Show(p.DrawTextArc(300, 400, 0, 90, u"abc", 0)); }, "1", 0, TSelects::Same, kKept},
      {"appended", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.AppendText(u"a") * 10 + p.AppendSpace(0.5) * 10 + p.AppendText(u"b")); },
       "21", 1, TSelects::Default, kKept},
      {"appended, empty", TStart::NoFont, [](auto& p, auto&) { return Show(p.AppendText(u"")); }, "1", 0,
       TSelects::Same, kKept},
      {"appended space, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.AppendSpace(2)); }, "1", 1,
       TSelects::Default, kKept},
  };
  // DrawTextBox answers the number of lines drawn rather than plain success: the long text in a
  // box 100 points high gives 7. The appending row packs three answers, 1 * 10 + 1 * 10 + 1 = 21.
  // Its one added font comes from the first call, and the two that follow go on using it.
  RunRows(rows);
}

// Helvetica at 12 points: W is 944 units wide, "Folioforge " 4724.
TEST_F(FontTextCallsTest, MeasuringText) {
  // The expected widths are units * size / 1000. W at 12 points is 944 * 12 / 1000 = 11.328, and
  // the long text is 9000 * 4724 * 12 / 1000 = 510192. A character the font lacks adds nothing, so
  // W, a Chinese character and W give 22.656. In the starts with a size of 0 or below, W is 0.944
  // wide, since the size is 1.
  const std::vector<TRow> rows = {
      {"width", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetTextWidth(u"W")); }, "11.3280", 0,
       TSelects::Same, 0},
      {"width, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetTextWidth(u"W")); }, "11.3280", 1,
       TSelects::Default, 0},
      {"width, empty", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetTextWidth(u"")); }, "0.0000", 0,
       TSelects::Same, 0},
      {"width, very long", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetTextWidth(LongText())); },
       "510192.0000", 0, TSelects::Same, 0},
      {"width of what the font cannot show", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetTextWidth(u"W\u4E2DW")); }, "22.6560", 0, TSelects::Same, 0},
      {"width at 0 points", TStart::SizeZero, [](auto& p, auto&) { return Show(p.GetTextWidth(u"W")); }, "0.9440", 0,
       TSelects::Same, 0},
      {"width below 0 points", TStart::SizeBelow, [](auto& p, auto&) { return Show(p.GetTextWidth(u"W")); }, "0.9440",
       0, TSelects::Same, 0},
      {"width in millimetres", TStart::Helvetica,
       [](auto& p, auto&) {
         // Results come back in the document's unit, and 1 stands for millimetres: 11.328 * 25.4 /
         // 72 = 3.9963. The unit is set inside the row, so it ends with that row's facade.
         p.SetMeasurementUnits(1);
         return Show(p.GetTextWidth(u"W"));
       },
       "3.9963", 0, TSelects::Same, 0},
      {"height, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetTextHeight() > 0 ? 1 : 0); }, "1", 1,
       TSelects::Default, 0},
      {"ascent, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetTextAscent() > 0 ? 1 : 0); }, "1", 1,
       TSelects::Default, 0},
      {"descent, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetTextDescent() < 0 ? 1 : 0); }, "1", 1,
       TSelects::Default, 0},
      {"bound 1, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetTextBound(1) < 0 ? 1 : 0); }, "1", 1,
       TSelects::Default, 0},
      {"bounds 0 and 5", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetTextBound(0)) + Show(p.GetTextBound(5)); }, "0.00000.0000", 0,
       TSelects::Same, 0},
      {"size at 0 points", TStart::SizeZero, [](auto& p, auto&) { return Show(p.GetTextSize()); }, "1.0000", 0,
       TSelects::Same, kKept},
      {"size", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetTextSize()); }, "12.0000", 0, TSelects::Same,
       kKept},
      {"size below 0 points", TStart::SizeBelow, [](auto& p, auto&) { return Show(p.GetTextSize()); }, "1.0000", 0,
       TSelects::Same, kKept},
      {"wrapped", TStart::NoFont, [](auto& p, auto&) { return Show(p.GetWrappedText(20, u"|", u"ab cd")); },
       "\"ab|cd|\"", 1, TSelects::Default, 0},
      {"wrapped, empty", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetWrappedText(30, u"|", u"")); },
       "\"\"", 0, TSelects::Same, 0},
      {"wrapped, as wide as W", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetWrappedText(11.328, u"|", u"ab cd")); }, "\"\"", 0, TSelects::Same, 0},
      // Five words to a line of 300 points: 1800 lines.
      {"wrapped, very long", TStart::Helvetica,
       [](auto& p, auto&) {
         // The delimiter follows each line, the last one included, as in "ab|cd|", so counting the
         // bars counts the lines. One word with its blank is 56.688 points wide: five take 283.44
         // of the 300, a sixth would need 340.1, and 9000 words make 1800 lines.
         const std::u16string wrapped = p.GetWrappedText(300, u"|", LongText());
         return Show(static_cast<int32_t>(std::count(wrapped.begin(), wrapped.end(), u'|')));
       },
       "1800", 0, TSelects::Same, 0},
      {"wrapped with break strings", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetWrappedTextBreakString(20, u"|", u"ab cd\r\nef")); }, "\"ab|cd\r\n|ef|\"",
       0, TSelects::Same, 0},
      {"wrapped with break strings, no font", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.GetWrappedTextBreakString(5, u"|", u"ab")); }, "\"\"", 1, TSelects::Default,
       0},
      {"line count", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetWrappedTextLineCount(20, u"ab cd")); },
       "2", 0, TSelects::Same, 0},
      {"line count, very long", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetWrappedTextLineCount(300, LongText())); }, "1800", 0, TSelects::Same, 0},
      {"line count, as wide as W", TStart::NoFont,
       [](auto& p, auto&) { return Show(p.GetWrappedTextLineCount(11.328, u"ab")); }, "0", 1, TSelects::Default, 0},
      {"line count at 0 points, width 0", TStart::SizeZero,
       [](auto& p, auto&) { return Show(p.GetWrappedTextLineCount(0, u"ab cd")); }, "0", 0, TSelects::Same, 0},
      {"line count below 0 points", TStart::SizeBelow,
       [](auto& p, auto&) { return Show(p.GetWrappedTextLineCount(2, u"ab cd")); }, "2", 0, TSelects::Same, 0},
      {"wrapped height, as wide as W", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetWrappedTextHeight(11.328, u"ab cd")); }, "0.0000", 0, TSelects::Same, 0},
      {"wrapped height, very long", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetWrappedTextHeight(300, LongText()) / p.GetTextHeight()); }, "1800.0000", 0,
       TSelects::Same, 0},
  };
  // The measuring methods need a width greater than that of W. At exactly 11.328 the wrapped text
  // is empty and the line count and height are 0, and yet the call has measured: the code is
  // cleared, and a missing font is added. Of this table only GetTextSize leaves the code alone.
  RunRows(rows);
}

// Metrics scale with the size and come back in the document's units; a
// size of 0, below 0 or no number at all is taken as 1 point.
TEST_F(FontTextCallsTest, MetricsFollowTheSizeAndTheUnits) {
  ASSERT_NE(Pdf.AddStandardFont(4), 0);
  // The values are read anew at each call, under the size and unit then in force. The order is
  // fixed and the checks below use it by index: 0 height, 1 ascent, 2 descent, 3 to 6 the bounds 1
  // to 4, and 7 the width of a text.
  const auto metrics = [this] {
    return std::vector<double>{
        Pdf.GetTextHeight(), Pdf.GetTextAscent(), Pdf.GetTextDescent(), Pdf.GetTextBound(1),
        Pdf.GetTextBound(2), Pdf.GetTextBound(3), Pdf.GetTextBound(4),  Pdf.GetTextWidth(u"Folioforge")};
  };
  const std::vector<double> at12 = metrics();
  // The line height spans the font box.
  EXPECT_NEAR(at12[0], at12[4] - at12[6], 1e-9);
  // Ascent and descent are measured from the baseline, with up as positive, so the descent is a
  // negative number and not a depth. Code that adds the two to get a height would come out too
  // small.
  EXPECT_GT(at12[1], 0);
  EXPECT_LT(at12[2], 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 0, a negative size and NaN must all end at 1 point, the same as in the starts SizeZero and
  // SizeBelow. 1000 shows that there is no upper limit up to there, and that metrics are not
  // rounded to whole units at some size.
  const std::pair<double, double> sizes[] = {{0, 1}, {-6, 1}, {nan, 1}, {1000, 1000}};  // asked, taken
  for (const auto& [asked, taken] : sizes) {
    SCOPED_TRACE(asked);
    ASSERT_EQ(Pdf.SetTextSize(asked), 1);
    EXPECT_EQ(Pdf.GetTextSize(), taken);
    const std::vector<double> scaled = metrics();
    // Everything is compared with the values at 12 points, so no metric of the font has to be
    // written down. At a size of 1 each value must be a twelfth of the first one, and at 1000 it
    // must be 1000 / 12, about 83.3, times as large.
    for (size_t i = 0; i < at12.size(); ++i) EXPECT_NEAR(scaled[i], at12[i] * taken / 12, 1e-9) << i;
  }
  // Back to 12 points, so that the next comparison differs from the first one in the unit alone.
  // Unit 2 is inches, which makes each value a 72nd of what it was in points.
  ASSERT_EQ(Pdf.SetTextSize(12), 1);
  Pdf.SetMeasurementUnits(2);
  const std::vector<double> inches = metrics();
  for (size_t i = 0; i < at12.size(); ++i) EXPECT_NEAR(inches[i], at12[i] / 72, 1e-9) << i;
}

// Setting the size or saving a style needs a font and adds Helvetica when none is selected; the
// other setters tried without a font leave the document without one. Alignment, underline,
// highlight and text mode answer 1 even for numbers out of range, and the mode row draws
// afterwards so that the saved file is checked with it.
TEST_F(FontTextCallsTest, SettingTheTextState) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In PDF/A mode CMYK colours, separation colours and shaders are refused with 601, while RGB is
  // taken. The mode is looked at before the name: neither Spot nor Sky exists in those rows, and
  // still the code is 601, whereas an unknown separation colour outside PDF/A answers 0 and keeps
  // the code.
  const std::vector<TRow> rows = {
      {"size, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.SetTextSize(20)); }, "1", 1,
       TSelects::Default, kKept},
      {"size 0", TStart::Helvetica, [](auto& p, auto&) { return Show(p.SetTextSize(0)); }, "1", 0, TSelects::Same,
       kKept},
      {"size -5, then text", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetTextSize(-5) * 10 + p.DrawText(72, 700, u"x")); }, "11", 0, TSelects::Same,
       kKept},
      {"size NaN, then text", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.SetTextSize(nan) * 10 + p.DrawText(72, 700, u"x")); }, "11", 0,
       TSelects::Same, kKept},
      {"alignment -1, 9", TStart::NoFont, [](auto& p, auto&) { return Show(p.SetTextAlign(-1) + p.SetTextAlign(9)); },
       "2", 0, TSelects::Same, kKept},
      {"underline 7", TStart::NoFont, [](auto& p, auto&) { return Show(p.SetTextUnderline(7)); }, "1", 0,
       TSelects::Same, kKept},
      {"highlight 3", TStart::NoFont, [](auto& p, auto&) { return Show(p.SetTextHighlight(3)); }, "1", 0,
       TSelects::Same, kKept},
      {"mode 9, then text", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetTextMode(9) * 10 + p.DrawText(72, 700, u"x")); }, "11", 0, TSelects::Same,
       kKept},
      {"colour", TStart::PDFA, [](auto& p, auto&) { return Show(p.SetTextColor(1, 0, 0)); }, "1", 0, TSelects::Same,
       kKept},
      {"CMYK colour", TStart::NoFont, [](auto& p, auto&) { return Show(p.SetTextColorCMYK(0, 1, 1, 0)); }, "1", 0,
       TSelects::Same, kKept},
      {"CMYK colour, PDF/A", TStart::PDFA, [](auto& p, auto&) { return Show(p.SetTextColorCMYK(0, 1, 1, 0)); }, "0", 0,
       TSelects::Same, 601},
      {"CMYK highlight, PDF/A", TStart::PDFA,
       [](auto& p, auto&) { return Show(p.SetTextHighlightColorCMYK(0, 1, 1, 0)); }, "0", 0, TSelects::Same, 601},
      {"CMYK underline, PDF/A", TStart::PDFA,
       [](auto& p, auto&) { return Show(p.SetTextUnderlineColorCMYK(0, 1, 1, 0)); }, "0", 0, TSelects::Same, 601},
      {"RGB highlight and underline, PDF/A", TStart::PDFA,
       [](auto& p, auto&) { return Show(p.SetTextHighlightColor(1, 1, 0) + p.SetTextUnderlineColor(0, 0, 1)); }, "2", 0,
       TSelects::Same, kKept},
      {"CMYK highlight and underline", TStart::Helvetica,
       [](auto& p, auto&) {
         return Show(p.SetTextHighlightColorCMYK(0, 0, 1, 0) + p.SetTextUnderlineColorCMYK(1, 0, 0, 0));
       },
       "2", 0, TSelects::Same, kKept},
      {"separation colours", TStart::Helvetica,
       [](auto& p, auto&) {
         // A separation colour has to be defined in the document before text can use it by name.
         // The answers for text, highlight and underline take the hundreds, tens and ones, so
         // "111" means that all three were accepted and a 0 shows which one was not.
         p.AddSeparationColor(u"Spot", 0, 1, 0, 0, 0);
         return Show(p.SetTextColorSep(u"Spot", 0.5) * 100 + p.SetTextHighlightColorSep(u"Spot", 1) * 10 +
                     p.SetTextUnderlineColorSep(u"Spot", 1));
       },
       "111", 0, TSelects::Same, kKept},
      {"unknown separation colours", TStart::Helvetica,
       [](auto& p, auto&) {
         // None is only a name that was not defined here. The sum is 0 only if all three setters
         // refuse it, and no code is set, so the answer alone tells the caller.
         return Show(p.SetTextColorSep(u"None", 0.5) + p.SetTextHighlightColorSep(u"None", 1) +
                     p.SetTextUnderlineColorSep(u"None", 1));
       },
       "0", 0, TSelects::Same, kKept},
      {"separation colour, PDF/A", TStart::PDFA, [](auto& p, auto&) { return Show(p.SetTextColorSep(u"Spot", 1)); },
       "0", 0, TSelects::Same, 601},
      {"shader", TStart::Helvetica,
       [](auto& p, auto&) {
         p.NewRGBAxialShader(u"Sky", 0, 0, 1, 1, 1, 100, 0, 0, 0, 1, 1);
         // Shader names are told apart by letter case: Sky is found and sky is not, which gives 1
         // * 10 + 0. The shader is made in the same row because it belongs to the row's own
         // facade.
         return Show(p.SetTextShader(u"Sky") * 10 + p.SetTextShader(u"sky"));
       },
       "10", 0, TSelects::Same, kKept},
      {"shader, PDF/A", TStart::PDFA, [](auto& p, auto&) { return Show(p.SetTextShader(u"Sky")); }, "0", 0,
       TSelects::Same, 601},
      {"underline dash and widths", TStart::NoFont,
       [](auto& p, auto&) {
         return Show(p.SetTextUnderlineDash(3, 1) + p.SetTextUnderlineWidth(0.5) + p.SetTextUnderlineDistance(-2));
       },
       "3", 0, TSelects::Same, kKept},
      {"custom underline dash", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetTextUnderlineCustomDash(u"3 1 0.5 1", 2)); }, "1", 0, TSelects::Same,
       kKept},
      // The pattern reaches the content stream: anything but numbers is refused.
      {"custom underline dash that is no pattern", TStart::Helvetica,
       [](auto& p, auto&) {
         // The first string would close the dash array and go on with operators of its own if it
         // were copied as it stands. The empty string and the negative length are no patterns
         // either. The answers are added, so 0 means that each of the three was refused.
         return Show(p.SetTextUnderlineCustomDash(u"3] 0 d (x) Tj [1", 0) + p.SetTextUnderlineCustomDash(u"", 0) +
                     p.SetTextUnderlineCustomDash(u"-3 1", 0));
       },
       "0", 0, TSelects::Same, kKept},
      {"spacing, scaling, rise", TStart::NoFont,
       [](auto& p, auto&) {
         // Six calls that each answer 1. Negative spacing, a negative rise and a scaling of 0 are
         // accepted as they come, so a caller gets no warning about them, and none of the six
         // needs a font.
         return Show(p.SetTextSpacing(-2) + p.SetTextWordSpacing(3) + p.SetTextCharSpacing(1) + p.SetTextScaling(0) +
                     p.SetTextRise(-4) + p.ClearTextFormatting());
       },
       "6", 0, TSelects::Same, kKept},
      {"empty break string, then wrapped lines", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetBreakString(u"") * 10 + p.GetWrappedTextLineCount(20, u"ab\r\ncd ef")); },
       "13", 0, TSelects::Same, 0},
      {"empty break string, then a box", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SetBreakString(u"") * 10 + p.DrawTextBox(72, 700, 20, 100, u"ab cd", 0)); },
       "12", 0, TSelects::Same, 0},
      {"save style, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.SaveStyle(u"Body")); }, "1", 1,
       TSelects::Default, kKept},
      {"apply a saved style", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SaveStyle(u"Body") * 10 + p.ApplyStyle(u"Body")); }, "11", 0, TSelects::Same,
       kKept},
      {"apply an unknown style", TStart::Helvetica, [](auto& p, auto&) { return Show(p.ApplyStyle(u"Body")); }, "0", 0,
       TSelects::Same, kKept},
      {"apply a style of another letter case", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SaveStyle(u"Body") * 10 + p.ApplyStyle(u"body")); }, "10", 0, TSelects::Same,
       kKept},
      {"remove a style", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.SaveStyle(u"") * 100 + p.RemoveStyle(u"") * 10 + p.RemoveStyle(u"")); },
       "110", 0, TSelects::Same, kKept},
  };
  // An empty break string is accepted, and text still wraps: the text with one line break and one
  // blank gives 3 lines, and the box draws 2. Style names are told apart by letter case, so body
  // does not find Body. An empty name is a valid one; it can be saved and removed, and "110" shows
  // that it is gone after one removal.
  RunRows(rows);
}

// HTML text draws with four fonts of its own and leaves the caller's font selected. With no font
// selected, Helvetica is added first, which makes 1 + 4 = 5. An empty text stops at that one font,
// and a width of 0, below 0 or NaN is refused before any font is added.
TEST_F(FontTextCallsTest, HtmlText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::u16string longHtml;
  // 2000 words with two changes of font in each, so the text is long in the number of separate
  // pieces as well as in characters. It has to overflow the box, whose answer is the part that did
  // not fit, and is only tested for being filled.
  for (int i = 0; i < 2000; ++i) longHtml += u"<b>Folio</b><i>forge</i> ";
  // HTML text starts at 10 points whatever the selected size is. "W W" is (944 + 278 + 944) * 10 /
  // 1000 = 21.66 wide. The height row scales the HTML height by 12 / 10 and takes off the height
  // of a line at 12 points, which leaves 0. It is GetTextHeight in that row that clears the code.
  const std::vector<TRow> rows = {
      // The four HTML fonts are added with the first text, which is 10 points
      // unless the markup says otherwise.
      {"text", TStart::Helvetica, [](auto& p, auto&) { return Show(p.DrawHTMLText(72, 700, 200, u"<b>a</b>")); }, "1",
       4, TSelects::Same, kKept},
      {"text, no font", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawHTMLText(72, 700, 200, u"a")); }, "1", 5,
       TSelects::Default, kKept},
      {"empty text", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawHTMLText(72, 700, 200, u"")); }, "1", 1,
       TSelects::Default, kKept},
      {"width 0", TStart::NoFont, [](auto& p, auto&) { return Show(p.DrawHTMLText(72, 700, 0, u"a")); }, "0", 0,
       TSelects::Same, kKept},
      {"width NaN", TStart::Helvetica, [&](auto& p, auto&) { return Show(p.DrawHTMLText(72, 700, nan, u"a")); }, "0", 0,
       TSelects::Same, kKept},
      {"very long text at 0 points", TStart::SizeZero,
       [&](auto& p, auto&) { return Show(p.DrawHTMLText(72, 700, 300, longHtml)); }, "1", 4, TSelects::Same, kKept},
      {"box, all fits", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawHTMLTextBox(72, 700, 200, 100, u"<i>a</i>")); }, "\"\"", 4,
       TSelects::Same, kKept},
      {"box, very long", TStart::Helvetica,
       [&](auto& p, auto&) { return Show(p.DrawHTMLTextBox(72, 700, 300, 100, longHtml).empty() ? 0 : 1); }, "1", 4,
       TSelects::Same, kKept},
      {"box, width -1", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.DrawHTMLTextBox(72, 700, -1, 100, u"a")); }, "\"\"", 0, TSelects::Same,
       kKept},
      {"height", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetHTMLTextHeight(200, u"a") * 12 / 10 - p.GetTextHeight()); }, "0.0000", 4,
       TSelects::Same, 0},
      {"height, empty", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetHTMLTextHeight(200, u"")); }, "0.0000",
       0, TSelects::Same, kKept},
      {"width", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetHTMLTextWidth(500, u"W W")); }, "21.6600", 4,
       TSelects::Same, kKept},
      {"width, no room", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetHTMLTextWidth(0, u"W")); }, "0.0000",
       0, TSelects::Same, kKept},
      {"line count", TStart::Helvetica,
       [](auto& p, auto&) { return Show(p.GetHTMLTextLineCount(200, u"a<br>b<br>c")); }, "3", 4, TSelects::Same, kKept},
      {"line count, width -1", TStart::Helvetica, [](auto& p, auto&) { return Show(p.GetHTMLTextLineCount(-1, u"a")); },
       "0", 0, TSelects::Same, kKept},
      {"bold font of Helvetica", TStart::Helvetica,
       [](auto& p, auto& ids) { return Show(p.SetHTMLBoldFont(u"", ids.Helvetica)); }, "1", 0, TSelects::Same, kKept},
      {"bold font of a removed document", TStart::Helvetica,
       [](auto& p, auto& ids) { return Show(p.SetHTMLBoldFont(u"", ids.Removed)); }, "0", 0, TSelects::Same, kKept},
      {"normal, italic, bold italic fonts of a document id", TStart::Helvetica,
       [](auto& p, auto& ids) {
         // An id that is valid but names a document, and 0, are both no font. The three answers
         // are added, so the expected 0 covers the normal, italic and bold italic setters at once,
         // while the rows before it cover the bold one.
         return Show(p.SetHTMLNormalFont(u"", ids.Document) + p.SetHTMLItalicFont(u"", ids.Document) +
                     p.SetHTMLBoldItalicFont(u"", 0));
       },
       "0", 0, TSelects::Same, kKept},
      // A font set first takes every slot: no Helvetica set is added.
      {"one font set, then text", TStart::Helvetica,
       [](auto& p, auto& ids) {
         // Only the italic font is set, yet the text asks for bold. That no font is added shows
         // that the bold slot was filled as well, since otherwise the drawing would bring in the
         // usual four.
         return Show(p.SetHTMLItalicFont(u"x", ids.Helvetica) * 10 + p.DrawHTMLText(72, 700, 200, u"<b>a</b>"));
       },
       "11", 0, TSelects::Same, kKept},
  };
  RunRows(rows);
}

}  // namespace
}  // namespace folio::pdf::test
