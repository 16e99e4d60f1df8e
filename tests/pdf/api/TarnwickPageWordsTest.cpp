// The words of the facade's text extraction however their letters are
// placed, against pdftotext: a letter lowered and pulled back under its
// neighbour, kerned pairs, letters set one by one or drawn out of order, a
// number and the word after it, a raised footnote mark, right-to-left words
// and lines (in reading order, as LibreOffice and cairo write them too),
// control characters beside them; and the extraction options acting on
// joined words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/TextStrings.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/support/LibreOffice.h"

namespace folio::pdf::test {
namespace {

using folio::test::Cat;

// pdftotext's text of page Page (Layout "" for its reading order, "-raw"
// for the order drawn), without the marks it sets around right-to-left runs
// (U+202A to U+202E), blank lines and the page break.
std::string PdftotextLinesOf(const std::filesystem::path& Pdf, const std::string& Layout, int Page = 1) {
  const std::string page = std::to_string(Page);
  std::istringstream text(RunOk(Shell({"pdftotext -enc UTF-8", Layout, "-f", page, "-l", page, Quoted(Pdf), "-"})));
  std::string lines;
  for (std::string line; std::getline(text, line);) {
    for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\f"}) {
      for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark)) line.erase(at, strlen(mark));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(line.begin());
    if (!line.empty()) lines += line + "\n";
  }
  return lines;
}

