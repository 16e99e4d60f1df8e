// The BMP reader over any bytes (with or without the file header, with the
// alpha of 32-bit files or not): a picture or the abort flag, nothing else.
// A 24- or 32-bit picture, whatever compression its header names, is made of
// rows, and those the data do not hold are zero: where the stream cannot
// hold the last row stored, the top or the bottom row is black.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/bmpfilt.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzReader(data, size,
                             [](folio::TStream& Stream, TPxBitmap& Bitmap, TIOParamsVals& Params,
                                TProgressRec& Progress, bool HeaderOnly, uint8_t Options) {
                               std::unique_ptr<TPxMask> mask;
                               ReadBmpStream(Stream, Bitmap, (Options & 2) ? Stream.GetSize() : 0, Params, Progress,
                                             HeaderOnly, Options & 4, mask, Options & 8);
                               if (mask && (mask->Width() != Bitmap.GetWidth() || mask->Height() != Bitmap.GetHeight()))
                                 __builtin_trap();
                               const int bits = Params.fBitsPerSample * Params.fSamplesPerPixel;
                               if (HeaderOnly || IsAborting(Progress) || Bitmap.IsEmpty() || (bits != 24 && bits != 32))
                                 return;
                               const int64_t rowBytes = (int64_t{Bitmap.GetWidth()} * bits + 31) / 32 * 4;
                               if (Stream.GetSize() >= rowBytes * (Bitmap.GetHeight() - 1)) return;
                               const auto black = [&Bitmap](int Row) {
                                 const uint8_t* row = Bitmap.GetScanline(Row);
                                 return std::all_of(row, row + 3 * static_cast<size_t>(Bitmap.GetWidth()),
                                                    [](uint8_t v) { return v == 0; });
                               };
                               if (!black(0) && !black(Bitmap.GetHeight() - 1)) __builtin_trap();
                             });
}
