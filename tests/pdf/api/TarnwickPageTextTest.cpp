// The facade's text extraction: plain and raw text against pdftotext and
// pdftotext -raw, word boxes against pdftotext -bbox, text outside the crop
// box and off the media box, optional content, annotation appearances, the
// area and option settings, and text of files that are not loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf/core/TextStrings.h"
#include "tests/pdf/api/FacadeFixtures.h"
#include "tests/pdf/api/FieldTreeFixtures.h"

namespace folio::pdf::test {
namespace {

std::string WithoutBlanks(std::string Text) {
  std::erase_if(Text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  return Text;
}

std::string PopplerText(const std::filesystem::path& Pdf, int Page) {
  return WithoutBlanks(RunOk(
      Shell({"pdftotext -enc UTF-8 -raw -f", std::to_string(Page), "-l", std::to_string(Page), Quoted(Pdf), "-"})));
}

struct TBox {
  std::string Text;
  double X1, Y1, X2, Y2;
};

// pdftotext -bbox: the words of page 1, top-left origin, points.
std::vector<TBox> PopplerWords(const std::filesystem::path& Pdf) {
  const std::string html = RunOk(Shell({"pdftotext -bbox -f 1 -l 1", Quoted(Pdf), "-"}));
  static const std::regex kWord(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<TBox> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kWord); it != std::sregex_iterator(); ++it) {
    words.push_back({(*it)[5].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str()), std::stod((*it)[3].str()),
                     std::stod((*it)[4].str())});
  }
  return words;
}

// Our positioned words: x, y, width, height, size, "text".
std::vector<TBox> OurWords(const std::u16string& Csv) {
  std::vector<TBox> words;
  std::istringstream lines(WideToUTF8(Csv));
  static const std::regex kLine(R"re(^([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+),"(.*)"$)re");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, kLine)) {
      ADD_FAILURE() << "not a positioned word: " << line;
      continue;
    }
    const double x = std::stod(match[1].str()), y = std::stod(match[2].str());
    words.push_back({match[6].str(), x, y, x + std::stod(match[3].str()), y + std::stod(match[4].str())});
  }
  return words;
}

// A file of one 612 x 792 page whose content Content draws with Helvetica
// as font F1; PageEntries go into the page's dictionary.
void WriteHelveticaPage(const std::filesystem::path& File, const std::string& Content,
                        const std::string& PageEntries = "") {
  WriteFileBytes(File, OnePageFile(Content, "", "/MediaBox [0 0 612 792] " + PageEntries));
}

// The body of a form XObject drawing Word with Helvetica; Entries go into
// its dictionary.
std::string WordForm(const std::string& Word, const std::string& Entries = "") {
  return HandMadeStream(
      "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> " + Entries,
      "BT /F1 14 Tf 72 500 Td (" + Word + ") Tj ET");
}

class PageTextTest : public FacadeTest {
protected:
  void MakeLatinPage() {
    Pdf.AddStandardFont(4);
    Pdf.SetTextSize(16);
    Pdf.DrawText(50, 700, u"The quick brown fox");
    Pdf.DrawText(50, 650, u"jumps over the lazy dog.");
    Pdf.SetTextSize(10);
    Pdf.DrawText(300, 200, u"Fine print, at the bottom");
  }

  // The positioned words (mode 4) from the top-left corner, in points, are
  // the Count words pdftotext finds in Saved, each within a point of the
  // box pdftotext gives it.
  void ExpectPopplersWordBoxes(const std::filesystem::path& Saved, size_t Count) {
    const std::vector<TBox> expected = PopplerWords(Saved);
    ASSERT_EQ(expected.size(), Count);
    ASSERT_EQ(Pdf.SetOrigin(1), 1);
    const std::vector<TBox> ours = OurWords(Pdf.GetPageText(4));
    ASSERT_EQ(ours.size(), expected.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      SCOPED_TRACE(expected[i].Text);
      EXPECT_EQ(ours[i].Text, expected[i].Text);
      EXPECT_NEAR(ours[i].X1, expected[i].X1, 1);
      EXPECT_NEAR(ours[i].Y1, expected[i].Y1, 1);
      EXPECT_NEAR(ours[i].X2, expected[i].X2, 1);
      EXPECT_NEAR(ours[i].Y2, expected[i].Y2, 1);
    }
  }
};

TEST_F(PageTextTest, PlainTextIsWhatPdftotextReads) {
  REQUIRE_TOOL("pdftotext");
  MakeLatinPage();
  Pdf.NewPage();
  ASSERT_NE(Pdf.AddTrueTypeSubsettedFont(u"WenQuanYi Zen Hei", u"你好世界文字提取", 0), 0);
  Pdf.SetTextSize(20);
  Pdf.DrawText(50, 700, u"你好世界");
  Pdf.DrawText(50, 600, u"文字提取");
  const std::filesystem::path saved = SaveChecked();
  for (int32_t page : {1, 2}) {
    Pdf.SelectPage(page);
    for (int32_t mode : {0, 1, 2, 8}) {
      EXPECT_EQ(WithoutBlanks(WideToUTF8(Pdf.GetPageText(mode))), PopplerText(saved, page))
          << "page " << page << " mode " << mode;
    }
  }
  EXPECT_NE(PopplerText(saved, 2).find("你好世界"), std::string::npos);
  EXPECT_EQ(Pdf.SelectedPage(), 2);
}

TEST_F(PageTextTest, TextOfFilesFromOtherProgramsIsWhatPdftotextReads) {
  REQUIRE_TOOL("gs");
  WriteFileBytes(Dir / "page.ps",
                 "%!PS\n/Times-Roman findfont 14 scalefont setfont\n72 700 moveto (Set by Ghostscript) show\n"
                 "72 680 moveto (second line here) show\nshowpage\n");
  RunOk(Shell({"gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o", Quoted(Dir / "gs.pdf"), Quoted(Dir / "page.ps")}));
  ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "gs.pdf"), u""), 0);
  EXPECT_EQ(WithoutBlanks(WideToUTF8(Pdf.GetPageText(0))), PopplerText(Dir / "gs.pdf", 1));
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "Set by Ghostscript\nsecond line here\n");
}

TEST_F(PageTextTest, EveryWordLiesInTheBoxPdftotextGivesIt) {
  REQUIRE_TOOL("pdftotext");
  MakeLatinPage();
  const std::filesystem::path saved = SaveChecked();
  ExpectPopplersWordBoxes(saved, 14);
  const std::vector<TBox> expected = PopplerWords(saved);
  // Phrases join the words of a line; the font size follows the box.
  const std::u16string phrases = Pdf.GetPageText(3);
  EXPECT_NE(phrases.find(u",16,\"The quick brown fox\"\n"), std::u16string::npos) << WideToUTF8(phrases);
  EXPECT_NE(phrases.find(u",10,\"Fine print, at the bottom\"\n"), std::u16string::npos);
  // With widths, one advance a character (the blank between words too).
  const std::u16string widths = Pdf.GetPageText(6);
  const size_t the = widths.find(u"\"The\",\"");
  ASSERT_NE(the, std::u16string::npos) << WideToUTF8(widths);
  const std::u16string advances = widths.substr(the + 7, widths.find(u'"', the + 7) - the - 7);
  EXPECT_EQ(std::count(advances.begin(), advances.end(), u' '), 2);
  // In the document's units and from the bottom-left corner.
  ASSERT_EQ(Pdf.SetOrigin(0), 1);
  ASSERT_EQ(Pdf.SetMeasurementUnits(1), 1);  // millimetres
  const std::vector<TBox> metric = OurWords(Pdf.GetPageText(4));
  ASSERT_EQ(metric.size(), expected.size());
  EXPECT_NEAR(metric[0].X1, expected[0].X1 * 25.4 / 72, 0.4);
  EXPECT_NEAR(metric[0].Y1, (792 - expected[0].Y2) * 25.4 / 72, 0.4);
}

