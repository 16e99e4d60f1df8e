#pragma once
// What the stream decoders share: the predictor parameters of a filter, the
// undoing of PNG and TIFF predictors, and the cap on decoded output that keeps
// a decompression bomb from exhausting memory.
#include <cstdint>
#include <string>
#include <string_view>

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

// The TIFF predictor on byte samples, in place: each row of Columns × Colors
// bytes gets, from its second pixel on, the byte Colors places to its left
// added. Bytes after the last whole row stay as they are; Columns or Colors
// below 1 leave the data unchanged.
void UndoTIFFPredictorBytes(std::string& Data, int32_t Columns, int32_t Colors);

// The bytes of predicted data that undo to at least Output bytes: whole rows,
// each with its type byte under a PNG predictor. Output itself when Parms
// name no predictor UndoPredictor undoes; the largest value when the rows
// pass 64 bits.
uint64_t PredictedSize(const TPDFFlateParms& Parms, uint64_t Output);

// Process-wide cap on what one decoder call may produce (inflate, LZW). A
// decode whose output would pass it fails and gives an empty result.
constexpr uint64_t kDefaultDecodedSizeLimit = uint64_t{512} << 20;
uint64_t DecodedSizeLimit();
void SetDecodedSizeLimit(uint64_t Limit);

// How a decode bounded by a limit on its output ended.
enum class TDecodeEnd {
  deComplete,  // the data ran to their end
  deDamaged,   // the data broke off or ended early: the bytes before are kept
  deLimit,     // the output reached the limit with more to come: the first Limit bytes are kept
  deFailed,    // nothing could be decoded (an unusable setting, a library error)
};

}  // namespace folio::pdf
