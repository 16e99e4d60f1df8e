// Images whose bytes the picture's allowance holds.
#include "imaging/qt/qtheldimage.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "imaging/io/loadallowance.h"

namespace folio::imaging {
namespace {

// The bytes behind a held image, given back with the last copy of it.
struct THeldBytes {
  // Members are destroyed in reverse order, so the bytes are freed before their hold on the
  // allowance ends.
  TAllowanceHold Hold;
  std::unique_ptr<uchar[]> Bytes;
};

// QImage calls this with the pointer given to its constructor once the last copy is gone; the
// temporary unique_ptr deletes the block.
void ReleaseHeldBytes(void* Info) { std::unique_ptr<THeldBytes>(static_cast<THeldBytes*>(Info)).reset(); }

// A container whose rows an image shows, freed with the last copy of it.
void ReleaseContainer(void* Info) { std::unique_ptr<TPxBitmap>(static_cast<TPxBitmap*>(Info)).reset(); }

}  // namespace

QImage HeldImage(int Width, int Height, QImage::Format Format) {
  if (Width <= 0 || Height <= 0) return {};
  const int64_t depth = QImage::toPixelFormat(Format).bitsPerPixel();
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
  const int64_t stride = (int64_t{Width} * depth + 31) / 32 * 4;
  if (depth == 0 || stride > INT32_MAX) return {};
  const int64_t bytes = stride * Height;
  auto held = std::make_unique<THeldBytes>();
  // The allowance is asked before memory is taken. On each early return below, held still owns the
  // hold and the bytes and frees both.
  if (!held->Hold.Hold(bytes)) return {};
  try {
    held->Bytes = std::make_unique_for_overwrite<uchar[]>(static_cast<size_t>(bytes));
  } catch (const std::bad_alloc&) {
    return {};
  }
  QImage image(held->Bytes.get(), Width, Height, stride, Format, ReleaseHeldBytes, held.get());
  if (image.isNull()) return {};
  held.release();  // the image's now
  return image;
}

QImage HeldCopy(const QImage& Source, const QRect& Part, QImage::Format Format) {
  // A part wholly outside the source becomes empty, and HeldImage answers that with a null image.
  const QRect part = Part.intersected(Source.rect());
  QImage copy = HeldImage(part.width(), part.height(), Format);
  if (copy.isNull()) return {};
  if (Format == Source.format()) {
    const size_t bytes = static_cast<size_t>(part.width()) * static_cast<size_t>(Source.depth() / 8);
    for (int y = 0; y < part.height(); ++y)
      std::memcpy(copy.scanLine(y), Source.constScanLine(part.top() + y) + part.left() * (Source.depth() / 8), bytes);
    return copy;
  }
  QPainter painter(&copy);
  // The new pixels are uninitialised, so they must be replaced; blending over them would mix in
  // whatever the memory held.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(0, 0), Source, part);
  return copy;
}

QImage ImageOfContainer(std::unique_ptr<TPxBitmap> Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetPixelFormat() != px24RGB) return {};
  const int width = Bitmap->GetWidth(), height = Bitmap->GetHeight();
  if (Bitmap->GetLocation() == pxMemory && Bitmap->GetFragmentsCount() == 0) {
    // One block: top-down rows one row length apart.
    Bitmap->SetOrigin(pxboTOPLEFT);
    uchar* first = Bitmap->GetScanline(0);
    const qsizetype stride = Bitmap->GetRowLen();
    // Row 1 must start exactly one row length after row 0 for a single stride to describe the
    // block. A single row has no second one to compare.
    if (height == 1 || Bitmap->GetScanline(1) == first + stride) {
      QImage image(first, width, height, stride, QImage::Format_BGR888, ReleaseContainer, Bitmap.get());
      if (image.isNull()) return {};
      // Released only once the image is valid; before that the container must still be freed here.
      Bitmap.release();  // the image's now
      return image;
    }
  }
  // The rows are copied one by one because the two strides may differ, and only the three bytes of
  // each pixel are taken, not the padding. The container is freed on return.
  QImage image = HeldImage(width, height, QImage::Format_BGR888);
  if (image.isNull()) return {};
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), Bitmap->GetScanline(y), static_cast<size_t>(width) * 3);
  return image;
}

void MirrorInPlace(QImage& Image, bool Horizontally, bool Vertically) {
  const bool bits = Image.format() == QImage::Format_Mono;
  const int bytes = Image.depth() / 8;
  // A 1-bit image has a depth of 1, so bytes is 0 for it and the bits flag lets it through. Images
  // of other depths are left as they are.
  if (!bits && bytes != 3 && bytes != 4) return;
  const int width = Image.width(), height = Image.height();
  if (Vertically) {
    const size_t rowBytes = bits ? static_cast<size_t>(Image.bytesPerLine()) : static_cast<size_t>(width) * bytes;
    // Half the height is enough, since each step swaps two rows: of 5 rows, 0 and 4 then 1 and 3
    // change places and row 2 stays.
    for (int y = 0; y < height / 2; ++y)
      std::swap_ranges(Image.scanLine(y), Image.scanLine(y) + rowBytes, Image.scanLine(height - 1 - y));
  }
  if (Horizontally && bits) {
    // A bit a pixel, the highest first.
    const auto bitAt = [](const uchar* Row, int X) { return (Row[X >> 3] >> (7 - (X & 7))) & 1; };
    const auto setBit = [](uchar* Row, int X, int Bit) {
      const uchar mask = static_cast<uchar>(0x80 >> (X & 7));
      Row[X >> 3] = static_cast<uchar>(Bit ? Row[X >> 3] | mask : Row[X >> 3] & ~mask);
    };
    for (int y = 0; y < height; ++y) {
      uchar* row = Image.scanLine(y);
      for (int x = 0; x < width / 2; ++x) {
        // Both bits are read before either is written, or the second would be read back from the
        // first's new value.
        const int left = bitAt(row, x), right = bitAt(row, width - 1 - x);
        setBit(row, x, right);
        setBit(row, width - 1 - x, left);
      }
    }
    return;
  }
  if (Horizontally) {
    for (int y = 0; y < height; ++y) {
      uchar* row = Image.scanLine(y);
      // Whole pixels change places, so the order of the channels inside each is kept: with 5
      // pixels of 3 bytes, bytes 0 to 2 swap with 12 to 14.
      for (int x = 0; x < width / 2; ++x)
        std::swap_ranges(row + x * bytes, row + (x + 1) * bytes, row + (width - 1 - x) * bytes);
    }
  }
}

}  // namespace folio::imaging