std::vector<std::string> WordsOfText(const std::string& Text) {
  std::istringstream in(Text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

struct TPlacedWord {
  std::string Text;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::vector<double> Advances;
  // What follows the text (and the advances): the colour fields.
  std::string Rest;
};

// pdftotext -bbox's words of page 1 (points, from the top-left corner).
std::vector<TPlacedWord> PdftotextBoxes(const std::filesystem::path& Pdf) {
  const std::string html = RunOk(Shell({"pdftotext -bbox -f 1 -l 1", Quoted(Pdf), "-"}));
  static const std::regex kWord(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<TPlacedWord> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kWord); it != std::sregex_iterator(); ++it) {
    TPlacedWord word;
    word.Text = (*it)[5].str();
    word.X1 = std::stod((*it)[1].str());
    word.Y1 = std::stod((*it)[2].str());
    word.X2 = std::stod((*it)[3].str());
    word.Y2 = std::stod((*it)[4].str());
    words.push_back(word);
  }
  return words;
}

// The positioned text of modes 3 to 6: x, y, width, height, size, "text",
// for 5 and 6 "advances", then the colour fields of OutputCMYK.
std::vector<TPlacedWord> PlacedWords(const std::u16string& Csv) {
  std::vector<TPlacedWord> words;
  std::istringstream lines(WideToUTF8(Csv));
  static const std::regex kLine(
      R"re(^([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+),[-\d.]+,"((?:[^"]|"")*)"(?:,"([-\d. ]*)")?(.*)$)re");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) {
      ADD_FAILURE() << "not a positioned word: " << line;
      continue;
    }
    TPlacedWord word;
    word.Text = match[5].str();
    word.X1 = std::stod(match[1].str());
    word.Y1 = std::stod(match[2].str());
    word.X2 = word.X1 + std::stod(match[3].str());
    word.Y2 = word.Y1 + std::stod(match[4].str());
    std::istringstream advances(match[6].str());
    for (double advance; advances >> advance;) word.Advances.push_back(advance);
    word.Rest = match[7].str();
    words.push_back(word);
  }
  return words;
}

std::vector<std::string> PlacedTexts(const std::vector<TPlacedWord>& Words) {
  std::vector<std::string> texts;
  for (const TPlacedWord& word : Words) texts.push_back(word.Text);
  return texts;
}

// A file of one 612 x 792 page whose content Content draws with Helvetica
// (F1), Times (F2), Symbol (F3) and Helvetica-Bold (F4).
void WriteWordsPage(const std::filesystem::path& File, const std::string& Content) {
  WriteFileBytes(File, OnePageFile(Content, "", "/MediaBox [0 0 612 792] ", "",
                                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
                                   "/F2 6 0 R /F3 7 0 R /F4 8 0 R "));
}

// A file of one 612 x 792 page whose content Content draws with Helvetica
// (F1) and a Type 3 font (F2) whose codes from 1 on are the glyphs Names,
// each a box half the font size wide.
void WriteGlyphsPage(const std::filesystem::path& File, const std::string& Content,
                     const std::vector<std::string>& Names) {
  std::string procs, names, widths;
  for (const std::string& name : Names) {
    procs += Cat("/", name, " 7 0 R ");
    names += Cat("/", name, " ");
    widths += "500 ";
  }
  const std::string font =
      Cat("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << ",
          procs, ">> /Encoding << /Type /Encoding /Differences [1 ", names, "] >> /FirstChar 1 /LastChar ",
          std::to_string(Names.size()), " /Widths [", widths, "] /Resources << >> >>");
  WriteFileBytes(File, OnePageFile(Content, "", "/MediaBox [0 0 612 792] ", "",
                                   {font, HandMadeStream("", "500 0 0 0 400 600 d1 0 0 400 600 re f")}, "/F2 6 0 R "));
}

// Letters of Word in font Font at Size, each drawn on its own, the last
// first, so that they stand left to right from X on the baseline Y. Widths
// holds each letter's width in thousandths of the size.
std::string LettersDrawnBackwards(const std::string& Font, double Size, double X, double Y, const std::string& Word,
                                  const std::vector<double>& Widths) {
  std::vector<double> starts;
  for (double width : Widths) {
    starts.push_back(X);
    X += width * Size / 1000;
  }
  std::string content;
  for (size_t i = Word.size(); i-- > 0;) {
    std::ostringstream letter;
    letter << "BT /" << Font << " " << Size << " Tf " << starts[i] << " " << Y << " Td (" << Word[i] << ") Tj ET\n";
    content += letter.str();
  }
  return content;
}

class PageWordsTest : public FacadeTest {
protected:
  // Our words of the selected page against pdftotext's on File: the text
  // lines (7) are pdftotext's lines, the raw text (8) pdftotext -raw's, the
  // positioned words (4) pdftotext's words, each spanning the boxes
  // pdftotext -bbox gives its parts.
  void ExpectPdftotextWords(const std::filesystem::path& File, int Page = 1) {
    const std::string plain = PdftotextLinesOf(File, "", Page);
    EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), plain);
    EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), PdftotextLinesOf(File, "-raw", Page));
    const std::vector<TPlacedWord> ours = PlacedWords(Pdf.GetPageText(4));
    EXPECT_EQ(PlacedTexts(ours), WordsOfText(plain));
    if (Page != 1) return;
    // Each of ours is made of the pdftotext -bbox words whose centres lie in
    // its box (right-to-left ones stand as seen there), its box around
    // theirs; each of those is part of one of ours.
    const std::vector<TPlacedWord> parts = PdftotextBoxes(File);
    std::vector<int> owners(parts.size(), 0);
    for (const TPlacedWord& word : ours) {
      SCOPED_TRACE(word.Text);
      std::u16string letters;
      TPlacedWord around;
      around.X1 = around.Y1 = HUGE_VAL;
      around.X2 = around.Y2 = -HUGE_VAL;
      for (size_t i = 0; i < parts.size(); ++i) {
        const TPlacedWord& part = parts[i];
        const double x = (part.X1 + part.X2) / 2, y = (part.Y1 + part.Y2) / 2;
        if (x < word.X1 || x > word.X2 || y < word.Y1 || y > word.Y2) continue;
        ++owners[i];
        letters += UTF8ToWide(part.Text);
        around.X1 = std::min(around.X1, part.X1);
        around.Y1 = std::min(around.Y1, part.Y1);
        around.X2 = std::max(around.X2, part.X2);
        around.Y2 = std::max(around.Y2, part.Y2);
      }
      std::u16string own = UTF8ToWide(word.Text);
      std::sort(letters.begin(), letters.end());
      std::sort(own.begin(), own.end());
      EXPECT_EQ(letters, own);
      // Ours are written to three decimals.
      EXPECT_NEAR(word.X1, around.X1, 0.002);
      EXPECT_NEAR(word.Y1, around.Y1, 0.002);
      EXPECT_NEAR(word.X2, around.X2, 0.002);
      EXPECT_NEAR(word.Y2, around.Y2, 0.002);
    }
    EXPECT_EQ(owners, std::vector<int>(parts.size(), 1));
  }
};

bool Holds(const std::vector<std::string>& Words, const std::string& Word) {
  return std::find(Words.begin(), Words.end(), Word) != Words.end();
}

