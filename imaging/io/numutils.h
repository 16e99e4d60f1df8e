#pragma once
// Numeric and pixel-row helpers shared by the container, the resamplers, the
// renderer and the readers: rounding, colour packing, clamping, HSL, byte and
// bit inversion, single bits of 1-bit rows, red-blue exchanges.
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

class TPxBitmap;

// trunc(X) as an integer; values beyond the 32-bit range saturate, NaN gives 0.
int TruncToInt(long double X);
// trunc(X) + 1 when the fraction of X is positive, else trunc(X): 2.1 gives 3, -1.5 gives -1.
int CeilToInt(long double X);
// trunc(X) - 1 when the fraction of X is negative, else trunc(X): -1.5 gives -2.
int FloorToInt(long double X);

// B0 + B1*256 + B2*65536 + B3*16777216, each argument taken as its low byte.
uint32_t PackBytes(uint32_t B0, uint32_t B1, uint32_t B2, uint32_t B3);
TRGB CreateRGB(uint8_t R, uint8_t G, uint8_t B);
// Bytes 0 and 2 exchanged, byte 1 kept, byte 3 cleared: toolkit colour to
// packed blue-green-red and back.
uint32_t SwapRedBlue32(uint32_t V);
// A toolkit colour as TRGB; system colours take the classic desktop defaults.
TRGB ColorToTRGB(TColor Color);
// A TRGB as a toolkit colour (red in the low byte).
TColor TRGBToColor(TRGB Color);
// A resolution in pixels per metre (PNG, BMP, icons) as dots per inch:
// value / 100 x 2.54, rounded to the nearest integer with halves to even,
// computed exactly. 0 stays 0.
int DpiFromPixelsPerMetre(int64_t PixelsPerMetre);

// The smaller (larger) value; A when they are equal.
double MinDouble(double A, double B);
double MaxDouble(double A, double B);
int IntMin(int A, int B);
int IntMax(int A, int B);
// Low when V <= Low; else V when V < High; else High (Low wins when Low >= High).
int ClampInt(int V, int Low, int High);
int ClampToByte(int V);
void SwapInt(int& A, int& B);
bool SameRGB(const TRGB& A, const TRGB& B);
void SwapByte(uint8_t& A, uint8_t& B);

// Hue, saturation and lightness, each in 0..1.
void RgbToHsl(const TRGB& C, double& H, double& S, double& L);
double HueToChannel(double H, double M2, double M1);
void HslToRgb(TRGB& C, double H, double S, double L);

// Every byte b of the first Length bytes becomes 255 - b.
void InvertBytes(void* Buffer, int Length);
// The negative of a 1-bit or gray image: the first RowLen div 2 words of
// every row inverted bit by bit (an odd last byte stays).
void InvertBitmapBits(TPxBitmap& Bitmap);

// Pixel X of a 1-bit row (X >= 0): the bit's own value (128 down to 1) when set, else 0.
int TestRowBit(const uint8_t* Row, int X);
void SetRowBit(uint8_t* Row, int X, bool Value);

// Copies Count 3-byte pixels and exchanges their first and third bytes.
void CopyRowSwapRedBlue(uint8_t* Dest, const uint8_t* Source, int Count);
void SwapRedBlueRow(uint8_t* Row, int Count);

// Value as Numerator / Denominator by continued fractions, to within
// Accuracy. Values beyond the 32-bit range saturate; the expansion stops
// before a denominator or numerator would leave it.
void FloatToRational(int& Numerator, int& Denominator, double Value, double Accuracy);

// The decimal number that Text holds (blanks around it, a leading "+" and an
// exponent allowed; "." is the decimal separator, and a "," in its place is
// taken too); Default when the text is no number. Independent of the locale.
long double TextToFloatDef(std::string_view Text, long double Default);

// Rearranges the colour channels of a px24RGB or px48RGB image: letters 1..3
// of Pattern say what blue, green and red become ("B", "G", "R" the old
// channel, "0" zero; further letters do not count). Other formats, and
// patterns without three such letters, leave the image alone.
void ReorderRGBChannels(TPxBitmap& Bitmap, const std::string& Pattern, void* Sender,
                        const TPxProgressEvent& OnProgress);

}  // namespace folio::imaging
