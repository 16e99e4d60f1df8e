#pragma once
// The barcode encoder: the module pattern of a text in one of the
// symbologies the engine draws. The pattern comes from zint; only
// ZintEncoder.cpp sees its header. Drawing the pattern is the painter's work
// (pdf/content/Barcodes.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folio::pdf {

enum class TBarcodeSymbology {
  Code39FullASCII,
  EAN13,  // twelve digits; the encoder adds the check digit
  Code128,
  Postnet,          // 5, 9 or 11 digits; the encoder adds the check digit
  Interleaved2of5,  // an even count of digits, taken as they stand
  DataMatrix,
  PDF417,
  IntelligentMail,  // 20 tracking digits, then 0, 5, 9 or 11 routing digits
};

// Rows x Columns modules, row by row. Linear codes have one row; POSTNET
// and Intelligent Mail have one row per bar band (top first), a bar being
// the dark modules of a column.
struct TBarcodeModules {
  int32_t Rows = 0;
  int32_t Columns = 0;
  std::vector<uint8_t> Dark;
  // The relative height of each row.
  std::vector<double> RowHeights;
  bool IsDark(int32_t Row, int32_t Column) const { return Dark[static_cast<size_t>(Row) * Columns + Column] != 0; }
};

struct TBarcodeRequest {
  TBarcodeSymbology Symbology = TBarcodeSymbology::Code128;
  std::string Data;  // bytes as the symbology takes them
  // Data Matrix: 0 picks the smallest size, 1 to 24 the square sizes 10 x 10
  // to 144 x 144, 25 to 29 the first rectangular sizes.
  int32_t SymbolSize = 0;
};

// The module pattern, or false with the encoder's reason when the
// symbology cannot hold the data. Never raises.
bool EncodeBarcode(const TBarcodeRequest& Request, TBarcodeModules& Modules, std::string& Error);

}  // namespace folio::pdf
