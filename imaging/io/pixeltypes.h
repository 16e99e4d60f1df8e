#pragma once
// The small types every part of the image layer shares: colours, pixel
// formats with their sizes, the toolkit's pixel formats and the progress
// callback.
#include <cstdint>
#include <functional>

namespace folio::imaging {

// One 24-bit pixel as it lies in memory: blue, green, red.
struct TRGB {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3, "TRGB is three packed bytes");

// Sixteen-bit colour words of a px48RGB pixel, in memory order.
struct TRGB48 {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
  friend bool operator==(const TRGB48&, const TRGB48&) = default;
};
static_assert(sizeof(TRGB48) == 6, "TRGB48 is three packed words");

enum TPxPixelFormat : uint8_t {
  pxnull,
  px1g,
  px8p,
  px8g,
  px16g,
  px24RGB,
  px32f,
  pxCMYK,
  px48RGB,
  pxCIELab,
  px32RGB,
};
constexpr int kPxPixelFormatCount = 11;

// Bits per pixel and channels of each format, indexed by the format.
constexpr int kPxBitsPerPixel[kPxPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int kPxChannelCount[kPxPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

// The window toolkit's pixel formats, as image files and the toolkit-bitmap
// helpers name them.
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// A toolkit colour: red in the low byte, then green, then blue. A value with
// the high bit set names a system colour by its index in the low byte.
using TColor = uint32_t;
constexpr TColor kSystemColorFlag = 0x80000000u;

// Which way a lent pixel row travels: filled from storage, written back.
enum TPxDataAccess : uint8_t { pxdNone = 0, pxdRead = 1, pxdWrite = 2, pxdReadWrite = 3 };
constexpr bool HasAccess(TPxDataAccess access, TPxDataAccess wanted) { return (access & wanted) == wanted; }

// Progress in percent, reported to whoever started an operation.
using TPxProgressEvent = std::function<void(void* Sender, int Percent)>;

}  // namespace folio::imaging
