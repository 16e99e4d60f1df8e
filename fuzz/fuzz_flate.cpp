// Inflation with and without predictors must answer every input within the
// output cap, and compression at every level must inflate back; data given
// and read a few bytes at a time decode alike.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/PiecewiseSource.h"
#include "pdf/core/Flate.h"

using namespace folio::pdf;

namespace {

constexpr uint64_t kFuzzLimit = 16 << 20;

// The geometry a row of these parameters has, or 0 when UndoPredictor
// takes them as no predictor.
uint64_t RowLength(const TPDFFlateParms& p) {
  const bool validBits = p.BitsPerComponent == 1 || p.BitsPerComponent == 2 || p.BitsPerComponent == 4 ||
                         p.BitsPerComponent == 8 || p.BitsPerComponent == 16;
  if (p.Predictor <= 1 || p.Colors < 1 || p.Columns < 1 || !validBits) return 0;
  const unsigned __int128 bits = (unsigned __int128)p.Colors * p.BitsPerComponent * p.Columns;
  return bits > (unsigned __int128)UINT64_MAX ? UINT64_MAX : uint64_t((bits + 7) / 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetDecodedSizeLimit(kFuzzLimit);
  if (size < 6) return 0;
  TPDFFlateParms parms;
  static const int32_t kPredictors[] = {-1, 0, 1, 2, 5, 10, 11, 12, 13, 14, 15, 202, 2147483647};
  static const int32_t kBits[] = {0, 1, 2, 3, 4, 8, 16, 32};
  parms.Predictor = kPredictors[data[0] % (sizeof kPredictors / sizeof *kPredictors)];
  parms.BitsPerComponent = kBits[data[1] % (sizeof kBits / sizeof *kBits)];
  parms.Colors = data[2] == 255 ? 2147483647 : int32_t(data[2] % 12) - 1;
  parms.Columns = data[3] == 255 ? 2147483647 : int32_t(data[3]) * (data[4] & 0x0F) - 2;
  const int level = data[4] >> 4;
  const std::string_view body(reinterpret_cast<const char*>(data) + 5, size - 5);

  const std::string inflated = FlateDecompressString(body);
  if (inflated.size() > kFuzzLimit) __builtin_trap();

  // The predictor step on the raw body: whole rows only, never longer.
  const std::string undone = UndoPredictor(body, parms);
  const uint64_t row = RowLength(parms);
  if (row == 0) {
    if (undone != body) __builtin_trap();
  } else if (row == UINT64_MAX) {
    if (!undone.empty()) __builtin_trap();
  } else {
    const uint64_t stride = row + (parms.Predictor >= 10 ? 1 : 0);
    if (undone.size() != (stride > body.size() ? 0 : body.size() / stride * row)) __builtin_trap();
  }
  if (FlateDecodeWithPredictor(body, parms) != UndoPredictor(inflated, parms)) __builtin_trap();
  {
    fuzzing::TPiecewiseSource pieces(body, body);
    TFlateSource inflater(pieces);
    inflater.SetLimit(kFuzzLimit);
    const std::string read = fuzzing::ReadInPieces(inflater, body.substr(body.size() / 2));
    if (inflater.End() != TDecodeEnd::deLimit && inflater.End() != TDecodeEnd::deFailed && read != inflated)
      __builtin_trap();
    fuzzing::TPiecewiseSource rows(inflated, body);
    if (RowLength(parms) > 0) {
      TPredictorSource predictor(rows, parms);
      if (fuzzing::ReadInPieces(predictor, body) != UndoPredictor(inflated, parms)) __builtin_trap();
    }
  }

  const std::string packed = FlateCompressLevel(body, level);
  if (level > 3 || body.empty()) {
    if (!packed.empty()) __builtin_trap();
  } else if (FlateDecompressString(packed) != body) {
    __builtin_trap();
  }
  return 0;
}
