// The facade's tables: made on the selected document, filled and styled
// cell by cell, and drawn a range of rows at a time by the table layout.
#include "pdf/api/Tarnwick.h"
#include "pdf/content/Painter.h"
#include "pdf/content/Table.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// Each call turns a table ID into a live TPDFTable of the selected document and passes one request
// on to it. WithTable is the common path: it looks the table up, runs the method's lambda on it
// and answers the method's failure value when there is no such table. On the way in, lengths go
// from the document's units to points and colours become PDF colour operators as text; on the way
// out, measurements are turned back. CreateTable has to come first, since its ID is what the other
// calls take, and the same document must be selected when that ID is used.
std::string ColorText(std::initializer_list<double> Components, std::string_view Operator) {
  std::string text;
  for (double value : Components) text.append(FloatToStrPrecRef(value, 4)).push_back(' ');
  return text.append(Operator);
}

// The lower-case operators rg and k set the fill colour in a content stream. Backgrounds, text and
// cell and table borders all use these two forms; only the thin borders need stroke operators and
// call ColorText themselves.
std::string FillRGB(double Red, double Green, double Blue) { return ColorText({Red, Green, Blue}, "rg"); }
std::string FillCMYK(double C, double M, double Y, double K) { return ColorText({C, M, Y, K}, "k"); }

}  // namespace

// Null when FindTable does not find the object behind the ID among the selected document's tables.
// The search goes through FSelDoc, so the outcome depends on which document is selected at the
// time of the call.
TPDFTable* TTarnwick::TableForID(TTarnwickID TableID) const { return FSelDoc->FindTable(ObjectForID(TableID)); }

// TResult is deduced from Failure, so the type of that argument fixes the type of the whole call.
// A method that answers a double must pass 0.0: with a plain 0 the lambda's 12.75 would be
// converted to int32_t and come back as 12. Use runs only with a table that was found, so the
// lambdas take a reference and need no null test.
template <typename TResult, typename TUse>
TResult TTarnwick::WithTable(TTarnwickID TableID, TResult Failure, TUse&& Use) {
  // The lookup happens inside Trap as well, and Failure serves both as the answer for an unknown
  // table and as Trap's fallback value, so a caller can't tell the two apart by the result.
  return Trap(
      [&]() -> TResult {
        TPDFTable* table = TableForID(TableID);
        return table ? Use(*table) : Failure;
      },
      Failure);
}

TTarnwickID TTarnwick::CreateTable(int32_t RowCount, int32_t ColumnCount) {
  return Trap(
      [&] {
        TPDFTable* table = FSelDoc->CreateTable(RowCount, ColumnCount);
        // An ID is made only for a table that exists; when the document returns null for these
        // counts the caller gets 0. The ID is registered together with FSelDoc, the document that
        // holds the table.
        return table ? IDForObject(table, FSelDoc) : 0;
      },
      0);
}

// Left, Top and Height arrive in the document's units and origin. The result goes back the same
// way: with an FScale of 0.5, 144 points used are returned as 72, but as 144 when the
// compatibility text contains "[100]".
double TTarnwick::DrawTableRows(TTarnwickID TableID, double Left, double Top, double Height, int32_t FirstRow,
                                int32_t LastRow) {
  return WithTable(TableID, 0.0, [&](TPDFTable& Table) {
    // Without a font nothing is drawn, and 0.0 comes back just as it does for an unknown table.
    // The test stands before the painter is touched, so its state is unchanged in that case.
    if (!EnsureSelectedFont()) return 0.0;
    TPDFPainter& painter = Painter();
    // The lambda resets the painter and clears its text formatting, so that the cells don't
    // inherit what the caller had set for its own text. Doing this inside KeepingPainterState is
    // what gives the caller its settings back afterwards; a reset moved in front of this call
    // would be lost on the caller. The HTML fonts are set before the drawing, because cell content
    // is HTML text.
    const double used = KeepingPainterState(painter, false, [&] {
      painter.Reset();
      painter.ClearTextFormatting();
      FSelDoc->SetHTMLFonts();
      return FSelDoc->DrawTableRows(&Table, ToPointsX(Left), ToPointsY(Top), ToPointsLength(Height), FirstRow, LastRow);
    });
    // Points when the caller asked for the old behaviour.
    return FCompatibility.find("[100]") != std::string::npos ? used : used * FSelDoc->FScale;
  });
}

// Reads what the table itself remembers of its drawing, so it belongs after DrawTableRows. A
// caller that spreads a table over several pages can use it to choose the next FirstRow.
int32_t TTarnwick::GetTableLastDrawnRow(TTarnwickID TableID) {
  return WithTable(TableID, 0, [](TPDFTable& T) { return T.LastDrawnRow(); });
}

