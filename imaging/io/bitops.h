#pragma once
// Row-length arithmetic, bit and byte-order helpers, powers, YCbCr colours,
// toolkit pixel-format mapping, the memory allocators behind the pixel
// container and a checked stream write.
#include <cstdint>

#include "imaging/io/pixeltypes.h"
#include "platform/Stream.h"

namespace folio::imaging {

// Bytes per row of Width pixels of BitsPerPixel bits, padded to Alignment
// bits: ((Width*BitsPerPixel + 31) div 32)*4 for 32, otherwise
// ((Width*BitsPerPixel + Alignment - 1) div Alignment)*(Alignment div 8).
// Worked in 64 bits, so the caller sees a length that a 32-bit row cannot
// hold and refuses it; -1 for a negative width or bit count or an alignment
// that is not a positive multiple of 8 (such a row could be shorter than its
// pixels).
int64_t ComputeRowLength(int64_t Width, int BitsPerPixel, int Alignment);
// The largest row length the image layer accepts.
constexpr int64_t kMaxRowLength = INT32_MAX;

// Consecutive set bits from the lowest set bit of Mask (a colour mask of a
// bit-field bitmap); 0 for 0.
int CountMaskBits(uint32_t Mask);
// Bits needed to index Count colours: -1 for 0, k for 2^k, else the highest
// set bit + 1.
int CeilLog2(uint32_t Count);

int ToolkitFormatBits(TPixelFormat Format);
TPxPixelFormat ToolkitFormatToPixelFormat(TPixelFormat Format);
int64_t ToolkitRowLength(int64_t Width, TPixelFormat Format);

// The samples of a packed pixel of Depth bits as BMP and TGA store them:
// 1, 4 and 8 bits are one sample, 16 bits three 5-bit samples, 24 and 32
// bits three and four 8-bit samples. False, with both left as they are, for
// any other depth.
bool PackedPixelSamples(int Depth, int& BitsPerSample, int& SamplesPerPixel);
// A 5-bit sample widened to 8 bits, rounded to the nearest level (31 gives
// 255), as netpbm widens it.
inline uint8_t Widen5To8(unsigned Value) { return static_cast<uint8_t>(((Value & 31) * 255 + 15) / 31); }

// Bit order of one byte reversed (fill order 2 of fax and TIFF data).
void ReverseByteBits(uint8_t& B);
void ReverseBits32(uint32_t& W);

// Base^Exponent by repeated squaring; 1 for Exponent 0, the reciprocal for a
// negative Exponent.
long double IntPower(long double Base, int Exponent);
// 1 when Exponent = 0; 0 when Base = 0 and Exponent > 0; IntPower for a whole
// Exponent in the 32-bit range; otherwise exp(Exponent*ln(Base)).
long double RaisePower(long double Base, long double Exponent);
long double RaisePowerDouble(double Base, double Exponent);

uint16_t ByteSwap16(uint16_t Value);
// Swaps the two bytes of each of Count words at P (P needs no alignment).
void ByteSwap16Array(void* P, int Count);
uint32_t ByteSwap32(uint32_t Value);

// Colour packed as red*65536 + green*256 + blue; each result clamped to 0..255.
void RGBToYCbCr(uint32_t Colour, int& Y, int& Cb, int& Cr);
void YCbCrToRGB(TRGB& Pixel, int Y, int Cb, int Cr);

// The allocators of the pixel container. A request above the machine's
// physical memory (or the cap a test sets) is refused: it could only end in
// swapping or the out-of-memory killer.
//
// Zero-filled memory, or nullptr; release with SystemFree.
void* SystemAlloc(int64_t Size);
void SystemFree(void*& P);
// The general heap (not zero-filled), or nullptr; release with HeapFree.
void* HeapAlloc(int64_t Size);
void HeapFree(void*& P);
// Below 1 MiB the heap (zero-filled system memory when the heap fails), from
// 1 MiB on system memory. A marker byte just ahead of the result names the
// allocator; the result is 16-byte aligned.
void* AutoAlloc(int64_t Size);
// Releases by the marker; P becomes nullptr.
void AutoFree(void*& P);
constexpr int64_t kAutoAllocHeapLimit = 1048576;
// The marker ahead of an AutoAlloc block.
enum TAutoAllocKind : uint8_t { aakHeap = 0, aakSystem = 1 };
TAutoAllocKind AutoAllocKind(const void* P);

// The largest single allocation: the physical memory, unless a test lowered
// it to reach the fallbacks (memory fragments, temporary file); -1 restores it.
void SetAllocationCapForTesting(int64_t Bytes);
int64_t AllocationCap();
// The physical memory (capped by the control group), read once; what any
// number of allocations together can sensibly hold.
int64_t PhysicalMemoryCap();

// Whether a reader may allocate an image of Width x Height pixels of
// BitsPerPixel bits: both sides positive and its rows (32-bit aligned)
// within the physical memory. Readers ask before they allocate, so a header
// that declares a size no machine holds is refused instead of ending in a
// temporary file of that size.
bool ImageFitsInMemory(int64_t Width, int64_t Height, int BitsPerPixel);

// Writes Count bytes; a short write sets Aborting (never clears it).
void SafeStreamWrite(TStream& Stream, bool& Aborting, const void* Data, int64_t Count);

}  // namespace folio::imaging