// The area cuts the collector's modes (3 to 8); the plain text of modes 0
// to 2 is all the page's text.
TEST_F(PageTextTest, AnAreaCutsWhatLiesOutside) {
  MakeLatinPage();
  const std::u16string plain = Pdf.GetPageText(0);
  // The top half of the page, in the document's units (points, y upwards).
  ASSERT_EQ(Pdf.SetTextExtractionArea(0, 792, 612, 396), 1);
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(Pdf.GetPageText(mode), plain) << mode;
  EXPECT_EQ(WithoutBlanks(WideToUTF8(plain)), "Thequickbrownfoxjumpsoverthelazydog.Fineprint,atthebottom");
  const std::vector<TBox> words = OurWords(Pdf.GetPageText(4));
  EXPECT_EQ(words.size(), 9u);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "The quick brown fox\njumps over the lazy dog.\n");
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), "The quick brown fox\njumps over the lazy dog.\n");
  // Width 0 removes the area.
  EXPECT_EQ(Pdf.SetTextExtractionArea(0, 792, 0, 396), 2);
  EXPECT_EQ(OurWords(Pdf.GetPageText(4)).size(), 14u);
}

TEST_F(PageTextTest, OptionsAndModesCheckTheirValues) {
  MakeLatinPage();
  EXPECT_EQ(Pdf.GetPageText(9), u"");
  EXPECT_EQ(Pdf.GetPageText(-1), u"");
  for (int32_t id = 1; id <= 8; ++id) {
    EXPECT_EQ(Pdf.SetTextExtractionOptions(id, 1), 1) << id;
    EXPECT_EQ(Pdf.DASetTextExtractionOptions(id, 0), 1) << id;
  }
  EXPECT_EQ(Pdf.SetTextExtractionOptions(0, 1), 0);
  EXPECT_EQ(Pdf.SetTextExtractionOptions(9, 1), 0);
  EXPECT_EQ(Pdf.SetTextExtractionOptions(1, 2), 0);
  EXPECT_EQ(Pdf.SetTextExtractionScaling(0, 0.5, 2), 0);
  EXPECT_EQ(Pdf.SetTextExtractionScaling(1, 2, 2), 0);
  EXPECT_EQ(Pdf.SetTextExtractionScaling(0, 1, 1), 1);
  EXPECT_EQ(Pdf.DASetTextExtractionScaling(0, 2, 0.9), 0);
  EXPECT_EQ(Pdf.SetTextExtractionWordGap(0.1), 1);
  EXPECT_EQ(Pdf.DASetTextExtractionArea(1, 2, 0, 4), 2);
  EXPECT_EQ(Pdf.DASetTextExtractionArea(1, 2, 3, 4), 1);
  // A small word gap splits phrases at every blank (the horizontal factor
  // back at 5, so that blanks still part words); text drawn twice over
  // itself counts once. (Without the colour fields.)
  ASSERT_EQ(Pdf.SetTextExtractionScaling(0, 5, 8), 1);
  Pdf.SetTextExtractionOptions(4, 0);
  Pdf.SetTextExtractionOptions(5, 0);
  Pdf.SetTextExtractionOptions(8, 1);
  Pdf.SetTextSize(16);
  Pdf.DrawText(50, 700, u"The quick brown fox");
  EXPECT_EQ(OurWords(Pdf.GetPageText(3)).size(), 14u);
  // Raw text leaves it out too, as an overlap or as a duplicate, and keeps
  // it without either option.
  const std::string raw = "The quick brown fox\njumps over the lazy dog.\nFine print, at the bottom\n";
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), raw);
  Pdf.SetTextExtractionOptions(7, 0);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), raw);
  Pdf.SetTextExtractionOptions(8, 0);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), raw + "The quick brown fox\n");
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
}

// The words of a pdftotext run (its layout or reading order) in order.
std::vector<std::string> PopplerWordOrder(const std::filesystem::path& Pdf, const std::string& Layout) {
  std::istringstream text(RunOk(Shell({"pdftotext -enc UTF-8", Layout, Quoted(Pdf), "-"})));
  std::vector<std::string> words;
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

std::vector<std::string> TextsOf(const std::vector<TBox>& Boxes) {
  std::vector<std::string> texts;
  for (const TBox& box : Boxes) texts.push_back(box.Text);
  return texts;
}

std::vector<std::string> SortedTextsOf(const std::vector<TBox>& Boxes) {
  std::vector<std::string> texts = TextsOf(Boxes);
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The words of Text, as blanks and line breaks part them.
std::vector<std::string> BlankSeparated(const std::u16string& Text) {
  std::istringstream in(WideToUTF8(Text));
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A page whose crop box shows one word of its 361: its text is that of its
// media box, as pdftotext reads it. Plain text is pdftotext's reading
// order, raw text the order drawn (the rows from the bottom up) as
// pdftotext -raw gives it, and the positioned words lie in pdftotext's
// boxes.
TEST_F(PageTextTest, TextOutsideTheCropBoxIsTextOfThePage) {
  REQUIRE_TOOL("pdftotext");
  std::string content = "BT /F1 12 Tf 300 750 Td (Visible) Tj ET\n";
  for (int row = 0; row < 30; ++row) {
    content += "BT /F1 10 Tf 36 " + std::to_string(60 + 20 * row) + " Td (";
    for (int column = 0; column < 12; ++column)
      content += (column ? " r" : "r") + std::to_string(row) + "c" + std::to_string(column);
    content += ") Tj ET\n";
  }
  const std::filesystem::path file = Dir / "cropped.pdf";
  WriteHelveticaPage(file, content, "/CropBox [280 740 380 770] ");
  const std::vector<std::string> reading = PopplerWordOrder(file, "");
  ASSERT_EQ(reading.size(), 361u);
  ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), reading) << mode;
  std::vector<std::string> lines = BlankSeparated(Pdf.GetPageText(7));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> sorted = reading;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(lines, sorted);
  const std::vector<std::string> raw = PopplerWordOrder(file, "-raw");
  ASSERT_NE(raw, reading);
  EXPECT_EQ(BlankSeparated(Pdf.GetPageText(8)), raw);
  ExpectPopplersWordBoxes(file, reading.size());
}

// Text in optional content switched off is text the page's content draws:
// modes 0 to 2 give it, as pdftotext reads the page with the group on. The
// collector's modes give what a viewer shows, as pdftotext reads the page.
TEST_F(PageTextTest, TextOfOptionalContentSwitchedOffIsPlainText) {
  REQUIRE_TOOL("pdftotext");
  Pdf.AddStandardFont(4);
  Pdf.SetTextSize(14);
  Pdf.DrawText(72, 700, u"Always shown");
  ASSERT_GT(Pdf.NewContentStream(), 0);
  Pdf.DrawText(72, 650, u"Words of a layer");
  const TTarnwickID group = Pdf.NewOptionalContentGroup(u"Notes");
  ASSERT_NE(group, 0);
  ASSERT_EQ(Pdf.SetContentStreamOptional(group), 1);
  const std::vector<std::string> all = PopplerWordOrder(SaveChecked("shown.pdf"), "");
  ASSERT_EQ(Pdf.SetOptionalContentGroupVisible(group, 0), 1);
  const std::vector<std::string> shown = PopplerWordOrder(SaveChecked("hidden.pdf"), "");
  ASSERT_EQ(all.size(), 6u);
  ASSERT_EQ(shown, (std::vector<std::string>{"Always", "shown"}));
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), all) << mode;
  for (int32_t mode : {7, 8}) EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), shown) << mode;
  EXPECT_EQ(TextsOf(OurWords(Pdf.GetPageText(4))), shown);
}

