// The PCX and DCX readers over any bytes: a picture or the abort flag,
// nothing else.
#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pcxfilter.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzReader(data, size,
                             [](folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                                TProgressRec& Progress, bool HeaderOnly, uint8_t Options) {
                               // Bits 4 and 5 give an image index of 0 to 3, set before either
                               // reader runs.
                               Params.SetImageIndex((Options >> 4) & 3);
                               // Bit 1 picks the DCX reader, which ignores bit 2; for PCX, bit 2
                               // passes half the stream's size instead of all of it. Options 0x24
                               // thus reads PCX with index 2 and the halved size.
                               if (Options & 2)
                                 ReadDcxStream(Stream, Bitmap, Params, Progress, HeaderOnly);
                               else
                                 ReadPcxStream(Stream, Bitmap, Params,
                                               (Options & 4) ? Stream.GetSize() / 2 : Stream.GetSize(), Progress,
                                               HeaderOnly);
                             });
}
