// The barcode encoder over zint.
#include <zint.h>

#include <memory>

#include "pdf/barcode/BarcodeEncoder.h"

namespace folio::pdf {

namespace {

// Runs zint over a text and copies the result into a plain grid with one byte per module.
// EncodeBarcode rejects empty or oversized input, sets the options on a new symbol, encodes,
// checks the size of the result and only then fills the grid, reading the packed bits through
// ModuleIsSet. The options have to be on the symbol before ZBarcode_Encode is called. The symbol
// belongs to a unique_ptr with this deleter, so each return after its creation frees it.
struct TSymbolDeleter {
  void operator()(zint_symbol* Symbol) const { ZBarcode_Delete(Symbol); }
};

int ZintSymbology(TBarcodeSymbology Symbology) {
  switch (Symbology) {
    case TBarcodeSymbology::Code39FullASCII:
      return BARCODE_EXCODE39;
    case TBarcodeSymbology::EAN13:
      return BARCODE_EANX;
    case TBarcodeSymbology::Code128:
      return BARCODE_CODE128;
    case TBarcodeSymbology::Postnet:
      return BARCODE_POSTNET;
    case TBarcodeSymbology::Interleaved2of5:
      return BARCODE_C25INTER;
    case TBarcodeSymbology::DataMatrix:
      return BARCODE_DATAMATRIX;
    case TBarcodeSymbology::PDF417:
      return BARCODE_PDF417;
    case TBarcodeSymbology::IntelligentMail:
      return BARCODE_USPS_IMAIL;
  }
  // Reached only by a value that is none of the enumerators.
  return BARCODE_CODE128;
}

// zint packs eight modules into each byte of a row, the first in the low bit.
bool ModuleIsSet(const zint_symbol& Symbol, int Row, int Column) {
  // Column 10 is bit 2 of byte 1: 10 >> 3 is 1 and 10 & 7 is 2.
  return ((Symbol.encoded_data[Row][Column >> 3] >> (Column & 7)) & 1) != 0;
}

}  // namespace

bool EncodeBarcode(const TBarcodeRequest& Request, TBarcodeModules& Modules, std::string& Error) {
  // Cleared first, so that a failed call leaves an empty pattern and not the one of an earlier
  // call.
  Modules = TBarcodeModules();
  Error.clear();
  if (Request.Data.empty()) {
    Error = "no data";
    return false;
  }
  // zint's own input limit is far larger than any symbol it can make.
  if (Request.Data.size() > 4096) {
    Error = "data too long";
    return false;
  }
  std::unique_ptr<zint_symbol, TSymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) {
    Error = "out of memory";
    return false;
  }
  symbol->symbology = ZintSymbology(Request.Symbology);
  symbol->input_mode = DATA_MODE;
  // The meaning of option_2 depends on the symbology, so it is set for Data Matrix alone.
  if (Request.Symbology == TBarcodeSymbology::DataMatrix) symbol->option_2 = Request.SymbolSize;
  const int result = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(Request.Data.data()),
                                     static_cast<int>(Request.Data.size()));
  // Codes below ZINT_ERROR are warnings: the symbol was made and is used.
  if (result >= ZINT_ERROR) {
    Error = symbol->errtxt;
    return false;
  }
  // These limits bound the indexes ModuleIsSet reads with: 1152 columns are 144 packed bytes in a
  // row.
  if (symbol->rows <= 0 || symbol->width <= 0 || symbol->rows > 200 || symbol->width > 1152) {
    Error = "no symbol";
    return false;
  }
  Modules.Rows = symbol->rows;
  Modules.Columns = symbol->width;
  Modules.Dark.resize(static_cast<size_t>(Modules.Rows) * Modules.Columns);
  Modules.RowHeights.resize(Modules.Rows);
  for (int row = 0; row < Modules.Rows; ++row) {
    // Matrix codes give no heights: their rows are square modules.
    Modules.RowHeights[row] = symbol->row_height[row] > 0 ? symbol->row_height[row] : 1.0;
    for (int column = 0; column < Modules.Columns; ++column)
      Modules.Dark[static_cast<size_t>(row) * Modules.Columns + column] = ModuleIsSet(*symbol, row, column) ? 1 : 0;
  }
  return true;
}

}  // namespace folio::pdf
