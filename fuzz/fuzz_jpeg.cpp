// The JPEG reader over any bytes held in memory: every input ends with a
// clean result or the abort flag, the stream probes leave the position
// where they found it, and what decodes can be written again.
#include <cstdint>
#include <string>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/pxstreams.h"

using namespace folio;
using namespace folio::imaging;

namespace {

// Larger pictures are legitimate but only slow the fuzzer down.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;
constexpr int64_t kMaxRewritePixels = int64_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  if (size < 1) return 0;
  const uint8_t options = data[0];
  TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));

  FindJpegStart(stream, true);
  JpegStreamLength(stream);
  TIOParamsVals probe(nullptr);
  ReadJpegIccProfile(stream, probe);
  if (stream.GetPosition() != 0) __builtin_trap();

  // The header first: pictures too large for the fuzzer are not decoded.
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals header(nullptr);
  ReadJpegForLoad(stream, bitmap, header, progress, true);
  if (aborting || int64_t{header.fWidth} * header.fHeight > kMaxFuzzPixels) return 0;

  stream.Seek(0, TSeekOrigin::soBeginning);
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = options & 1;
  params.fJPEG_Scale = static_cast<TIOJPEGScale>((options >> 1) % 5);
  params.SetJPEG_GetExifThumbnail(options & 8);
  params.fJPEG_EnableAdjustOrientation = true;
  const bool raw = options & 16;
  const bool invert = options & 32;
  const int rows = ReadJpegStream(stream, nullptr, bitmap, params, progress, false, raw, true, invert, true, true, -1,
                                  params.IsNativePixelFormat);
  // Every stored row decoded: the picture's height, or its width once a
  // quarter turn stood it upright.
  if (!aborting && rows > 0 && rows != bitmap.GetHeight() && rows != bitmap.GetWidth()) __builtin_trap();
  // Decoded and turned upright as its EXIF says, the picture has the size
  // the record gives.
  if (rows > 0 && (bitmap.GetWidth() != params.fWidth || bitmap.GetHeight() != params.fHeight)) __builtin_trap();

  if (aborting || bitmap.IsEmpty() || int64_t{bitmap.GetWidth()} * bitmap.GetHeight() > kMaxRewritePixels) return 0;
  // Written back with the markers it came with.
  TMemoryStream out;
  bool writeAborting = false;
  progress.Aborting = &writeAborting;
  params.fJPEG_Quality = 50;
  params.fJPEG_ColorSpace = static_cast<TIOJPEGColorspace>((options >> 6) % 5);
  try {
    SaveJpegToStream(out, bitmap, params, progress, options & 64);
  } catch (const EPxJpegException&) {
    if (!writeAborting) __builtin_trap();
  }
  return 0;
}