TEST_F(PageWordsTest, WordsAreThoseOfPdftotextHoweverTheirLettersArePlaced) {
  REQUIRE_TOOL("pdftotext");
  struct TCase {
    const char* Name;
    std::string Content;
    // A word pdftotext and pdftotext -raw write whole (none when empty).
    const char* Plain;
    const char* Raw;
  };
  const TCase cases[] = {
      {"a letter lowered and pulled back under the one before (the TeX logo)",
       "BT /F2 12 Tf 72 700 Td (The) Tj ET\n"
       "BT /F2 12 Tf 95 700 Td (T) Tj 5.33 -2.6 Td (E) Tj 5.83 2.6 Td (X) Tj ET\n"
       "BT /F2 12 Tf 118 700 Td (logo is set) Tj ET\n",
       "TEX", "TEX"},
      {"kerned pairs, one set apart by an eighth of the size",
       "BT /F1 12 Tf 72 700 Td [(K) -130 (orea)] TJ ET\nBT /F1 12 Tf 72 680 Td [(AV) 80 (A) 80 (TAR)] TJ ET\n",
       "AVATAR", "Korea"},
      {"letters set one by one", "BT /F1 12 Tf 72 700 Td (A) Tj 10 0 Td (B) Tj ET\n", "AB", ""},
      {"letters of a symbol font set one by one", "BT /F3 12 Tf 72 700 Td (q) Tj 8 0 Td (q) Tj 8 0 Td (q) Tj ET\n",
       "θθθ", "θθθ"},
      {"a word drawn in two pieces, the second first",
       "BT /F1 12 Tf 105.336 700 Td (world-) Tj ET\nBT /F1 12 Tf 72 700 Td (-hello-) Tj ET\n", "-hello-world-", ""},
      {"a word drawn in two pieces out of order, runs drawn font by font, blanks drawn between them in the content",
       "BT /F1 12 Tf 72 700 Td (Hello ) Tj ET\nBT /F1 12 Tf 124.008 700 Td (ld again) Tj ET\n"
       "BT /F4 12 Tf 102.672 700 Td (wor) Tj ET\n",
       "world", ""},
      {"letters drawn from the last to the first",
       LettersDrawnBackwards("F1", 12, 72, 700, "word", {722, 556, 333, 556}), "word", ""},
      {"a number and the word just after it",
       "BT /F1 12 Tf 72 700 Td (10.) Tj 18.18 0 Td (Link to the next page) Tj ET\n", "10.", "10.Link"},
      {"raised footnote marks, one at a note's start",
       "BT /F1 12 Tf 72 700 Td (Some text.) Tj /F1 7 Tf 4 Ts (1) Tj 0 Ts /F1 12 Tf ( More text.) Tj ET\n"
       "BT /F1 7 Tf 72 100 Td 3 Ts (1) Tj 0 Ts /F1 12 Tf 5.39 0 Td (This is the note.) Tj ET\n",
       "text.1", "1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = Dir / "words.pdf";
    WriteWordsPage(file, c.Content);
    if (*c.Plain) {
      ASSERT_TRUE(Holds(WordsOfText(PdftotextLinesOf(file, "")), c.Plain));
    }
    if (*c.Raw) {
      ASSERT_TRUE(Holds(WordsOfText(PdftotextLinesOf(file, "-raw")), c.Raw));
    }
    ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
    ASSERT_EQ(Pdf.SetOrigin(1), 1);
    ExpectPdftotextWords(file);
  }
}

// Words with a blank drawn between them stay apart however close, also
// where pdftotext joins them (words condensed to a tenth of their width),
// and pieces of a word drawn with other text between them join, blanks
// being told from the other text drawn in between: also after text whose
// glyphs stand for other characters (ActualText), and where that text holds
// blanks, drawn elsewhere on the page.
TEST_F(PageWordsTest, OnlyABlankDrawnBetweenKeepsPiecesApart) {
  REQUIRE_TOOL("pdftotext");
  const std::string content =
      "BT /F1 12 Tf 72 700 Td /Span << /ActualText (fi) >> BDC (f) Tj (i) Tj EMC ET\n"
      "BT /F1 12 Tf 10 Tz 72 650 Td (Two words) Tj 100 Tz ET\n"
      "BT /F1 12 Tf 72 600 Td (Pie) Tj ET\nBT /F1 12 Tf 72 550 Td (Other words ) Tj ET\n"
      "BT /F1 12 Tf 89.34 600 Td (ces) Tj ET\n";
  const std::filesystem::path file = Dir / "blanks.pdf";
  WriteWordsPage(file, content);
  ASSERT_EQ(PdftotextLinesOf(file, ""), "fi\nTwowords\nPieces\nOther words\n");
  ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "fi\nTwo words\nPieces\nOther words\n");
  EXPECT_EQ(PlacedTexts(PlacedWords(Pdf.GetPageText(4))),
            (std::vector<std::string>{"fi", "Two", "words", "Pieces", "Other", "words"}));
}

std::u16string Visual(std::u16string Text) {
  std::reverse(Text.begin(), Text.end());
  return Text;
}