int32_t TTarnwick::GetTableColumnCount(TTarnwickID TableID) {
  return WithTable(TableID, 0, [](TPDFTable& T) { return T.ColumnCount(); });
}

int32_t TTarnwick::GetTableRowCount(TTarnwickID TableID) {
  return WithTable(TableID, 0, [](TPDFTable& T) { return T.RowCount(); });
}

int32_t TTarnwick::InsertTableColumns(TTarnwickID TableID, int32_t Position, int32_t NewColumnCount) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.InsertColumns(Position, NewColumnCount); });
}

int32_t TTarnwick::InsertTableRows(TTarnwickID TableID, int32_t Position, int32_t NewRowCount) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.InsertRows(Position, NewRowCount); });
}

// Appending is inserting one position past the last column: a table of 3 columns gets the new ones
// at position 4. The count is read inside the lambda, from the same table that is then changed.
int32_t TTarnwick::AppendTableColumns(TTarnwickID TableID, int32_t NewColumnCount) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.InsertColumns(T.ColumnCount() + 1, NewColumnCount); });
}

// Works as AppendTableColumns does, with rows: 10 rows put the new ones at position 11.
int32_t TTarnwick::AppendTableRows(TTarnwickID TableID, int32_t NewRowCount) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.InsertRows(T.RowCount() + 1, NewRowCount); });
}

int32_t TTarnwick::MergeTableCells(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                   int32_t LastColumn) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.MergeCells(FirstRow, FirstColumn, LastRow, LastColumn); });
}

// Takes a single cell, not a range as the styling methods do. The HTML text is passed on
// unchanged, without the CleanText step that the facade's plain text goes through.
int32_t TTarnwick::SetTableCellContent(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber,
                                       const std::u16string& HTMLText) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.SetContent(RowNumber, ColumnNumber, HTMLText); });
}

int32_t TTarnwick::SetTableCellAlignment(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                         int32_t LastColumn, int32_t NewCellAlignment) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetAlignment(FirstRow, FirstColumn, LastRow, LastColumn, NewCellAlignment);
  });
}

int32_t TTarnwick::SetTableCellBackgroundColor(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn,
                                               int32_t LastRow, int32_t LastColumn, double Red, double Green,
                                               double Blue) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetBackground(FirstRow, FirstColumn, LastRow, LastColumn, FillRGB(Red, Green, Blue));
  });
}

int32_t TTarnwick::SetTableCellBackgroundColorCMYK(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn,
                                                   int32_t LastRow, int32_t LastColumn, double C, double M, double Y,
                                                   double K) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetBackground(FirstRow, FirstColumn, LastRow, LastColumn, FillCMYK(C, M, Y, K));
  });
}

// BorderIndex is passed on as given, and the value returned is the table's own. The colour is a
// fill operator here, unlike the one in SetTableThinBorders.
int32_t TTarnwick::SetTableCellBorderColor(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                           int32_t LastColumn, int32_t BorderIndex, double Red, double Green,
                                           double Blue) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetBorderColor(FirstRow, FirstColumn, LastRow, LastColumn, BorderIndex, FillRGB(Red, Green, Blue));
  });
}

int32_t TTarnwick::SetTableCellBorderColorCMYK(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn,
                                               int32_t LastRow, int32_t LastColumn, int32_t BorderIndex, double C,
                                               double M, double Y, double K) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetBorderColor(FirstRow, FirstColumn, LastRow, LastColumn, BorderIndex, FillCMYK(C, M, Y, K));
  });
}

// Only the width is a length and needs converting to points; the rows, columns and border index
// are plain numbers.
int32_t TTarnwick::SetTableCellBorderWidth(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                           int32_t LastColumn, int32_t BorderIndex, double NewWidth) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetBorderWidth(FirstRow, FirstColumn, LastRow, LastColumn, BorderIndex, ToPointsLength(NewWidth));
  });
}

int32_t TTarnwick::SetTableCellPadding(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                       int32_t LastColumn, int32_t BorderIndex, double NewPadding) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetPadding(FirstRow, FirstColumn, LastRow, LastColumn, BorderIndex, ToPointsLength(NewPadding));
  });
}

int32_t TTarnwick::SetTableCellTextColor(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                         int32_t LastColumn, double Red, double Green, double Blue) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetTextColor(FirstRow, FirstColumn, LastRow, LastColumn, FillRGB(Red, Green, Blue));
  });
}

int32_t TTarnwick::SetTableCellTextColorCMYK(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn,
                                             int32_t LastRow, int32_t LastColumn, double C, double M, double Y,
                                             double K) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetTextColor(FirstRow, FirstColumn, LastRow, LastColumn, FillCMYK(C, M, Y, K));
  });
}

