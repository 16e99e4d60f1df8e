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

struct TGivenLine {
  std::string Text;
  bool RightToLeft;
};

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

std::string Escaped(const std::string& Text) {
  std::string escaped;
  for (char c : Text) {
    if (c == '<') {
      escaped += "&lt;";
    } else if (c == '&') {
      escaped += "&amp;";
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
               Escaped(line.Text), "</text>\n");
    y += 26;
  }
  return svg + "</svg>\n";
}

// A page of a drawing: one text box, a paragraph a line, each of its own
// writing mode.
std::string DrawingPageOf(const std::string& Name, const std::vector<TGivenLine>& Lines) {
  std::string text;
  for (const TGivenLine& line : Lines) {
    text +=
        Cat(R"(<text:p text:style-name=")", line.RightToLeft ? "P1" : "P2", R"(">)", Escaped(line.Text), "</text:p>\n");
  }
  return Cat(R"(<draw:page draw:name=")", Name, R"(" draw:master-page-name="Default">
<draw:frame draw:style-name="gr1" svg:x="1cm" svg:y="1cm" svg:width="19cm" svg:height="15cm"><draw:text-box>
)",
             text, "</draw:text-box></draw:frame></draw:page>\n");
}

// A page of Qt's rich text: a paragraph a line, each in its direction.
std::string RichTextOf(const std::vector<TGivenLine>& Lines) {
  std::string html = R"(<html><body style="font-family: 'DejaVu Sans'; font-size: 14pt">)";
  for (const TGivenLine& line : Lines)
    html += Cat(R"(<p dir=")", line.RightToLeft ? "rtl" : "ltr", R"(">)", Escaped(line.Text), "</p>\n");
  return html + "</body></html>\n";
}

// Text without the marks of direction, its compatibility characters (the
// Arabic presentation forms some programs name their glyphs by) as the
// letters they stand for.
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

// A program's file, and the page of each page of lines in it.
struct TMade {
  const char* Program;
  std::filesystem::path Files[2];
  int32_t Pages[2];
};
const char* const kPageNames[] = {"right-to-left", "left-to-right"};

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

  // Pages[0] set right to left and Pages[1] left to right by each program
  // (cairo, Inkscape, LibreOffice Draw, Qt), its files in Dir.
  std::vector<TMade> MadeByEveryProgram(const std::vector<TGivenLine> (&pages)[2]) {
    std::string drawingPages;
    std::vector<std::filesystem::path> svgs, richTexts;
    for (size_t p = 0; p < 2; ++p) {
      svgs.push_back(Dir / Cat(kPageNames[p], ".svg"));
      WriteFileBytes(svgs.back(), PictureOf(pages[p]));
      richTexts.push_back(Dir / Cat(kPageNames[p], ".html"));
      WriteFileBytes(richTexts.back(), RichTextOf(pages[p]));
      drawingPages += DrawingPageOf(kPageNames[p], pages[p]);
    }
    WriteFileBytes(Dir / "drawing.fodg", folio::test::LibreOfficeTextDrawing("17cm", drawingPages));

    std::vector<TMade> made;
    made.push_back({"cairo", {Dir / "cairo-0.pdf", Dir / "cairo-1.pdf"}, {0, 0}});
    for (size_t p = 0; p < 2; ++p) {
      const auto run = RunCommand(
          Cat("rsvg-convert -f pdf -o ", ShellQuote(made.back().Files[p].string()), " ", ShellQuote(svgs[p].string())));
      EXPECT_EQ(run.ExitCode, 0) << run.Output;
    }
    // Inkscape writes each picture's PDF beside it.
    made.push_back({"Inkscape", {Dir / Cat(kPageNames[0], ".pdf"), Dir / Cat(kPageNames[1], ".pdf")}, {0, 0}});
    const auto inkscape = RunCachedCommand(Cat("inkscape --export-type=pdf ", ShellQuote(svgs[0].string()), " ",
                                               ShellQuote(svgs[1].string()), " >/dev/null 2>&1"),
                                           svgs, {made.back().Files[0], made.back().Files[1]});
    EXPECT_EQ(inkscape.ExitCode, 0) << inkscape.Output;
    made.push_back({"LibreOffice Draw", {Dir / "lo" / "drawing.pdf", Dir / "lo" / "drawing.pdf"}, {0, 1}});
    const auto drawn = RunCachedCommand(
        folio::test::LibreOfficeConvertCommand("pdf", {Dir / "drawing.fodg"}, Dir / "lo", Dir / "profile"),
        {Dir / "drawing.fodg"}, {made.back().Files[0]});
    EXPECT_EQ(drawn.ExitCode, 0) << drawn.Output;
    made.push_back({"Qt", {Dir / "qt.pdf", Dir / "qt.pdf"}, {0, 1}});
    const auto printed = RunCommand(Cat(
        "QT_QPA_PLATFORM=offscreen ", ShellQuote(FOLIO_RICH_TEXT_PDF), " ", ShellQuote(made.back().Files[0].string()),
        " ", ShellQuote(richTexts[0].string()), " ", ShellQuote(richTexts[1].string()), " 2>&1"));
    EXPECT_EQ(printed.ExitCode, 0) << printed.Output;
    return made;
  }

  folio::test::TTempDir Dir;
};

TEST_F(ProducerLinesTest, EveryLineReadsInTheOrderItsProgramWasGivenIt) {
  for (const char* tool : {"rsvg-convert", "inkscape", "soffice"}) REQUIRE_TOOL(tool);
  const std::vector<TGivenLine> pages[] = {PageLines(kLines, false), PageLines(kLines, true)};
  const std::vector<TMade> made = MadeByEveryProgram(pages);
  for (const TMade& program : made) {
    for (size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(Cat(program.Program, ", ", kPageNames[p], " page"));
      std::string lines;
      for (const TGivenLine& line : pages[p]) lines += line.Text + "\n";
      EXPECT_EQ(TextOf(program.Files[p], program.Pages[p], 7), lines);
      for (const int32_t mode : {3, 4}) {
        EXPECT_EQ(PlacedWordsOf(TextOf(program.Files[p], program.Pages[p], mode)), WordsOf(lines)) << mode;
      }
    }
  }
}

TEST_F(ProducerLinesTest, NeutralsAtTheEdgeOfALeftToRightRunReadWhereTheDisplayPutThem) {
  for (const char* tool : {"rsvg-convert", "inkscape", "soffice"}) REQUIRE_TOOL(tool);
  const std::vector<TGivenLine> pages[] = {PageLines(kEdgeNeutralLines, false), PageLines(kEdgeNeutralLines, true)};
  for (const TMade& program : MadeByEveryProgram(pages)) {
    for (size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(Cat(program.Program, ", ", kPageNames[p], " page"));
      std::string lines;
      for (const TGivenLine& line : pages[p]) lines += line.Text + "\n";
      EXPECT_EQ(TextOf(program.Files[p], program.Pages[p], 7), lines);
    }
  }
}

}  // namespace
}  // namespace folio::pdf
