// The TIFF load over any bytes held in memory: the page count, a
// parameters-only read, the decode of a page and the image I/O component's
// TIFF load (options from the first byte: page, sub-image, single tile,
// native pixel format, alpha, stream header) end with a clean result or the
// abort flag, never outside the data or the container, and never with a page
// larger than its data could fill.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/codecs/tiffdir.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/io/imageio.h"
#include "imaging/io/pxstreams.h"

using namespace folio;
using namespace folio::imaging;

namespace {

// Larger pages are legitimate but only slow the fuzzer down.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 18;
constexpr int64_t kMaxFuzzTileSide = 1 << 12;

// The page's tile size as its directory says, without the reader.
bool TilesFit(TPxMemStream& Stream, int Page) {
  Stream.Seek(0, TSeekOrigin::soBeginning);
  TTIFFHeader header;
  if (!ReadTiffHeader(Stream, header)) return true;
  TTIFFEnv env;
  env.Intel = header.Id == kTiffIntelId;
  env.Stream = &Stream;
  int count = 0;
  ReadTiffDirectory(Page, header.PosIFD, env, count);
  return TiffGetInteger(env, 322, 0) <= kMaxFuzzTileSide && TiffGetInteger(env, 323, 0) <= kMaxFuzzTileSide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  if (size < 1) return 0;
  const uint8_t options = data[0];
  TPxMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  const int page = options & 3;

  // The chain the count walks serves the reads that follow, as it does for
  // the pages of a file.
  std::shared_ptr<const TTiffChain> chain;
  const int pages = CountTiffPages(stream, &chain);
  if (pages < 0 || static_cast<size_t>(pages) > size) __builtin_trap();

  const auto configure = [&](TIOParamsVals& Params) {
    Params.SetTIFF_ImageIndex(page);
    Params.fTIFF_SubIndex = (options & 4) != 0 ? 0 : -1;
    Params.fTIFF_GetTile = (options & 8) != 0 ? 0 : -1;
    Params.IsNativePixelFormat = (options & 16) != 0;
    Params.fTIFF_LZWDecompFunc = DecodeTiffLzw;
  };
  TIOParamsVals header(nullptr);
  configure(header);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TPxMask> alpha;
  int count = 0;
  stream.Seek(0, TSeekOrigin::soBeginning);
  ReadTiffStream(nullptr, stream, count, &header, progress, true, alpha, true, true, false, &chain);
  if (count != pages) __builtin_trap();
  if (aborting || int64_t{header.fWidth} * header.fHeight > kMaxFuzzPixels || !TilesFit(stream, page)) return 0;

  TPxBitmap bitmap;
  TIOParamsVals params(nullptr);
  configure(params);
  // Turned upright, the page and its mask keep the size the record gives.
  params.fTIFF_EnableAdjustOrientation = true;
  stream.Seek(0, TSeekOrigin::soBeginning);
  ReadTiffStream(&bitmap, stream, count, &params, progress, false, alpha, true, (options & 32) != 0,
                 (options & 64) != 0, &chain);
  if (!aborting && !bitmap.IsEmpty() && (bitmap.GetWidth() != params.fWidth || bitmap.GetHeight() != params.fHeight) &&
      params.fTIFF_Compression != ioTIFF_OLDJPEG && params.fTIFF_Compression != ioTIFF_JPEG)
    __builtin_trap();
  // A page holds no more rows than its data could give: a byte of JPEG data
  // gives 8192 pixels at the most, of any other data fewer.
  if (!aborting && bitmap.GetHeight() > 8192 * static_cast<int64_t>(size)) __builtin_trap();
  if (alpha && !bitmap.IsEmpty() && (alpha->Width() != params.fWidth || alpha->Height() != params.fHeight))
    __builtin_trap();

  // The whole load through the image I/O component.
  TImageIO io;
  configure(io.Params());
  io.SetStreamHeaders((options & 128) != 0);
  io.LoadFromBuffer(data + 1, static_cast<int64_t>(size - 1), ioTIFF);
  TPxBitmap& loaded = *io.GetPxBitmap();
  if (!io.GetAborting() && loaded.HasAlphaChannel() &&
      (loaded.GetAlphaChannel()->GetWidth() != loaded.GetWidth() ||
       loaded.GetAlphaChannel()->GetHeight() != loaded.GetHeight()))
    __builtin_trap();
  return 0;
}