// The text size goes on without ToPointsLength, unlike widths, heights and paddings, so changing
// the document's units does not change what a given size means.
int32_t TTarnwick::SetTableCellTextSize(TTarnwickID TableID, int32_t FirstRow, int32_t FirstColumn, int32_t LastRow,
                                        int32_t LastColumn, double NewTextSize) {
  return WithTable(
      TableID, 0, [&](TPDFTable& T) { return T.SetTextSize(FirstRow, FirstColumn, LastRow, LastColumn, NewTextSize); });
}

int32_t TTarnwick::SetTableColumnWidth(TTarnwickID TableID, int32_t FirstColumn, int32_t LastColumn, double NewWidth) {
  return WithTable(TableID, 0,
                   [&](TPDFTable& T) { return T.SetColumnWidth(FirstColumn, LastColumn, ToPointsLength(NewWidth)); });
}

int32_t TTarnwick::SetTableRowHeight(TTarnwickID TableID, int32_t FirstRow, int32_t LastRow, double NewHeight) {
  return WithTable(TableID, 0,
                   [&](TPDFTable& T) { return T.SetRowHeight(FirstRow, LastRow, ToPointsLength(NewHeight)); });
}

int32_t TTarnwick::SetTableBorderColor(TTarnwickID TableID, int32_t BorderIndex, double Red, double Green,
                                       double Blue) {
  return WithTable(TableID, 0,
                   [&](TPDFTable& T) { return T.SetTableBorderColor(BorderIndex, FillRGB(Red, Green, Blue)); });
}

int32_t TTarnwick::SetTableBorderColorCMYK(TTarnwickID TableID, int32_t BorderIndex, double C, double M, double Y,
                                           double K) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.SetTableBorderColor(BorderIndex, FillCMYK(C, M, Y, K)); });
}

int32_t TTarnwick::SetTableBorderWidth(TTarnwickID TableID, int32_t BorderIndex, double NewWidth) {
  return WithTable(TableID, 0,
                   [&](TPDFTable& T) { return T.SetTableBorderWidth(BorderIndex, ToPointsLength(NewWidth)); });
}

// Upper-case RG, and K in the CMYK form, set the stroke colour. A fill operator here would leave
// the colour of stroked lines as it was.
int32_t TTarnwick::SetTableThinBorders(TTarnwickID TableID, int32_t ThinBorders, double Red, double Green,
                                       double Blue) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetThinBorders(ThinBorders, ColorText({Red, Green, Blue}, "RG"));
  });
}

int32_t TTarnwick::SetTableThinBordersCMYK(TTarnwickID TableID, int32_t ThinBorders, double C, double M, double Y,
                                           double K) {
  return WithTable(TableID, 0, [&](TPDFTable& T) {
    return T.SetThinBorders(ThinBorders, ColorText({C, M, Y, K}, "K"));
  });
}

double TTarnwick::GetTableCellDblProperty(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber, int32_t Tag) {
  // Failure is 0.0, which is also a possible property value, so a 0 alone does not show that the
  // table is missing.
  return WithTable(TableID, 0.0, [&](TPDFTable& T) {
    const double value = T.GetDblProperty(RowNumber, ColumnNumber, Tag);
    // Positions and sizes in the caller's units and origin.
    if (Tag == tcLeft) return FromPointsX(value);
    // Left and top are positions and depend on the origin as well as the units, so each has its
    // own axis conversion. The lengths below are only scaled.
    if (Tag == tcTop) return FromPointsY(value);
    // These tests rely on the order of the tag numbers. Width to height is a closed range; the
    // second starts at tcBorderWidth and stops before tcPadding + kTableSides, so it takes in
    // kTableSides padding tags. A new tag numbered inside either range would be scaled as a
    // length.
    if ((Tag >= tcWidth && Tag <= tcHeight) || (Tag >= tcBorderWidth && Tag < tcPadding + kTableSides))
      return FromPointsLength(value);
    // A tag outside those ranges is returned as the table gave it, with no conversion.
    return value;
  });
}

int32_t TTarnwick::GetTableCellIntProperty(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber, int32_t Tag) {
  return WithTable(TableID, 0, [&](TPDFTable& T) { return T.GetIntProperty(RowNumber, ColumnNumber, Tag); });
}

std::u16string TTarnwick::GetTableCellStrProperty(TTarnwickID TableID, int32_t RowNumber, int32_t ColumnNumber,
                                                  int32_t Tag) {
  // An explicit std::u16string is needed as the failure value, because the result type is deduced
  // from it. An unknown table therefore gives an empty string.
  return WithTable(TableID, std::u16string(),
                   [&](TPDFTable& T) { return T.GetStrProperty(RowNumber, ColumnNumber, Tag); });
}

}  // namespace folio::pdf
