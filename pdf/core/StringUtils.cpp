#include "pdf/core/StringUtils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/Codepage.h"
#include "platform/Exceptions.h"

namespace folio::pdf {
namespace {

// Decimal text with an optional sign after leading blanks; nothing else.
template <typename T>
bool TryParseInteger(std::string_view s, T& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return false;
  // Magnitudes are gathered negatively so that the type's minimum fits.
  T result = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    const T digit = static_cast<T>(s[i] - '0');
    if (result < (std::numeric_limits<T>::min() + digit) / 10) return false;
    result = static_cast<T>(result * 10 - digit);
  }
  if (!negative) {
    if (result == std::numeric_limits<T>::min()) return false;
    result = static_cast<T>(-result);
  }
  value = result;
  return true;
}

[[noreturn]] void RaiseConvertError(std::string_view s, std::string_view kind) {
  std::string message;
  message.append("'").append(s).append("' is not a valid ").append(kind);
  throw EConvertError(message);
}

[[noreturn]] void RaiseNotInteger(std::string_view s) { RaiseConvertError(s, "integer value"); }
[[noreturn]] void RaiseNotFloat(std::string_view s) { RaiseConvertError(s, "floating point value"); }

// Puts a minus sign in front of a text.
std::string Negated(std::string text) {
  text.insert(text.begin(), '-');
  return text;
}

// The significant decimal digits of a finite, non-zero magnitude rounded to
// `precision` digits, and the exponent E with value = 0.digits x 10^E.
struct TDecimalDigits {
  std::string Digits;
  int Exponent = 0;
};

TDecimalDigits SignificantDigits(double magnitude, int precision) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, precision - 1);
  const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = text.find('e');
  TDecimalDigits out;
  for (char c : text.substr(0, e)) {
    if (IsDigit(c)) out.Digits.push_back(c);
  }
  int exponent = 0;
  const std::string_view expText = text.substr(e + 1);
  std::from_chars(expText.data() + (expText[0] == '+' ? 1 : 0), expText.data() + expText.size(), exponent);
  out.Exponent = exponent + 1;
  while (out.Digits.size() > 1 && out.Digits.back() == '0') out.Digits.pop_back();
  return out;
}

// Adds one unit to the last digit of a digit string; answers whether the
// carry ran out of the front (the string then holds one more digit).
bool IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

// |value| rounded half away from zero to `decimals` fraction digits, from its
// 17 significant digits (they identify the double): integer and fraction digits.
void RoundedFixedDigits(double magnitude, int decimals, std::string& integerDigits, std::string& fractionDigits) {
  integerDigits.clear();
  fractionDigits.assign(static_cast<size_t>(decimals), '0');
  if (magnitude == 0) return;
  const TDecimalDigits d = SignificantDigits(magnitude, 17);
  // All digits placed at their decimal position, then cut after `decimals`.
  std::string all;   // integer digits followed by exactly `decimals` fraction digits
  int64_t pointPos;  // number of integer digits in `all`
  if (d.Exponent > 0) {
    all = d.Digits;
    if (static_cast<int64_t>(all.size()) < d.Exponent) all.append(static_cast<size_t>(d.Exponent) - all.size(), '0');
    pointPos = d.Exponent;
  } else {
    const int64_t leadingZeros = -static_cast<int64_t>(d.Exponent);
    if (leadingZeros > decimals) {  // every digit lies behind the last kept place
      return;
    }
    all = std::string(static_cast<size_t>(leadingZeros), '0') + d.Digits;
    pointPos = 0;
  }
  const int64_t keep = pointPos + decimals;
  bool roundUp = false;
  if (static_cast<int64_t>(all.size()) > keep) {
    roundUp = all[static_cast<size_t>(keep)] >= '5';
    all.resize(static_cast<size_t>(keep));
  } else {
    all.append(static_cast<size_t>(keep) - all.size(), '0');
  }
  if (roundUp) {
    if (all.empty()) {
      all.assign(1, '1');
      ++pointPos;
    } else if (IncrementDigits(all)) {
      ++pointPos;
    }
  }
  integerDigits = all.substr(0, static_cast<size_t>(pointPos));
  fractionDigits = all.substr(static_cast<size_t>(pointPos));
  const size_t firstNonZero = integerDigits.find_first_not_of('0');
  integerDigits.erase(0, firstNonZero == std::string::npos ? integerDigits.size() : firstNonZero);
}

