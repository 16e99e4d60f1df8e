/*
 * Converts numbers, colours and pixel rows for the image code. Conversions from floating point to
 * int go through TruncToInt, which saturates, so the rounding, colour and fraction code built on
 * it need not guard the cast. Hue, saturation and lightness are fractions of 1, and 24-bit pixels
 * lie in memory as blue, green, red. Functions that write to a bitmap switch its Access to
 * read-write for the work and put the earlier mode back.
 */
#include "imaging/io/numutils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "imaging/io/pixelutils.h"

namespace folio::imaging {
namespace {

// The classic desktop colours (0x00BBGGRR) behind the system colour indexes.
constexpr std::array<uint32_t, 31> kSystemColors = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
    0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
    0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0,
};

}  // namespace

// NaN gives 0 and values beyond the int range saturate. The tests must precede the cast, because
// converting an out-of-range floating value to int is undefined.
int TruncToInt(long double X) {
  if (std::isnan(X)) return 0;
  if (X >= 2147483647.0L) return INT32_MAX;
  if (X <= -2147483648.0L) return INT32_MIN;
  return static_cast<int>(X);
}

// Truncation already rounds negative values up, so only a positive fraction adds one: 2.3 gives 3,
// -2.3 gives -2. A saturated result is not raised, which would overflow.
int CeilToInt(long double X) {
  const int whole = TruncToInt(X);
  return (X - std::trunc(X) > 0 && whole < INT32_MAX) ? whole + 1 : whole;
}

int FloorToInt(long double X) {
  const int whole = TruncToInt(X);
  return (X - std::trunc(X) < 0 && whole > INT32_MIN) ? whole - 1 : whole;
}

uint32_t PackBytes(uint32_t B0, uint32_t B1, uint32_t B2, uint32_t B3) {
  return (B0 & 0xFF) | ((B1 & 0xFF) << 8) | ((B2 & 0xFF) << 16) | ((B3 & 0xFF) << 24);
}

TRGB CreateRGB(uint8_t R, uint8_t G, uint8_t B) { return TRGB{B, G, R}; }

// The top byte is dropped: 0x11223344 becomes 0x00443322.
uint32_t SwapRedBlue32(uint32_t V) { return ((V & 0xFF) << 16) | (V & 0xFF00) | ((V >> 16) & 0xFF); }

TRGB ColorToTRGB(TColor Color) {
  uint32_t value = Color;
  // For a system colour the low byte picks the table entry: 13 gives 0xD77800, hence red 00, green
  // 78, blue D7. An index past the table gives black.
  if (Color & kSystemColorFlag) {
    const uint32_t index = Color & 0xFF;
    value = index < kSystemColors.size() ? kSystemColors[index] : 0;
  }
  return CreateRGB(static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16));
}

TColor TRGBToColor(TRGB Color) { return PackBytes(Color.r, Color.g, Color.b, 0); }

int DpiFromPixelsPerMetre(int64_t PixelsPerMetre) {
  // value x 254 / 10000 in integers, so that a half is recognised exactly.
  const bool negative = PixelsPerMetre < 0;
  // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude has no
  // signed form.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(PixelsPerMetre) : static_cast<uint64_t>(PixelsPerMetre);
  // The cap keeps the product within 64 bits and does not alter the result, since 2^40 x 0.0254 is
  // already beyond INT32_MAX.
  const uint64_t scaled = std::min<uint64_t>(magnitude, uint64_t{1} << 40) * 254;
  uint64_t quotient = scaled / 10000;
  const uint64_t remainder = scaled % 10000;
  // Halves go to the even neighbour: 2500 gives 63 remainder 5000 and becomes 64, 7500 gives 190
  // remainder 5000 and stays 190.
  if (remainder > 5000 || (remainder == 5000 && (quotient & 1) != 0)) ++quotient;
  const auto dpi = static_cast<int64_t>(std::min<uint64_t>(quotient, INT32_MAX));
  return static_cast<int>(negative ? -dpi : dpi);
}

// When either argument is NaN the comparison fails and A is returned; MaxDouble does the same.
double MinDouble(double A, double B) { return B < A ? B : A; }
double MaxDouble(double A, double B) { return B > A ? B : A; }
int IntMin(int A, int B) { return std::min(A, B); }
int IntMax(int A, int B) { return std::max(A, B); }

int ClampInt(int V, int Low, int High) {
  if (V <= Low) return Low;
  if (V < High) return V;
  return High;
}

int ClampToByte(int V) { return V < 0 ? 0 : (V > 255 ? 255 : V); }
void SwapInt(int& A, int& B) { std::swap(A, B); }
bool SameRGB(const TRGB& A, const TRGB& B) { return A == B; }
void SwapByte(uint8_t& A, uint8_t& B) { std::swap(A, B); }

