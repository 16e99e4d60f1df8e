// The TGA reader over any bytes: a picture (with a mask of its size) or the
// abort flag, nothing else.
#include <memory>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pxtgafil.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzReader(data, size,
                             [](folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                                TProgressRec& Progress, bool HeaderOnly, uint8_t Options) {
                               std::unique_ptr<TPxMask> mask;
                               ReadTgaStream(Stream, Bitmap, Params, Options & 2, mask, HeaderOnly, Progress);
                               if (mask && (mask->Width() != Bitmap.GetWidth() || mask->Height() != Bitmap.GetHeight()))
                                 __builtin_trap();
                             });
}
