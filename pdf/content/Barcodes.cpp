// Barcodes on the painter: one filled box per run of dark modules.
#include "pdf/content/Barcodes.h"

#include <algorithm>

#include "pdf/content/Painter.h"

namespace folio::pdf {

namespace {

// Draws the symbol's content in a frame whose origin is the lower-left
// corner of the unturned symbol and whose x axis runs along its length;
// Length and Depth are the symbol's size along and across it.
template <typename TDraw>
void InTurnedFrame(TPDFPainter& Painter, const TBarcodeBox& Box, TBarcodeTurn Turn, TDraw&& Draw) {
  const double right = Box.Left + Box.Width;
  // The y axis points up, so the lower edge is Top less Height.
  const double bottom = Box.Top - Box.Height;
  Painter.SaveState();
  switch (Turn) {
    case TBarcodeTurn::None:
      // The angle is zero, but the call still moves the origin to the corner that Draw counts
      // from.
      Painter.Rotate(Box.Left, bottom, 0);
      Draw(Box.Width, Box.Height);
      break;
    case TBarcodeTurn::Clockwise:
      // Turned by -90 degrees, x runs down from the upper-left corner and y runs right. The
      // symbol's length therefore lies along the box's height: a box 40 wide and 100 high is drawn
      // as Length 100, Depth 40.
      Painter.Rotate(Box.Left, Box.Top, -90);
      Draw(Box.Height, Box.Width);
      break;
    case TBarcodeTurn::Anticlockwise:
      // Here x runs up from the lower-right corner and y runs left, so the sides are swapped
      // again.
      Painter.Rotate(right, bottom, 90);
      Draw(Box.Height, Box.Width);
      break;
    case TBarcodeTurn::UpsideDown:
      // Both axes are reversed, so the origin is the upper-right corner and the sides keep their
      // roles.
      Painter.Rotate(right, Box.Top, 180);
      Draw(Box.Width, Box.Height);
      break;
  }
  Painter.LoadState();
}

// The first and last row of a column's dark modules; false for a space.
bool DarkSpan(const TBarcodeModules& Modules, int32_t Column, int32_t& First, int32_t& Last) {
  // The -1 marks that no dark row has been met. Last is not set for a space, so callers may read
  // it only after a true result.
  First = -1;
  for (int32_t row = 0; row < Modules.Rows; ++row) {
    if (!Modules.IsDark(row, Column)) continue;
    if (First < 0) First = row;
    Last = row;
  }
  return First >= 0;
}

// The symbol's rows as heights summing to Depth.
std::vector<double> RowHeightsOver(const TBarcodeModules& Modules, double Depth) {
  double total = 0;
  for (double h : Modules.RowHeights) total += h;
  std::vector<double> heights(Modules.RowHeights.size(), 0.0);
  // Heights 3 and 2 over a Depth of 50 become 30 and 20. A total of zero leaves all rows at zero
  // instead of dividing by it.
  if (total > 0)
    for (size_t i = 0; i < heights.size(); ++i) heights[i] = Modules.RowHeights[i] / total * Depth;
  return heights;
}

// Bars from band heights (top first): bar span Top - sum(above) down.
void DrawBandBar(TPDFPainter& Painter, const std::vector<double>& Heights, int32_t First, int32_t Last, double X,
                 double Width, double Depth) {
  // Rectangle is given the upper edge and a height going down. With Depth 10, heights 4, 2, 4 and
  // rows 1 to 2, the bar starts at 6 and is 6 high, ending at 0.
  double top = Depth;
  for (int32_t row = 0; row < First; ++row) top -= Heights[row];
  double height = 0;
  for (int32_t row = First; row <= Last; ++row) height += Heights[row];
  Painter.Rectangle(X, top, Width, height, true, false);
}

}  // namespace

// Stretches the pattern to fill the box, so the module width follows from the box and the column
// count. Text, if any, goes below the bars and shortens them.
void DrawLinearBarcode(TPDFPainter& Painter, const TBarcodeModules& Modules, const TBarcodeBox& Box, TBarcodeTurn Turn,
                       bool ReduceBars, std::string_view HumanText) {
  if (Modules.Columns <= 0 || Modules.Rows <= 0) return;
  InTurnedFrame(Painter, Box, Turn, [&](double Length, double Depth) {
    const double module = Length / Modules.Columns;
    const double reduction = ReduceBars ? module * kBarWidthReduction : 0.0;
    double barDepth = Depth;
    if (!HumanText.empty() && Painter.SelFont()) {
      // The text takes a fifth of the height, smaller when it would be
      // wider than the bars.
      double size = Depth * 0.18;
      // The font has to be selected at this size before TextWidth can measure with it.
      Painter.SelectFont(Painter.SelFont(), size);
      const double width = Painter.TextWidth(HumanText);
      if (width > Length && width > 0) {
        // Width grows in proportion to size, so one correction is enough: at Depth 50 the size is
        // 9, and text 120 wide over a Length of 100 brings it to 7.5. The bars are then 50 - 8.25
        // = 41.75 deep.
        size = size * Length / width;
        Painter.SelectFont(Painter.SelFont(), size);
      }
      barDepth = Depth - size * 1.1;
      // The text in the bars' colour.
      Painter.SetTextColor(Painter.FillColor());
      // Measured again, because the size may have been reduced since the first measurement.
      const double textWidth = Painter.TextWidth(HumanText);
      Painter.DrawText((Length - textWidth) / 2, -Painter.TextDescent(), HumanText);
    }
    if (Modules.Rows == 1) {
      // Runs of dark modules become one box each.
      int32_t column = 0;
      while (column < Modules.Columns) {
        if (!Modules.IsDark(0, column)) {
          ++column;
          continue;
        }
        int32_t end = column;
        while (end < Modules.Columns && Modules.IsDark(0, end)) ++end;
        // The reduction is taken once per run, half at each side, so the bar's centre stays put.
        // Three modules of width 2 with a reduction of 0.2 give a box 5.8 wide, starting 0.1 in.
        Painter.Rectangle(column * module + reduction / 2, Depth, (end - column) * module - reduction, barDepth, true,
                          false);
        column = end;
      }
      // Leaves only the lambda; InTurnedFrame still restores the painter's state.
      return;
    }
    // The bands are scaled to barDepth, while the bars below hang from the full Depth, which keeps
    // the text's strip free.
    const std::vector<double> heights = RowHeightsOver(Modules, barDepth);
    for (int32_t column = 0; column < Modules.Columns; ++column) {
      int32_t first = 0;
      int32_t last = 0;
      if (DarkSpan(Modules, column, first, last))
        DrawBandBar(Painter, heights, first, last, column * module + reduction / 2, module - reduction, Depth);
    }
  });
}

// Draws bars at a given width and spacing and writes the resulting size into Box; only Left and
// Top are taken from it. RowHeights must hold one value for each row of Modules.
void DrawBarBands(TPDFPainter& Painter, const TBarcodeModules& Modules, TBarcodeBox& Box, double BarWidth,
                  double SpaceWidth, const double* RowHeights, TBarcodeTurn Turn, bool ReduceBars) {
  int32_t bars = 0;
  int32_t first = 0;
  int32_t last = 0;
  for (int32_t column = 0; column < Modules.Columns; ++column)
    if (DarkSpan(Modules, column, first, last)) ++bars;
  // Without bars Box keeps its size, and the length below cannot become negative through bars - 1.
  if (bars == 0) return;
  std::vector<double> heights(RowHeights, RowHeights + Modules.Rows);
  double depth = 0;
  for (double h : heights) depth += h;
  // Three bars of width 2 with spaces of 3 are 3 * 2 + 2 * 3 = 12 long.
  const double length = bars * BarWidth + (bars - 1) * SpaceWidth;
  const bool across = Turn == TBarcodeTurn::Clockwise || Turn == TBarcodeTurn::Anticlockwise;
  // Has to be set before InTurnedFrame, which finds its corners from the box and swaps the sides
  // back for quarter turns.
  Box.Width = across ? depth : length;
  Box.Height = across ? length : depth;
  const double reduction = ReduceBars ? BarWidth * kBarWidthReduction : 0.0;
  InTurnedFrame(Painter, Box, Turn, [&](double, double Depth) {
    // Positions count bars, not columns, so the number of light columns between two bars does not
    // affect their distance.
    int32_t bar = 0;
    for (int32_t column = 0; column < Modules.Columns; ++column) {
      if (!DarkSpan(Modules, column, first, last)) continue;
      DrawBandBar(Painter, heights, first, last, bar * (BarWidth + SpaceWidth) + reduction / 2, BarWidth - reduction,
                  Depth);
      ++bar;
    }
  });
}

// The size comes from the module size, and each row gets the same ModuleHeight; the pattern's
// RowHeights are not used.
void DrawMatrixSymbol(TPDFPainter& Painter, const TBarcodeModules& Modules, double Left, double Top, double ModuleWidth,
                      double ModuleHeight, TBarcodeTurn Turn) {
  if (Modules.Columns <= 0 || Modules.Rows <= 0) return;
  const double length = Modules.Columns * ModuleWidth;
  const double depth = Modules.Rows * ModuleHeight;
  const bool across = Turn == TBarcodeTurn::Clockwise || Turn == TBarcodeTurn::Anticlockwise;
  const TBarcodeBox box{Left, Top, across ? depth : length, across ? length : depth};
  InTurnedFrame(Painter, box, Turn, [&](double, double Depth) {
    for (int32_t row = 0; row < Modules.Rows; ++row) {
      // Row 0 is the top one: with four rows of height 3 it starts at 12, and row 3 starts at 3
      // and ends at 0.
      const double top = Depth - row * ModuleHeight;
      int32_t column = 0;
      while (column < Modules.Columns) {
        if (!Modules.IsDark(row, column)) {
          ++column;
          continue;
        }
        int32_t end = column;
        while (end < Modules.Columns && Modules.IsDark(row, end)) ++end;
        // Neighbouring dark modules share one box, so no seam can show between them along the row.
        Painter.Rectangle(column * ModuleWidth, top, (end - column) * ModuleWidth, ModuleHeight, true, false);
        column = end;
      }
    }
  });
}

}  // namespace folio::pdf
