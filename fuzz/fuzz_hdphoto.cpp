// The HD Photo reader over any bytes: every input ends with a picture of the
// size its parameters give, or the abort flag; never a crash, a hang or an
// unbounded allocation. The first byte chooses the native layout, and
// whether the reader itself is driven, with metadata queries whose answers
// must hold as many bytes as their type and count say.
#include <cstdint>
#include <string>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pxhdphoto.h"
#include "imaging/codecs/tiffdir.h"
#include "imaging/io/bitops.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/pxstreams.h"

using namespace folio;
using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  // Larger pictures are legitimate but only slow the fuzzer down.
  static const bool capped = [] {
    SetAllocationCapForTesting(int64_t{4} << 20);
    return true;
  }();
  (void)capped;
  if (size < 1) return 0;
  TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = (data[0] & 1) != 0;
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  if ((data[0] & 2) != 0) {
    TPxWICReader reader;
    if (!reader.Open(stream, ioHDP)) return 0;
    reader.GetFrame(0, bitmap, &params, &aborting);
    if (aborting) return 0;
    for (const std::string query :
         {"/ifd/{ushort=305}", "/ifd/{ushort=48256}", "/ifd/exif/{ushort=33434}", "/ifd/gps/{ushort=2}",
          "/ifd/{ushort=34665}/{ushort=34855}", "/ifd/xmp/dc:title/x-default", "/ifd/xmp/dc:creator/{ulong=0}"}) {
      const TPxPropVariant value = reader.QueryMetadata(query);
      if (!value.IsEmpty() && value.Bytes.size() != uint64_t{value.Count} * TiffTypeSize(value.Type)) __builtin_trap();
    }
  } else {
    ReadHdPhotoStream(stream, bitmap, params, false, progress);
  }
  if (aborting) return 0;
  if (bitmap.GetWidth() != params.fWidth || bitmap.GetHeight() != params.fHeight) __builtin_trap();
  for (int y = 0; y < bitmap.GetHeight(); ++y) (void)bitmap.PixelAsRGB(bitmap.GetWidth() - 1, y);
  return 0;
}