void RgbToHsl(const TRGB& C, double& H, double& S, double& L) {
  const double r = C.r / 255.0;
  const double g = C.g / 255.0;
  const double b = C.b / 255.0;
  const double max = MaxDouble(MaxDouble(b, g), r);
  const double min = MinDouble(MinDouble(b, g), r);
  L = (max + min) / 2;
  // Grey has no hue, and leaving here avoids dividing by a zero d below.
  if (max == min) {
    S = 0;
    H = 0;
    return;
  }
  const double d = max - min;
  S = L >= 0.5 ? d / (2 - max - min) : d / (max + min);
  double h;
  // The largest channel sets the offset in sixths of the circle: 0 for red, 2 for green, 4 for
  // blue. Pure blue gives 4, so H is 4/6.
  if (max == r) {
    h = (g - b) / d;
  } else if (max != g) {
    h = (r - g) / d + 4;
  } else {
    h = (b - r) / d + 2;
  }
  H = h / 6;
  // Negative when red leads and blue exceeds green: 255, 0, 128 gives about -0.084, which becomes
  // 0.916.
  if (H < 0) H += 1;
}

namespace {

// Corrects by one turn only, so H must lie within -1..2 to end up in 0..1.
double WrapHue(double H) {
  if (H < 0) H += 1;
  if (H > 1) H -= 1;
  return H;
}

uint8_t ChannelByte(double x) {
  const double scaled = std::nearbyint(x * 255);  // halves to even in the default rounding mode
  return static_cast<uint8_t>(ClampToByte(TruncToInt(scaled)));
}

}  // namespace

// M2 is the upper level and M1 the lower. The channel rises during the first sixth of the circle,
// holds M2 up to one half, falls until two thirds and then stays at M1.
double HueToChannel(double H, double M2, double M1) {
  H = WrapHue(H);
  if (6 * H < 1) return M1 + (M2 - M1) * H * 6;
  if (2 * H < 1) return M2;
  if (3 * H < 2) return M1 + (M2 - M1) * (2.0 / 3.0 - H) * 6;
  return M1;
}

void HslToRgb(TRGB& C, double H, double S, double L) {
  H = WrapHue(H);
  S = std::clamp(S, 0.0, 1.0);
  L = std::clamp(L, 0.0, 1.0);
  double r = L, g = L, b = L;
  if (S != 0) {
    const double m2 = L <= 0.5 ? L * (S + 1) : L + S - L * S;
    const double m1 = 2 * L - m2;
    // Red, green and blue read the same curve a third of a turn apart. H 0, S 1, L 0.5 gives m2 =
    // 1 and m1 = 0, hence 255, 0, 0.
    r = HueToChannel(H + 1.0 / 3.0, m2, m1);
    g = HueToChannel(H, m2, m1);
    b = HueToChannel(H - 1.0 / 3.0, m2, m1);
  }
  C = CreateRGB(ChannelByte(r), ChannelByte(g), ChannelByte(b));
}

void InvertBytes(void* Buffer, int Length) {
  auto* bytes = static_cast<uint8_t*>(Buffer);
  for (int i = 0; i < Length; ++i) bytes[i] = static_cast<uint8_t>(255 - bytes[i]);
}

void InvertBitmapBits(TPxBitmap& Bitmap) {
  const int evenBytes = Bitmap.GetRowLen() / 2 * 2;
  const TPxDataAccess saved = Bitmap.Access;
  Bitmap.Access = pxdReadWrite;
  for (int y = 0; y < Bitmap.GetHeight(); ++y) InvertBytes(Bitmap.GetScanline(y), evenBytes);
  Bitmap.Access = saved;
}

// The leftmost pixel is the top bit. The result is the masked bit, not 1: X = 10 tests byte 1 with
// 0x20 and gives 32 or 0.
int TestRowBit(const uint8_t* Row, int X) { return Row[X / 8] & (0x80 >> (X % 8)); }

void SetRowBit(uint8_t* Row, int X, bool Value) {
  const auto bit = static_cast<uint8_t>(0x80 >> (X % 8));
  if (Value) {
    Row[X / 8] |= bit;
  } else {
    Row[X / 8] &= static_cast<uint8_t>(~bit);
  }
}

void CopyRowSwapRedBlue(uint8_t* Dest, const uint8_t* Source, int Count) {
  // A negative Count would turn into a huge size in the cast below.
  if (Count <= 0) return;
  // memmove allows Dest and Source to overlap, so a row can be converted in place.
  std::memmove(Dest, Source, static_cast<size_t>(Count) * 3);
  SwapRedBlueRow(Dest, Count);
}

void SwapRedBlueRow(uint8_t* Row, int Count) {
  for (int i = 0; i < Count; ++i) std::swap(Row[3 * i], Row[3 * i + 2]);
}

