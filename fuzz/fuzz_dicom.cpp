// The DICOM reader over any bytes: every input ends with a picture, no
// picture or the abort flag, never a crash, a hang or an unbounded
// allocation. The first byte picks the frame; the parameters are read
// first, and pictures too large for the fuzzer are not decoded.
#include <cstdint>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pxdicom.h"
#include "imaging/io/pxstreams.h"

using namespace folio;
using namespace folio::imaging;

namespace {

constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  if (size < 1) return 0;
  const int frame = data[0] % 8;
  TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TIOParamsVals header(nullptr);
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ReadDicomStream(stream, header, &bitmap, true, progress);
  if (!bitmap.IsEmpty()) __builtin_trap();  // parameters only
  if (aborting || int64_t{header.fWidth} * header.fHeight > kMaxFuzzPixels) return 0;
  stream.Seek(0, TSeekOrigin::soBeginning);
  TIOParamsVals params(nullptr);
  params.SetImageIndex(frame);
  ReadDicomStream(stream, params, &bitmap, false, progress);
  if (!aborting && !bitmap.IsEmpty() && bitmap.GetWidth() != params.fWidth) __builtin_trap();
  return 0;
}
