// The PBM, PGM and PPM reader over any bytes: a picture or the abort flag,
// nothing else; the header tokenizer always moves on.
#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pxmfilt.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1) {
    TPxMemStream tokens(data + 1, static_cast<int64_t>(size - 1));
    std::string token;
    int64_t before = 0;
    while (before < tokens.GetSize()) {
      ReadPxmToken(tokens, token);
      if (tokens.GetPosition() <= before) __builtin_trap();
      before = tokens.GetPosition();
    }
  }
  return fuzzing::FuzzReader(
      data, size,
      [](folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress, bool HeaderOnly,
         uint8_t) { ReadPxmStream(Stream, Bitmap, Params, Progress, HeaderOnly); });
}