// Modes 0 to 2 read optional content as absent: they give the text of
// every layer and of the forms it draws whatever groups are on or off and
// whatever a membership dictionary's policy or expression asks, content a
// viewer shows only while a group is off included, as pdftotext reads the
// file without its optional-content properties. The collector's modes give
// what a viewer shows, as pdftotext reads the file; so does the text of the
// file read without loading it.
TEST_F(PageTextTest, PlainTextReadsOptionalContentAsAbsent) {
  REQUIRE_TOOL("pdftotext");
  // Group 6 is on, group 7 off; the page names them On and Off, the case's
  // membership dictionary (object 8) MD and the form (object 9) Fm.
  const std::string properties = "/OCProperties << /OCGs [6 0 R 7 0 R] /D << /ON [6 0 R] /OFF [7 0 R] >> >> ";
  const std::string resources = "/Properties << /On 6 0 R /Off 7 0 R /MD 8 0 R >> /XObject << /Fm 9 0 R >> ";
  const auto marked = [](const std::string& Tag, const std::string& Word) {
    return "/OC /" + Tag + " BDC BT /F1 14 Tf 72 600 Td (" + Word + ") Tj ET EMC\n";
  };
  struct TCase {
    const char* Name;
    std::string Membership, Content, FormEntries;
  };
  const TCase cases[] = {
      {"any off", "<< /Type /OCMD /OCGs [6 0 R] /P /AnyOff >>", marked("MD", "AnyOffWords"), ""},
      {"all off", "<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AllOff >>", marked("MD", "AllOffWords"), ""},
      {"not", "<< /Type /OCMD /VE [/Not 6 0 R] >>", marked("MD", "NotWords"), ""},
      {"expression over a form", "<< /Type /OCMD /VE [/And [/Not 6 0 R] 7 0 R] >>", "/Fm Do\n", "/OC 8 0 R"},
      {"group off", "<< /Type /OCMD /OCGs [7 0 R] >>", marked("Off", "OffWords"), ""},
      {"group off over a form", "<< /Type /OCMD /OCGs [7 0 R] >>", "/Fm Do\n", "/OC 7 0 R"},
      {"any on of a group off over a form", "<< /Type /OCMD /OCGs [7 0 R] /P /AnyOn >>", "/Fm Do\n", "/OC 8 0 R"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string content = "BT /F1 14 Tf 72 700 Td (PlainWords) Tj ET\n" + c.Content;
    const std::vector<std::string> more = {"<< /Type /OCG /Name (Shown) >>", "<< /Type /OCG /Name (Hidden) >>",
                                           c.Membership, WordForm("FormWords", c.FormEntries)};
    const std::string page = "/MediaBox [0 0 612 792] ";
    WriteFileBytes(Dir / "layers.pdf", OnePageFile(content, properties, page, resources, more));
    WriteFileBytes(Dir / "bare.pdf", OnePageFile(content, "", page, resources, more));
    const std::vector<std::string> shown = PopplerWordOrder(Dir / "layers.pdf", "");
    const std::vector<std::string> all = PopplerWordOrder(Dir / "bare.pdf", "");
    ASSERT_EQ(shown, std::vector<std::string>{"PlainWords"});
    ASSERT_EQ(all.size(), 2u);
    ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "layers.pdf"), u""), 0);
    for (int32_t mode : {0, 1, 2}) EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), all) << mode;
    EXPECT_EQ(BlankSeparated(Pdf.ExtractFilePageText(Wide(Dir / "layers.pdf"), u"", 1, 0)), all);
    for (int32_t mode : {7, 8}) EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), shown) << mode;
  }
}

