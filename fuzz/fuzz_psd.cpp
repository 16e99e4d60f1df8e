// The Photoshop reader over any bytes: every input ends with a picture or
// the abort flag, never a crash, a hang or an unbounded allocation. The
// first byte picks the options: native format, layers wanted, layers
// asked for, thumbnail asked for (only then is the thumbnail read).
#include <cstdint>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/pxpsd.h"
#include "imaging/io/pxstreams.h"
#include "platform/ByteOrder.h"

using namespace folio;
using namespace folio::imaging;

namespace {

// Larger pictures are legitimate but only slow the fuzzer down.
constexpr uint64_t kMaxFuzzPixels = uint64_t{1} << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  if (size < 1 + 26) return 0;
  const uint8_t options = data[0];
  const uint64_t height = LoadBE32(data + 1 + 14);
  const uint64_t width = LoadBE32(data + 1 + 18);
  if (height > kMaxFuzzPixels || width > kMaxFuzzPixels || width * height > kMaxFuzzPixels) return 0;
  TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = options & 1;
  params.SetGetThumbnail(options & 8);
  TPxBitmap bitmap;
  TPxLayerList layers;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ReadPsdStream(stream, &bitmap, params, (options & 4) ? &layers : nullptr, options & 2, progress);
  if (!aborting && !bitmap.IsEmpty() && bitmap.GetWidth() != params.fWidth && !params.GetGetThumbnail())
    __builtin_trap();
  // A thumbnail is read only when asked for.
  if (!params.GetGetThumbnail() && params.EXIF_Bitmap() != nullptr) __builtin_trap();
  for (const auto& layer : layers) {
    if (layer->Bitmap->IsEmpty() && !layer->IsMask) __builtin_trap();
  }
  return 0;
}
