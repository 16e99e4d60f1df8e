#pragma once
// Barcodes on the painter: the module patterns of the barcode encoder
// (pdf/barcode/BarcodeEncoder.h) drawn as filled boxes in the painter's
// fill colour. Positions and sizes are PDF points, y upwards; Top is the
// upper edge of the symbol's box.
#include <cstdint>
#include <string_view>

#include "pdf/barcode/BarcodeEncoder.h"

namespace folio::pdf {

class TPDFPainter;

// Turns of a symbol within its box: clockwise, anticlockwise, upside down.
enum class TBarcodeTurn { None, Clockwise, Anticlockwise, UpsideDown };

// The box a symbol is drawn into, before its turn.
struct TBarcodeBox {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
};

// How much narrower reduced bars are drawn, as a share of a module (or of
// the bar width), to allow for ink spread.
inline constexpr double kBarWidthReduction = 0.1;

// A one-row code (or a code of bar bands, as POSTNET) spread over the box's
// length: each module is length / Columns wide. A code of bar bands gets
// bars from its rows' relative heights. With HumanText, the text is
// written centred under the bars in the painter's font, the bars taking
// the rest of the height.
void DrawLinearBarcode(TPDFPainter& Painter, const TBarcodeModules& Modules, const TBarcodeBox& Box, TBarcodeTurn Turn,
                       bool ReduceBars, std::string_view HumanText);

// A code of bar bands whose k-th bar starts at k x (BarWidth + SpaceWidth)
// from the left; RowHeights give each band's height from the top (the
// pattern's rows, top first). Box.Width and Box.Height are filled in with
// the size drawn.
void DrawBarBands(TPDFPainter& Painter, const TBarcodeModules& Modules, TBarcodeBox& Box, double BarWidth,
                  double SpaceWidth, const double* RowHeights, TBarcodeTurn Turn, bool ReduceBars);

// A matrix code (Data Matrix, PDF417) of modules ModuleWidth x ModuleHeight,
// its upper-left corner at (Left, Top), with the quiet zone left blank.
void DrawMatrixSymbol(TPDFPainter& Painter, const TBarcodeModules& Modules, double Left, double Top, double ModuleWidth,
                      double ModuleHeight, TBarcodeTurn Turn);

}  // namespace folio::pdf
