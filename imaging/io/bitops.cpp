/*
 * Sizes pixel rows, reorders bits and bytes, converts colours, raises powers and hands out memory
 * under a size cap. ImageFitsInMemory builds on the row arithmetic, weighing the padded rows
 * against physical memory. SystemAlloc and HeapAlloc share one cap, which a test can override;
 * AutoAlloc chooses between them and records the choice in a byte ahead of its result. A block
 * from AutoAlloc therefore has to go back through AutoFree, since its pointer is not the start of
 * the allocation.
 */
#include "imaging/io/bitops.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "imaging/io/numutils.h"
#include "platform/SystemInfo.h"

namespace folio::imaging {
namespace {

// Bit n moves to bit 7 - n, so 0x01 becomes 0x80; the table is built at compile time.
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (i & (1 << bit)) reversed |= 0x80 >> bit;
    }
    table[i] = static_cast<uint8_t>(reversed);
  }
  return table;
}
constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

std::atomic<int64_t> gCapForTesting{-1};

// AutoAlloc keeps this many bytes ahead of the result, the marker in the last.
constexpr size_t kAutoHeader = 16;

constexpr uintptr_t kPageSize = 4096;
constexpr int64_t kHugePageWorthy = int64_t{4} << 20;

}  // namespace

int64_t ComputeRowLength(int64_t Width, int BitsPerPixel, int Alignment) {
  if (Width < 0 || BitsPerPixel < 0 || Alignment <= 0 || Alignment % 8 != 0) return -1;
  const int64_t bits = Width * BitsPerPixel;  // at most 2^31 * 2^31, no overflow
  if (Alignment == 32) return (bits + 31) / 32 * 4;
  // 10 pixels of 24 bits at alignment 16: (240 + 15) / 16 = 15 units of 2 bytes, 30 bytes.
  return (bits + Alignment - 1) / Alignment * (Alignment / 8);
}

int CountMaskBits(uint32_t Mask) {
  // Without this test the shift loop below would never end, as zero has no set bit to reach.
  if (Mask == 0) return 0;
  while ((Mask & 1) == 0) Mask >>= 1;
  int count = 0;
  while (Mask & 1) {
    ++count;
    Mask >>= 1;
  }
  return count;
}

int CeilLog2(uint32_t Count) {
  if (Count == 0) return -1;
  int highest = 31;
  while ((Count & (uint32_t{1} << highest)) == 0) --highest;
  // A power of two has a single set bit, so 8 gives 3, while 5 (highest bit 2) rounds up to 3.
  return (Count & (Count - 1)) == 0 ? highest : highest + 1;
}

int ToolkitFormatBits(TPixelFormat Format) {
  switch (Format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
      return 15;
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
    default:
      return 0;
  }
}

// Not one to one: 4-bit and 8-bit formats share px8p, and every format not listed falls to
// px24RGB.
TPxPixelFormat ToolkitFormatToPixelFormat(TPixelFormat Format) {
  switch (Format) {
    case pf1bit:
      return px1g;
    case pf4bit:
    case pf8bit:
      return px8p;
    default:
      return px24RGB;
  }
}

// A format ToolkitFormatBits does not know counts 0 bits and so gives length 0, not -1.
int64_t ToolkitRowLength(int64_t Width, TPixelFormat Format) {
  return ComputeRowLength(Width, ToolkitFormatBits(Format), 32);
}

bool PackedPixelSamples(int Depth, int& BitsPerSample, int& SamplesPerPixel) {
  switch (Depth) {
    case 1:
    case 4:
    case 8:
      BitsPerSample = Depth;
      SamplesPerPixel = 1;
      return true;
    case 16:
      BitsPerSample = 5;
      SamplesPerPixel = 3;
      return true;
    case 24:
    case 32:
      BitsPerSample = 8;
      SamplesPerPixel = Depth / 8;
      return true;
    default:
      return false;
  }
}

