#pragma once
// The table layout: a grid of cells holding HTML-subset text, drawn a
// range of rows at a time through the page painter with cell backgrounds,
// borders, padding and merged cells. Sizes are PDF points. Rows and
// columns are numbered from 1.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/core/Object.h"

namespace folio::pdf {

class TPDFPainter;
class TPDFFont;

// Border and padding sides: 0 all four, 1 left, 2 top, 3 right, 4 bottom.
inline constexpr int32_t kTableSides = 4;

// Tags of the cell properties.
enum TPDFTableCellTag : int32_t {
  tcContent = 1,     // text: the cell's HTML text
  tcAlignment = 2,   // integer: the cell's alignment
  tcRowSpan = 3,     // integer: rows a merged cell covers (0 for a covered cell)
  tcColumnSpan = 4,  // integer: columns a merged cell covers (0 for a covered cell)
  tcTextSize = 5,    // number: points
  tcLeft = 101,      // numbers: where the cell was last drawn, y upwards
  tcTop = 102,
  tcWidth = 103,
  tcHeight = 104,
  tcBorderWidth = 130,  // 130 to 133: left, top, right, bottom
  tcPadding = 134,      // 134 to 137: left, top, right, bottom
};

class TPDFTable : public TObject {
public:
  // Tables larger than these are refused (nil from Create).
  static constexpr int32_t kMaxColumns = 1000;
  static constexpr int64_t kMaxCells = 1000000;
  static constexpr double kDefaultColumnWidth = 100;
  static constexpr double kDefaultTextSize = 10;
  static constexpr double kDefaultPadding = 2;

  // Whether a table of that many rows and columns may be made: counts
  // from 1 and within the limits.
  static bool Fits(int32_t RowCount, int32_t ColumnCount);
  TPDFTable(int32_t RowCount, int32_t ColumnCount);

  int32_t RowCount() const { return FRows; }
  int32_t ColumnCount() const { return FColumns; }
  int32_t LastDrawnRow() const { return FLastDrawnRow; }

  // Each answers 1 when done, 0 for positions outside the table or values
  // out of range.
  int32_t InsertRows(int32_t Position, int32_t Count);
  int32_t InsertColumns(int32_t Position, int32_t Count);
  int32_t MergeCells(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn);
  int32_t SetContent(int32_t Row, int32_t Column, const std::u16string& HTMLText);
  // Alignment: horizontal 0 left, 1 centre, 2 right, 3 justified, plus 10
  // times the vertical: 0 top, 1 middle, 2 bottom.
  int32_t SetAlignment(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, int32_t Alignment);
  // Colours are whole operator texts of the painter ("r g b rg" ...); the
  // background is empty for none.
  int32_t SetBackground(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                        const std::string& FillColor);
  int32_t SetBorderColor(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, int32_t Side,
                         const std::string& FillColor);
  int32_t SetBorderWidth(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, int32_t Side,
                         double Width);
  int32_t SetPadding(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, int32_t Side,
                     double Padding);
  int32_t SetTextColor(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn,
                       const std::string& FontColor);
  int32_t SetTextSize(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, double Size);
  int32_t SetColumnWidth(int32_t FirstColumn, int32_t LastColumn, double Width);
  // A height of 0 lets the row take its content's height; otherwise the
  // row is at least that high.
  int32_t SetRowHeight(int32_t FirstRow, int32_t LastRow, double Height);
  // The outer border of the whole table.
  int32_t SetTableBorderColor(int32_t Side, const std::string& FillColor);
  int32_t SetTableBorderWidth(int32_t Side, double Width);
  // Hairlines between and around every cell, in that colour; Thin 0 or 1.
  int32_t SetThinBorders(int32_t Thin, const std::string& StrokeColor);

  double GetDblProperty(int32_t Row, int32_t Column, int32_t Tag) const;
  int32_t GetIntProperty(int32_t Row, int32_t Column, int32_t Tag) const;
  std::u16string GetStrProperty(int32_t Row, int32_t Column, int32_t Tag) const;

  // Draws rows FirstRow to LastRow (brought into the table) from Top down,
  // as many whole rows as fit within Height (at least the first when
  // Height allows it), and answers the height used. Text is set in the
  // painter's HTML fonts, NormalFont sizing it.
  double DrawRows(TPDFPainter& Painter, TPDFFont* NormalFont, double Left, double Top, double Height, int32_t FirstRow,
                  int32_t LastRow);

private:
  struct TCell {
    std::u16string Content;
    std::string Background;
    std::string TextColor = "0 0 0 rg";
    std::string BorderColor[kTableSides] = {"0 0 0 rg", "0 0 0 rg", "0 0 0 rg", "0 0 0 rg"};
    double BorderWidth[kTableSides] = {0, 0, 0, 0};
    double Padding[kTableSides] = {kDefaultPadding, kDefaultPadding, kDefaultPadding, kDefaultPadding};
    double TextSize = kDefaultTextSize;
    int32_t Alignment = 0;
    int32_t RowSpan = 1;  // 0 for a cell another one covers
    int32_t ColumnSpan = 1;
    // Where it was last drawn.
    double Left = 0, Top = 0, Width = 0, Height = 0;
  };

  bool ValidRange(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn) const;
  TCell& Cell(int32_t Row, int32_t Column) { return FCells[Index(Row, Column)]; }
  const TCell& Cell(int32_t Row, int32_t Column) const { return FCells[Index(Row, Column)]; }
  size_t Index(int32_t Row, int32_t Column) const {
    return static_cast<size_t>(Row - 1) * static_cast<size_t>(FColumns) + static_cast<size_t>(Column - 1);
  }
  // The cell, or nil outside the table.
  const TCell* CellAt(int32_t Row, int32_t Column) const;
  template <typename TChange>
  int32_t ForCells(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, TChange&& Change);
  // Field, or the sides Side names of Field, of every cell in the range.
  template <typename TValue>
  int32_t SetEach(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, TValue TCell::*Field,
                  const TValue& Value);
  template <typename TValue>
  int32_t SetSides(int32_t FirstRow, int32_t FirstColumn, int32_t LastRow, int32_t LastColumn, int32_t Side,
                   TValue (TCell::*Field)[kTableSides], const TValue& Value);
  // The cell's content height at its width, padding included.
  double ContentHeight(TPDFPainter& Painter, TPDFFont* NormalFont, const TCell& Cell, double Width) const;
  double SpanWidth(int32_t Column, int32_t Span) const;
  // A row's height from its set height and its one-row cells.
  double RowHeight(TPDFPainter& Painter, TPDFFont* NormalFont, int32_t Row) const;
  // The heights of the rows from FirstRow that fit within Height, merged
  // cells taller than their rows growing the last row they cover.
  std::vector<double> LayOutRows(TPDFPainter& Painter, TPDFFont* NormalFont, double Height, int32_t FirstRow,
                                 int32_t LastRow) const;
  // Background, borders and text of a cell at its drawn place.
  void DrawCell(TPDFPainter& Painter, TPDFFont* NormalFont, const TCell& Cell) const;

  int32_t FRows = 0;
  int32_t FColumns = 0;
  std::vector<TCell> FCells;
  std::vector<double> FColumnWidths;
  std::vector<double> FRowHeights;
  std::string FTableBorderColor[kTableSides] = {"0 0 0 rg", "0 0 0 rg", "0 0 0 rg", "0 0 0 rg"};
  double FTableBorderWidth[kTableSides] = {0, 0, 0, 0};
  bool FThinBorders = false;
  std::string FThinBorderColor = "0 0 0 RG";
  int32_t FLastDrawnRow = 0;
};

}  // namespace folio::pdf
