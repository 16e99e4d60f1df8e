// The EXIF reader must end every block cleanly (lying offsets and counts,
// directory cycles, huge thumbnails, bad maker-note offsets), keep the
// thumbnail it decodes when asked small, and what it read must survive a rebuild of the block
// and a second read.
#include <cstdint>
#include <string>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/io/exif.h"
#include "imaging/io/pixelutils.h"
#include "platform/Stream.h"

using namespace folio;
using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  if (size < 1) return 0;
  const std::string tiff(reinterpret_cast<const char*>(data) + 1, size - 1);
  TIOParamsVals params(nullptr);
  if (data[0] & 1) {
    TMemoryStream stream(tiff);
    ReadRawExifAndThumbnail(stream, params);
    if (stream.GetPosition() != 0) __builtin_trap();
  } else {
    const std::string block = std::string("Exif\0\0", 6) + tiff;
    if (!ExifFromBuffer(block, params)) __builtin_trap();
    // Its thumbnail, where one is asked for.
    params.fJPEG_MarkerList.AddMarker(0xE1, block);
    int64_t weight = -1;
    if (ReadExifThumbnail(params, &weight) && weight < 0) __builtin_trap();
  }
  if (TPxBitmap* thumbnail = params.EXIF_Bitmap(); thumbnail != nullptr && !thumbnail->IsEmpty()) {
    if (thumbnail->GetWidth() > 400 && thumbnail->GetHeight() > 400) __builtin_trap();
  }
  if (!params.fEXIF_HasEXIFData) return 0;
  const std::string rebuilt = ExifToBuffer(params, true);
  TIOParamsVals again(nullptr);
  if (!ExifFromBuffer(rebuilt, again)) __builtin_trap();
  if (again.fEXIF_Make != params.fEXIF_Make || again.fEXIF_Model != params.fEXIF_Model ||
      again.fEXIF_DateTimeOriginal != params.fEXIF_DateTimeOriginal)
    __builtin_trap();
  return 0;
}
