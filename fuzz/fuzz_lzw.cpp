// The LZW decoder must answer every input in every mode within the output
// cap, the same way each time one object decodes it, and a decode stopped
// at a limit gives what the whole one begins with; codes given and read a
// few bytes at a time decode alike.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/PiecewiseSource.h"
#include "pdf/core/LZW.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kFuzzLimit = 16 << 20;
  SetDecodedSizeLimit(kFuzzLimit);
  if (size < 3) return 0;
  TPDFLZWDecompressor decoder;
  decoder.SetFillOrder(data[0] & 1 ? TPDFLZWFillOrder::foBottom : TPDFLZWFillOrder::foTop);
  decoder.SetEarlyChange(data[0] & 2);
  const uint32_t codeSize = data[1] % 14;  // 12 and 13 outside the valid sizes
  decoder.SetInitialCodeSize(codeSize);
  TPDFLZWParms parms;
  parms.Predictor = data[2] & 1 ? 2 : 1;
  parms.Colors = int32_t(data[2] >> 1 & 7) - 1;
  parms.Columns = int32_t(data[2] >> 4) - 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);

  const std::string first = decoder.Decompress(input);
  if (first.size() > kFuzzLimit) __builtin_trap();
  if (codeSize < 2 || codeSize > 12) {
    if (!first.empty()) __builtin_trap();
    return 0;
  }
  // Each code gives at most one table string, which is never longer than the table.
  if (first.size() > (input.size() * 8 / codeSize + 1) * 4096) __builtin_trap();
  // Stopped halfway, the decoder gives the first half and says so.
  if (!first.empty()) {
    std::string half;
    const uint64_t limit = first.size() / 2;
    const TDecodeEnd end = decoder.DecompressBounded(input, limit, half);
    if (half != std::string_view(first).substr(0, half.size())) __builtin_trap();
    if ((end == TDecodeEnd::deLimit) != (half.size() < first.size()) || half.size() > limit) __builtin_trap();
  }
  {
    fuzzing::TPiecewiseSource pieces(input, input);
    TLZWSource codes(pieces, decoder.FillOrder(), decoder.EarlyChange(), codeSize);
    codes.SetLimit(kFuzzLimit);
    const std::string read = fuzzing::ReadInPieces(codes, input.substr(input.size() / 2));
    if (codes.End() != TDecodeEnd::deLimit && read != first) __builtin_trap();
  }
  const std::string second = decoder.Decompress(input, parms);
  if (second.size() != first.size()) __builtin_trap();
  if (parms.Predictor != 2 && second != first) __builtin_trap();
  return 0;
}
