// The GIF reader over any bytes, one frame alone and composed through the
// image I/O component on any logical screen: a picture or the abort flag,
// nothing else; a frame read through an earlier read's index is the frame a
// read through the whole file gives.
#include <cstdint>
#include <memory>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/giffilt.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"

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
  // A frame read through the index an earlier read of another frame made,
  // its header alone too, is what a read through the whole file gives.
  {
    const bool headerOnly = data[0] & 0x40;
    struct TRead {
      TPxBitmap Bitmap;
      TIOParamsVals Params{nullptr};
      int Frames = 0;
      bool Aborting = false;
    };
    // Each read under an allowance of its own: what one spends does not
    // leave the next less.
    const auto read = [&](int Frame, std::shared_ptr<const TGifFrameIndex>* Index, TRead& Read) {
      const fuzzing::TFuzzAllowance allowance;
      TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));
      TProgressRec progress;
      progress.Aborting = &Read.Aborting;
      Read.Params.SetImageIndex(Frame);
      std::unique_ptr<TPxMask> mask;
      ReadGifStream(stream, Read.Bitmap, Read.Frames, Read.Params, progress, headerOnly, mask, true, Index);
    };
    std::shared_ptr<const TGifFrameIndex> index;
    TRead first, plain, indexed;
    read(data[0] & 3, &index, first);
    const int frame = (data[0] >> 2) & 3;
    read(frame, nullptr, plain);
    read(frame, &index, indexed);
    if (indexed.Aborting != plain.Aborting) __builtin_trap();
    if (!plain.Aborting &&
        (indexed.Frames != plain.Frames || indexed.Params.GetImageCount() != plain.Params.GetImageCount() ||
         indexed.Params.fWidth != plain.Params.fWidth || indexed.Params.fHeight != plain.Params.fHeight ||
         indexed.Params.fGIF_XPos != plain.Params.fGIF_XPos ||
         indexed.Params.fGIF_Comments != plain.Params.fGIF_Comments ||
         indexed.Bitmap.GetWidth() != plain.Bitmap.GetWidth() ||
         indexed.Bitmap.GetHeight() != plain.Bitmap.GetHeight()))
      __builtin_trap();
  }
  // The composition holds the logical screen, which the allowance bounds
  // however large the file says it is.
  const fuzzing::TFuzzAllowance allowance;
  TImageIO io;
  io.Params().SetImageIndex((data[0] >> 4) & 7);
  io.LoadFromBuffer(data + 1, static_cast<int64_t>(size - 1), ioGIF);
  if (!io.GetAborting() && io.GetPxBitmap()->IsEmpty()) __builtin_trap();
  return 0;
}