// Right-to-left words, drawn as they are seen (a line of them from its
// leftmost word, or letter by letter from the right), read from their first
// letter and a line of them from its first word, as pdftotext writes them
// (without the marks it sets around them): on a page read left to right
// and on one read right to left (more right-to-left letters than others).
// Advances go with their characters.
TEST_F(PageWordsTest, RightToLeftWordsReadInTheirOrder) {
  REQUIRE_TOOL("pdftotext");
  const std::u16string hebrew = u"שלום עולם", arabic = u"مرحبا بالعالم", letters = u"ספר";
  const std::u16string more = u"ומלואו קובץ", latin = u"Plain words keep this page going from left to right.";
  ASSERT_NE(Pdf.AddTrueTypeSubsettedFont(u"DejaVu Sans", latin + u"Hebrew: PDF" + hebrew + arabic + letters + more, 0),
            0);
  Pdf.SetTextSize(14);
  Pdf.DrawText(72, 700, latin);
  Pdf.DrawText(72, 660, u"Hebrew: " + Visual(hebrew));
  Pdf.DrawText(72, 620, Visual(arabic));
  double right = 300;
  for (char16_t letter : letters) {
    right -= Pdf.GetTextWidth(std::u16string(1, letter));
    Pdf.DrawText(right, 580, std::u16string(1, letter));
  }
  Pdf.NewPage();
  Pdf.DrawText(72, 700, Visual(hebrew + u" " + more));
  Pdf.DrawText(72, 660, u"PDF " + Visual(u"קובץ"));
  const std::filesystem::path saved = SaveChecked();
  ASSERT_EQ(Pdf.SetOrigin(1), 1);
  ASSERT_TRUE(Holds(WordsOfText(PdftotextLinesOf(saved, "")), "שלום"));
  ASSERT_TRUE(Holds(WordsOfText(PdftotextLinesOf(saved, "")), "ספר"));
  ASSERT_TRUE(Holds(WordsOfText(PdftotextLinesOf(saved, "", 2)), "עולם"));
  for (int32_t page : {1, 2}) {
    SCOPED_TRACE(page);
    ASSERT_EQ(Pdf.SelectPage(page), 1);
    ExpectPdftotextWords(saved, page);
    for (const TPlacedWord& word : PlacedWords(Pdf.GetPageText(6))) {
      SCOPED_TRACE(word.Text);
      EXPECT_EQ(word.Advances.size(), UTF8ToWide(word.Text).size());
      double sum = 0;
      for (double advance : word.Advances) sum += advance;
      EXPECT_NEAR(sum, word.X2 - word.X1, 0.01);
    }
  }
}

// A Latin line drawn left to right on a page of right-to-left lines, its
// brackets named by their look, reads left to right, as its first letter
// tells: the page's balance of letters does not turn it around.
TEST_F(PageWordsTest, ALatinLineReadsLeftToRightOnAPageOfRightToLeftLines) {
  const std::u16string arabic = u"مرحبا";
  const std::vector<std::u16string> lines = {u"שלום עולם ומלואו כאן", u"مرحبا بالعالم الكبير",
                                             u"Please see [مرحبا] here.", u"ספר הספרים הגדול"};
  std::u16string letters;
  for (const std::u16string& line : lines) letters += line;
  ASSERT_NE(Pdf.AddTrueTypeSubsettedFont(u"DejaVu Sans", letters, 0), 0);
  Pdf.SetTextSize(14);
  std::string logical;
  for (size_t i = 0; i < lines.size(); ++i) {
    Pdf.DrawText(72, 700 - 40 * static_cast<double>(i),
                 i == 2 ? u"Please see [" + Visual(arabic) + u"] here." : Visual(lines[i]));
    logical += WideToUTF8(lines[i]) + "\n";
  }
  SaveChecked();
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), logical);
  for (int32_t mode : {3, 4}) {
    std::vector<std::string> words;
    for (const std::string& phrase : PlacedTexts(PlacedWords(Pdf.GetPageText(mode)))) {
      for (const std::string& word : WordsOfText(phrase)) words.push_back(word);
    }
    EXPECT_EQ(words, WordsOfText(logical)) << mode;
  }
}

