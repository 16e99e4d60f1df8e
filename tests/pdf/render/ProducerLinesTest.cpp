// Lines of both directions as the programs people write them with draw
// them, read in the order each program was given them: cairo (through
// rsvg-convert), Inkscape, LibreOffice Draw and Qt's rich text printed to
// PDF, DejaVu Sans, each line a paragraph of its own direction, on a page
// of right-to-left lines and on one whose Latin lines make it read left to
// right. The text lines (mode 7) are the lines given, and the words and
// phrases (modes 4 and 3) come in their order.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/render/PageRenderer.h"
#include "tests/support/LibreOffice.h"
#include "tests/support/TestSupport.h"

#ifndef FOLIO_RICH_TEXT_PDF
#error "FOLIO_RICH_TEXT_PDF names the program that prints rich text with Qt"
#endif

namespace folio::pdf {
namespace {

using folio::test::Cat;
using folio::test::ReadFileBytes;
using folio::test::RunCachedCommand;
using folio::test::RunCommand;
using folio::test::ShellQuote;
using folio::test::WriteFileBytes;

// A line as given, in its paragraph's direction; the characters between
// the two kSecondFont marks are set in DejaVu Serif (by cairo, Inkscape
// and Qt; LibreOffice Draw's pages here hold one font).
struct TGivenLine {
  std::string Text;
  bool RightToLeft;
};
constexpr char kSecondFont = '\x01';

// Lines that read wrong before (among them ligatures, a glyph for several
// letters, and a line either direction displays alike), and lines of the
// kind that read right.
const TGivenLine kLines[] = {
    {"הפונקציה f(x) מחזירה 3", true},
    {"انظر Windows (XP) هنا", true},
    {"ראו Art. 5(2) של האמנה", true},
    {"לפי ISO 9001 (2015) בלבד", true},
    {"אם x<5 אז (טוב)", true},
    {"See section (סעיף 15(ב)) here", true},
    {"Please see [مرحبا] here.", false},
    {"סעיף 15(ב)(4) לחוק", true},
    {"(القسم ٣) [انظر 7]", true},
    {"ראה [סעיף 7] ו-{הערה} כאן", true},
    {"السلام عليكم", true},
    {"لا", true},
    {"ראה office ו-file כאן", true},
    {"ملف efficient هنا", true},
    {"יש 3 אפשרויות: א, ב, ג.", true},
    {"התקשרו ל-03-1234567 או כתבו ל-info@example.com", true},
};
// Neutrals drawn against the edge of a left-to-right run in a right-to-left
// line, where the display puts the quotation marks or the full stop of the
// run's end: drawn in one word with the run's other end.
const TGivenLine kEdgeNeutralLines[] = {
    {"הריצו git commit -m \"fix\" עכשיו", true},
    {"הריצו \"git fix\" עכשיו", true},
    {"הריצו git fix! עכשיו", true},
    {"ראו את file.txt: שם", true},
};
// Marks drawn with no advance over or under their letters, offset from
// the baseline: Hebrew points (dagesh, shin dot, vowels, rafe), Arabic
// harakat, shadda, tanween, sukun, a combining maddah and a dagger alef,
// the Yiddish patah and komets, and Latin letters with a combining mark
// drawn apart. (A shadda with a vowel is one glyph Inkscape and Qt write
// without its text, so the shadda stands alone here.)
const TGivenLine kMarkLines[] = {
    {"מַה נִּשְׁמָע", true},
    {"كِتَابٌ جَدِيدٌ", true},
    {"אַ גוטן טאָג", true},
    {"محمّد وعليّ", true},
    {"قُرْا\u0653نٌ وَسَمَا\u0653ءٌ", true},
    {"هٰذَا كِتَابٌ", true},
    {"פֿאַר דעם טאָג", true},
    {"בְּרֵאשִׁית בָּרָא", true},
    {"Spın\u0308al Tap and q\u0307 here", false},
};
// Mirrored glyphs in lines whose brackets do not pair, on a page one of
// whose lines (the first) shows how its font names them: Inkscape and Qt
// draw the glyph of the look a right-to-left line shows, cairo and
// LibreOffice that of the character given.
const TGivenLine kNamingLines[] = {
    {"אם x<5 אז (טוב)", true},      {"הוא ציטט «משהו» אחר", true}, {"הערך <קטן> מהגבול", true},
    {"א) פריט ראשון ברשימה", true}, {"ב] הערה שנייה כאן", true},   {"ציטוט ‹קצר› בלבד", true},
};
// The same with a line whose guillemets are set in a second font, which
// no line shows the naming of: its glyphs read as the program drew them.
const TGivenLine kTwoFontLines[] = {
    {"אם x<5 אז (טוב)", true},
    {"הוא ציטט «משהו» אחר", true},
    {"והוא ציטט \x01«\x01עוד\x01»\x01 משהו", true},
};
// Left-to-right lines among right-to-left ones: a Latin line with a
// right-to-left citation (which Inkscape lays out run by run: the number
// in it not turned around with the citation), a line starting with a
// number, and one with a quoted Arabic phrase.
const TGivenLine kLeftToRightLines[] = {
    {"שלום לכולם, זו שורה ראשונה", true},
    {"See section (סעיף 15(ב)) here", false},
    {"ועוד שורה בעברית כאן", true},
    {"2 items in קטגוריה (א) were found", false},
    {"The phrase «كتاب الأيام» is quoted here", false},
    {"שורה אחרונה בעברית", true},
};
// The same among right-to-left lines set full, from margin to margin (Qt
// parts them over two lines, justified).
const TGivenLine kJustifiedLines[] = {
    {"שורה ארוכה מאוד בעברית שממלאת את כל רוחב העמוד הזה מקצה לקצה ועוד קצת", true},
    {"See section (סעיף 15(ב)) here", false},
    {"עוד שורה ארוכה מאוד בעברית שממלאת את כל רוחב העמוד הזה מקצה לקצה", true},
    {"The phrase «كتاب الأيام» is quoted here", false},
};
const char* const kLatin[] = {"Plain words read from left to right on this page.",
                              "More plain words in a row of Latin text keep it so."};

// The lines of a page: the lines alone, or between Latin lines.
std::vector<TGivenLine> PageLines(std::span<const TGivenLine> Lines, bool LeftToRight) {
  std::vector<TGivenLine> page;
  if (LeftToRight) {
    for (const char* latin : kLatin) page.push_back({latin, false});
  }
  page.insert(page.end(), Lines.begin(), Lines.end());
  if (LeftToRight) {
    for (const char* latin : kLatin) page.push_back({latin, false});
  }
  return page;
}

// Text without the marks of the second font, which Text holds when
// SecondFont.
std::string Plain(const std::string& Text, bool* SecondFont = nullptr) {
  std::string plain;
  for (char c : Text) {
    if (c != kSecondFont) plain += c;
  }
  if (SecondFont) *SecondFont = plain.size() != Text.size();
  return plain;
}

// Text escaped for XML, each run between kSecondFont marks wrapped in
// Open and Close.
std::string Escaped(const std::string& Text, const std::string& Open = "", const std::string& Close = "") {
  std::string escaped;
  bool second = false;
  for (char c : Text) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '&') {
      escaped += "&amp;";
    } else if (c == kSecondFont) {
      escaped += second ? Close : Open;
      second = !second;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// An SVG picture of the lines: left-to-right ones from x = 40, right-to-left
// ones ending at x = 560.
std::string PictureOf(const std::vector<TGivenLine>& Lines) {
  std::string svg = Cat(R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height=")",
                        std::to_string(40 + 26 * Lines.size()), R"(">)");
  int y = 30;
  for (const TGivenLine& line : Lines) {
    svg += Cat(R"(<text y=")", std::to_string(y), R"(" font-family="DejaVu Sans" font-size="14" )",
               line.RightToLeft ? R"(x="560" direction="rtl" style="direction:rtl")" : R"(x="40")", ">",
               Escaped(line.Text, R"(<tspan font-family="DejaVu Serif">)", "</tspan>"), "</text>\n");
    y += 26;
  }
  return svg + "</svg>\n";
}

// A page of a drawing: one text box, a paragraph a line, each of its own
// writing mode.
std::string DrawingPageOf(const std::string& Name, const std::vector<TGivenLine>& Lines) {
  std::string text;
  for (const TGivenLine& line : Lines) {
    text += Cat(R"(<text:p text:style-name=")", line.RightToLeft ? "P1" : "P2", R"(">)", Escaped(Plain(line.Text)),
                "</text:p>\n");
  }
  return Cat(R"(<draw:page draw:name=")", Name, R"(" draw:master-page-name="Default">
<draw:frame draw:style-name="gr1" svg:x="1cm" svg:y="1cm" svg:width="19cm" svg:height="27cm"><draw:text-box>
)",
             text, "</draw:text-box></draw:frame></draw:page>\n");
}

// A page of Qt's rich text: a paragraph a line, each in its direction,
// justified.
std::string RichTextOf(const std::vector<TGivenLine>& Lines) {
  std::string html = R"(<html><body style="font-family: 'DejaVu Sans'; font-size: 14pt">)";
  for (const TGivenLine& line : Lines) {
    html += Cat(R"(<p align="justify" dir=")", line.RightToLeft ? "rtl" : "ltr", R"(">)",
                Escaped(line.Text, R"(<span style="font-family: 'DejaVu Serif'">)", "</span>"), "</p>\n");
  }
  return html + "</body></html>\n";
}

// Text without the marks of direction, its compatibility characters (the
// Arabic presentation forms some programs name their glyphs by) as the
// letters they stand for, and its marks in their canonical order.
std::string Folded(const std::u16string& Text) {
  icu::UnicodeString text(Text.data(), static_cast<int32_t>(Text.size()));
  for (const char16_t mark : {u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E', u'\u2066',
                              u'\u2067', u'\u2068', u'\u2069'})
    text.findAndReplace(icu::UnicodeString(mark), icu::UnicodeString());
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string folded;
  if (U_SUCCESS(status)) nfkc->normalize(text, status).toUTF8String(folded);
  return folded;
}

std::string Folded(const std::string& Text) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(Text);
  return Folded(std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length()));
}