// Text drawn off the media box, on any side of it and on a turned page, is
// text of the page's layers: modes 0 to 2 give it, as pdftotext reads the
// page with a media box that holds it, and so does the text of the file
// read without loading it; so too where it lies left of or above the page
// as the device sees it alone or together, and where forms, matrices and
// an ActualText span draw it. Text further off than the largest page is
// wide is left out. The collector's modes read the media box, as pdftotext
// does.
TEST_F(PageTextTest, PlainTextHoldsTextOffThePage) {
  REQUIRE_TOOL("pdftotext");
  const std::string inside = "BT /F1 14 Tf 72 700 Td (InsideWords) Tj ET\n";
  const std::string left = "BT /F1 14 Tf -300 400 Td (LeftWords) Tj ET\n";
  const std::string above = "BT /F1 14 Tf 100 850 Td (AboveWords) Tj ET\n";
  // Drawn by a form scaled and moved by its matrix, under the page's own
  // matrices, and as the text of a span.
  const std::string form = HandMadeStream(
      "/Type /XObject /Subtype /Form /BBox [-1000 -1000 1000 1000] /Matrix [0.9 0 0 0.85 13.37 -7.25] "
      "/Resources << /Font << /F1 5 0 R >> >>",
      "q 1 0 0 1 -120.125 3.3 cm BT /F1 11 Tf -90 300 Td (FormLeftWords) Tj ET Q "
      "BT /F1 11 Tf 50 60 Td (FormInsideWords) Tj ET");
  // Far more blanks than words, drawn on one spot (their spacing takes
  // back their advance).
  const std::string blanks = "BT /F1 14 Tf -3.892 Tc 72 600 Td (" + std::string(70000, ' ') + ") Tj ET\n";
  struct TCase {
    const char* Name;
    std::string Content;
    std::vector<std::string> All;
  };
  const TCase cases[] = {
      {"every side",
       inside + "BT /F1 14 Tf 100 -40 Td (BelowWords) Tj ET\n" + "BT /F1 14 Tf 700 400 Td (BesideWords) Tj ET\n" +
           above + left + "BT /F1 14 Tf 0 1 -1 0 300 -400 Tm (TurnedBelowWords) Tj ET\n" +
           "BT /F1 14 Tf 100 1000000 Td (FarAwayWords) Tj ET\n",
       {"AboveWords", "BelowWords", "BesideWords", "InsideWords", "LeftWords", "TurnedBelowWords"}},
      {"left", inside + left, {"InsideWords", "LeftWords"}},
      {"above", inside + above, {"AboveWords", "InsideWords"}},
      {"left and above", left + inside + above, {"AboveWords", "InsideWords", "LeftWords"}},
      {"forms, matrices and a span",
       "q 0.95 0 0 1.05 10.5 20.25 cm " + inside + "q 1 0 0 1 33.3 44.4 cm /Fm Do Q Q\n" +
           "/Span << /ActualText (SpanWords) >> BDC BT /F1 12 Tf 3.75 Tz 200 830 Td (spanned) Tj ET EMC\n",
       {"FormInsideWords", "FormLeftWords", "InsideWords", "SpanWords"}},
      {"left, after far more blanks than words", inside + blanks + left, {"InsideWords", "LeftWords"}},
  };
  const auto sorted = [](std::vector<std::string> Words) {
    std::sort(Words.begin(), Words.end());
    return Words;
  };
  for (const TCase& c : cases) {
    for (const char* turn : {"", "/Rotate 90 ", "/Rotate 180 ", "/Rotate 270 "}) {
      SCOPED_TRACE(std::string(c.Name) + " " + turn);
      const auto file = [&](const std::string& MediaBox) {
        return OnePageFile(c.Content, "", "/MediaBox " + MediaBox + " " + turn, "/XObject << /Fm 6 0 R >> ", {form});
      };
      WriteFileBytes(Dir / "page.pdf", file("[0 0 612 792]"));
      WriteFileBytes(Dir / "wide.pdf", file("[-500 -500 1200 1400]"));
      const std::vector<std::string> onPage = PopplerWordOrder(Dir / "page.pdf", "");
      const std::vector<std::string> all = sorted(PopplerWordOrder(Dir / "wide.pdf", ""));
      ASSERT_EQ(all, c.All);
      ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "page.pdf"), u""), 0);
      for (int32_t mode : {0, 1, 2}) EXPECT_EQ(sorted(BlankSeparated(Pdf.GetPageText(mode))), all) << mode;
      EXPECT_EQ(sorted(BlankSeparated(Pdf.ExtractFilePageText(Wide(Dir / "page.pdf"), u"", 1, 0))), all);
      for (int32_t mode : {7, 8}) EXPECT_EQ(sorted(BlankSeparated(Pdf.GetPageText(mode))), sorted(onPage)) << mode;
    }
  }
}

// Annotation and field appearances are no text of the page's layers: modes
// 0 to 2 leave out a free-text annotation's appearance and a field's value,
// as pdftotext reads the page without its annotations, and so does the text
// of the file read without loading it. The collector's modes show them, as
// pdftotext reads the page.
TEST_F(PageTextTest, PlainTextHoldsNoAppearance) {
  REQUIRE_TOOL("pdftotext");
  const std::string content = "BT /F1 14 Tf 72 700 Td (ContentWords) Tj ET\n";
  const std::string form = "/AcroForm << /Fields [8 0 R] /DA (/F1 14 Tf 0 g) /DR << /Font << /F1 5 0 R >> >> >> ";
  // Each appearance fills its annotation's rectangle, 328 by 40 points.
  const auto appearance = [](const std::string& Word) {
    return HandMadeStream("/Type /XObject /Subtype /Form /BBox [0 0 328 40] /Resources << /Font << /F1 5 0 R >> >>",
                          "BT /F1 14 Tf 4 14 Td (" + Word + ") Tj ET");
  };
  const std::vector<std::string> more = {
      "<< /Type /Annot /Subtype /FreeText /Rect [72 500 400 540] /F 4 /Contents (FreeTextWords) "
      "/DA (/F1 14 Tf 0 g) /AP << /N 7 0 R >> >>",
      appearance("FreeTextWords"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (FieldValue) /Rect [72 300 400 340] /F 4 "
      "/DA (/F1 14 Tf 0 g) /AP << /N 9 0 R >> >>",
      appearance("FieldValue")};
  const std::string page = "/MediaBox [0 0 612 792] ";
  WriteFileBytes(Dir / "annotated.pdf", OnePageFile(content, form, page + "/Annots [6 0 R 8 0 R] ", "", more));
  WriteFileBytes(Dir / "bare.pdf", OnePageFile(content, form, page, "", more));
  std::vector<std::string> shown = PopplerWordOrder(Dir / "annotated.pdf", "");
  std::sort(shown.begin(), shown.end());
  const std::vector<std::string> layers = PopplerWordOrder(Dir / "bare.pdf", "");
  ASSERT_EQ(shown, (std::vector<std::string>{"ContentWords", "FieldValue", "FreeTextWords"}));
  ASSERT_EQ(layers, std::vector<std::string>{"ContentWords"});
  ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "annotated.pdf"), u""), 0);
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), layers) << mode;
  EXPECT_EQ(BlankSeparated(Pdf.ExtractFilePageText(Wide(Dir / "annotated.pdf"), u"", 1, 0)), layers);
  for (int32_t mode : {4, 7, 8}) {
    std::vector<std::string> words =
        mode == 4 ? TextsOf(OurWords(Pdf.GetPageText(mode))) : BlankSeparated(Pdf.GetPageText(mode));
    std::sort(words.begin(), words.end());
    EXPECT_EQ(words, shown) << mode;
  }
}

// A hyphen a line ends with is in the layers' data: plain text keeps it,
// and the line's end, where pdftotext drops both ("well-" and "known" become
// "wellknown"). The text is pdftotext's reading of the page with another
// character in the hyphen's place, and so is the text of the file read
// without loading it; lines keep the same words.
TEST_F(PageTextTest, PlainTextKeepsTheHyphenALineEndsWith) {
  REQUIRE_TOOL("pdftotext");
  const auto content = [](const std::string& Dash) {
    return "BT /F1 12 Tf 14 TL 72 700 Td (This is a well" + Dash + ") Tj T* (known word in a paragraph of three) Tj " +
           "T* (lines whose last line ends in self" + Dash + ") Tj ET\n" +
           "BT /F1 8 Tf 10 TL 72 650 Td (contained words of a smaller paragraph that) Tj T* (ends in a dash" + Dash +
           ") Tj ET\n";
  };
  WriteHelveticaPage(Dir / "hyphens.pdf", content("-"));
  WriteHelveticaPage(Dir / "equals.pdf", content("="));
  ASSERT_NE(RunOk(Shell({"pdftotext", Quoted(Dir / "hyphens.pdf"), "-"})).find("wellknown"), std::string::npos);
  std::string expected = RunOk(Shell({"pdftotext -nopgbrk", Quoted(Dir / "equals.pdf"), "-"}));
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '='), 3);
  std::replace(expected.begin(), expected.end(), '=', '-');
  ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "hyphens.pdf"), u""), 0);
  for (int32_t mode : {0, 1, 2}) EXPECT_EQ(WideToUTF8(Pdf.GetPageText(mode)), expected) << mode;
  EXPECT_EQ(WideToUTF8(Pdf.ExtractFilePageText(Wide(Dir / "hyphens.pdf"), u"", 1, 0)), expected);
  EXPECT_EQ(BlankSeparated(Pdf.GetPageText(7)), BlankSeparated(UTF8ToWide(expected)));
}

