// The table layout over the painter's HTML-subset text.
#include "pdf/content/Table.h"

#include <algorithm>
#include <cmath>

#include "pdf/content/Painter.h"

namespace folio::pdf {

namespace {

// Sides 1 to 4, or all four for 0; false for anything else.
template <typename TSet>
bool ForSides(int32_t Side, TSet&& Set) {
  if (Side < 0 || Side > kTableSides) return false;
  // Set receives the zero-based side: 0 left, 1 top, 2 right, 3 bottom, the order in which the
  // border and padding arrays are read.
  for (int32_t s = 1; s <= kTableSides; ++s)
    if (Side == 0 || Side == s) Set(s - 1);
  return true;
}

// Zero passes; NaN, infinities, negative values and anything from 1e6 up do not.
bool UsableSize(double Value) { return std::isfinite(Value) && Value >= 0 && Value < 1e6; }

std::u16string AlignedHTML(const std::u16string& Content, int32_t Alignment) {
  static const char16_t* const kAlign[] = {nullptr, u"center", u"right", u"justified"};
  // The ones digit of Alignment is the horizontal choice and the tens digit the vertical one,
  // which DrawCell handles: 12 means right and middle. Zero leaves the content unwrapped, so the
  // null entry of kAlign is not reached.
  const int32_t horizontal = Alignment % 10;
  if (horizontal <= 0 || horizontal > 3) return Content;
  return std::u16string(u"<p align=") + kAlign[horizontal] + u">" + Content + u"</p>";
}

// Borders as filled strips inside the box's edges (left, top, right,
// bottom), y upwards from the box's top.
void FillBorders(TPDFPainter& Painter, const double (&Widths)[kTableSides], const std::string (&Colors)[kTableSides],
                 double Left, double Top, double Width, double Height) {
  // Each strip is left, top, width, height. The bottom one starts its own width above the lower
  // edge: Top 700, Height 20 and width 2 put its top at 682 and its end at 680.
  const double strips[kTableSides][4] = {{Left, Top, Widths[0], Height},
                                         {Left, Top, Width, Widths[1]},
                                         {Left + Width - Widths[2], Top, Widths[2], Height},
                                         {Left, Top - Height + Widths[3], Width, Widths[3]}};
  for (int32_t s = 0; s < kTableSides; ++s) {
    // Written as a negation so that NaN is skipped along with zero.
    if (!(Widths[s] > 0)) continue;
    Painter.SetFillColor(Colors[s]);
    Painter.Rectangle(strips[s][0], strips[s][1], strips[s][2], strips[s][3], true, false);
  }
}

}  // namespace

// The counts are taken unchecked; Fits tells whether they are within the limits. Row heights start
// at 0, which leaves each row to the height its content needs.
TPDFTable::TPDFTable(int32_t RowCount, int32_t ColumnCount)
    : FRows(RowCount),
      FColumns(ColumnCount),
      FCells(static_cast<size_t>(RowCount) * static_cast<size_t>(ColumnCount)),
      FColumnWidths(static_cast<size_t>(ColumnCount), kDefaultColumnWidth),
      FRowHeights(static_cast<size_t>(RowCount), 0.0) {}

bool TPDFTable::Fits(int32_t RowCount, int32_t ColumnCount) {
  // The product is taken in 64 bits, so large counts cannot wrap round and pass the cell limit.
  return RowCount >= 1 && ColumnCount >= 1 && ColumnCount <= kMaxColumns &&
         static_cast<int64_t>(RowCount) * ColumnCount <= kMaxCells;
}

bool TPDFTable::ValidRange(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn) const {
  // Rows and columns count from 1 and both ends are included; a reversed range is refused, not
  // swapped.
  return FirstRow >= 1 && FirstColumn >= 1 && LastRow <= FRows && LastColumn <= FColumns && FirstRow <= LastRow &&
         FirstColumn <= LastColumn;
}

template <typename TChange>
int32_t TPDFTable::ForCells(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                            TChange&& Change) {
  // The range is checked before any cell is touched. A Change that returns false ends the walk,
  // and cells already changed stay changed.
  if (!ValidRange(FirstRow, FirstColumn, LastRow, LastColumn)) return 0;
  for (int32_t row = FirstRow; row <= LastRow; ++row)
    for (int32_t column = FirstColumn; column <= LastColumn; ++column)
      if (!Change(Cell(row, column))) return 0;
  return 1;
}

int32_t TPDFTable::InsertRows(int32_t Position, int32_t Count) {
  // Position FRows + 1 appends. The limit is compared as rows still free, so adding Count to FRows
  // cannot overflow.
  if (Count < 1 || Position < 1 || Position > FRows + 1 || Count > kMaxCells / FColumns - FRows) return 0;
  // Cells are stored row after row, so whole new rows go in as one block in front of the first
  // cell of row Position.
  const auto at = static_cast<std::ptrdiff_t>(Index(Position, 1));
  FCells.insert(FCells.begin() + at, static_cast<size_t>(Count) * static_cast<size_t>(FColumns), TCell());
  FRowHeights.insert(FRowHeights.begin() + (Position - 1), static_cast<size_t>(Count), 0.0);
  FRows += Count;
  return 1;
}

int32_t TPDFTable::InsertColumns(int32_t Position, int32_t Count) {
  // The column limit is tested first, which keeps FColumns + Count small enough to add in the cell
  // limit test that follows.
  if (Count < 1 || Position < 1 || Position > FColumns + 1 || Count > kMaxColumns - FColumns ||
      static_cast<int64_t>(FRows) * (FColumns + Count) > kMaxCells) {
    return 0;
  }
  // New columns fall inside every stored row, so the cells are moved into a fresh array row by
  // row.
  std::vector<TCell> cells;
  cells.reserve(static_cast<size_t>(FRows) * static_cast<size_t>(FColumns + Count));
  for (int32_t row = 1; row <= FRows; ++row) {
    // Runs one past the last column so that an append works: with 2 columns and Position 3, the
    // third pass adds the new cells and has no old one to move.
    for (int32_t column = 1; column <= FColumns + 1; ++column) {
      if (column == Position) cells.insert(cells.end(), static_cast<size_t>(Count), TCell());
      if (column <= FColumns) cells.push_back(std::move(Cell(row, column)));
    }
  }
  FCells = std::move(cells);
  FColumnWidths.insert(FColumnWidths.begin() + (Position - 1), static_cast<size_t>(Count), kDefaultColumnWidth);
  // Raised only now, because the loops above walk the old column count.
  FColumns += Count;
  return 1;
}

// The cell at the top left carries the spans, and the others it covers get 0 for both, which the
// drawing skips. The check runs over the whole range before anything is written, so a refused
// merge changes nothing; both a span above 1 and a covered cell's 0 fail it.
int32_t TPDFTable::MergeCells(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn) {
  if (!ValidRange(FirstRow, FirstColumn, LastRow, LastColumn)) return 0;
  // A merge may not cut through an earlier one.
  for (int32_t row = FirstRow; row <= LastRow; ++row)
    for (int32_t column = FirstColumn; column <= LastColumn; ++column)
      if (Cell(row, column).RowSpan != 1 || Cell(row, column).ColumnSpan != 1) return 0;
  for (int32_t row = FirstRow; row <= LastRow; ++row) {
    for (int32_t column = FirstColumn; column <= LastColumn; ++column) {
      Cell(row, column).RowSpan = 0;
      Cell(row, column).ColumnSpan = 0;
    }
  }
  // Must follow the loop, which zeroes this cell too. Rows 2 to 3 and columns 1 to 4 give spans of
  // 2 and 4.
  Cell(FirstRow, FirstColumn).RowSpan = LastRow - FirstRow + 1;
  Cell(FirstRow, FirstColumn).ColumnSpan = LastColumn - FirstColumn + 1;
  return 1;
}

template <typename TValue>
int32_t TPDFTable::SetEach(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                           TValue TCell::*Field, const TValue& Value) {
  // The change itself cannot fail, so 0 comes back only for a bad range.
  return ForCells(FirstRow, FirstColumn, LastRow, LastColumn, [&](TCell& C) {
    C.*Field = Value;
    return true;
  });
}

template <typename TValue>
int32_t TPDFTable::SetSides(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, int32_t Side,
                            TValue (TCell::*Field)[kTableSides], const TValue& Value) {
  // A bad Side is refused at the first cell, before any value is written.
  return ForCells(FirstRow, FirstColumn, LastRow, LastColumn,
                  [&](TCell& C) { return ForSides(Side, [&](int32_t S) { (C.*Field)[S] = Value; }); });
}

int32_t TPDFTable::SetContent(int32_t Row, int32_t Column, const std::u16string& HTMLText) {
  return SetEach(Row, Column, Row, Column, &TCell::Content, HTMLText);
}

int32_t TPDFTable::SetAlignment(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                                int32_t Alignment) {
  // Accepts 0 to 3, 10 to 13 and 20 to 23; for example 14 fails on its ones digit and 30 on its
  // tens digit.
  if (Alignment < 0 || Alignment % 10 > 3 || Alignment / 10 > 2) return 0;
  return SetEach(FirstRow, FirstColumn, LastRow, LastColumn, &TCell::Alignment, Alignment);
}

int32_t TPDFTable::SetBackground(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                                 const std::string& FillColor) {
  return SetEach(FirstRow, FirstColumn, LastRow, LastColumn, &TCell::Background, FillColor);
}

int32_t TPDFTable::SetBorderColor(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                                  int32_t Side, const std::string& FillColor) {
  return SetSides(FirstRow, FirstColumn, LastRow, LastColumn, Side, &TCell::BorderColor, FillColor);
}

int32_t TPDFTable::SetBorderWidth(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                                  int32_t Side, double Width) {
  if (!UsableSize(Width)) return 0;
  return SetSides(FirstRow, FirstColumn, LastRow, LastColumn, Side, &TCell::BorderWidth, Width);
}

int32_t TPDFTable::SetPadding(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, int32_t Side,
                              double Padding) {
  if (!UsableSize(Padding)) return 0;
  return SetSides(FirstRow, FirstColumn, LastRow, LastColumn, Side, &TCell::Padding, Padding);
}

int32_t TPDFTable::SetTextColor(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                                const std::string& FontColor) {
  return SetEach(FirstRow, FirstColumn, LastRow, LastColumn, &TCell::TextColor, FontColor);
}

int32_t TPDFTable::SetTextSize(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                               double Size) {
  // UsableSize lets zero through, which is no use as a text size, so it is refused here.
  if (!UsableSize(Size) || Size == 0) return 0;
  return SetEach(FirstRow, FirstColumn, LastRow, LastColumn, &TCell::TextSize, Size);
}

int32_t TPDFTable::SetColumnWidth(int32_t FirstColumn, int32_t LastColumn, double Width) {
  if (!UsableSize(Width) || FirstColumn < 1 || LastColumn > FColumns || FirstColumn > LastColumn) return 0;
  // The end of the fill is exclusive, hence LastColumn without the minus 1: columns 2 to 3 fill
  // indexes 1 and 2.
  std::fill(FColumnWidths.begin() + (FirstColumn - 1), FColumnWidths.begin() + LastColumn, Width);
  return 1;
}

// The height set here is a minimum: RowHeight makes the row taller when its content needs more.
int32_t TPDFTable::SetRowHeight(int32_t FirstRow, int32_t LastRow, double Height) {
  if (!UsableSize(Height) || FirstRow < 1 || LastRow > FRows || FirstRow > LastRow) return 0;
  std::fill(FRowHeights.begin() + (FirstRow - 1), FRowHeights.begin() + LastRow, Height);
  return 1;
}

int32_t TPDFTable::SetTableBorderColor(int32_t Side, const std::string& FillColor) {
  return ForSides(Side, [&](int32_t S) { FTableBorderColor[S] = FillColor; }) ? 1 : 0;
}

int32_t TPDFTable::SetTableBorderWidth(int32_t Side, double Width) {
  if (!UsableSize(Width)) return 0;
  return ForSides(Side, [&](int32_t S) { FTableBorderWidth[S] = Width; }) ? 1 : 0;
}

int32_t TPDFTable::SetThinBorders(int32_t Thin, const std::string& StrokeColor) {
  if (Thin != 0 && Thin != 1) return 0;
  FThinBorders = Thin == 1;
  // The colour is stored even when the grid is switched off.
  FThinBorderColor = StrokeColor;
  return 1;
}

const TPDFTable::TCell* TPDFTable::CellAt(int32_t Row, int32_t Column) const {
  return ValidRange(Row, Column, Row, Column) ? &Cell(Row, Column) : nullptr;
}

double TPDFTable::GetDblProperty(int32_t Row, int32_t Column, int32_t Tag) const {
  const TCell* cell = CellAt(Row, Column);
  if (!cell) return 0;
  // The four sides take consecutive tags from the base tag, so the difference is the side's index.
  if (Tag >= tcBorderWidth && Tag < tcBorderWidth + kTableSides) return cell->BorderWidth[Tag - tcBorderWidth];
  if (Tag >= tcPadding && Tag < tcPadding + kTableSides) return cell->Padding[Tag - tcPadding];
  switch (Tag) {
    case tcTextSize:
      return cell->TextSize;
    // The box values are those DrawRows stored when it last drew the cell; later changes to the
    // table do not update them.
    case tcLeft:
      return cell->Left;
    case tcTop:
      return cell->Top;
    case tcWidth:
      return cell->Width;
    case tcHeight:
      return cell->Height;
    default:
      return 0;
  }
}

int32_t TPDFTable::GetIntProperty(int32_t Row, int32_t Column, int32_t Tag) const {
  const TCell* cell = CellAt(Row, Column);
  if (!cell) return 0;
  if (Tag == tcAlignment) return cell->Alignment;
  if (Tag == tcRowSpan) return cell->RowSpan;
  return Tag == tcColumnSpan ? cell->ColumnSpan : 0;
}

std::u16string TPDFTable::GetStrProperty(int32_t Row, int32_t Column, int32_t Tag) const {
  const TCell* cell = CellAt(Row, Column);
  return cell && Tag == tcContent ? cell->Content : std::u16string();
}

// Adds the widths from Column on and stops at the last column; a covered cell's span of 0 gives 0.
double TPDFTable::SpanWidth(int32_t Column, int32_t Span) const {
  double width = 0;
  for (int32_t c = Column; c < Column + Span && c <= FColumns; ++c) width += FColumnWidths[static_cast<size_t>(c - 1)];
  return width;
}

// The full height the cell needs for its text at this width, padding and borders included.
// DrawCell uses the same inner width and the same aligned text, so the two must change together.
// With no text, no font or no room across, only the padding and borders count.
double TPDFTable::ContentHeight(TPDFPainter& Painter, TPDFFont* NormalFont, const TCell& Cell, double Width) const {
  double height = Cell.Padding[1] + Cell.Padding[3] + Cell.BorderWidth[1] + Cell.BorderWidth[3];
  // A width of 100 with padding 4 and border 1 on both sides leaves 90 for the text.
  const double inner = Width - Cell.Padding[0] - Cell.Padding[2] - Cell.BorderWidth[0] - Cell.BorderWidth[2];
  if (Cell.Content.empty() || !(inner > 0) || !NormalFont) return height;
  Painter.SelectFont(NormalFont, Cell.TextSize);
  return height + Painter.GetHTMLTextHeightWithDescent(inner, AlignedHTML(Cell.Content, Cell.Alignment));
}

double TPDFTable::RowHeight(TPDFPainter& Painter, TPDFFont* NormalFont, int32_t Row) const {
  // Starts from the height set for the row and grows to its tallest cell. Cells merged over
  // several rows are left to LayOutRows, while one merged across columns only is measured at its
  // full width.
  double height = FRowHeights[static_cast<size_t>(Row - 1)];
  for (int32_t column = 1; column <= FColumns; ++column) {
    const TCell& cell = Cell(Row, column);
    if (cell.RowSpan == 1)
      height = std::max(height, ContentHeight(Painter, NormalFont, cell, SpanWidth(column, cell.ColumnSpan)));
  }
  return height;
}

std::vector<double> TPDFTable::LayOutRows(TPDFPainter& Painter, TPDFFont* NormalFont, double Height, int32_t FirstRow,
                                          int32_t LastRow) const {
  // Heights of rows FirstRow on, measured as far as needed: a merged cell
  // looks ahead to the rows it covers.
  std::vector<double> heights;
  // Entry i belongs to row FirstRow + i and rows are added in order, so a row measured early is
  // not measured again.
  const auto measureTo = [&](int32_t Row) {
    for (int32_t next = FirstRow + static_cast<int32_t>(heights.size()); next <= Row; ++next)
      heights.push_back(RowHeight(Painter, NormalFont, next));
  };
  // The reference holds only until the next measureTo, since growing the vector may move its
  // elements.
  const auto heightOf = [&](int32_t Row) -> double& { return heights[static_cast<size_t>(Row - FirstRow)]; };
  double used = 0;
  int32_t row = FirstRow;
  for (; row <= LastRow; ++row) {
    measureTo(row);
    // A merged cell starting here whose text is taller than its rows
    // together makes the last of them (within the range) taller.
    for (int32_t column = 1; column <= FColumns; ++column) {
      const TCell& cell = Cell(row, column);
      if (cell.RowSpan <= 1) continue;
      // A merge reaching past LastRow has to fit its text into the rows up to LastRow.
      const int32_t last = std::min(row + cell.RowSpan - 1, LastRow);
      measureTo(last);
      double spanned = 0;
      for (int32_t r = row; r <= last; ++r) spanned += heightOf(r);
      const double needed = ContentHeight(Painter, NormalFont, cell, SpanWidth(column, cell.ColumnSpan));
      // Two rows of 12 under a merged cell needing 30 turn into 12 and 18.
      if (needed > spanned) heightOf(last) += needed - spanned;
    }
    // Tested after the merges, as one cut off at LastRow may have just made this row taller. Rows
    // are not split: with Height 50 and rows of 20, two fit. If the first does not fit, the result
    // is empty.
    if (used + heightOf(row) > Height) break;
    used += heightOf(row);
  }
  // Drops rows that were measured ahead for a merge but did not fit.
  heights.resize(static_cast<size_t>(row - FirstRow));
  return heights;
}

double TPDFTable::DrawRows(TPDFPainter& Painter, TPDFFont* NormalFont, double Left, double Top, double Height,
                           int32_t FirstRow, int32_t LastRow) {
  FirstRow = std::max(FirstRow, 1);
  LastRow = std::min(LastRow, FRows);
  // Reset before the early returns, so 0 means that the last call drew nothing.
  FLastDrawnRow = 0;
  if (FirstRow > LastRow || !(Height > 0)) return 0;
  // The layout is settled before drawing starts, because a cell's box needs the heights of the
  // later rows it spans.
  const std::vector<double> heights = LayOutRows(Painter, NormalFont, Height, FirstRow, LastRow);
  if (heights.empty()) return 0;
  double used = 0;
  for (const double height : heights) used += height;
  const int32_t drawnLast = FirstRow + static_cast<int32_t>(heights.size()) - 1;
  Painter.BeginUpdate();
  double rowTop = Top;
  for (int32_t row = FirstRow; row <= drawnLast; ++row) {
    double x = Left;
    // The step to the next column's left edge sits in the loop header so that skipping a covered
    // cell still moves x.
    for (int32_t column = 1; column <= FColumns; x += FColumnWidths[static_cast<size_t>(column - 1)], ++column) {
      TCell& cell = Cell(row, column);
      if (cell.RowSpan == 0) continue;
      const double width = SpanWidth(column, cell.ColumnSpan);
      double height = 0;
      // Only drawn rows count, so a merged cell that runs past the last one that fits ends there.
      for (int32_t r = row; r < row + cell.RowSpan && r <= drawnLast; ++r)
        height += heights[static_cast<size_t>(r - FirstRow)];
      // DrawCell takes its box from these fields, so they must be set before the call;
      // GetDblProperty reports them afterwards.
      cell.Left = x;
      cell.Top = rowTop;
      cell.Width = width;
      cell.Height = height;
      DrawCell(Painter, NormalFont, cell);
    }
    // Y runs upwards, so going down the table subtracts.
    rowTop -= heights[static_cast<size_t>(row - FirstRow)];
  }
  // The table's outer border and the hairline grid.
  const double tableWidth = SpanWidth(1, FColumns);
  // Comes after the cells so that it lies over their backgrounds and borders.
  FillBorders(Painter, FTableBorderWidth, FTableBorderColor, Left, Top, tableWidth, used);
  if (FThinBorders) {
    Painter.SetLineColor(FThinBorderColor);
    Painter.SetLineWidth(0.25);
    double y = Top;
    // One line more than there are rows: three rows take four lines, the last along the bottom
    // edge.
    for (size_t i = 0; i <= heights.size(); ++i) {
      Painter.DrawLine(Left, y, Left + tableWidth, y);
      if (i < heights.size()) y -= heights[i];
    }
    double x = Left;
    for (int32_t column = 0; column <= FColumns; ++column) {
      Painter.DrawLine(x, Top, x, Top - used);
      if (column < FColumns) x += FColumnWidths[static_cast<size_t>(column)];
    }
  }
  Painter.EndUpdate();
  // Together with the height returned, this tells where a table that did not fit can go on: at the
  // row after this one.
  FLastDrawnRow = drawnLast;
  return used;
}

void TPDFTable::DrawCell(TPDFPainter& Painter, TPDFFont* NormalFont, const TCell& Cell) const {
  const double x = Cell.Left, top = Cell.Top, width = Cell.Width, height = Cell.Height;
  // Background, borders and text are painted in this order, each over the one before.
  if (!Cell.Background.empty()) {
    Painter.SetFillColor(Cell.Background);
    Painter.Rectangle(x, top, width, height, true, false);
  }
  FillBorders(Painter, Cell.BorderWidth, Cell.BorderColor, x, top, width, height);
  if (Cell.Content.empty() || !NormalFont) return;
  const double* b = Cell.BorderWidth;
  const double innerWidth = width - Cell.Padding[0] - Cell.Padding[2] - b[0] - b[2];
  if (!(innerWidth > 0)) return;
  // The text starts below the top border and padding; this is the final place for top alignment.
  double textTop = top - Cell.Padding[1] - b[1];
  const int32_t vertical = Cell.Alignment / 10;
  if (vertical > 0) {
    // A cell 60 high whose content needs 40 has 20 spare: middle lowers the text by 10, bottom by
    // 20. With nothing to spare, as in a merged cell cut short, the text stays at the top.
    const double free = height - ContentHeight(Painter, NormalFont, Cell, width);
    if (free > 0) textTop -= vertical == 1 ? free / 2 : free;
  }
  // Selected again because top-aligned cells skip the measuring above, and the painter may still
  // hold the text size of another cell.
  Painter.SelectFont(NormalFont, Cell.TextSize);
  Painter.SetTextColor(Cell.TextColor);
  Painter.DrawHTMLText(x + Cell.Padding[0] + b[0], textTop, innerWidth, AlignedHTML(Cell.Content, Cell.Alignment));
}

}  // namespace folio::pdf
