// The JPEG 2000 reader over any bytes: every input ends with a picture or
// the abort flag, never a crash, a hang or an unbounded allocation. The
// parameters are read first; pictures too large for the fuzzer are not
// decoded.
#include <cstdint>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pxj2000.h"
#include "imaging/io/pxstreams.h"

using namespace folio;
using namespace folio::imaging;

namespace {

constexpr int64_t kMaxFuzzPixels = int64_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  TPxMemStream stream(data, static_cast<int64_t>(size));
  TIOParamsVals params(nullptr);
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ReadJ2kStream(stream, bitmap, params, progress, true);
  if (aborting || int64_t{params.fWidth} * params.fHeight > kMaxFuzzPixels) return 0;
  if (!bitmap.IsEmpty()) __builtin_trap();  // a preview leaves the picture alone
  stream.Seek(0, TSeekOrigin::soBeginning);
  ReadJ2kStream(stream, bitmap, params, progress, false);
  if (!aborting && (bitmap.GetWidth() != params.fWidth || bitmap.GetHeight() != params.fHeight)) __builtin_trap();
  return 0;
}
