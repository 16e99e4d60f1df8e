#pragma once
// The predictor parameters of the FlateDecode and LZWDecode filters, and the
// undoing of PNG and TIFF predictors.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/ByteSource.h"

namespace folio::pdf {

// The parameters of a FlateDecode or LZWDecode filter. The decoders read the
// first four fields; the last two are carried for callers.
struct TPDFFlateParms {
  int32_t Predictor = 1;
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
  bool ExpandedTo8Bit = false;
  std::string ColorSpace;
};
// The LZW filter takes the same record.
using TPDFLZWParms = TPDFFlateParms;

// One of its three arguments, as the PNG Paeth filter chooses.
uint8_t PaethPredictor(uint8_t Left, uint8_t Above, uint8_t UpperLeft);

// Undoes the predictor that Parms names on already decompressed data.
// Predictor 1 or less, and parameters no predictor can have (Colors or
// Columns below 1, BitsPerComponent other than 1, 2, 4, 8, 16), return the
// data unchanged. Otherwise the result is the whole rows only: PNG
// predictors (10 and up) take the filter type from each row's first byte,
// 2 is the TIFF predictor on samples of BitsPerComponent bits, any other
// value leaves the rows as they are.
std::string UndoPredictor(std::string_view Data, const TPDFFlateParms& Parms);

// The rows of its input with their predictor undone, as its reader asks:
// UndoPredictor's result, a row at a time. A row is read whole before any
// of it is given; bytes after the last whole row are dropped.
class TPredictorSource final : public TByteSource {
public:
  // Input is not owned and must outlive the source. Parms must name a
  // predictor UndoPredictor undoes (PredictsRows).
  TPredictorSource(TByteSource& Input, const TPDFFlateParms& Parms);

  uint64_t Taken() const override { return FInput.Consumed(); }

protected:
  size_t Produce(char* Out, size_t Want) override;

private:
  TFilterInput FInput;
  TPDFFlateParms FParms;
  uint64_t FRowLength = 0;  // undone; 0 when the rows pass 64 bits
  uint64_t FStride = 0;     // as stored, with a PNG row's type byte
  // Rows as stored (a PNG row with its type byte first), undone in place.
  std::string FRow;        // the row being read
  std::string FAbove;      // the row before it, undone: the one being given
  size_t FGivenOfRow = 0;  // bytes of FAbove given or skipped
  bool FHasAbove = false;
};

// Whether UndoPredictor changes data under Parms: a predictor above 1 and
// parameters a predictor can have.
bool PredictsRows(const TPDFFlateParms& Parms);

// The TIFF predictor on byte samples, in place: each row of Columns × Colors
// bytes gets, from its second pixel on, the byte Colors places to its left
// added. Bytes after the last whole row stay as they are; Columns or Colors
// below 1 leave the data unchanged.
void UndoTIFFPredictorBytes(std::string& Data, int32_t Columns, int32_t Colors);

}  // namespace folio::pdf
