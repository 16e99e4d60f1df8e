// The GIF reader over any bytes, one frame alone and composed through the
// image I/O component on any logical screen: a picture or the abort flag,
// nothing else.
#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/giffilt.h"
#include "imaging/io/imageio.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzReader(data, size,
                      [](folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress,
                         bool HeaderOnly, uint8_t Options) {
                        Params.SetImageIndex((Options >> 4) & 3);
                        std::unique_ptr<TPxMask> mask;
                        int frames = 0;
                        ReadGifStream(Stream, Bitmap, frames, Params, Progress, HeaderOnly, mask, Options & 2);
                        if (mask && (mask->Width() != Bitmap.GetWidth() || mask->Height() != Bitmap.GetHeight()))
                          __builtin_trap();
                      });
  if (size < 2) return 0;
  // The composition holds the logical screen, which the allowance bounds
  // however large the file says it is.
  const fuzzing::TFuzzAllowance allowance;
  TImageIO io;
  io.Params().SetImageIndex((data[0] >> 4) & 7);
  io.LoadFromBuffer(data + 1, static_cast<int64_t>(size - 1), ioGIF);
  if (!io.GetAborting() && io.GetPxBitmap()->IsEmpty()) __builtin_trap();
  return 0;
}