// Text with the mirrored glyphs each program draws for it where it does
// not name them by their look (guillemets turned).
std::string Turned(const std::string& Text) {
  std::string turned;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text.compare(i, 2, "«") == 0) {
      turned += "»";
      ++i;
    } else if (Text.compare(i, 2, "»") == 0) {
      turned += "«";
      ++i;
    } else {
      turned += Text[i];
    }
  }
  return turned;
}

std::vector<std::string> WordsOf(const std::string& Text) {
  std::istringstream in(Text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The words of the texts of positioned words or phrases (modes 3 to 6).
std::vector<std::string> PlacedWordsOf(const std::string& Csv) {
  static const std::regex kText(R"re(^[-\d.]+,[-\d.]+,[-\d.]+,[-\d.]+,[-\d.]+,"((?:[^"]|"")*)")re");
  std::vector<std::string> words;
  std::istringstream lines(Csv);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, kText)) {
      ADD_FAILURE() << "not a positioned word: " << line;
      continue;
    }
    for (const std::string& word : WordsOf(std::regex_replace(match[1].str(), std::regex("\"\""), "\"")))
      words.push_back(word);
  }
  return words;
}

// A program, and the file and page (0-based) of each page of lines it made.
struct TMade {
  const char* Program;
  std::vector<std::filesystem::path> Files;
  std::vector<int32_t> Pages;
  // Whether it names mirrored glyphs by their look, and sets a second font.
  bool ByLook;
  bool SecondFont;
};

// A page of lines to make, and what to read of it.
struct TPageCase {
  const char* Name;
  std::span<const TGivenLine> Lines;
  bool LeftToRight;
  // Whether the words and phrases (modes 4 and 3) are read too, and
  // whether a program may part a line (a paragraph set full) over lines.
  bool Words;
  bool Parted = false;
};
const TPageCase kPages[] = {
    {"lines", kLines, false, true},
    {"lines among Latin", kLines, true, true},
    {"edge neutrals", kEdgeNeutralLines, false, false},
    {"edge neutrals among Latin", kEdgeNeutralLines, true, false},
    {"marks", kMarkLines, false, true},
    {"marks among Latin", kMarkLines, true, true},
    {"namings", kNamingLines, false, false},
    {"namings among Latin", kNamingLines, true, false},
    {"two fonts", kTwoFontLines, false, false},
    {"left-to-right lines", kLeftToRightLines, false, false},
    {"left-to-right lines set full", kJustifiedLines, false, false, true},
};

class ProducerLinesTest : public ::testing::Test {
protected:
  // The text of page Page (0-based) of File in Mode, folded.
  std::string TextOf(const std::filesystem::path& File, int32_t Page, int32_t Mode) {
    TPDFRenderer renderer;
    std::string error;
    EXPECT_TRUE(renderer.Open(ReadFileBytes(File), "", error)) << error;
    TTextCollectorSetup setup;
    // As the text lines are read: lines across the page.
    if (Mode == 7) {
      setup.Options.IgnoreFont = setup.Options.IgnoreColor = true;
      setup.Options.IgnoreBlocks = setup.Options.IgnoreDescenders = true;
    }
    const std::u16string text = renderer.ExtractText(Page, Mode, setup, error);
    EXPECT_TRUE(error.empty()) << error;
    return Folded(text);
  }

  // Each page of Pages set by each program (cairo, Inkscape, LibreOffice
  // Draw, Qt), its files in Dir.
  std::vector<TMade> MadeByEveryProgram(const std::vector<std::vector<TGivenLine>>& Pages) {
    std::string drawingPages;
    std::vector<std::filesystem::path> svgs, richTexts;
    for (size_t p = 0; p < Pages.size(); ++p) {
      svgs.push_back(Dir / Cat("page", std::to_string(p), ".svg"));
      WriteFileBytes(svgs.back(), PictureOf(Pages[p]));
      richTexts.push_back(Dir / Cat("page", std::to_string(p), ".html"));
      WriteFileBytes(richTexts.back(), RichTextOf(Pages[p]));
      drawingPages += DrawingPageOf(Cat("page", std::to_string(p)), Pages[p]);
    }
    WriteFileBytes(Dir / "drawing.fodg", folio::test::LibreOfficeTextDrawing("29.7cm", drawingPages));

    std::vector<TMade> made(4);
    made[0] = {"cairo", {}, {}, false, true};
    made[1] = {"Inkscape", {}, {}, true, true};
    made[2] = {"LibreOffice Draw", {}, {}, false, false};
    made[3] = {"Qt", {}, {}, true, true};
    std::string inkscape = "inkscape --export-type=pdf";
    for (size_t p = 0; p < Pages.size(); ++p) {
      const std::filesystem::path cairo = Dir / Cat("cairo", std::to_string(p), ".pdf");
      const auto run =
          RunCommand(Cat("rsvg-convert -f pdf -o ", ShellQuote(cairo.string()), " ", ShellQuote(svgs[p].string())));
      EXPECT_EQ(run.ExitCode, 0) << run.Output;
      made[0].Files.push_back(cairo);
      // Inkscape writes each picture's PDF beside it.
      made[1].Files.push_back(std::filesystem::path(svgs[p]).replace_extension(".pdf"));
      inkscape += Cat(" ", ShellQuote(svgs[p].string()));
      made[2].Files.push_back(Dir / "lo" / "drawing.pdf");
      made[3].Files.push_back(Dir / "qt.pdf");
      made[0].Pages.push_back(0);
      made[1].Pages.push_back(0);
      made[2].Pages.push_back(static_cast<int32_t>(p));
      made[3].Pages.push_back(static_cast<int32_t>(p));
    }
    const auto drawn = RunCachedCommand(inkscape + " >/dev/null 2>&1", svgs, made[1].Files);
    EXPECT_EQ(drawn.ExitCode, 0) << drawn.Output;
    const auto converted = RunCachedCommand(
        folio::test::LibreOfficeConvertCommand("pdf", {Dir / "drawing.fodg"}, Dir / "lo", Dir / "profile"),
        {Dir / "drawing.fodg"}, {made[2].Files[0]});
    EXPECT_EQ(converted.ExitCode, 0) << converted.Output;
    std::string printing =
        Cat("QT_QPA_PLATFORM=offscreen ", ShellQuote(FOLIO_RICH_TEXT_PDF), " ", ShellQuote(made[3].Files[0].string()));
    for (const std::filesystem::path& page : richTexts) printing += Cat(" ", ShellQuote(page.string()));
    const auto printed = RunCommand(printing + " 2>&1");
    EXPECT_EQ(printed.ExitCode, 0) << printed.Output;
    return made;
  }

  folio::test::TTempDir Dir;
};

// Every line reads as its program was given it, on pages of either
// direction, in text lines (mode 7), and, where asked, its words and
// phrases come in their order (modes 4 and 3): right-to-left lines with
// left-to-right runs, brackets and neutrals; marks with their letters;
// mirrored glyphs as the page shows their font names them; left-to-right
// lines among right-to-left ones. A line whose font no line shows the
// naming of reads its mirrored glyphs as drawn.
TEST_F(ProducerLinesTest, EveryLineReadsInTheOrderItsProgramWasGivenIt) {
  for (const char* tool : {"rsvg-convert", "inkscape", "soffice"}) REQUIRE_TOOL(tool);
  std::vector<std::vector<TGivenLine>> pages;
  for (const TPageCase& page : kPages) pages.push_back(PageLines(page.Lines, page.LeftToRight));
  const std::vector<TMade> made = MadeByEveryProgram(pages);
  for (const TMade& program : made) {
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE(Cat(program.Program, ", page of ", kPages[p].Name));
      std::string lines;
      for (const TGivenLine& line : pages[p]) {
        bool secondFont = false;
        const std::string text = Plain(line.Text, &secondFont);
        lines += Folded(secondFont && program.SecondFont && program.ByLook ? Turned(text) : text) + "\n";
      }
      const std::string text = TextOf(program.Files[p], program.Pages[p], 7);
      if (kPages[p].Parted) {
        EXPECT_EQ(WordsOf(text), WordsOf(lines));
      } else {
        EXPECT_EQ(text, lines);
      }
      if (!kPages[p].Words) continue;
      for (const int32_t mode : {3, 4}) {
        EXPECT_EQ(PlacedWordsOf(TextOf(program.Files[p], program.Pages[p], mode)), WordsOf(lines)) << mode;
      }
    }
  }
}

}  // namespace
}  // namespace folio::pdf