void ReverseByteBits(uint8_t& B) { B = kReversedBytes[B]; }

// Each byte is reversed and the bytes trade ends, so bit 0 lands on bit 31.
void ReverseBits32(uint32_t& W) {
  W = (uint32_t{kReversedBytes[W & 0xFF]} << 24) | (uint32_t{kReversedBytes[(W >> 8) & 0xFF]} << 16) |
      (uint32_t{kReversedBytes[(W >> 16) & 0xFF]} << 8) | kReversedBytes[W >> 24];
}

long double IntPower(long double Base, int Exponent) {
  // Negating as unsigned also covers the lowest int, whose magnitude no int holds.
  uint32_t remaining = Exponent < 0 ? 0u - static_cast<uint32_t>(Exponent) : static_cast<uint32_t>(Exponent);
  long double result = 1.0L;
  long double square = Base;
  while (remaining != 0) {
    // For exponent 5 (binary 101) the result takes Base, skips Base^2 and takes Base^4.
    if (remaining & 1) result *= square;
    square *= square;
    remaining >>= 1;
  }
  return Exponent < 0 ? 1.0L / result : result;
}

long double RaisePower(long double Base, long double Exponent) {
  if (Exponent == 0.0L) return 1.0L;
  if (Base == 0.0L && Exponent > 0.0L) return 0.0L;
  // Whole exponents avoid the logarithm, so a negative Base works here; with a fractional exponent
  // it ends as NaN. The range test keeps the cast to int defined.
  if (std::trunc(Exponent) == Exponent && std::fabs(Exponent) <= 2147483647.0L) {
    return IntPower(Base, static_cast<int>(Exponent));
  }
  return std::exp(Exponent * std::log(Base));
}

long double RaisePowerDouble(double Base, double Exponent) { return RaisePower(Base, Exponent); }

uint16_t ByteSwap16(uint16_t Value) { return static_cast<uint16_t>((Value >> 8) | (Value << 8)); }