// One section of a FormatFloat pattern, analysed.
struct TFloatPattern {
  std::string_view Text;
  int IntegerPlaces = 0;     // "0" and "#" before the point
  int RequiredInteger = 0;   // places from the first "0" before the point on
  int FractionPlaces = 0;    // "0" and "#" after the point
  int RequiredFraction = 0;  // places up to the last "0" after the point
  bool Grouping = false;     // a "," among the integer places
};

// Applies `fn` to each pattern character outside quotes, with its index.
template <typename Fn>
void ForEachPatternChar(std::string_view text, Fn fn) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) return;
      i = close;
      continue;
    }
    fn(c, i);
  }
}

TFloatPattern AnalysePattern(std::string_view text) {
  TFloatPattern p;
  p.Text = text;
  bool afterPoint = false;
  int firstZero = -1;
  ForEachPatternChar(text, [&](char c, size_t) {
    if (c == '.' && !afterPoint) {
      afterPoint = true;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++p.FractionPlaces;
        if (c == '0') p.RequiredFraction = p.FractionPlaces;
      } else {
        if (c == '0' && firstZero < 0) firstZero = p.IntegerPlaces;
        ++p.IntegerPlaces;
      }
    } else if (c == ',' && !afterPoint) {
      p.Grouping = true;
    }
  });
  p.RequiredInteger = firstZero < 0 ? 0 : p.IntegerPlaces - firstZero;
  return p;
}

