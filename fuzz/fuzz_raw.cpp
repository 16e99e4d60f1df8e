// The camera raw entry must end every input cleanly: identification, the
// EXIF and CRW metadata, the library's decoding under a damaged or cut
// file, and a refusal that leaves the bitmap as it was.
#include <cstdint>
#include <string>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pxraw.h"
#include "imaging/io/contenttests.h"
#include "platform/Stream.h"

using namespace folio;
using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  if (size < 1) return 0;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (data[0] & 1) {
    IsCameraRawStream(stream);
    if (stream.GetPosition() != 0) __builtin_trap();
    return 0;
  }
  TIOParamsVals params(nullptr);
  params.fRAW_HalfSize = (data[0] & 2) != 0;
  params.IsNativePixelFormat = (data[0] & 4) != 0;
  params.fRAW_GetExifThumbnail = (data[0] & 8) != 0;
  TPxBitmap bitmap;
  bitmap.Allocate(2, 2, px24RGB);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ReadCameraRawStream(stream, bitmap, params, (data[0] & 16) != 0, progress);
  if (aborting && bitmap.GetWidth() != 2) __builtin_trap();
  return 0;
}
