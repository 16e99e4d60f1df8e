#pragma once
// Byte-string, wide-string and number-text helpers of the engine. Byte
// strings are std::string (any bytes, counted); UTF-16 text is std::u16string.
// Positions are 1-based, as in the engine's string model. Number texts never
// depend on the process locale: the decimal separator is always ".".
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ByteStrings.h"
#include "platform/DateTime.h"

namespace folio::pdf {

// Byte strings (platform/ByteStrings.h); case folds ASCII letters only.
// An ASCII digit, whatever the locale.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline int PosAnsi(std::string_view subStr, std::string_view s) { return folio::FindBytes(subStr, s); }
inline std::string CopyAnsi(std::string_view s, int index, int count) { return folio::CopyBytes(s, index, count); }
inline std::string TrimAnsi(std::string_view s) { return folio::TrimControls(s); }
inline std::string UpperCaseAnsi(std::string_view s) { return folio::UpperCaseAscii(s); }
inline std::string LowerCaseAnsi(std::string_view s) { return folio::LowerCaseAscii(s); }
std::string StringReplaceAnsi(std::string_view s, std::string_view oldPattern, std::string_view newPattern);
std::string IntToStrAnsi(int64_t value);
std::string IntToHexAnsi(int64_t value, int digits);
// Decimal text with an optional sign (leading blanks allowed); EConvertError otherwise.
int32_t StrToIntAnsi(std::string_view s);
int32_t StrToIntDefAnsi(std::string_view s, int32_t defaultValue);
// The same test without an exception: false (value untouched) for text that is no integer.
bool TryStrToIntAnsi(std::string_view s, int32_t& value);
int64_t StrToInt64DefAnsi(std::string_view s, int64_t defaultValue);
// Up to 15 significant digits; exponent form ("1E-5", "1.5E20") below 1E-4
// and from 1E15 on. NaN and infinities give "0".
std::string FloatToStrAnsi(double value);
// Sections "positive;negative;zero" of digit places "0" (always written) and
// "#" (written when significant), one ".", "," for thousands groups, other
// characters and quoted text copied. Halves are rounded away from zero.
std::string FormatFloatAnsi(std::string_view pattern, double value);
// Digits with one optional "." and an optional exponent, blanks around;
// EConvertError for text that is no number or lies beyond the double range.
double StrToFloatAnsi(std::string_view s);
std::string FormatDateTimeAnsi(std::string_view pattern, TDateTime value);
std::string BoolToTF(bool value);
bool TFToBool(std::string_view s);

// Narrowing and widening.
std::u16string AnsiToUnicodeRaw(std::string_view s);
std::string UnicodeToAnsiRaw(std::u16string_view s);
std::string WideToAnsi(std::u16string_view s);
std::u16string AsciiToWideString(std::string_view s);
std::string WideToLatin1Bytes(std::u16string_view s);

// Number texts. FloatToStrPrecRef is the one rule by which numbers are
// written into PDF text: at most `decimals` digits after the point, halves
// to even, trailing zeros and a bare point removed, never "-0", no exponent.
// NaN and infinities give "0"; decimals above 20 are taken as 20. Values are
// clamped to the largest real readers accept (about 3.4E38), and a whole
// number beyond the 64-bit integer range is written as a real ("....0").
std::string FloatToStrPrecRef(double value, int decimals);
// A number token of PDF syntax (a content-stream operand, say): an optional
// "+" or "-", then digits with at most one "." and at least one digit. False
// (value untouched) for anything else, exponents, "inf" and "nan" included,
// and for a magnitude beyond the double range.
bool TryReadPDFNumber(std::string_view token, double& value);
// FloatToStrPrecRef's text, made by the fast writer below.
std::string FloatToStrPrec(double value, int decimals);
// FloatToStrPrecRef's text made without a heap allocation for the numbers
// content streams and objects mostly hold: up to 4 decimals and a scaled
// magnitude below 2^63, where the scaling is exact in 64-bit integers. Other
// values are written by FloatToStrPrecRef itself. A Separator other than 0
// follows the number (the blank between operands).
class TNumberText {
public:
  TNumberText(double Value, int Decimals, char Separator = 0);
  std::string_view View() const { return FSlow.empty() ? std::string_view(FFast + FStart, FEnd - FStart) : FSlow; }

private:
  char FFast[24];  // a sign, 19 digits, a point and the separator at most
  size_t FStart = 0, FEnd = 0;
  std::string FSlow;
};
std::string IntToZeroPaddedStr(int64_t number, int width);
std::string FloatToZeroPaddedStr(double value, int width, int decimals);
bool SameFloat(double a, double b);
bool IsSingleNaN(uint32_t pattern);

}  // namespace folio::pdf