std::string ApplyPattern(const TFloatPattern& p, double magnitude, bool writeSign) {
  std::string integerDigits, fractionDigits;
  RoundedFixedDigits(magnitude, p.FractionPlaces, integerDigits, fractionDigits);
  if (static_cast<int>(integerDigits.size()) < p.RequiredInteger) {
    integerDigits.insert(0, static_cast<size_t>(p.RequiredInteger) - integerDigits.size(), '0');
  }
  while (static_cast<int>(fractionDigits.size()) > p.RequiredFraction && fractionDigits.back() == '0') {
    fractionDigits.pop_back();
  }
  if (p.Grouping) {
    std::string grouped;
    for (size_t i = 0; i < integerDigits.size(); ++i) {
      if (i > 0 && (integerDigits.size() - i) % 3 == 0) grouped.push_back(',');
      grouped.push_back(integerDigits[i]);
    }
    integerDigits = grouped;
  }
  std::string out;
  if (writeSign) out.push_back('-');
  bool afterPoint = false;
  int integerPlace = 0;
  size_t fractionPlace = 0;
  const int integerPlaces = p.IntegerPlaces;
  std::string_view text = p.Text;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? text.size() : close;
      out.append(text.substr(i + 1, end - i - 1));
      i = end;
      continue;
    }
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      if (integerPlaces == 0) out += integerDigits;  // "#.##" style without integer places
      if (!fractionDigits.empty()) out.push_back('.');
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        if (fractionPlace < fractionDigits.size()) out.push_back(fractionDigits[fractionPlace]);
        ++fractionPlace;
      } else {
        // The first place takes every digit beyond the places that follow it.
        if (integerPlace == 0) {
          const int64_t lead = static_cast<int64_t>(integerDigits.size()) - (integerPlaces - 1);
          if (lead > 0) out.append(integerDigits, 0, static_cast<size_t>(lead));
        } else {
          const int64_t pos = static_cast<int64_t>(integerDigits.size()) - (integerPlaces - integerPlace);
          if (pos >= 0) out.push_back(integerDigits[static_cast<size_t>(pos)]);
        }
        ++integerPlace;
      }
    } else if (c == ',' && !afterPoint) {
      // Grouping was applied to the digits themselves.
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string_view> PatternSections(std::string_view pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const size_t close = pattern.find(c, i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == ';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(pattern.substr(start));
  return sections;
}

// A valid number text for StrToFloatAnsi: digits with at most one point
// (at least one digit), an optional exponent with sign. Answers the decimal
// magnitude (position of the first significant digit relative to the point,
// plus the exponent, saturated) so that an out-of-range result can be told
// apart as an overflow or an underflow.
bool CheckFloatText(std::string_view t, int64_t& magnitude) {
  size_t i = 0;
  int64_t integerDigits = 0, leadingFractionZeros = 0;
  bool seenNonZero = false, anyDigit = false;
  for (; i < t.size() && IsDigit(t[i]); ++i) {
    anyDigit = true;
    if (t[i] != '0' || seenNonZero) {
      seenNonZero = true;
      ++integerDigits;
    }
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && IsDigit(t[i]); ++i) {
      anyDigit = true;
      if (!seenNonZero) {
        if (t[i] == '0')
          ++leadingFractionZeros;
        else
          seenNonZero = true;
      }
    }
  }
  if (!anyDigit) return false;
  int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) return false;
    for (; i < t.size() && IsDigit(t[i]); ++i) {
      exponent = std::min<int64_t>(exponent * 10 + (t[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  if (i != t.size()) return false;
  magnitude = (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;
  return true;
}

// 10^n for 0 <= n <= kMaxDecimals in extended precision; exact up to 10^27.
constexpr int kMaxDecimals = 20;
long double PowerOfTen(int n) {
  long double p = 1.0L;
  for (int i = 0; i < n; ++i) p *= 10.0L;
  return p;
}

}  // namespace

std::string StringReplaceAnsi(std::string_view s, std::string_view oldPattern, std::string_view newPattern) {
  if (oldPattern.empty()) return std::string(s);
  // Searching on after the inserted text equals searching the rest of the
  // original, so one left-to-right pass gives the same result.
  std::string out;
  out.reserve(s.size());
  size_t from = 0;
  for (size_t p = s.find(oldPattern); p != std::string_view::npos; p = s.find(oldPattern, from)) {
    out.append(s.substr(from, p - from));
    out.append(newPattern);
    from = p + oldPattern.size();
  }
  out.append(s.substr(from));
  return out;
}

std::string IntToStrAnsi(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string IntToHexAnsi(int64_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Negative values show their two's-complement bits.
  uint64_t bits = static_cast<uint64_t>(value);
  std::string out;
  do {
    out.push_back(kHex[bits & 15]);
    bits >>= 4;
  } while (bits != 0);
  if (digits > 0 && out.size() < static_cast<size_t>(digits)) out.append(static_cast<size_t>(digits) - out.size(), '0');
  std::reverse(out.begin(), out.end());
  return out;
}

int32_t StrToIntAnsi(std::string_view s) {
  int32_t value = 0;
  if (!TryParseInteger(s, value)) RaiseNotInteger(s);
  return value;
}

int32_t StrToIntDefAnsi(std::string_view s, int32_t defaultValue) {
  int32_t value = 0;
  return TryParseInteger(s, value) ? value : defaultValue;
}

bool TryStrToIntAnsi(std::string_view s, int32_t& value) { return TryParseInteger(s, value); }

int64_t StrToInt64DefAnsi(std::string_view s, int64_t defaultValue) {
  int64_t value = 0;
  return TryParseInteger(s, value) ? value : defaultValue;
}

std::string FloatToStrAnsi(double value) {
  // NaN and infinities have no number text.
  if (!std::isfinite(value) || value == 0) return "0";
  constexpr int kPrecision = 15;
  const TDecimalDigits d = SignificantDigits(std::fabs(value), kPrecision);
  std::string out = value < 0 ? "-" : "";
  const int64_t digitCount = static_cast<int64_t>(d.Digits.size());
  if (d.Exponent > kPrecision || d.Exponent < -3) {
    out.push_back(d.Digits[0]);
    if (digitCount > 1) {
      out.push_back('.');
      out.append(d.Digits, 1);
    }
    out.push_back('E');
    out += IntToStrAnsi(d.Exponent - 1);
  } else if (d.Exponent <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.Exponent), '0');
    out += d.Digits;
  } else if (d.Exponent >= digitCount) {
    out += d.Digits;
    out.append(static_cast<size_t>(d.Exponent - digitCount), '0');
  } else {
    out.append(d.Digits, 0, static_cast<size_t>(d.Exponent));
    out.push_back('.');
    out.append(d.Digits, static_cast<size_t>(d.Exponent));
  }
  return out;
}

std::string FormatFloatAnsi(std::string_view pattern, double value) {
  if (!std::isfinite(value)) value = 0;
  if (pattern.empty()) return FloatToStrAnsi(value);
  const std::vector<std::string_view> sections = PatternSections(pattern);
  const TFloatPattern positive = AnalysePattern(sections[0]);
  // The sign is decided by the value as written with the first section's places.
  std::string integerDigits, fractionDigits;
  RoundedFixedDigits(std::fabs(value), positive.FractionPlaces, integerDigits, fractionDigits);
  const bool isZero = integerDigits.empty() && fractionDigits.find_first_not_of('0') == std::string::npos;
  if (isZero && sections.size() >= 3 && !sections[2].empty()) {
    return ApplyPattern(AnalysePattern(sections[2]), 0, false);
  }
  if (value < 0 && !isZero) {
    if (sections.size() >= 2 && !sections[1].empty()) return ApplyPattern(AnalysePattern(sections[1]), -value, false);
    return ApplyPattern(positive, -value, true);
  }
  return ApplyPattern(positive, std::fabs(value), false);
}

double StrToFloatAnsi(std::string_view s) {
  size_t first = 0, last = s.size();
  while (first < last && s[first] == ' ') ++first;
  while (last > first && s[last - 1] == ' ') --last;
  std::string_view t = s.substr(first, last - first);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  int64_t magnitude = 0;
  if (!CheckFloatText(t, magnitude)) RaiseNotFloat(s);
  double value = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) RaiseNotFloat(s);  // beyond the largest double
    value = 0;                            // below the smallest one
  } else if (result.ec != std::errc() || result.ptr != t.data() + t.size()) {
    RaiseNotFloat(s);
  }
  return negative ? -value : value;
}

bool TryReadPDFNumber(std::string_view token, double& value) {
  bool negative = false;
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    negative = token[0] == '-';
    token.remove_prefix(1);
  }
  bool point = false, digit = false;
  for (char c : token) {
    if (c == '.' && !point) {
      point = true;
    } else if (IsDigit(c)) {
      digit = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  double read = 0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), read, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range) {
    // Below the smallest double reads as 0; a whole part that large is no number.
    const std::string_view whole = token.substr(0, token.find('.'));
    if (whole.find_first_not_of('0') != std::string_view::npos) return false;
    read = 0;
  } else if (result.ec != std::errc() || result.ptr != token.data() + token.size()) {
    return false;
  }
  value = negative ? -read : read;
  return true;
}