// Form field trees that repeat their nodes or run deep cost what the file
// holds. Every mode answers; the collector's modes show the widget's value
// as pdftotext shows it on the same page with the widget alone (in the
// form, with the appearances made from the values, or outside any form,
// with its stored appearance), and plain text has none of it.
TEST_F(PageTextTest, FieldTreesThatRepeatOrRunDeepCostWhatTheyHold) {
  REQUIRE_TOOL("pdftotext");
  for (const bool inForm : {true, false})
    WriteFileBytes(Dir / (inForm ? "alone-in-form.pdf" : "alone.pdf"), WidgetAlonePage(inForm));
  const std::vector<std::string> shownInForm = PopplerWordOrder(Dir / "alone-in-form.pdf", "");
  const std::vector<std::string> shownAlone = PopplerWordOrder(Dir / "alone.pdf", "");
  ASSERT_EQ(shownInForm, (std::vector<std::string>{"ContentWords", "TreeValue"}));
  ASSERT_EQ(shownAlone, (std::vector<std::string>{"ContentWords", "StoredLook"}));
  for (const TFieldTreePage& c : HostileFieldTreePages()) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(Dir / "tree.pdf", c.File);
    ASSERT_GT(Pdf.LoadFromFile(Wide(Dir / "tree.pdf"), u""), 0);
    for (int32_t mode : {0, 1, 2})
      EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), std::vector<std::string>{"ContentWords"}) << mode;
    const std::vector<std::string>& shown = c.InForm ? shownInForm : shownAlone;
    for (int32_t mode : {3, 4, 5, 6}) {
      const std::string positioned = WideToUTF8(Pdf.GetPageText(mode));
      for (const std::string& word : shown) EXPECT_NE(positioned.find('"' + word), std::string::npos) << mode;
    }
    for (int32_t mode : {7, 8}) EXPECT_EQ(BlankSeparated(Pdf.GetPageText(mode)), shown) << mode;
  }
}

TEST_F(PageTextTest, CMYKColoursEndThePositionedText) {
  Pdf.AddStandardFont(4);
  Pdf.SetTextSize(16);
  struct TCase {
    const char16_t* Text;
    double Red, Green, Blue;
    const char* CMYK;
  };
  const TCase cases[] = {
      {u"Red", 1, 0, 0, "0,1,1,0"},   {u"Grey", 0.5, 0.5, 0.5, "0,0,0,0.5"}, {u"Teal", 0, 0.5, 0.5, "1,0,0,0.5"},
      {u"Black", 0, 0, 0, "0,0,0,1"}, {u"White", 1, 1, 1, "0,0,0,0"},
  };
  double y = 700;
  for (const TCase& entry : cases) {
    Pdf.SetTextColor(entry.Red, entry.Green, entry.Blue);
    Pdf.DrawText(50, y, entry.Text);
    y -= 40;
  }
  const std::vector<TBox> plain = OurWords(Pdf.GetPageText(4));
  ASSERT_EQ(plain.size(), std::size(cases));
  ASSERT_EQ(Pdf.SetTextExtractionOptions(4, 1), 1);
  for (int32_t mode : {3, 4, 6}) {
    std::istringstream lines(WideToUTF8(Pdf.GetPageText(mode)));
    size_t row = 0;
    for (std::string line; std::getline(lines, line); ++row) {
      ASSERT_LT(row, std::size(cases)) << line;
      const std::string word = WideToUTF8(cases[row].Text);
      // The fields before are those without the option.
      EXPECT_EQ(line.rfind(",\"" + word + "\"", std::string::npos), line.find(",\"")) << line;
      EXPECT_TRUE(line.ends_with(std::string("\",") + cases[row].CMYK)) << "mode " << mode << ": " << line;
    }
    EXPECT_EQ(row, std::size(cases)) << "mode " << mode;
  }
  // Plain text and lines have no fields.
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "Red\nGrey\nTeal\nBlack\nWhite\n");
}

TEST_F(PageTextTest, WithoutDescendersBoxesEndAtTheBaseline) {
  REQUIRE_TOOL("pdftotext");
  Pdf.AddStandardFont(4);  // Helvetica
  Pdf.SetTextSize(20);
  Pdf.DrawText(72, 700, u"gypsy");
  Pdf.DrawText(72, 600, u"quay");
  const std::filesystem::path saved = SaveChecked();
  const std::vector<TBox> poppler = PopplerWords(saved);
  ASSERT_EQ(poppler.size(), 2u);
  const std::vector<TBox> full = OurWords(Pdf.GetPageText(4));
  ASSERT_EQ(Pdf.SetTextExtractionOptions(6, 1), 1);
  const std::vector<TBox> cut = OurWords(Pdf.GetPageText(4));
  ASSERT_EQ(full.size(), 2u);
  ASSERT_EQ(cut.size(), 2u);
  const double baselines[] = {700, 600};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(poppler[i].Text);
    // Without the option the box reaches pdftotext's, below the baseline.
    EXPECT_NEAR(full[i].Y1, 792 - poppler[i].Y2, 1);
    EXPECT_LT(full[i].Y1, baselines[i] - 2);
    // With it, the box starts at the baseline the text was drawn on; its
    // top and sides stay.
    EXPECT_NEAR(cut[i].Y1, baselines[i], 1);
    EXPECT_NEAR(cut[i].Y2, full[i].Y2, 0.01);
    EXPECT_EQ(cut[i].X1, full[i].X1);
    EXPECT_EQ(cut[i].X2, full[i].X2);
  }
}

TEST_F(PageTextTest, TextDrawnOverTextIsLeftOutWhenOverlapsAreIgnored) {
  REQUIRE_TOOL("pdftotext");
  Pdf.AddStandardFont(4);
  Pdf.SetTextSize(20);
  Pdf.DrawText(72, 700, u"Hello");
  Pdf.DrawText(300, 500, u"Apart");
  Pdf.SetTextSize(18);
  Pdf.DrawText(76, 697, u"World");
  const std::filesystem::path saved = SaveChecked();
  // poppler sees three words; ours without the option are the same.
  const std::vector<std::string> all = SortedTextsOf(PopplerWords(saved));
  ASSERT_EQ(all, (std::vector<std::string>{"Apart", "Hello", "World"}));
  EXPECT_EQ(SortedTextsOf(OurWords(Pdf.GetPageText(4))), all);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), "Hello\nApart\nWorld\n");
  ASSERT_EQ(Pdf.SetTextExtractionOptions(7, 1), 1);
  const std::vector<std::string> ours = SortedTextsOf(OurWords(Pdf.GetPageText(4)));
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0], "Apart");
  EXPECT_TRUE(ours[1] == "Hello" || ours[1] == "World") << ours[1];
  // Raw text, in the order drawn, keeps the first of the two.
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), "Hello\nApart\n");
}

