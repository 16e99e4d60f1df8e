#pragma once
// Pixel work of the metafile player that QPainter has no mode for: GDI's
// ternary raster operations, the hatch patterns GDI draws, the
// gradients of GradientFill, and bitmaps read as GDI reads them where the
// image layer's BMP reader would lose what matters (a 1-bit mask's bits, a
// 32-bit bitmap's premultiplied alpha). The bitmaps' bytes are held from
// the picture's allowance (qtheldimage.h).
#include <QColor>
#include <QImage>
#include <QPointF>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace folio::imaging {

// The ternary raster operation Code (the third byte of a raster operation,
// e.g. 0xCC for SRCCOPY) on pattern P, source S and destination D, bit by
// bit over 0x00RRGGBB values.
uint32_t TernaryRop(uint8_t Code, uint32_t P, uint32_t S, uint32_t D);

// The same over Count pixels, at about the speed of a fill: Destination[i]
// := 0xFF000000 | TernaryRop(Code, Pattern[i], Source[i], Destination[i]).
void TernaryRopRow(uint8_t Code, const uint32_t* Pattern, const uint32_t* Source, uint32_t* Destination, int Count);

// Whether the result of Code changes with the pattern, the source, the
// destination.
constexpr bool RopReadsPattern(uint8_t Code) { return ((Code >> 4) ^ Code) & 0x0F; }
constexpr bool RopReadsSource(uint8_t Code) { return ((Code >> 2) ^ Code) & 0x33; }
constexpr bool RopReadsDestination(uint8_t Code) { return ((Code >> 1) ^ Code) & 0x55; }

// The bits of a 1-bit bitmap (BITMAPINFO in Info, pixel rows in Bits) as a
// top-down Grayscale8 image: 255 where a bit is 1, 0 where it is 0; null
// when it is no uncompressed 1-bit bitmap or its bits are short.
QImage MonoBitmapBits(std::span<const uint8_t> Info, std::span<const uint8_t> Bits);

// The pixels a bitmap's header (BITMAPINFO in Info) gives it; 0 for one the
// player does not read (no header, or past its bound on pixels).
int64_t DibPixels(std::span<const uint8_t> Info);

// A 1-bit bitmap (BITMAPINFO in Info, pixel rows in Bits) top-down in the
// two colours of its colour table (black and white when the table is
// short), as a Format_Mono image of its own rows (a bit a pixel); null
// when it is no uncompressed 1-bit bitmap or its bits are short.
QImage TwoColorBitmap(std::span<const uint8_t> Info, std::span<const uint8_t> Bits);

// The bytes TwoColorBitmap holds for a bitmap of the header Info; 0 for one
// it does not read.
int64_t TwoColorBitmapBytes(std::span<const uint8_t> Info);

// A 32-bit bitmap with its fourth byte as premultiplied alpha (as
// AlphaBlend's AC_SRC_ALPHA reads it), top-down, each colour no larger than
// its alpha; null when it is no uncompressed 32-bit bitmap or its bits are
// short.
QImage PremultipliedBitmap(std::span<const uint8_t> Info, std::span<const uint8_t> Bits);

// GDI's 8 x 8 hatch of style Hatch (HS_HORIZONTAL .. HS_DIAGCROSS) in Fore
// over Back (transparent when none); null for an unknown style.
QImage HatchTile(uint32_t Hatch, const QColor& Fore, std::optional<QColor> Back);

// A vertex of GradientFill: where it lies on the image and its colour
// (0..255 per channel).
struct TGradientVertex {
  QPointF At;
  double Red = 0, Green = 0, Blue = 0;
};

// Takes the pixels about to be painted; false paints nothing.
using TSpendPixels = std::function<bool(int64_t Pixels)>;

// Paints into Area (ARGB32, its top-left pixel at Origin on the image) the
// rectangle spanned by A and B shaded from A's colour to B's, left to
// right or, Vertical, top to bottom; the triangle A, B, C shaded between
// its corners' colours (visiting each pixel of its box). Pixels outside
// stay as they are. Each first asks Spend for the pixels it visits; false
// when it refused them.
bool PaintRectGradient(QImage& Area, QPoint Origin, const TGradientVertex& A, const TGradientVertex& B, bool Vertical,
                       const TSpendPixels& Spend);
bool PaintTriangleGradient(QImage& Area, QPoint Origin, const TGradientVertex& A, const TGradientVertex& B,
                           const TGradientVertex& C, const TSpendPixels& Spend);

}  // namespace folio::imaging