void ByteSwap16Array(void* P, int Count) {
  auto* bytes = static_cast<uint8_t*>(P);
  for (int i = 0; i < Count; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

uint32_t ByteSwap32(uint32_t Value) {
  return (Value >> 24) | ((Value >> 8) & 0xFF00u) | ((Value << 8) & 0xFF0000u) | (Value << 24);
}

void RGBToYCbCr(uint32_t Colour, int& Y, int& Cb, int& Cr) {
  const long double r = (Colour >> 16) & 0xFF;
  const long double g = (Colour >> 8) & 0xFF;
  const long double b = Colour & 0xFF;
  Y = ClampToByte(TruncToInt(0.299L * r + 0.587L * g + 0.114L * b));
  // The chroma weights sum to zero, so greys centre on 128. Full blue reaches 127.5 + 128 = 255.5,
  // hence the clamp.
  Cb = ClampToByte(TruncToInt(-0.16874L * r - 0.33126L * g + 0.5L * b + 128));
  Cr = ClampToByte(TruncToInt(0.5L * r - 0.41869L * g - 0.08131L * b + 128));
}

void YCbCrToRGB(TRGB& Pixel, int Y, int Cb, int Cr) {
  const long double cb = Cb - 128;
  const long double cr = Cr - 128;
  // Y and Cr both at 255 give about 433, far outside a byte, so the clamp must come before the
  // cast.
  Pixel.r = static_cast<uint8_t>(ClampToByte(TruncToInt(Y + 1.402L * cr)));
  Pixel.g = static_cast<uint8_t>(ClampToByte(TruncToInt(Y - 0.34414L * cb - 0.71414L * cr)));
  Pixel.b = static_cast<uint8_t>(ClampToByte(TruncToInt(Y + 1.772L * cb)));
}

void SetAllocationCapForTesting(int64_t Bytes) { gCapForTesting.store(Bytes); }

int64_t PhysicalMemoryCap() {
  // Initialised once, even with several threads calling; an unknown total (0 or less) means no
  // limit.
  static const int64_t physical = [] {
    const int64_t total = PhysicalMemoryTotal();
    return total > 0 ? total : std::numeric_limits<int64_t>::max();
  }();
  return physical;
}

bool ImageFitsInMemory(int64_t Width, int64_t Height, int BitsPerPixel) {
  if (Width <= 0 || Height <= 0 || BitsPerPixel <= 0 || Width > INT32_MAX || Height > INT32_MAX) return false;
  const int64_t rowLength = ComputeRowLength(Width, BitsPerPixel, 32);
  if (rowLength <= 0 || rowLength > kMaxRowLength) return false;
  // Uses the physical cap, not AllocationCap, so a cap set by a test does not change this answer.
  return rowLength <= PhysicalMemoryCap() / Height;
}

int64_t AllocationCap() {
  const int64_t forTesting = gCapForTesting.load();
  // A cap of 0 is a real cap that refuses every non-empty request; any negative value means
  // physical memory.
  return forTesting >= 0 ? forTesting : PhysicalMemoryCap();
}

void* SystemAlloc(int64_t Size) {
  if (Size < 0 || Size > AllocationCap()) return nullptr;
  // Asking for at least one byte keeps a null result meaning failure, even for Size 0.
  void* block = std::calloc(static_cast<size_t>(std::max<int64_t>(Size, 1)), 1);
  if (block && Size >= kHugePageWorthy) {
    // Pixel blocks are written whole, and a fault per 4 KiB page costs more
    // than the copy itself: ask for transparent huge pages (a mere hint).
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kPageSize - 1) & ~(kPageSize - 1);
    // The start is rounded up and the end down, so the advice covers only whole pages inside the
    // block.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(Size)) & ~(kPageSize - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return block;
}

void SystemFree(void*& P) {
  std::free(P);
  P = nullptr;
}

void* HeapAlloc(int64_t Size) {
  if (Size < 0 || Size > AllocationCap()) return nullptr;
  return std::malloc(static_cast<size_t>(std::max<int64_t>(Size, 1)));
}

void HeapFree(void*& P) {
  std::free(P);
  P = nullptr;
}

void* AutoAlloc(int64_t Size) {
  // Guards the addition below against overflow.
  if (Size < 0 || Size > std::numeric_limits<int64_t>::max() - static_cast<int64_t>(kAutoHeader)) return nullptr;
  const int64_t total = Size + static_cast<int64_t>(kAutoHeader);
  TAutoAllocKind kind = aakHeap;
  void* block = nullptr;
  if (Size < kAutoAllocHeapLimit) block = HeapAlloc(total);
  // Reached for large sizes and after a heap failure alike. Only this path zero-fills, so callers
  // cannot count on zeros.
  if (!block) {
    kind = aakSystem;
    block = SystemAlloc(total);
  }
  if (!block) return nullptr;
  auto* result = static_cast<uint8_t*>(block) + kAutoHeader;
  // The last header byte; writing before the result's first byte would destroy the marker AutoFree
  // depends on.
  result[-1] = kind;
  return result;
}

// P must be a non-null AutoAlloc result, as the byte ahead of it is read unchecked.
TAutoAllocKind AutoAllocKind(const void* P) { return static_cast<TAutoAllocKind>(static_cast<const uint8_t*>(P)[-1]); }

void AutoFree(void*& P) {
  if (!P) return;
  void* block = static_cast<uint8_t*>(P) - kAutoHeader;
  if (AutoAllocKind(P) == aakSystem) {
    SystemFree(block);
  } else {
    HeapFree(block);
  }
  // The release above cleared only the local block pointer, so the caller's is cleared here.
  P = nullptr;
}

// Writes even when Aborting is already set; stopping early is up to the caller.
void SafeStreamWrite(TStream& Stream, bool& Aborting, const void* Data, int64_t Count) {
  if (Stream.Write(Data, Count) < Count) Aborting = true;
}

}  // namespace folio::imaging