// A right-to-left line with digits and brackets in it, drawn in the order
// seen, left to right, with each bracket named by its look (a glyph drawn
// as "(" is "(" to a reader), reads in logical order, as the Unicode
// bidirectional algorithm has it, the brackets, which pair only mirrored,
// mirrored back, with the same words in every collector mode (raw text
// keeping the order drawn): on a page read right to left and on one read
// left to right. pdftotext finds the words' letters and boxes, but not the
// order within the middle word.
TEST_F(PageWordsTest, RightToLeftLinesReadInLogicalOrder) {
  REQUIRE_TOOL("pdftotext");
  const std::string logical = "סעיף 15(ב)(4) לחוק";
  // The line as it is seen (ICU's ordering of it, mirrored at right-to-left levels).
  const std::u16string seen = u"קוחל (4)(ב)15 ףיעס";
  const std::u16string latin = u"Plain words keep this page going from left to right.";
  ASSERT_NE(Pdf.AddTrueTypeSubsettedFont(u"DejaVu Sans", seen + latin, 0), 0);
  Pdf.SetTextSize(14);
  Pdf.DrawText(72, 700, seen);
  Pdf.NewPage();
  Pdf.SetTextSize(14);
  Pdf.DrawText(72, 700, seen);
  Pdf.DrawText(72, 660, latin);
  std::map<char16_t, double> widths;
  for (char16_t c : seen) widths[c] = Pdf.GetTextWidth(std::u16string(1, c));
  const std::filesystem::path saved = SaveChecked();
  ASSERT_EQ(Pdf.SetOrigin(1), 1);
  const std::vector<std::string> words = {"סעיף", "15(ב)(4)", "לחוק"};
  const std::vector<std::string> drawn(words.rbegin(), words.rend());
  const auto firstOf = [](std::vector<std::string> Texts, size_t Count) {
    Texts.resize(std::min(Texts.size(), Count));
    return Texts;
  };
  for (int32_t page : {1, 2}) {
    SCOPED_TRACE(page);
    const std::vector<std::string> popplers = WordsOfText(PdftotextLinesOf(saved, "-raw", page));
    ASSERT_TRUE(Holds(popplers, words[0]) && Holds(popplers, words[2]));
    ASSERT_EQ(Pdf.SelectPage(page), 1);
    EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)).substr(0, logical.size() + 1), logical + "\n");
    EXPECT_EQ(firstOf(WordsOfText(WideToUTF8(Pdf.GetPageText(8))), 3), drawn);
    EXPECT_EQ(firstOf(PlacedTexts(PlacedWords(Pdf.GetPageText(4))), 3), words);
    EXPECT_EQ(firstOf(PlacedTexts(PlacedWords(Pdf.GetPageText(3))), 1), std::vector<std::string>{logical});
    // Advances go with their characters, a phrase's blanks with the gaps.
    for (int32_t mode : {5, 6}) {
      SCOPED_TRACE(mode);
      const std::vector<TPlacedWord> placed = PlacedWords(Pdf.GetPageText(mode));
      const size_t count = mode == 5 ? 1 : 3;
      ASSERT_GE(placed.size(), count);
      for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(placed[i].Text);
        EXPECT_EQ(placed[i].Text, mode == 5 ? logical : words[i]);
        const std::u16string text = UTF8ToWide(placed[i].Text);
        ASSERT_EQ(placed[i].Advances.size(), text.size());
        double sum = 0;
        for (double advance : placed[i].Advances) sum += advance;
        EXPECT_NEAR(sum, placed[i].X2 - placed[i].X1, 0.01);
        // Each character's advance is its width (a phrase's blanks are gaps).
        for (size_t k = 0; k < text.size(); ++k) {
          if (text[k] != u' ') {
            EXPECT_NEAR(placed[i].Advances[k], widths[text[k]], 0.01) << k;
          }
        }
      }
    }
  }
  // Our words stand where pdftotext -bbox has them, of the same letters.
  ASSERT_EQ(Pdf.SelectPage(1), 1);
  const std::vector<TPlacedWord> ours = PlacedWords(Pdf.GetPageText(4));
  const std::vector<TPlacedWord> theirs = PdftotextBoxes(saved);
  ASSERT_EQ(theirs.size(), ours.size());
  for (const TPlacedWord& word : ours) {
    SCOPED_TRACE(word.Text);
    const auto same = std::find_if(theirs.begin(), theirs.end(), [&](const TPlacedWord& Their) {
      return std::fabs(Their.X1 - word.X1) < 0.002 && std::fabs(Their.X2 - word.X2) < 0.002 &&
             std::fabs(Their.Y1 - word.Y1) < 0.002;
    });
    ASSERT_NE(same, theirs.end());
    std::u16string letters = UTF8ToWide(same->Text), own = UTF8ToWide(word.Text);
    std::sort(letters.begin(), letters.end());
    std::sort(own.begin(), own.end());
    EXPECT_EQ(letters, own);
  }
}