std::string FormatDateTimeAnsi(std::string_view pattern, TDateTime value) {
  return folio::FormatDateTime(pattern, value);
}

std::string BoolToTF(bool value) { return value ? "T" : "F"; }

bool TFToBool(std::string_view s) { return s == "T"; }

std::u16string AnsiToUnicodeRaw(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char b : s) out.push_back(b);
  return out;
}

std::string UnicodeToAnsiRaw(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

std::string WideToAnsi(std::u16string_view s) { return folio::WideToAnsiLossy(std::u16string(s)); }

std::u16string AsciiToWideString(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char b : s) out.push_back(b <= 126 ? char16_t{b} : char16_t{0xFFFD});
  return out;
}

std::string WideToLatin1Bytes(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c <= 0xFF) out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string FloatToStrPrecRef(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  // Readers hold reals in single precision or less; larger ones are clamped.
  constexpr double kLargestReal = 3.4028234663852886e38;
  value = std::clamp(value, -kLargestReal, kLargestReal);
  const int places = std::clamp(decimals, 0, kMaxDecimals);
  // The product is formed in extended precision, then rounded half to even
  // (the default rounding mode).
  const long double scaled = std::nearbyint(static_cast<long double>(value) * PowerOfTen(places));
  if (scaled == 0) return "0";
  const long double magnitude = std::fabs(scaled);
  std::string digits;
  if (magnitude < 18446744073709551616.0L) {  // 2^64
    digits = std::to_string(static_cast<unsigned long long>(magnitude));
  } else {
    // Huge values: the exact digits of the (integral) extended value.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, 0);
    if (result.ec != std::errc()) return "0";
    digits.assign(buffer, result.ptr);
  }
  if (places > 0) {
    const size_t minDigits = static_cast<size_t>(places) + 1;
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(places), 1, '.');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  // A whole number beyond the 64-bit range is no integer a reader can hold:
  // it is written as a real.
  constexpr std::string_view kLargestInteger = "9223372036854775807";
  if (digits.find('.') == std::string::npos &&
      (digits.size() > kLargestInteger.size() ||
       (digits.size() == kLargestInteger.size() && digits > kLargestInteger))) {
    digits += ".0";
  }
  return scaled < 0 ? Negated(std::move(digits)) : digits;
}

