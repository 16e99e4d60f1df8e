// Raster work of the metafile player.
#include "imaging/qt/qtmetafileraster.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "imaging/qt/qtheldimage.h"
#include "metafile/Dashes.h"
#include "metafile/Hatches.h"
#include "platform/ByteOrder.h"

namespace folio::imaging {
namespace {

// Bitmaps read here stay within this many pixels (as the player's others).
constexpr int64_t kMaxPixels = int64_t{1} << 26;

// The header fields of a BITMAPINFO that these readers need.
struct TDibShape {
  int64_t Width = 0, Height = 0;  // Height < 0: top-down
  uint32_t BitCount = 0, Compression = 0;
};

std::optional<TDibShape> ShapeOf(std::span<const uint8_t> Info) {
  if (Info.size() < 12) return std::nullopt;
  TDibShape shape;
  if (LoadLE32(Info.data()) == 12) {
    shape.Width = LoadLE16(Info.data() + 4);
    shape.Height = LoadLE16(Info.data() + 6);
    shape.BitCount = LoadLE16(Info.data() + 10);
  } else {
    if (Info.size() < 40) return std::nullopt;
    shape.Width = static_cast<int32_t>(LoadLE32(Info.data() + 4));
    shape.Height = static_cast<int32_t>(LoadLE32(Info.data() + 8));
    shape.BitCount = LoadLE16(Info.data() + 14);
    shape.Compression = LoadLE32(Info.data() + 16);
  }
  if (shape.Width <= 0 || shape.Height == 0 || shape.Width * std::abs(shape.Height) > kMaxPixels) return std::nullopt;
  return shape;
}

// The bytes of row Y (counted from the top) of a bitmap of Stride bytes a
// row, when the bits hold it.
const uint8_t* RowOf(const TDibShape& Shape, std::span<const uint8_t> Bits, int64_t Stride, int64_t Y) {
  const int64_t height = std::abs(Shape.Height);
  if (static_cast<int64_t>(Bits.size()) < Stride * height) return nullptr;
  const int64_t stored = Shape.Height > 0 ? height - 1 - Y : Y;
  return Bits.data() + stored * Stride;
}

// Value rounded as lround rounds it (halves away from zero) into 0..255,
// without a call for each pixel.
uint8_t ChannelOf(double Value) {
  if (!(Value > 0)) return 0;
  if (Value >= 254.5) return 255;
  const double whole = std::trunc(Value);
  return static_cast<uint8_t>(whole + (Value - whole >= 0.5 ? 1 : 0));
}

QRgb Mix(const TGradientVertex& A, const TGradientVertex& B, double T) {
  return qRgb(ChannelOf(A.Red + (B.Red - A.Red) * T), ChannelOf(A.Green + (B.Green - A.Green) * T),
              ChannelOf(A.Blue + (B.Blue - A.Blue) * T));
}

}  // namespace

int64_t DibPixels(std::span<const uint8_t> Info) {
  const std::optional<TDibShape> shape = ShapeOf(Info);
  return shape ? shape->Width * std::abs(shape->Height) : 0;
}

namespace {

// A boolean function of up to three bitwise operands, its truth table known
// when compiled and taken apart one operand at a time (a pattern P, a
// source S, a destination D; bit i of a table is its value for the operands
// whose bits are those of i), so that the compiler is left with the few
// steps the function needs: P ^ D for PATINVERT, S & D for SRCAND.

// Of P alone (bit 0: P clear, bit 1: P set).
template <unsigned Table>
constexpr uint32_t OfPattern(uint32_t P) {
  if constexpr (Table == 0)
    return 0;
  else if constexpr (Table == 3)
    return ~0u;
  else if constexpr (Table == 2)
    return P;
  else
    return ~P;
}

// Bit i of Table where bit Of of i is Set, as a table of the lower operands.
template <unsigned Table, unsigned Bits, unsigned Of, bool Set>
constexpr unsigned Restrict() {
  unsigned result = 0, at = 0;
  for (unsigned i = 0; i < (1u << Bits); ++i)
    if (((i >> Of) & 1) == (Set ? 1u : 0u)) result |= ((Table >> i) & 1) << at++;
  return result;
}

// Function F of the lower operands (Low) and one more, X, whose set and
// clear restrictions are the tables High and Lower of Width bits.
template <unsigned High, unsigned Lower, unsigned Width, typename TLow>
constexpr uint32_t Split(uint32_t X, TLow Low) {
  constexpr unsigned all = (1u << Width) - 1;
  if constexpr (High == Lower)
    return Low.template operator()<Lower>();
  else if constexpr (High == (~Lower & all))
    return Low.template operator()<Lower>() ^ X;
  else if constexpr (High == all)
    return Low.template operator()<Lower>() | X;
  else if constexpr (High == 0)
    return Low.template operator()<Lower>() & ~X;
  else if constexpr (Lower == 0)
    return Low.template operator()<High>() & X;
  else if constexpr (Lower == all)
    return Low.template operator()<High>() | ~X;
  else {
    const uint32_t high = Low.template operator()<High>(), lower = Low.template operator()<Lower>();
    return lower ^ ((high ^ lower) & X);
  }
}

// Of P and S (bit 0 of an index S, bit 1 P).
template <unsigned Table>
constexpr uint32_t OfPatternSource(uint32_t P, uint32_t S) {
  const auto ofPattern = [P]<unsigned Sub>() { return OfPattern<Sub>(P); };
  return Split<Restrict<Table, 2, 0, true>(), Restrict<Table, 2, 0, false>(), 2>(S, ofPattern);
}

// TernaryRopRow for one code (bit 0 of an index D, bit 1 S, bit 2 P).
template <uint8_t Code>
void TernaryRopRowOf(const uint32_t* __restrict P, const uint32_t* __restrict S, uint32_t* __restrict D, int Count) {
  for (int i = 0; i < Count; ++i) {
    const uint32_t p = P[i], s = S[i], d = D[i];
    const auto ofPatternSource = [p, s]<unsigned Sub>() { return OfPatternSource<Sub>(p, s); };
    D[i] = 0xFF000000u | Split<Restrict<Code, 3, 0, true>(), Restrict<Code, 3, 0, false>(), 4>(d, ofPatternSource);
  }
}

using TTernaryRow = void (*)(const uint32_t*, const uint32_t*, uint32_t*, int);

template <size_t... Codes>
constexpr std::array<TTernaryRow, sizeof...(Codes)> TernaryRowTable(std::index_sequence<Codes...>) {
  return {&TernaryRopRowOf<static_cast<uint8_t>(Codes)>...};
}

constexpr std::array<TTernaryRow, 256> kTernaryRows = TernaryRowTable(std::make_index_sequence<256>());

}  // namespace

void TernaryRopRow(uint8_t Code, const uint32_t* Pattern, const uint32_t* Source, uint32_t* Destination, int Count) {
  kTernaryRows[Code](Pattern, Source, Destination, Count);
}

uint32_t TernaryRop(uint8_t Code, uint32_t P, uint32_t S, uint32_t D) {
  // Bit i of the code is the result for the inputs (P, S, D) = the bits of i.
  uint32_t result = 0;
  for (int minterm = 0; minterm < 8; ++minterm) {
    if (!((Code >> minterm) & 1)) continue;
    const uint32_t p = (minterm & 4) ? P : ~P, s = (minterm & 2) ? S : ~S, d = (minterm & 1) ? D : ~D;
    result |= p & s & d;
  }
  return result & 0xFFFFFF;
}

QImage MonoBitmapBits(std::span<const uint8_t> Info, std::span<const uint8_t> Bits) {
  const std::optional<TDibShape> shape = ShapeOf(Info);
  if (!shape || shape->BitCount != 1 || shape->Compression != 0) return {};
  const int64_t stride = (shape->Width + 31) / 32 * 4, height = std::abs(shape->Height);
  QImage image = HeldImage(static_cast<int>(shape->Width), static_cast<int>(height), QImage::Format_Grayscale8);
  if (image.isNull()) return {};
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = RowOf(*shape, Bits, stride, y);
    if (row == nullptr) return {};
    uchar* out = image.scanLine(static_cast<int>(y));
    // A byte of bits at a time: its eight pixels, the highest bit first.
    const int64_t whole = shape->Width / 8;
    for (int64_t i = 0; i < whole; ++i, out += 8) {
      const uint8_t byte = row[i];
      for (int bit = 0; bit < 8; ++bit) out[bit] = ((byte >> (7 - bit)) & 1) ? 255 : 0;
    }
    for (int64_t x = whole * 8; x < shape->Width; ++x) *out++ = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
  }
  return image;
}