// Right-to-left lines as other programs write them, each glyph named by the
// character it stands for (a bracket that opens a right-to-left run is "(",
// drawn as ")"), read in logical order in every collector mode: lines of
// LibreOffice's text (a drawing's text box, laid out as its word processor
// lays out text), of its SVG import (which names the brackets of some
// lines by their look), and of cairo (through pango, as rsvg-convert
// writes SVG); on pages of these lines alone, read right to left, and
// below lines of Latin text, on pages read left to right. Raw text keeps
// the pieces in the order drawn, each read in logical order: the lines
// drawn whole read as they are; on cairo's pages raw text is pdftotext
// -raw's. pdftotext's own reading of the line of one word tells how each
// program names brackets.
TEST_F(PageWordsTest, RightToLeftLinesOfOtherProgramsReadInLogicalOrder) {
  for (const char* tool : {"pdftotext", "soffice", "rsvg-convert"}) REQUIRE_TOOL(tool);
  const std::vector<std::string> lines = {"סעיף 15(ב)(4) לחוק", "[סעיף 7]", "{הערה}", "(مهمة)"};
  const std::vector<std::string> latin = {"Plain words read from left to right here.",
                                          "More plain words in a row of Latin text."};
  // An SVG picture of Latin lines (left to right from x = 100) and then
  // the lines (right to left from x = 400).
  const auto picture = [&](const std::vector<std::string>& Latin) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="220">)";
    int y = 30;
    for (const std::string& line : Latin) {
      svg += Cat(R"(<text x="100" y=")", std::to_string(y), R"(" font-family="DejaVu Sans" font-size="14">)", line,
                 "</text>\n");
      y += 30;
    }
    for (const std::string& line : lines) {
      svg += Cat(R"(<text x="400" y=")", std::to_string(y),
                 R"(" font-family="DejaVu Sans" font-size="14" direction="rtl">)", line, "</text>\n");
      y += 30;
    }
    return svg + "</svg>\n";
  };
  WriteFileBytes(Dir / "picture.svg", picture({}));
  WriteFileBytes(Dir / "mixed.svg", picture(latin));
  // A drawing of two pages, each a text box: the lines, then the Latin
  // lines and the lines, each a paragraph right to left or left to right.
  const auto page = [&](const std::string& Name, const std::vector<std::string>& Latin) {
    std::string text;
    for (const std::string& line : Latin) text += Cat(R"(<text:p text:style-name="P2">)", line, "</text:p>\n");
    for (const std::string& line : lines) text += Cat(R"(<text:p text:style-name="P1">)", line, "</text:p>\n");
    return Cat(R"(<draw:page draw:name=")", Name, R"(" draw:master-page-name="Default">
<draw:frame draw:style-name="gr1" svg:x="2cm" svg:y="1cm" svg:width="15cm" svg:height="8cm"><draw:text-box>
)",
               text, "</draw:text-box></draw:frame></draw:page>\n");
  };
  WriteFileBytes(Dir / "drawing.fodg",
                 folio::test::LibreOfficeTextDrawing("10cm", Cat(page("alone", {}), page("mixed", latin))));
  const std::filesystem::path out = Dir / "lo";
  const std::vector<std::filesystem::path> sources = {Dir / "drawing.fodg", Dir / "picture.svg"};
  const std::vector<std::filesystem::path> made = {out / "drawing.pdf", out / "picture.pdf"};
  const auto run = folio::test::RunCachedCommand(
      folio::test::LibreOfficeConvertCommand("pdf", sources, out, Dir / "profile"), sources, made);
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  RunOk(Shell({"rsvg-convert -f pdf -o", Quoted(Dir / "cairo.pdf"), Quoted(Dir / "picture.svg")}));
  RunOk(Shell({"rsvg-convert -f pdf -o", Quoted(Dir / "cairo-mixed.pdf"), Quoted(Dir / "mixed.svg")}));

  std::vector<std::string> rightToLeftWords;
  for (const std::string& line : lines) {
    for (const std::string& word : WordsOfText(line)) rightToLeftWords.push_back(word);
  }
  struct TProducer {
    const char* Name;
    std::filesystem::path File;
    int32_t Page;
    // The Latin lines come first.
    bool Latin;
    // pdftotext's line of the braces on a page read right to left:
    // "{הערה}" where they are named by what they mean, "}הערה{" where by
    // their look.
    const char* PdftotextBraces;
    // Raw text is pdftotext -raw's (cairo draws the letters of a run one by
    // one, each left of the one before, which raw text reads one to a
    // line).
    bool RawAsPdftotext;
  };
  const TProducer producers[] = {
      {"LibreOffice's text", made[0], 1, false, "{הערה}", false},
      {"LibreOffice's text below Latin lines", made[0], 2, true, nullptr, false},
      {"LibreOffice's SVG import", made[1], 1, false, "}הערה{", false},
      {"cairo", Dir / "cairo.pdf", 1, false, "{הערה}", true},
      {"cairo below Latin lines", Dir / "cairo-mixed.pdf", 1, true, nullptr, true},
  };
  for (const TProducer& producer : producers) {
    SCOPED_TRACE(producer.Name);
    if (producer.PdftotextBraces) {
      const std::string popplers = PdftotextLinesOf(producer.File, "", producer.Page);
      ASSERT_NE(popplers.find(Cat("\n", producer.PdftotextBraces, "\n")), std::string::npos) << popplers;
    }
    ASSERT_GT(Pdf.LoadFromFile(Wide(producer.File), u""), 0);
    ASSERT_EQ(Pdf.SelectPage(producer.Page), 1);
    std::string all;
    std::vector<std::string> words;
    for (const std::string& line : producer.Latin ? latin : std::vector<std::string>{}) {
      all += line + "\n";
      for (const std::string& word : WordsOfText(line)) words.push_back(word);
    }
    for (const std::string& line : lines) all += line + "\n";
    words.insert(words.end(), rightToLeftWords.begin(), rightToLeftWords.end());
    EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), all);
    for (int32_t mode : {4, 6}) {
      EXPECT_EQ(PlacedTexts(PlacedWords(Pdf.GetPageText(mode))), words) << mode;
    }
    // Phrases part where the font changes, not inside a word.
    for (int32_t mode : {3, 5}) {
      std::vector<std::string> phrased;
      for (const std::string& phrase : PlacedTexts(PlacedWords(Pdf.GetPageText(mode)))) {
        for (const std::string& word : WordsOfText(phrase)) phrased.push_back(word);
      }
      EXPECT_EQ(phrased, words) << mode;
    }
    const std::string raw = WideToUTF8(Pdf.GetPageText(8));
    if (producer.RawAsPdftotext) {
      EXPECT_EQ(raw, PdftotextLinesOf(producer.File, "-raw", producer.Page));
    } else {
      for (const std::string& line : {lines[2], lines[3]}) {
        EXPECT_NE(Cat("\n", raw).find(Cat("\n", line, "\n")), std::string::npos) << line << "\n" << raw;
      }
    }
  }
}

