// The PNG reader over any bytes: every input ends with a picture or the abort
// flag, never a crash, a hang, an unbounded allocation or a C++ exception
// through libpng.
#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pngfilt.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzReader(
      data, size,
      [](folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool HeaderOnly,
         uint8_t) { ReadPngStream(Stream, Bitmap, Params, Progress, HeaderOnly); });
}