TEST_F(PageTextTest, IgnoringBlocksReadsLinesAcrossColumns) {
  REQUIRE_TOOL("pdftotext");
  Pdf.AddStandardFont(4);
  Pdf.SetTextSize(12);
  Pdf.DrawText(72, 700, u"Alpha first");
  Pdf.DrawText(72, 685, u"Beta second");
  Pdf.DrawText(72, 670, u"Gamma third");
  Pdf.DrawText(360, 700, u"Delta fourth");
  Pdf.DrawText(360, 685, u"Epsilon fifth");
  Pdf.DrawText(360, 670, u"Zeta sixth");
  const std::filesystem::path saved = SaveChecked();
  const std::vector<std::string> reading = PopplerWordOrder(saved, "");
  const std::vector<std::string> layout = PopplerWordOrder(saved, "-layout");
  ASSERT_NE(reading, layout);  // the columns are blocks of their own
  EXPECT_EQ(TextsOf(OurWords(Pdf.GetPageText(4))), reading);
  ASSERT_EQ(Pdf.SetTextExtractionOptions(3, 1), 1);
  EXPECT_EQ(TextsOf(OurWords(Pdf.GetPageText(4))), layout);
  // Lines always run across the page, as pdftotext's layout has them.
  std::istringstream lines(RunOk(Shell({"pdftotext -enc UTF-8 -layout", Quoted(saved), "-"})));
  std::string expected;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string joined;
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) expected += joined + "\n";
  }
  ASSERT_EQ(Pdf.SetTextExtractionOptions(3, 0), 1);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), expected);
  // A wide word gap joins words of both columns into one phrase only when
  // blocks are ignored.
  ASSERT_EQ(Pdf.SetTextExtractionWordGap(40), 1);
  EXPECT_EQ(TextsOf(OurWords(Pdf.GetPageText(3)))[0], "Alpha first");
  ASSERT_EQ(Pdf.SetTextExtractionOptions(3, 1), 1);
  EXPECT_EQ(TextsOf(OurWords(Pdf.GetPageText(3)))[0], "Alpha first Delta fourth");
}

TEST_F(PageTextTest, TheVerticalScaleFactorSetsHowFarLinesReach) {
  Pdf.AddStandardFont(4);
  Pdf.SetTextSize(20);
  // Baselines 2 points apart: one line while 20 / factor reaches 2.
  Pdf.DrawText(72, 600, u"Up");
  Pdf.DrawText(150, 598, u"Down");
  Pdf.DrawText(72, 500, u"Apart");
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "Up Down\nApart\n");
  ASSERT_EQ(Pdf.SetTextExtractionScaling(0, 5, 9), 1);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "Up Down\nApart\n");
  ASSERT_EQ(Pdf.SetTextExtractionScaling(0, 5, 12), 1);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "Up\nDown\nApart\n");
  // Positioned words follow the same lines when blocks are ignored.
  ASSERT_EQ(Pdf.SetTextExtractionOptions(3, 1), 1);
  EXPECT_EQ(TextsOf(OurWords(Pdf.GetPageText(4))), (std::vector<std::string>{"Up", "Down", "Apart"}));
  ASSERT_EQ(Pdf.SetTextExtractionScaling(0, 5, 1), 1);
  EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), "Up Down\nApart\n");
}

