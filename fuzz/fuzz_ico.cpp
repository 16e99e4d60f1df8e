// The icon and cursor readers over any bytes, as files and as resources: a
// picture (with a mask of its size) or the abort flag, nothing else.
#include <memory>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/icofilt.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzReader(data, size,
                             [](folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                                TProgressRec& Progress, bool HeaderOnly, uint8_t Options) {
                               Params.fIsResource = Options & 2;
                               Params.SetImageIndex((Options >> 4) & 3);
                               std::unique_ptr<TPxMask> mask;
                               if (Options & 4)
                                 ReadCurStream(Stream, Bitmap, Params, HeaderOnly, Progress, mask, Options & 8);
                               else
                                 ReadIcoStream(Stream, Bitmap, Params, HeaderOnly, Progress, mask, Options & 8);
                               if (mask && (mask->Width() != Bitmap.GetWidth() || mask->Height() != Bitmap.GetHeight()))
                                 __builtin_trap();
                             });
}
