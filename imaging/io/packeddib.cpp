// Packing the container into device-independent bitmaps and unpacking them.
#include "imaging/io/packeddib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <span>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/io/bitops.h"
#include "imaging/io/dibbitmap.h"
#include "imaging/io/ioparams.h"
#include "imaging/io/loadallowance.h"
#include "imaging/io/pxstreams.h"
#include "metafile/WmfToEmf.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

constexpr int kBmpFileHeaderSize = 14;

// Dots per inch as the header's pixels per metre.
uint32_t PelsPerMeter(int Dpi) { return Dpi > 0 ? static_cast<uint32_t>(std::lround(Dpi * 10000.0 / 254)) : 0; }

// The colour table of a packed image of Format: blue, green, red, 0.
std::vector<uint8_t> ColourTable(TPxBitmap& Bitmap, TPxPixelFormat Format) {
  std::vector<uint8_t> table;
  const int entries = Format == px1g ? 2 : Format == px24RGB ? 0 : 256;
  for (int i = 0; i < entries; ++i) {
    TRGB colour{};
    if (Format == px1g) {
      const auto level = static_cast<uint8_t>(i * 255);  // 1 is white in both
      colour = TRGB{level, level, level};
    } else if (Format == px8g) {
      colour = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    } else {
      colour = Bitmap.GetPaletteColor(i);  // black past the palette
    }
    table.insert(table.end(), {colour.b, colour.g, colour.r, 0});
  }
  return table;
}

// The bytes of rows a packed bitmap's header gives it, uncompressed (0 for
// run-length data, which the reader bounds itself). A packed bitmap comes
// with the size of its bits: one whose bits hold fewer rows than its header
// says is no bitmap.
int64_t RowBytesOf(std::span<const uint8_t> Info) {
  int64_t width = 0;
  int64_t height = 0;
  int bits = 0;
  uint32_t compression = 0;
  if (folio::LoadLE32(Info.data()) == 12) {
    width = folio::LoadLE16(Info.data() + 4);
    height = folio::LoadLE16(Info.data() + 6);
    bits = folio::LoadLE16(Info.data() + 10);
  } else {
    width = static_cast<int32_t>(folio::LoadLE32(Info.data() + 4));
    height = std::abs(static_cast<int64_t>(static_cast<int32_t>(folio::LoadLE32(Info.data() + 8))));
    bits = folio::LoadLE16(Info.data() + 14);
    compression = folio::LoadLE32(Info.data() + 16);
  }
  if (width <= 0 || height <= 0 || (bits == 8 && compression == 1) || (bits == 4 && compression == 2)) return 0;
  // Sides and depth as claimed: the product saturates rather than wraps.
  return AddBytes(MultiplyBytes(ComputeRowLength(width, bits, 32), height - 1), (width * bits + 7) / 8);
}

}  // namespace