// The horizontal scale factor scales the gaps that part words: with the
// default (5) the words are pdftotext's in the collector's modes (3 to 7)
// and pdftotext -raw's in raw text (8); a larger factor parts more (never
// within a word of poppler's own), a smaller one joins more (the thresholds
// scale by 5 / factor), but never a gap as wide as the line's own word
// spaces, however tightly the line is set: words set with ordinary gaps
// stay apart at every factor. Words with a blank between them in the content
// stay apart at every factor, also where pdftotext -raw joins them (a line
// condensed to half its width).
TEST_F(PageTextTest, TheHorizontalScaleFactorScalesTheGapsThatPartWords) {
  REQUIRE_TOOL("pdftotext");
  // Helvetica (F1) at 20 points: words parted by 0.4 of the font size and
  // one split by 0.12, no blank drawn; letters set 0.25 apart; one-letter
  // words parted by the width of the font's blank: in Helvetica (0.278),
  // in Times (F2, 0.25) and in a Helvetica of digits only (F3, no blank:
  // as wide as the page's word space); words parted by gaps of a third of
  // the size in Times at 10 points, by 0.16 and by 0.4, and on lines
  // condensed to half their width by a third and by 0.4 (a sixth and a
  // fifth of the size across the page); words parted by blanks, and by
  // blanks squeezed to 0.14 of the font size.
  const std::string lines[] = {
      "/F1 20 Tf [(North) -400 (Wi) -120 (nd) -400 (Blows)] TJ",
      "/F1 20 Tf [(L) -250 (e) -250 (t) -250 (t) -250 (e) -250 (r)] TJ",
      "/F1 20 Tf [(1) -278 (2) -278 (3) -278 (4) -278 (5)] TJ",
      "/F2 20 Tf [(a) -250 (b) -250 (c) -250 (d)] TJ",
      "/F3 20 Tf [(7) -278 (8) -278 (9)] TJ",
      "/F2 10 Tf [(The) -333 (quick) -333 (brown) -333 (fox) -333 (jumps)] TJ",
      "/F1 20 Tf [(Even) -160 (gaps) -160 (here)] TJ",
      "/F1 20 Tf [(Wide) -400 (gaps) -400 (there)] TJ",
      "/F1 20 Tf 50 Tz [(Condensed) -333 (words) -333 (set)] TJ 100 Tz",
      "/F1 20 Tf 50 Tz [(Narrow) -400 (gaps) -400 (too)] TJ 100 Tz",
      "/F1 20 Tf (Plain words here) Tj",
      "/F1 20 Tf 50 Tz (Insurance Agent XXXXXXX Insurance Company) Tj",
  };
  std::string content;
  int y = 740;
  for (const std::string& line : lines) {
    content += "BT 72 " + std::to_string(y) + " Td " + line + " ET\n";
    y -= 40;
  }
  const std::filesystem::path file = Dir / "gaps.pdf";
  WriteFileBytes(file, OnePageFile(content, "", "/MediaBox [0 0 612 792] ", "",
                                   {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 48 /LastChar 57 "
                                    "/Widths [556 556 556 556 556 556 556 556 556 556] >>"},
                                   "/F2 6 0 R /F3 7 0 R "));
  ASSERT_GT(Pdf.LoadFromFile(Wide(file), u""), 0);
  const std::string apart =
      "The quick brown fox jumps\nEven gaps here\nWide gaps there\nCondensed words set\nNarrow gaps too\n"
      "Plain words here\n";
  const std::string fixed = apart + "Insurance Agent XXXXXXX Insurance Company\n";
  // pdftotext's reading and raw order, blank lines and the page break dropped.
  const auto popplerLines = [&](const std::string& Layout) {
    std::istringstream text(RunOk(Shell({"pdftotext -enc UTF-8", Layout, Quoted(file), "-"})));
    std::string joined;
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line != "\f") joined += line + "\n";
    }
    return joined;
  };
  // One-letter words: pdftotext joins them; raw text keeps them apart at
  // every factor.
  const std::string joinedLetters = "12345\nabcd\n789\n", apartLetters = "1 2 3 4 5\na b c d\n7 8 9\n";
  ASSERT_EQ(popplerLines(""), "North Wi nd Blows\nLetter\n" + joinedLetters + fixed);
  ASSERT_EQ(popplerLines("-raw"),
            "North Wind Blows\nL e t t e r\n" + apartLetters + apart + "InsuranceAgentXXXXXXXInsuranceCompany\n");
  struct TCase {
    double Factor;
    const char* Lines;  // mode 7
    const char* Raw;    // mode 8
  };
  const TCase cases[] = {
      {20, "North Wi nd Blows\nLetter\n", "North Wi nd Blows\nL e t t e r\n"},
      {5, "North Wi nd Blows\nLetter\n", "North Wind Blows\nL e t t e r\n"},
      {2, "North Wi nd Blows\nLetter\n", "North Wind Blows\nLetter\n"},
      {1, "North Wind Blows\nLetter\n", "North Wind Blows\nLetter\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Factor);
    ASSERT_EQ(Pdf.SetTextExtractionScaling(0, c.Factor, 8), 1);
    EXPECT_EQ(WideToUTF8(Pdf.GetPageText(7)), c.Lines + joinedLetters + fixed);
    EXPECT_EQ(WideToUTF8(Pdf.GetPageText(8)), c.Raw + apartLetters + fixed);
    // Positioned words are those of the lines.
    EXPECT_EQ(TextsOf(OurWords(Pdf.GetPageText(4))), BlankSeparated(UTF8ToWide(c.Lines + joinedLetters + fixed)));
  }
  // A joined word spans pdftotext's parts of it, and its advances, the gap
  // counted in the character before it, add up to its width.
  ASSERT_EQ(Pdf.SetOrigin(1), 1);
  ASSERT_EQ(Pdf.SetTextExtractionScaling(0, 1, 8), 1);
  const std::vector<TBox> parts = PopplerWords(file);
  ASSERT_GE(parts.size(), 3u);
  ASSERT_EQ(parts[1].Text, "Wi");
  ASSERT_EQ(parts[2].Text, "nd");
  const std::string widths = WideToUTF8(Pdf.GetPageText(6));
  static const std::regex kWind(R"re(\n([-\d.]+),([-\d.]+),([-\d.]+),([-\d.]+),20,"Wind","([^"]*)")re");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(widths, match, kWind)) << widths;
  EXPECT_NEAR(std::stod(match[1].str()), parts[1].X1, 0.01);
  EXPECT_NEAR(std::stod(match[1].str()) + std::stod(match[3].str()), parts[2].X2, 0.01);
  EXPECT_NEAR(std::stod(match[2].str()), parts[1].Y1, 0.01);
  std::istringstream advances(match[5].str());
  double sum = 0;
  int count = 0;
  for (double advance; advances >> advance; ++count) sum += advance;
  EXPECT_EQ(count, 4);
  EXPECT_NEAR(sum, std::stod(match[3].str()), 0.01);
}

TEST_F(PageTextTest, FilesThatAreNotLoadedGiveTheirTextOrTheirError) {
  REQUIRE_TOOL("qpdf");
  MakeLatinPage();
  Pdf.NewPage();
  Pdf.DrawText(50, 700, u"Second page");
  const std::filesystem::path saved = SaveChecked();
  EXPECT_EQ(WithoutBlanks(WideToUTF8(Pdf.ExtractFilePageText(Wide(saved), u"", 2, 0))), "Secondpage");
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
  EXPECT_EQ(WithoutBlanks(WideToUTF8(Pdf.ExtractFilePageText(Wide(saved), u"", 1, 0))),
            "Thequickbrownfoxjumpsoverthelazydog.Fineprint,atthebottom");
  RunOk(Shell({"qpdf --encrypt user owner 256 --", Quoted(saved), Quoted(Dir / "locked.pdf")}));
  EXPECT_EQ(Pdf.ExtractFilePageText(Wide(Dir / "locked.pdf"), u"wrong", 2, 0), u"");
  EXPECT_EQ(Pdf.LastErrorCode(), 404);
  EXPECT_EQ(WithoutBlanks(WideToUTF8(Pdf.ExtractFilePageText(Wide(Dir / "locked.pdf"), u"user", 2, 0))), "Secondpage");
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
  EXPECT_EQ(Pdf.ExtractFilePageText(Wide(Dir / "missing.pdf"), u"", 1, 0), u"");
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
  // The page's content, deciphered, is what qpdf shows of the plain file.
  RunOk(Shell({"qpdf --qdf --object-streams=disable", Quoted(saved), Quoted(Dir / "plain.qdf")}));
  const std::string ours = Pdf.ExtractFilePageContentToString(Wide(Dir / "locked.pdf"), u"user", 2);
  EXPECT_EQ(Pdf.LastErrorCode(), 0);
  EXPECT_NE(ours.find("(Second page)"), std::string::npos) << ours;
  EXPECT_EQ(ours, Pdf.ExtractFilePageContentToString(Wide(saved), u"", 2));
  std::string trimmed = ours;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) trimmed.pop_back();
  EXPECT_NE(ReadFileBytes(Dir / "plain.qdf").find(trimmed), std::string::npos);
  EXPECT_EQ(Pdf.ExtractFilePageContentToString(Wide(Dir / "locked.pdf"), u"wrong", 2), "");
  EXPECT_EQ(Pdf.LastErrorCode(), 404);
  EXPECT_EQ(Pdf.ExtractFilePageContentToString(Wide(saved), u"", 3), "");
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
  WriteFileBytes(Dir / "junk.pdf", "not a PDF at all");
  EXPECT_EQ(Pdf.ExtractFilePageText(Wide(Dir / "junk.pdf"), u"", 1, 0), u"");
  EXPECT_NE(Pdf.LastErrorCode(), 0);
  EXPECT_EQ(Pdf.ExtractFilePageText(Wide(saved), u"", 3, 0), u"");
  EXPECT_EQ(Pdf.LastErrorCode(), 401);
}

// A page of Helvetica text whose catalog, page tree, page and font sit in
// an object stream (object 6) whose cross-reference stream gives each of
// them the index 0: a file qpdf and the direct-access reader read, whose
// objects poppler does not find. Catalog replaces the catalog's body.
std::string PackedPageFile(const std::string& Text,
                           const std::string& Pages = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>") {
  const std::vector<std::string> packed = {
      "<< /Type /Catalog /Pages 2 0 R >>", Pages,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string header, bodies;
  for (size_t i = 0; i < packed.size(); ++i) {
    header += std::to_string(i + 1) + " " + std::to_string(bodies.size()) + " ";
    bodies += packed[i] + "\n";
  }
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::array<int64_t, 3>> rows = {{0, 0, 65535}, {2, 6, 0}, {2, 6, 0}, {2, 6, 0}, {2, 6, 0}};
  rows.push_back({1, static_cast<int64_t>(file.size()), 0});
  file += "5 0 obj\n" + HandMadeStream("", "BT /F1 12 Tf 20 100 Td (" + Text + ") Tj ET") + "\nendobj\n";
  rows.push_back({1, static_cast<int64_t>(file.size()), 0});
  file += "6 0 obj\n" + HandMadeStream("/Type /ObjStm /N 4 /First " + std::to_string(header.size()), header + bodies) +
          "\nendobj\n";
  rows.push_back({1, static_cast<int64_t>(file.size()), 0});
  const std::string data = folio::test::XRefStreamRows(rows);
  return file + "7 0 obj\n" + HandMadeStream("/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", data) +
         "\nendobj\nstartxref\n" + std::to_string(rows.back()[1]) + "\n%%EOF\n";
}

// A file that the direct-access reader reads and pdftotext does not gives
// its text as the page of a file opened for direct access does, in every
// mode: the text collector reads the reader's rewrite of the file.
TEST_F(PageTextTest, FilesOnlyTheDirectReaderReadsGiveTheirText) {
  for (const char* tool : {"pdftotext", "mutool"}) REQUIRE_TOOL(tool);
  const std::filesystem::path packed = Dir / "packed.pdf";
  WriteFileBytes(packed, PackedPageFile("Packed words"));
  ASSERT_NE(RunCommand(Shell({"pdftotext", Quoted(packed), "- 2>/dev/null"})).ExitCode, 0);
  ASSERT_EQ(RunOk(Shell({"mutool draw -q -F txt", Quoted(packed), "2>/dev/null"})).substr(0, 13), "Packed words\n");
  const TTarnwickID file = Pdf.DAOpenFileReadOnly(Wide(packed), u"");
  ASSERT_NE(file, 0);
  const TTarnwickID page = Pdf.DAFindPage(file, 1);
  for (int32_t mode : {0, 4, 7, 8}) {
    SCOPED_TRACE(mode);
    const std::u16string text = Pdf.ExtractFilePageText(Wide(packed), u"", 1, mode);
    EXPECT_EQ(Pdf.LastErrorCode(), 0);
    EXPECT_NE(WideToUTF8(text).find("Packed"), std::string::npos) << WideToUTF8(text);
    EXPECT_EQ(text, Pdf.DAExtractPageText(file, page, mode));
  }
}

// A page tree whose root counts its pages wrong (no count, -1, more pages
// than it holds, 9,999,999,999), which poppler refuses or misreads, gives
// the text of its page: the collector is handed the count the tree holds.
// The text is that of qpdf's copy of the file (`qpdf --empty --pages`),
// which counts the tree anew, for files poppler reads and for files of
// packed objects only the reader reads.
TEST_F(PageTextTest, TreesCountingTheirPagesWrongGiveTheirText) {
  for (const char* tool : {"pdftotext", "qpdf"}) REQUIRE_TOOL(tool);
  const auto plain = [](const std::string& Pages) {
    return folio::test::HandMadePDF(
        {"<< /Type /Catalog /Pages 2 0 R >>", Pages,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
         ">>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         HandMadeStream("", "BT /F1 12 Tf 20 100 Td (Counted words) Tj ET")});
  };
  const std::pair<const char*, const char*> counts[] = {{"no count", ""},
                                                        {"a count of -1", "/Count -1"},
                                                        {"a count of 5", "/Count 5"},
                                                        {"a count of 9,999,999,999", "/Count 9999999999"}};
  for (const auto& [name, count] : counts) {
    const std::string pages = folio::test::Cat("<< /Type /Pages /Kids [3 0 R] ", count, " >>");
    for (const auto& [kind, bytes] :
         {std::pair("plain", plain(pages)), std::pair("packed", PackedPageFile("Packed words", pages))}) {
      SCOPED_TRACE(folio::test::Cat(name, ", ", kind));
      const std::filesystem::path input = Dir / "counted.pdf";
      const std::filesystem::path copy = Dir / "qpdf.pdf";
      WriteFileBytes(input, bytes);
      RunOk(Shell({"qpdf --empty --pages", Quoted(input), "1-z --", Quoted(copy)}));
      const std::string expected = PopplerText(copy, 1);
      ASSERT_FALSE(expected.empty());
      for (int32_t mode : {0, 7}) {
        const std::u16string text = Pdf.ExtractFilePageText(Wide(input), u"", 1, mode);
        EXPECT_EQ(Pdf.LastErrorCode(), 0);
        EXPECT_EQ(WithoutBlanks(WideToUTF8(text)), expected) << mode;
      }
    }
  }
}

// Extraction keeps what it read of the document while the document stays
// as it was: every change made in between shows in the next extraction,
// which reads what a save of the document now holds.
TEST_F(PageTextTest, AChangeBetweenTwoExtractionsIsSeen) {
  REQUIRE_TOOL("pdftotext");
  struct TCase {
    const char* Name;
    std::function<void(TVeltranePDFLibrary0912&)> Change;
  };
  const TCase cases[] = {
      {"text drawn", [](auto& P) { P.DrawText(50, 500, u"Drawn afterwards"); }},
      {"content replaced",
       [](auto& P) {
         std::string content = P.GetPageContentToString();
         content.replace(content.find("(first page)"), 12, "(other page)");
         ASSERT_EQ(P.SetPageContentFromString(content), 1);
       }},
      {"page deleted", [](auto& P) { ASSERT_EQ(P.DeletePages(1, 1), 1); }},
      {"page moved",
       [](auto& P) {
         ASSERT_EQ(P.SelectPage(2), 1);
         ASSERT_EQ(P.MovePage(1), 1);
         ASSERT_EQ(P.SelectPage(1), 1);
       }},
      {"layer added",
       [](auto& P) {
         ASSERT_GT(P.NewContentStream(), 0);
         P.DrawText(50, 400, u"In a new layer");
       }},
      {"text in a new layer of another page",
       [](auto& P) {
         ASSERT_EQ(P.SelectPage(2), 1);
         P.DrawText(50, 300, u"Late words");
         ASSERT_EQ(P.SelectPage(1), 1);
         P.DrawText(50, 300, u"Seen too");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVeltranePDFLibrary0912 pdf;
    pdf.AddStandardFont(4);
    pdf.SetTextSize(14);
    pdf.DrawText(50, 700, u"first page");
    pdf.NewPage();
    pdf.DrawText(50, 700, u"second page");
    ASSERT_EQ(pdf.SelectPage(1), 1);
    const std::u16string before = pdf.GetPageText(0);
    ASSERT_EQ(WithoutBlanks(WideToUTF8(pdf.GetPageText(0))), "firstpage");
    c.Change(pdf);
    const int32_t page = pdf.SelectedPage();
    const std::string after = WithoutBlanks(WideToUTF8(pdf.GetPageText(0)));
    ASSERT_EQ(pdf.SaveToFile(Wide(Dir / "changed.pdf")), 1);
    EXPECT_EQ(after, PopplerText(Dir / "changed.pdf", page));
    EXPECT_NE(after, WithoutBlanks(WideToUTF8(before)));
  }
}

}  // namespace
}  // namespace folio::pdf::test