// A glyph of a font without a Unicode map, which poppler names by a control
// character, reads beside a right-to-left letter as a neutral glyph does
// (modes 7, 8 and the words): a line of the two alone is a right-to-left
// line on a page read left to right too, so what is drawn left of the
// letter follows it, as a full stop drawn there does.
TEST_F(PageWordsTest, ControlCharactersReadBesideARightToLeftLetterAsNeutralGlyphs) {
  REQUIRE_TOOL("pdftotext");
  // Code 1 is a glyph of no known name, code 2 the letter bet.
  const std::string content =
      "BT /F1 12 Tf 72 750 Td (Plain words keep this page going from left to right.) Tj ET\n"
      "BT /F2 20 Tf 72 700 Td (\\001\\002) Tj ET\nBT /F2 20 Tf 72 650 Td (\\002\\001) Tj ET\n"
      "BT /F2 20 Tf 72 600 Td (\\003\\002) Tj ET\n";
  const std::filesystem::path file = Dir / "controls.pdf";
  WriteGlyphsPage(file, content, {"box", "bet", "period"});
  const std::string before = "\u0001ב", after = "ב\u0001", stop = "ב.";
  const std::string latin = "Plain words keep this page going from left to right.\n";
  // pdftotext reads the page's direction into the line.
  ASSERT_EQ(PdftotextLinesOf(file, "").substr(0, latin.size() + before.size() + 1), latin + before + "\n");
  ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
  for (int32_t mode : {7, 8}) {
    EXPECT_EQ(WideToUTF8(Pdf.GetPageText(mode)), latin + after + "\n" + before + "\n" + stop + "\n") << mode;
  }
  const std::vector<std::string> words = PlacedTexts(PlacedWords(Pdf.GetPageText(4)));
  ASSERT_GE(words.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(words.end() - 3, words.end()), (std::vector<std::string>{after, before, stop}));
}

// Right-to-left letters as their writer gave them, where pdftotext reads
// them otherwise: the text of a marked span (ActualText) over letters drawn
// as seen, which poppler places as one glyph in the order given; and
// letters drawn one by one in their order, each left of the one before,
// one of them a rounding further off than the others, which poppler reads
// as a word of its own though no blank is drawn (it reads words left to
// right only).
TEST_F(PageWordsTest, RightToLeftLettersReadAsTheirWriterGaveThem) {
  REQUIRE_TOOL("pdftotext");
  // The letters alef, bet and gimel are codes 1 to 3.
  const std::string content =
      "BT /F2 20 Tf 72 700 Td /Span << /ActualText <FEFF05D005D105D2> >> BDC (\\003\\002\\001) Tj EMC ET\n"
      "BT /F2 20 Tf 200 650 Td (\\001) Tj ET\nBT /F2 20 Tf 189.99 650 Td (\\002) Tj ET\n"
      "BT /F2 20 Tf 179.97 650 Td (\\003) Tj ET\n";
  const std::filesystem::path file = Dir / "letters.pdf";
  WriteGlyphsPage(file, content, {"alef", "bet", "gimel"});
  const std::string word = "אבג";
  ASSERT_EQ(PdftotextLinesOf(file, ""), "גבא\nאב ג\n");
  ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), word + "\n" + word + "\n");
  EXPECT_EQ(PlacedTexts(PlacedWords(Pdf.GetPageText(4))), (std::vector<std::string>{word, word}));
}

