// Packed device-independent bitmaps over any bytes: unpacking gives a 1-bit
// or 24-bit picture, or nothing and the container as it was; a picture
// unpacked packs again into a bitmap that unpacks to the same colours; and
// drawing the bytes onto a canvas never crashes.
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/ReaderFuzzing.h"
#include "imaging/io/pixelutils.h"
#include "imaging/qt/qtdib.h"
#include "platform/ByteOrder.h"

using namespace folio::imaging;

namespace {

// Larger pictures are legitimate but only slow the fuzzer down.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 20;

bool SameColours(TPxBitmap& A, TPxBitmap& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return false;
  for (int y = 0; y < A.GetHeight(); ++y)
    for (int x = 0; x < A.GetWidth(); ++x)
      if (A.PixelAsRGB(x, y) != B.PixelAsRGB(x, y)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every read holds and works within an allowance, as a run's pictures do.
  const folio::imaging::fuzzing::TFuzzAllowance allowance;
  const std::span<const uint8_t> dib(data, size);
  if (size >= 16 && folio::LoadLE32(data) != 12) {
    const int64_t width = static_cast<int32_t>(folio::LoadLE32(data + 4));
    const int64_t height = static_cast<int32_t>(folio::LoadLE32(data + 8));
    if (width * height > kMaxFuzzPixels || width * height < -kMaxFuzzPixels) return 0;
  }
  TPxBitmap picture(3, 2, px8g);
  picture.Fill(77);
  if (picture.CopyFromDIB(dib)) {
    const TPxPixelFormat format = picture.GetPixelFormat();
    if (picture.IsEmpty() || (format != px1g && format != px24RGB)) __builtin_trap();
    const std::vector<uint8_t> packed = picture.CreateDIB();
    TPxBitmap again;
    if (packed.empty() || !again.CopyFromDIB(packed) || !SameColours(picture, again)) __builtin_trap();
  } else if (picture.GetWidth() != 3 || picture.GetPixelFormat() != px8g || picture.GetPixelByte(2, 1) != 77) {
    __builtin_trap();
  }
  QImage canvas(16, 16, QImage::Format_RGB32);
  QPainter painter(&canvas);
  DrawPackedDib(painter, dib, 0, 0, 16, -16, 1, 1, 40, 30);
  return 0;
}