void FloatToRational(int& Numerator, int& Denominator, double Value, double Accuracy) {
  const int sign = Value >= 0 ? 1 : -1;
  const long double f = std::fabs(static_cast<long double>(Value));
  if (f == std::trunc(f)) {
    Numerator = TruncToInt(f) * sign;  // saturated, so the product stays in range
    Denominator = 1;
    return;
  }
  if (f < 1e-19L) {
    Numerator = sign;
    Denominator = 999999999;
    return;
  }
  if (f > 1e19L) {
    Numerator = sign * 999999999;
    Denominator = 1;
    return;
  }
  long double e = f;
  int64_t denominator = 1;
  int64_t previous = 0;
  int64_t numerator = TruncToInt(f);
  for (;;) {
    const int64_t old = denominator;
    // Continued fraction step. The subtraction cannot give zero: whole values returned early, and
    // the loop ends once e is whole. For 3.14159 with accuracy 0.01, e becomes about 7.06, the
    // denominator 7 and the numerator trunc(21.99 + 0.5) = 22; the error of about 0.0013 ends the
    // loop with 22/7.
    e = 1.0L / (e - std::trunc(e));
    const long double nextDenominator = previous + std::trunc(e) * static_cast<long double>(denominator);
    const long double nextNumerator = std::trunc(f * nextDenominator + 0.5L);
    // A convergent beyond the 32-bit range cannot be stored: the last one that fits stays.
    if (!(nextDenominator <= INT32_MAX && nextNumerator <= INT32_MAX)) break;
    denominator = static_cast<int64_t>(nextDenominator);
    numerator = static_cast<int64_t>(nextNumerator);
    if (std::fabs(f - static_cast<long double>(numerator) / denominator) < Accuracy || e == std::trunc(e)) break;
    previous = old;
  }
  Numerator = static_cast<int>(numerator) * sign;
  Denominator = static_cast<int>(denominator);
}

void ReorderRGBChannels(TPxBitmap& Bitmap, const std::string& Pattern, void* Sender,
                        const TPxProgressEvent& OnProgress) {
  const TPxPixelFormat format = Bitmap.GetPixelFormat();
  if ((format != px24RGB && format != px48RGB) || Pattern.size() < 3) return;
  // Per target channel (blue, green, red): the source channel 0 blue, 1 green, 2 red, or -1 zero.
  int source[3];
  // Position in Pattern is the target channel, in memory order: "BGR" changes nothing, "RGB" swaps
  // red and blue, "0GR" clears blue. Characters after the third are ignored, and an unknown one
  // returns before the bitmap is touched.
  for (int i = 0; i < 3; ++i) {
    switch (std::toupper(static_cast<unsigned char>(Pattern[i]))) {
      case 'B':
        source[i] = 0;
        break;
      case 'G':
        source[i] = 1;
        break;
      case 'R':
        source[i] = 2;
        break;
      case '0':
        source[i] = -1;
        break;
      default:
        return;
    }
  }
  const TPxDataAccess saved = Bitmap.Access;
  Bitmap.Access = pxdReadWrite;
  const int width = Bitmap.GetWidth();
  const int height = Bitmap.GetHeight();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    for (int x = 0; x < width; ++x) {
      if (format == px24RGB) {
        uint8_t* pixel = row + 3 * static_cast<size_t>(x);
        // The old values are copied first, since a channel may be needed after it has been
        // overwritten.
        const uint8_t old[3] = {pixel[0], pixel[1], pixel[2]};  // blue, green, red
        for (int c = 0; c < 3; ++c) pixel[c] = source[c] < 0 ? 0 : old[source[c]];
      } else {
        TRGB48 pixel;
        std::memcpy(&pixel, row + 6 * static_cast<size_t>(x), sizeof pixel);
        const uint16_t old[3] = {pixel.b, pixel.g, pixel.r};
        const auto channel = [&](int c) { return source[c] < 0 ? uint16_t{0} : old[source[c]]; };
        pixel = TRGB48{channel(2), channel(1), channel(0)};
        std::memcpy(row + 6 * static_cast<size_t>(x), &pixel, sizeof pixel);
      }
    }
    // Reports the share before this row, so a height of 4 gives 0, 25, 50, 75 and 100 is never
    // sent.
    if (OnProgress) OnProgress(Sender, TruncToInt(static_cast<double>(y) / height * 100));
  }
  Bitmap.Access = saved;
}

namespace {

bool ParseWholeNumber(std::string_view Text, long double& Value) {
  // from_chars takes no leading plus, so it is removed here. A second sign is refused, or "+-5"
  // would pass as -5.
  if (!Text.empty() && Text.front() == '+') {
    Text.remove_prefix(1);
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) return false;
  }
  if (Text.empty()) return false;
  const char* end = Text.data() + Text.size();
  const auto [stop, error] = std::from_chars(Text.data(), end, Value, std::chars_format::general);
  // The whole text must be used up: "12abc" fails, as does a number out of range.
  return error == std::errc() && stop == end;
}

}  // namespace

long double TextToFloatDef(std::string_view Text, long double Default) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\0')) Text.remove_suffix(1);
  long double value = 0;
  if (ParseWholeNumber(Text, value)) return value;
  std::string other(Text);
  // Second try for a decimal comma: "1,5" gives 1.5. Only the first comma is replaced, so
  // "1.234,5" becomes "1.234.5", fails and gives Default.
  if (const size_t comma = other.find(','); comma != std::string::npos) {
    other[comma] = '.';
  } else if (const size_t dot = other.find('.'); dot != std::string::npos) {
    other[dot] = ',';
  } else {
    return Default;
  }
  return ParseWholeNumber(other, value) ? value : Default;
}

}  // namespace folio::imaging
