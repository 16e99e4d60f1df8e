#pragma once
// The shape every image reader's fuzz target shares: the first input byte
// chooses options, the rest is the file. The parameters-only pass runs
// first (it must leave the container alone); pictures too large for the
// fuzzer are not decoded; a decode that succeeds must have filled the
// container at the size its parameters give. Every read runs under an
// allowance, as a run's pictures do (TFuzzAllowance).
#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/io/ioparams.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pixelutils.h"
#include "imaging/io/progress.h"
#include "imaging/io/pxstreams.h"

namespace folio::imaging::fuzzing {

// Larger pictures are legitimate but only slow the fuzzer down.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

// What a fuzzed file may make a read hold and do, as the allowance of a
// run's picture bounds it (imaging/io/loadallowance.h): whatever its inner
// headers claim, a read holds at most 64 MiB and works over at most 32
// million pixels, and ends refused beyond that. The allowance of the
// calling thread while it lives.
class TFuzzAllowance {
public:
  TFuzzAllowance() : fScope(std::make_shared<TLoadAllowance>(int64_t{64} << 20, int64_t{32} << 20)) {}

private:
  TLoadAllowanceScope fScope;
};

// Read(stream, bitmap, params, progress, headerOnly, options).
using TReaderCall = std::function<void(folio::TStream&, TPxBitmap&, TIOParamsVals&, TProgressRec&, bool, uint8_t)>;

inline int FuzzReader(const uint8_t* data, size_t size, const TReaderCall& Read) {
  if (size < 1) return 0;
  const TFuzzAllowance allowance;
  const uint8_t options = data[0];
  TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TPxBitmap bitmap;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals header(nullptr);
  header.IsNativePixelFormat = options & 1;
  Read(stream, bitmap, header, progress, true, options);
  if (!bitmap.IsEmpty()) __builtin_trap();
  if (aborting || int64_t{header.fWidth} * header.fHeight > kMaxFuzzPixels) return 0;

  stream.Seek(0, folio::TSeekOrigin::soBeginning);
  TIOParamsVals params(nullptr);
  params.IsNativePixelFormat = options & 1;
  int reports = 0;
  progress.fOnProgress = [&reports](void*, int percent) {
    if (percent < 0 || percent > 100) __builtin_trap();
    ++reports;
  };
  Read(stream, bitmap, params, progress, false, options);
  if (aborting) return 0;
  // A picture of the size it reports; one without pixels (a GIF frame of
  // no width or height) leaves the bitmap empty.
  if (params.fWidth == 0 || params.fHeight == 0) {
    if (!bitmap.IsEmpty()) __builtin_trap();
  } else if (bitmap.GetWidth() != params.fWidth || bitmap.GetHeight() != params.fHeight) {
    __builtin_trap();
  }
  // Every pixel can be read.
  for (int y = 0; y < bitmap.GetHeight(); ++y) (void)bitmap.PixelAsRGB(bitmap.GetWidth() - 1, y);
  return 0;
}

}  // namespace folio::imaging::fuzzing
