// Tables drawn through the facade: a long table over pages read back by
// pdftotext -layout, backgrounds and borders seen in a render, and the
// argument checks.
#include "tests/pdf/api/FacadeFixtures.h"

namespace folio::pdf::test {
namespace {

// Puts both row and column into the text, so CellText(12, 3) gives "R12C3" and a word found in the
// extracted text tells which cell it came from.
std::u16string CellText(int Row, int Column) {
  return folio::NativePathToWide("R" + std::to_string(Row) + "C" + std::to_string(Column));
}

// Where poppler finds Word on page 1: its top and bottom edges, points from
// the page's top.
std::pair<double, double> TableWordTopAndBottom(const std::filesystem::path& Pdf, const std::string& Word) {
  // The pattern takes Word as it stands, unescaped, and matches it only when it fills a whole word
  // element. The first hit wins, so callers pass plain words that occur once on the page.
  const std::string html = RunOk(Shell({"pdftotext -bbox -f 1 -l 1", Quoted(Pdf), "-"}));
  const std::regex word(R"re(yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">)re" + Word + "</word>");
  std::smatch match;
  if (!std::regex_search(html, match, word)) {
    // A function that returns a value cannot use ASSERT, so the failure is recorded here and the
    // caller goes on with zeros.
    ADD_FAILURE() << Word << " not found";
    return {0, 0};
  }
  return {std::stod(match[1].str()), std::stod(match[2].str())};
}

class TableTest : public FacadeTest {};

// Draws 200 rows piece by piece until none is left, then checks the result twice: by the heights
// the table reports, and by the row and column positions in the extracted text.
TEST_F(TableTest, TwoHundredRowsOverPagesKeepTheirRowsAndColumns) {
  REQUIRE_TOOL("pdftotext");
  constexpr int kRows = 200;
  constexpr int kColumns = 3;
  const TTarnwickID table = Pdf.CreateTable(kRows, kColumns);
  ASSERT_NE(table, 0);
  ASSERT_EQ(Pdf.SetTableColumnWidth(table, 1, kColumns, 150), 1);
  ASSERT_EQ(Pdf.SetTableCellBorderWidth(table, 1, 1, kRows, kColumns, 0, 0.5), 1);
  for (int row = 1; row <= kRows; ++row)
    for (int column = 1; column <= kColumns; ++column)
      ASSERT_EQ(Pdf.SetTableCellContent(table, row, column, CellText(row, column)), 1);
  // A long cell wraps and makes its row taller.
  ASSERT_EQ(Pdf.SetTableCellContent(table, 7, 2, u"R7C2 and words enough to wrap onto a second line"), 1);
  double drawn = 0;
  int pages = 0;
  // Each pass resumes after the last row drawn: if a page ends with row 40, the next starts at 41,
  // and the loop stops once first is 201. The first piece uses the page the document already has.
  for (int first = 1; first <= kRows; ++pages) {
    if (pages > 0) Pdf.NewPage();
    const double used = Pdf.DrawTableRows(table, 50, 770, 700, first, kRows);
    // A call that draws nothing would leave first where it is and the loop would never end, so
    // this check and the one on last are ASSERTs that leave the test.
    ASSERT_GT(used, 0);
    ASSERT_LE(used, 700);
    drawn += used;
    const int last = Pdf.GetTableLastDrawnRow(table);
    ASSERT_GE(last, first);
    first = last + 1;
  }
  EXPECT_GT(pages, 2);
  // The heights returned add up to the rows' drawn heights.
  double rows = 0;
  // Property 104 is read here as a height after drawing. No cells are merged, so column 1 can
  // stand for its whole row.
  for (int row = 1; row <= kRows; ++row) rows += Pdf.GetTableCellDblProperty(table, row, 1, 104);
  EXPECT_NEAR(drawn, rows, 1e-6);
  // The long text is in column 2 but column 1 is measured, which shows that the whole row grew and
  // not just the wrapped cell.
  EXPECT_GT(Pdf.GetTableCellDblProperty(table, 7, 1, 104), Pdf.GetTableCellDblProperty(table, 8, 1, 104));

  const auto path = SaveChecked();
  const std::string text = RunOk(Shell({"pdftotext -layout", Quoted(path), "-"}));
  std::istringstream lines(text);
  std::map<int, std::string> rowLines;
  static const std::regex kRow(R"(R(\d+)C1\b)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // The second line of the wrapped cell has no C1 word and is passed over. The map is keyed by
    // row number, so 200 entries mean 200 different rows were read.
    if (std::regex_search(line, match, kRow)) rowLines[std::stoi(match[1])] = line;
  }
  ASSERT_EQ(rowLines.size(), static_cast<size_t>(kRows));
  const size_t secondColumn = rowLines[1].find("R1C2");
  ASSERT_NE(secondColumn, std::string::npos);
  for (const auto& [row, line] : rowLines) {
    size_t previous = 0;
    for (int column = 1; column <= kColumns; ++column) {
      const std::string cell = "R" + std::to_string(row) + "C" + std::to_string(column);
      const size_t at = line.find(cell);
      ASSERT_NE(at, std::string::npos) << line;
      // Column 1 is exempt because its text may start at offset 0, which is also where previous
      // starts.
      EXPECT_TRUE(column == 1 || at > previous) << line;
      previous = at;
    }
    // Every row's second column starts where the first row's does.
    EXPECT_NEAR(static_cast<double>(line.find("R" + std::to_string(row) + "C2")), static_cast<double>(secondColumn), 2)
        << line;
  }
}

// The cell merged over rows 1 and 2 of column 1 needs six lines, while its neighbours Alpha and
// Beta need one each, so the two rows must grow to hold it.
TEST_F(TableTest, AMergedCellTallerThanItsRowsGrowsTheLastOfThem) {
  REQUIRE_TOOL("pdftotext");
  const TTarnwickID table = Pdf.CreateTable(3, 2);
  ASSERT_EQ(Pdf.MergeTableCells(table, 1, 1, 2, 1), 1);
  ASSERT_EQ(Pdf.SetTableCellContent(table, 1, 1, u"Top<br>two<br>three<br>four<br>five<br>Bottom"), 1);
  ASSERT_EQ(Pdf.SetTableCellContent(table, 1, 2, u"Alpha"), 1);
  ASSERT_EQ(Pdf.SetTableCellContent(table, 2, 2, u"Beta"), 1);
  ASSERT_EQ(Pdf.SetTableCellContent(table, 3, 1, u"Gamma"), 1);
  const double used = Pdf.DrawTableRows(table, 50, 700, 600, 1, 3);
  // For the merged cell the property covers both rows, while column 2 gives row 1 alone. That is
  // why merged plus row 3 makes up the full height used.
  const double merged = Pdf.GetTableCellDblProperty(table, 1, 1, 104);
  const double rowOne = Pdf.GetTableCellDblProperty(table, 1, 2, 104);
  const double rowThree = Pdf.GetTableCellDblProperty(table, 3, 1, 104);
  EXPECT_NEAR(used, merged + rowThree, 1e-6);
  const auto path = SaveChecked();
  // Drawing measures y upwards from the bottom of a 792 point page, poppler downwards from the
  // top, so a table top at 700 lies 92 points down.
  constexpr double kTableTop = 792 - 700;
  const double bottom = TableWordTopAndBottom(path, "Bottom").second;
  const double alpha = TableWordTopAndBottom(path, "Alpha").first;
  const double beta = TableWordTopAndBottom(path, "Beta").first;
  const double gamma = TableWordTopAndBottom(path, "Gamma").first;
  // The merged cell holds its six lines, and row 3 starts below them.
  EXPECT_LE(bottom, kTableTop + merged + 0.5);
  EXPECT_GT(gamma, bottom);
  EXPECT_GE(gamma, kTableTop + merged - 0.5);
  // Row 1 keeps its one line's height: the growth went to row 2.
  EXPECT_LT(rowOne, merged / 3);
  // Both words sit equally far below the top of their rows, so the distance between them is the
  // height of row 1.
  EXPECT_NEAR(beta - alpha, rowOne, 0.5);
}

TEST_F(TableTest, BackgroundsAndBordersShowInARender) {
  REQUIRE_TOOL("pdftoppm");
  const TTarnwickID table = Pdf.CreateTable(2, 2);
  ASSERT_EQ(Pdf.SetTableColumnWidth(table, 1, 2, 100), 1);
  ASSERT_EQ(Pdf.SetTableRowHeight(table, 1, 2, 50), 1);
  ASSERT_EQ(Pdf.SetTableCellBackgroundColor(table, 1, 1, 1, 1, 1, 0, 0), 1);
  ASSERT_EQ(Pdf.SetTableCellBorderWidth(table, 2, 2, 2, 2, 0, 6), 1);
  ASSERT_EQ(Pdf.SetTableCellBorderColor(table, 2, 2, 2, 2, 0, 0, 0, 1), 1);
  ASSERT_EQ(Pdf.SetTableCellContent(table, 2, 1, u"<b>x</b>"), 1);
  // Two rows of 50 points; neither the text nor the 6 point border adds to the fixed height.
  EXPECT_NEAR(Pdf.DrawTableRows(table, 100, 700, 500, 1, 2), 100, 1e-9);
  const auto path = SaveChecked();
  // At 72 dpi one pixel is one point, so table coordinates can be used as pixel positions once y
  // is turned over.
  RunOk(Shell({"pdftoppm -r 72 -singlefile", Quoted(path), Quoted(Dir / "page")}));
  // A pixel's colour: ImageMagick's text form of one pixel.
  const auto pixel = [&](int X, int Y) {
    // The text form begins with a header line, and tail keeps only the line of the pixel.
    return RunOk(Shell({kConvert, Quoted(Dir / "page.ppm"), "-crop",
                        "1x1+" + std::to_string(X) + "+" + std::to_string(Y), "-depth 8 txt:- | tail -1"}));
  };
  // Row 1 column 1: from (100, 92) to (200, 142) in device pixels.
  EXPECT_NE(pixel(150, 117).find("#FF0000"), std::string::npos);
  // The middle of the cell to the right, which has no background: the fill stops at its own cell.
  EXPECT_NE(pixel(250, 117).find("#FFFFFF"), std::string::npos);
  // Row 2 column 2's border, 6 points inside its left edge at x 200.
  EXPECT_NE(pixel(202, 167).find("#0000FF"), std::string::npos);
  // The middle of the bordered cell stays white, so the blue is an outline and not a fill.
  EXPECT_NE(pixel(250, 167).find("#FFFFFF"), std::string::npos);
}

TEST_F(TableTest, ArgumentChecksAndHostileSizes) {
  EXPECT_EQ(Pdf.CreateTable(0, 3), 0);
  EXPECT_EQ(Pdf.CreateTable(3, 0), 0);
  EXPECT_EQ(Pdf.CreateTable(1, 1000000), 0);
  EXPECT_EQ(Pdf.CreateTable(2000000, 1), 0);
  const TTarnwickID table = Pdf.CreateTable(3, 3);
  ASSERT_NE(table, 0);
  EXPECT_EQ(Pdf.InsertTableRows(table, 0, 1), 0);
  EXPECT_EQ(Pdf.InsertTableRows(table, 5, 1), 0);
  // In a table of 3 rows position 4 means after the last one, so here only the count of 0 is
  // refused; the next call, with a count of 1, succeeds.
  EXPECT_EQ(Pdf.InsertTableRows(table, 4, 0), 0);
  EXPECT_EQ(Pdf.InsertTableRows(table, 4, 1), 1);
  EXPECT_EQ(Pdf.AppendTableColumns(table, 2), 1);
  EXPECT_EQ(Pdf.AppendTableColumns(table, 1000000), 0);
  EXPECT_EQ(Pdf.AppendTableRows(table, 2000000000), 0);
  // Only the two accepted calls count: 3 + 1 rows and 3 + 2 columns. The checks below rely on this
  // size, with row 5 and column 6 just past the edge.
  EXPECT_EQ(Pdf.GetTableRowCount(table), 4);
  EXPECT_EQ(Pdf.GetTableColumnCount(table), 5);
  EXPECT_EQ(Pdf.SetTableCellContent(table, 5, 1, u"x"), 0);
  EXPECT_EQ(Pdf.SetTableCellContent(table, 1, 6, u"x"), 0);
  EXPECT_EQ(Pdf.SetTableCellContent(table, 0, 1, u"x"), 0);
  EXPECT_EQ(Pdf.SetTableCellContent(table, 2, 2, u"<i>kept</i>"), 1);
  EXPECT_EQ(Pdf.GetTableCellStrProperty(table, 2, 2, 1), u"<i>kept</i>");
  EXPECT_EQ(Pdf.GetTableCellStrProperty(table, 9, 9, 1), u"");
  EXPECT_EQ(Pdf.SetTableCellBorderWidth(table, 1, 1, 2, 2, 5, 1), 0);
  EXPECT_EQ(Pdf.SetTableCellPadding(table, 1, 1, 2, 2, 1, -1), 0);
  EXPECT_EQ(Pdf.SetTableThinBorders(table, 2, 0, 0, 0), 0);
  EXPECT_EQ(Pdf.SetTableThinBorders(table, 1, 0, 0, 0), 1);
  EXPECT_EQ(Pdf.SetTableCellAlignment(table, 1, 1, 1, 1, 12), 1);
  EXPECT_EQ(Pdf.SetTableCellAlignment(table, 1, 1, 1, 1, 34), 0);
  // Merges may not overlap; a covered cell reports spans of 0.
  EXPECT_EQ(Pdf.MergeTableCells(table, 1, 1, 2, 2), 1);
  // Shares cell (2, 2) with the merge above.
  EXPECT_EQ(Pdf.MergeTableCells(table, 2, 2, 3, 3), 0);
  EXPECT_EQ(Pdf.GetTableCellIntProperty(table, 1, 1, 3), 2);
  EXPECT_EQ(Pdf.GetTableCellIntProperty(table, 2, 2, 4), 0);
  // Rows that cannot fit draw nothing; an inverted range draws nothing.
  EXPECT_EQ(Pdf.DrawTableRows(table, 50, 700, 1, 1, 4), 0);
  EXPECT_EQ(Pdf.DrawTableRows(table, 50, 700, 600, 3, 2), 0);
  // The range is cut to the rows that exist, 1 to 4, as the last drawn row confirms.
  EXPECT_GT(Pdf.DrawTableRows(table, 50, 700, 600, -5, 99), 0);
  EXPECT_EQ(Pdf.GetTableLastDrawnRow(table), 4);
  // Ids of nothing, and a table of another document.
  EXPECT_EQ(Pdf.GetTableRowCount(0), 0);
  EXPECT_EQ(Pdf.DrawTableRows(12345, 0, 0, 100, 1, 1), 0);
  const TTarnwickID first = Pdf.SelectedDocument();
  ASSERT_NE(Pdf.NewDocument(), 0);
  // Table ids are looked up in the selected document, and NewDocument has just selected another
  // one. The table itself is untouched and answers again once its own document is selected.
  EXPECT_EQ(Pdf.GetTableRowCount(table), 0);
  Pdf.SelectDocument(first);
  EXPECT_EQ(Pdf.GetTableRowCount(table), 4);
  SaveChecked();
}

}  // namespace
}  // namespace folio::pdf::test