int64_t TwoColorBitmapBytes(std::span<const uint8_t> Info) {
  const std::optional<TDibShape> shape = ShapeOf(Info);
  if (!shape || shape->BitCount != 1 || shape->Compression != 0) return 0;
  return (shape->Width + 31) / 32 * 4 * std::abs(shape->Height);
}

QImage TwoColorBitmap(std::span<const uint8_t> Info, std::span<const uint8_t> Bits) {
  const std::optional<TDibShape> shape = ShapeOf(Info);
  if (!shape || shape->BitCount != 1 || shape->Compression != 0) return {};
  // The bitmap's own rows: QImage's 1-bit rows lie as a DIB's do, the
  // highest bit first, each a whole number of 32-bit words.
  const int64_t stride = (shape->Width + 31) / 32 * 4, height = std::abs(shape->Height);
  if (RowOf(*shape, Bits, stride, 0) == nullptr) return {};
  QImage image = HeldImage(static_cast<int>(shape->Width), static_cast<int>(height), QImage::Format_Mono);
  if (image.isNull()) return {};
  for (int64_t y = 0; y < height; ++y)
    std::memcpy(image.scanLine(static_cast<int>(y)), RowOf(*shape, Bits, stride, y), static_cast<size_t>(stride));
  // The table's entries follow the header: RGBQUADs, or RGBTRIPLEs after a core header.
  const uint32_t headerSize = LoadLE32(Info.data());
  const size_t entry = headerSize == 12 ? 3 : 4;
  QList<QRgb> colors = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
  if (Info.size() >= headerSize + entry + 3) {
    for (qsizetype i = 0; i < 2; ++i) {
      const uint8_t* p = Info.data() + headerSize + static_cast<size_t>(i) * entry;
      colors[i] = qRgb(p[2], p[1], p[0]);
    }
  }
  image.setColorTable(colors);
  return image;
}