// The extraction options act on joined words as on any: phrases (WordGap,
// IgnoreFont, IgnoreColor) are made of them, and so are the positioned words
// the area, the colour fields, the baseline cut, lines across blocks and
// rows act on; raw text leaves out joined words drawn again.
TEST_F(PageWordsTest, TheOptionsActOnJoinedWords) {
  REQUIRE_TOOL("pdftotext");
  // Words whose letters are drawn from the last to the first: "Joined",
  // "Red" in red, "Serif" in Times; words drawn after them in Helvetica.
  const std::string words = LettersDrawnBackwards("F1", 14, 72, 700, "Joined", {500, 556, 222, 556, 556, 556}) +
                            "BT /F1 14 Tf 113.244 700 Td ( words here) Tj ET\n1 0 0 rg\n" +
                            LettersDrawnBackwards("F1", 14, 72, 650, "Red", {722, 556, 556}) +
                            "0 g\nBT /F1 14 Tf 97.676 650 Td ( text) Tj ET\n" +
                            LettersDrawnBackwards("F2", 14, 72, 600, "Serif", {556, 444, 333, 278, 333}) +
                            "BT /F1 14 Tf 99.216 600 Td ( sans) Tj ET\n";
  // A kerned word drawn three times: twice in one place, once 2 points on.
  const std::string korea = "BT /F1 12 Tf 72 700 Td [(K) -130 (orea)] TJ ET\n";
  const std::string drawnAgain = korea + korea + "BT /F1 12 Tf 74 700 Td [(K) -130 (orea)] TJ ET\n";
  WriteWordsPage(Dir / "joined.pdf", words);
  WriteWordsPage(Dir / "again.pdf", drawnAgain);
  const std::vector<std::string> all = {"Joined", "words", "here", "Red", "text", "Serif", "sans"};
  ASSERT_EQ(WordsOfText(PdftotextLinesOf(Dir / "joined.pdf", "")), all);
  ASSERT_EQ(PdftotextLinesOf(Dir / "again.pdf", "-raw"), "Korea\nKorea\nKorea\n");

  using TCheck = std::function<void(const std::u16string&)>;
  const auto texts = [](std::vector<std::string> Expected) -> TCheck {
    return [Expected](const std::u16string& Out) { EXPECT_EQ(PlacedTexts(PlacedWords(Out)), Expected); };
  };
  const auto text = [](std::string Expected) -> TCheck {
    return [Expected](const std::u16string& Out) { EXPECT_EQ(WideToUTF8(Out), Expected); };
  };
  struct TCase {
    const char* Name;
    const char* File;
    std::function<void(TVeltranePDFLibrary0912&)> Set;
    int32_t Mode;
    TCheck Check;
  };
  const auto option = [](int32_t Id) {
    return [Id](TVeltranePDFLibrary0912& P) { P.SetTextExtractionOptions(Id, 1); };
  };
  const auto none = [](TVeltranePDFLibrary0912&) {};
  const TCase cases[] = {
      {"phrases of one font and colour", "joined.pdf", none, 3,
       texts({"Joined words here", "Red", "text", "Serif", "sans"})},
      {"phrases of any colour", "joined.pdf", option(2), 3, texts({"Joined words here", "Red text", "Serif", "sans"})},
      {"phrases of any font", "joined.pdf", option(1), 3, texts({"Joined words here", "Red", "text", "Serif sans"})},
      {"a word gap below the blanks", "joined.pdf", [](auto& P) { P.SetTextExtractionWordGap(0.1); }, 3, texts(all)},
      {"advances of a phrase", "joined.pdf", none, 5,
       [](const std::u16string& Out) {
         const std::vector<TPlacedWord> phrases = PlacedWords(Out);
         ASSERT_FALSE(phrases.empty());
         ASSERT_EQ(phrases[0].Text, "Joined words here");
         EXPECT_EQ(phrases[0].Advances.size(), 17u);
         double sum = 0;
         for (double advance : phrases[0].Advances) sum += advance;
         EXPECT_NEAR(sum, phrases[0].X2 - phrases[0].X1, 0.01);
       }},
      {"colour fields", "joined.pdf", option(4), 4,
       [](const std::u16string& Out) {
         const std::vector<TPlacedWord> placed = PlacedWords(Out);
         ASSERT_EQ(PlacedTexts(placed),
                   (std::vector<std::string>{"Joined", "words", "here", "Red", "text", "Serif", "sans"}));
         EXPECT_EQ(placed[0].Rest, ",0,0,0,1");
         EXPECT_EQ(placed[3].Rest, ",0,1,1,0");
       }},
      {"an area around the joined word", "joined.pdf", [](auto& P) { P.SetTextExtractionArea(72, 715, 40, 20); }, 4,
       texts({"Joined"})},
      {"boxes cut at the baseline", "joined.pdf", option(6), 4,
       [](const std::u16string& Out) {
         const std::vector<TPlacedWord> placed = PlacedWords(Out);
         ASSERT_FALSE(placed.empty());
         EXPECT_EQ(placed[0].Text, "Joined");
         EXPECT_NEAR(placed[0].Y1, 700, 0.01);
         EXPECT_NEAR(placed[0].X1, 72, 0.01);
         EXPECT_NEAR(placed[0].X2, 113.244, 0.01);
       }},
      {"lines across blocks", "joined.pdf", option(3), 4, texts(all)},
      {"rows", "joined.pdf", option(5), 4, texts(all)},
      {"text lines", "joined.pdf", none, 7, text("Joined words here\nRed text\nSerif sans\n")},
      {"raw text drawn again", "again.pdf", none, 8, text("Korea\nKorea\nKorea\n")},
      {"raw text drawn again, duplicates left out", "again.pdf", option(8), 8, text("Korea\nKorea\n")},
      {"raw text drawn again, overlaps left out", "again.pdf", option(7), 8, text("Korea\n")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVeltranePDFLibrary0912 pdf;
    ASSERT_GT(pdf.LoadFromFile(Wide(Dir / c.File), u""), 0);
    c.Set(pdf);
    c.Check(pdf.GetPageText(c.Mode));
  }
}

}  // namespace
}  // namespace folio::pdf::test