std::vector<uint8_t> PackDib(TPxBitmap& Bitmap, int x1, int y1, int x2, int y2, int DpiX, int DpiY) {
  if (Bitmap.IsEmpty()) return {};
  const int left = std::max(x1, 0);
  const int top = std::max(y1, 0);
  const int right = std::min(x2, Bitmap.GetWidth());
  const int bottom = std::min(y2, Bitmap.GetHeight());
  if (right <= left || bottom <= top) return {};
  const int width = right - left;
  const int height = bottom - top;
  try {
    TPxBitmap* source = &Bitmap;
    int sourceX = left;
    int sourceY = top;
    TPxPixelFormat format = Bitmap.GetPixelFormat();
    TPxBitmap converted;
    if (format != px1g && format != px8p && format != px8g && format != px24RGB) {
      if (!converted.Allocate(width, height, format)) return {};
      Bitmap.CopyRectTo(converted, left, top, 0, 0, width, height);
      converted.SetPixelFormat(px24RGB);
      if (converted.IsEmpty() || converted.GetPixelFormat() != px24RGB) return {};
      source = &converted;
      sourceX = sourceY = 0;
      format = px24RGB;
    }
    const int bitCount = format == px1g ? 1 : format == px24RGB ? 24 : 8;
    const int64_t rowLength = ComputeRowLength(width, bitCount, 32);
    const std::vector<uint8_t> colours = ColourTable(*source, format);
    const int64_t pixelBytes = rowLength * height;
    const int64_t infoSize = kPackedDibHeaderSize + static_cast<int64_t>(colours.size());
    if (rowLength <= 0 || pixelBytes > std::numeric_limits<uint32_t>::max() - infoSize) return {};

    std::vector<uint8_t> dib(static_cast<size_t>(infoSize + pixelBytes), 0);
    uint8_t* header = dib.data();
    folio::StoreLE32(header, kPackedDibHeaderSize);
    folio::StoreLE32(header + 4, static_cast<uint32_t>(width));
    folio::StoreLE32(header + 8, static_cast<uint32_t>(height));  // positive: bottom-up
    folio::StoreLE16(header + 12, 1);
    folio::StoreLE16(header + 14, static_cast<uint16_t>(bitCount));
    folio::StoreLE32(header + 20, static_cast<uint32_t>(pixelBytes));
    folio::StoreLE32(header + 24, PelsPerMeter(DpiX));
    folio::StoreLE32(header + 28, PelsPerMeter(DpiY));
    std::copy(colours.begin(), colours.end(), dib.begin() + kPackedDibHeaderSize);

    const TPxAccessScope readOnly(*source, pxdRead);
    uint8_t* rows = dib.data() + infoSize;
    const int pixelSize = bitCount / 8;
    for (int y = 0; y < height; ++y) {
      const uint8_t* from = source->GetScanline(sourceY + y);
      uint8_t* to = rows + rowLength * (height - 1 - y);
      if (bitCount == 1)
        CopyBitsExact(to, 0, from, sourceX, width);
      else
        std::memcpy(to, from + static_cast<size_t>(sourceX) * pixelSize, static_cast<size_t>(width) * pixelSize);
    }
    return dib;
  } catch (const std::exception&) {
    return {};  // the memory could not be had
  }
}

std::vector<uint8_t> TPxBitmap::CreateDIB() { return CreateDIB(0, 0, GetWidth(), GetHeight()); }

std::vector<uint8_t> TPxBitmap::CreateDIB(int x1, int y1, int x2, int y2) {
  return PackDib(*this, x1, y1, x2, y2, DefaultDpiX, DefaultDpiY);
}

bool TPxBitmap::CopyFromDIB(std::span<const uint8_t> Source) {
  const uint32_t infoSize = folio::metafile::DibInfoSize(Source);
  if (infoSize == 0) return false;
  return CopyFromDIB(Source.first(infoSize), Source.subspan(infoSize));
}

bool TPxBitmap::CopyFromDIB(std::span<const uint8_t> BitmapInfo, std::span<const uint8_t> Pixels) {
  const uint32_t infoSize = folio::metafile::DibInfoSize(BitmapInfo);
  if (infoSize == 0 || Pixels.size() > std::numeric_limits<uint32_t>::max() - kBmpFileHeaderSize - infoSize ||
      static_cast<int64_t>(Pixels.size()) < RowBytesOf(BitmapInfo)) {
    return false;
  }
  // The BMP reader decodes it behind a file header that says where the rows begin.
  std::vector<uint8_t> file(kBmpFileHeaderSize, 0);
  file[0] = 'B';
  file[1] = 'M';
  folio::StoreLE32(file.data() + 2, static_cast<uint32_t>(kBmpFileHeaderSize + infoSize + Pixels.size()));
  folio::StoreLE32(file.data() + 10, kBmpFileHeaderSize + infoSize);
  file.insert(file.end(), BitmapInfo.begin(), BitmapInfo.begin() + infoSize);
  file.insert(file.end(), Pixels.begin(), Pixels.end());
  TPxMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  TPxBitmap unpacked;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TPxMask> mask;
  ReadBmpStream(stream, unpacked, static_cast<int64_t>(file.size()), params, progress, false, false, mask, true);
  if (aborting || unpacked.IsEmpty()) return false;
  // A container of plain storage takes the decoded one's as it is: the
  // picture is not held twice.
  if (GetLocation() != pxTBitmap && !fEncapsulatedFromMemory && GetOrigin() == unpacked.GetOrigin())
    unpacked.SwitchTo(*this);
  else
    Assign(unpacked);
  return true;
}

}  // namespace folio::imaging