QImage PremultipliedBitmap(std::span<const uint8_t> Info, std::span<const uint8_t> Bits) {
  const std::optional<TDibShape> shape = ShapeOf(Info);
  // BI_RGB or BI_BITFIELDS with the usual masks: blue, green, red, alpha bytes.
  if (!shape || shape->BitCount != 32 || (shape->Compression != 0 && shape->Compression != 3)) return {};
  const int64_t stride = shape->Width * 4, height = std::abs(shape->Height);
  QImage image =
      HeldImage(static_cast<int>(shape->Width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* row = RowOf(*shape, Bits, stride, y);
    if (row == nullptr) return {};
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (int64_t x = 0; x < shape->Width; ++x) {
      const uint8_t* p = row + 4 * x;
      const uint8_t a = p[3];
      out[x] = qRgba(std::min(p[2], a), std::min(p[1], a), std::min(p[0], a), a);
    }
  }
  return image;
}

QImage HatchTile(uint32_t Hatch, const QColor& Fore, std::optional<QColor> Back) {
  if (Hatch >= metafile::kHatchStyles) return {};
  QImage tile(8, 8, QImage::Format_ARGB32);
  const QRgb fore = Fore.rgb(), back = Back ? Back->rgb() : qRgba(0, 0, 0, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tile.setPixel(x, y, ((metafile::kHatchRows[Hatch][y] >> (7 - x)) & 1) ? fore : back);
  return tile;
}

bool PaintRectGradient(QImage& Area, QPoint Origin, const TGradientVertex& A, const TGradientVertex& B, bool Vertical,
                       const TSpendPixels& Spend) {
  // The rectangle's edges in the image's pixels, the colours on their sides.
  const bool swap = Vertical ? A.At.y() > B.At.y() : A.At.x() > B.At.x();
  const TGradientVertex& first = swap ? B : A;
  const TGradientVertex& last = swap ? A : B;
  const int left = static_cast<int>(std::lround(std::min(A.At.x(), B.At.x()))) - Origin.x();
  const int right = static_cast<int>(std::lround(std::max(A.At.x(), B.At.x()))) - Origin.x();
  const int top = static_cast<int>(std::lround(std::min(A.At.y(), B.At.y()))) - Origin.y();
  const int bottom = static_cast<int>(std::lround(std::max(A.At.y(), B.At.y()))) - Origin.y();
  const int span = Vertical ? bottom - top : right - left;
  if (span <= 0 || right <= left || bottom <= top) return true;
  const int x0 = std::max(left, 0), x1 = std::min(right, Area.width());
  const int y0 = std::max(top, 0), y1 = std::min(bottom, Area.height());
  if (x1 <= x0 || y1 <= y0) return true;
  if (!Spend(int64_t{x1 - x0} * (y1 - y0))) return false;
  // The colour follows one axis: each row (or column) is worked out once
  // and the others copied.
  const auto at = [&](int Step) { return Mix(first, last, static_cast<double>(Step) / span); };
  QRgb* firstRow = reinterpret_cast<QRgb*>(Area.scanLine(y0));
  if (!Vertical)
    for (int x = x0; x < x1; ++x) firstRow[x] = at(x - left);
  for (int y = y0; y < y1; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(Area.scanLine(y));
    if (Vertical)
      std::fill(row + x0, row + x1, at(y - top));
    else if (y > y0)
      std::copy(firstRow + x0, firstRow + x1, row + x0);
  }
  return true;
}

bool PaintTriangleGradient(QImage& Area, QPoint Origin, const TGradientVertex& A, const TGradientVertex& B,
                           const TGradientVertex& C, const TSpendPixels& Spend) {
  const QPointF a = A.At - Origin, b = B.At - Origin, c = C.At - Origin;
  const double area = (b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y());
  if (!(std::abs(area) > 1e-9)) return true;
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x(), b.x(), c.x()}))));
  const int x1 = std::min(Area.width(), static_cast<int>(std::ceil(std::max({a.x(), b.x(), c.x()}))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y(), b.y(), c.y()}))));
  const int y1 = std::min(Area.height(), static_cast<int>(std::ceil(std::max({a.y(), b.y(), c.y()}))));
  if (x1 <= x0 || y1 <= y0) return true;
  if (!Spend(int64_t{x1 - x0} * (y1 - y0))) return false;
  constexpr double kEdge = -1e-9;
  for (int y = y0; y < y1; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(Area.scanLine(y));
    for (int x = x0; x < x1; ++x) {
      // The pixel's centre in barycentric weights of the corners.
      const double px = x + 0.5, py = y + 0.5;
      const double wa = ((b.x() - px) * (c.y() - py) - (c.x() - px) * (b.y() - py)) / area;
      const double wb = ((c.x() - px) * (a.y() - py) - (a.x() - px) * (c.y() - py)) / area;
      const double wc = 1 - wa - wb;
      if (wa < kEdge || wb < kEdge || wc < kEdge) continue;
      row[x] =
          qRgb(ChannelOf(wa * A.Red + wb * B.Red + wc * C.Red), ChannelOf(wa * A.Green + wb * B.Green + wc * C.Green),
               ChannelOf(wa * A.Blue + wb * B.Blue + wc * C.Blue));
    }
  }
  return true;
}

}  // namespace folio::imaging