namespace {

// Decimals the exact integer path takes: a double's 53-bit significand times
// 5^4 stays below 2^63.
constexpr int kFastDecimals = 4;

// |Value| x 10^Places rounded half to even, when it is below 2^63. Value is
// Significand x 2^Exponent and 10^Places is 5^Places x 2^Places, so the
// product is Significand x 5^Places (exact in 64 bits) shifted by Exponent +
// Places: the same exact product FloatToStrPrecRef rounds in extended
// precision. False for NaN, infinities and larger magnitudes.
bool ScaledMagnitude(double Value, int Places, uint64_t& Scaled) {
  constexpr uint64_t kPowersOfFive[kFastDecimals + 1] = {1, 5, 25, 125, 625};
  const auto bits = std::bit_cast<uint64_t>(Value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0x7FF) return false;
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const uint64_t significand = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
  const int shift = (biased == 0 ? 1 : biased) - 1075 + Places;
  const uint64_t product = significand * kPowersOfFive[Places];
  if (shift >= 0) {
    if (product != 0 && (shift >= 63 || (product >> (63 - shift)) != 0)) return false;
    Scaled = product << shift;
    return true;
  }
  // The product is below 2^63, so 2^64 and more divide it to less than a half.
  if (shift <= -64) {
    Scaled = 0;
    return true;
  }
  const int drop = -shift;
  const uint64_t half = uint64_t{1} << (drop - 1);
  const uint64_t rest = product & ((half << 1) - 1);
  Scaled = product >> drop;
  if (rest > half || (rest == half && (Scaled & 1) != 0)) ++Scaled;
  return true;
}

}  // namespace

TNumberText::TNumberText(double Value, int Decimals, char Separator) {
  const int places = std::clamp(Decimals, 0, kMaxDecimals);
  uint64_t scaled = 0;
  if (places > kFastDecimals || !ScaledMagnitude(Value, places, scaled)) {
    FSlow = FloatToStrPrecRef(Value, Decimals);
    if (Separator != 0) FSlow.push_back(Separator);
    return;
  }
  // Written backwards from the end: the fraction without its trailing
  // zeros, the point, the whole part, the sign. A value that rounds to 0 is
  // "0", never "-0".
  char* at = FFast + sizeof FFast;
  FEnd = sizeof FFast;
  if (Separator != 0) *--at = Separator;
  const bool negative = scaled != 0 && std::signbit(Value);
  int fractionDigits = places;
  for (; fractionDigits > 0 && scaled % 10 == 0; --fractionDigits) scaled /= 10;
  if (fractionDigits > 0) {
    for (; fractionDigits > 0; --fractionDigits, scaled /= 10) *--at = static_cast<char>('0' + scaled % 10);
    *--at = '.';
  }
  do {
    *--at = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  } while (scaled != 0);
  if (negative) *--at = '-';
  FStart = static_cast<size_t>(at - FFast);
}

std::string FloatToStrPrec(double value, int decimals) { return std::string(TNumberText(value, decimals).View()); }

std::string IntToZeroPaddedStr(int64_t number, int width) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (number < 0) return std::string(w, '0');
  std::string text = IntToStrAnsi(number);
  if (text.size() < w) text.insert(0, w - text.size(), '0');
  return text;
}

std::string FloatToZeroPaddedStr(double value, int width, int decimals) {
  std::string text = FloatToStrPrec(value, decimals);
  // The sign follows the text, so a value that rounds to 0 is never "-0...".
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const int64_t padTo = static_cast<int64_t>(width) - (negative ? 1 : 0);
  if (static_cast<int64_t>(text.size()) < padTo) text.insert(0, static_cast<size_t>(padTo) - text.size(), '0');
  return negative ? Negated(std::move(text)) : text;
}

bool SameFloat(double a, double b) {
  if (a == b) return true;
  const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1E-12, 1E-12);
  return std::fabs(a - b) <= tolerance;
}

bool IsSingleNaN(uint32_t pattern) { return (pattern & 0x7F800000u) == 0x7F800000u && (pattern & 0x007FFFFFu) != 0; }

}  // namespace folio::pdf
