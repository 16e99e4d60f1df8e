// The image component's parameters-only read of any bytes, by content: every
// reader's header read with what its decode will hold (the estimate a run
// lets the picture in by) never raises and never says less than nothing.
// For the readers whose decode holds only what their header describes (PNG,
// JPEG, PNM, TGA, PCX), a small picture then loads under an allowance
// holding no more than its header said. The first byte picks the native
// layout.
#include <cstdint>
#include <memory>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/io/fileformats.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fuzzing::TFuzzAllowance fuzzAllowance;
  TPxBitmap bitmap;
  const std::unique_ptr<TImageIO> io = TImageIO::CreateFromBitmap(bitmap);
  io->Params().IsNativePixelFormat = data[0] & 1;
  TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  io->ParamsFromStream(stream);
  const TIOParamsVals& params = io->Params();
  const int64_t estimate = params.fLoadBytes;
  if (estimate < 0 || estimate > kManyBytes) __builtin_trap();
  const int type = params.fFileType;
  const bool described = type == ioPNG || type == ioJPEG || type == ioPXM || type == ioTGA || type == ioPCX;
  if (io->GetAborting() || !described || estimate == 0 ||
      int64_t{params.fWidth} * params.fHeight > fuzzing::kMaxFuzzPixels)
    return 0;

  const auto allowance = std::make_shared<TLoadAllowance>(-1, -1);
  {
    const TLoadAllowanceScope scope(allowance);
    stream.Seek(0, folio::TSeekOrigin::soBeginning);
    io->LoadFromStreamFormat(stream, type);
  }
  if (!io->GetAborting() && allowance->Peak() > estimate) __builtin_trap();
  return 0;
}
