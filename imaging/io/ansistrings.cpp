#include "imaging/io/ansistrings.h"

#include <algorithm>
#include <cstdint>

#include "platform/Codepage.h"

namespace folio::imaging {
namespace {

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

char16_t FoldUpper(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  return c;
}

char16_t FoldLower(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
  return c;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string TrimAnsiString(const std::string& S) {
  const auto first = std::find_if_not(S.begin(), S.end(), IsBlankOrControl);
  const auto last = std::find_if_not(S.rbegin(), S.rend(), IsBlankOrControl).base();
  return first < last ? std::string(first, last) : std::string();
}

std::u16string UpperCaseWide(const std::u16string& S) {
  std::u16string result = S;
  std::transform(result.begin(), result.end(), result.begin(), FoldUpper);
  return result;
}

std::u16string LowerCaseWide(const std::u16string& S) {
  std::u16string result = S;
  std::transform(result.begin(), result.end(), result.begin(), FoldLower);
  return result;
}

std::string UpperCaseAnsiString(const std::string& S) { return WideToAnsiLossy(UpperCaseWide(AnsiToWide(S))); }
std::string LowerCaseAnsiString(const std::string& S) { return WideToAnsiLossy(LowerCaseWide(AnsiToWide(S))); }

std::string IntToAnsiString(int Value) { return std::to_string(Value); }

int AnsiStringToIntDef(const std::string& S, int Default) {
  size_t i = S.find_first_not_of(' ');
  if (i == std::string::npos) return Default;
  bool negative = false;
  if (S[i] == '+' || S[i] == '-') negative = S[i++] == '-';
  int base = 10;
  if (i < S.size() && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == S.size()) return Default;
  // Hexadecimal spells the 32 bits themselves (so $FFFFFFFF is -1); decimal must fit the signed range.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
  uint64_t value = 0;
  for (; i < S.size(); ++i) {
    const int digit = HexDigit(S[i]);
    if (digit < 0 || digit >= base) return Default;
    value = value * base + static_cast<unsigned>(digit);
    if (value > limit) return Default;
  }
  const auto bits = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
  return static_cast<int32_t>(bits);
}

std::string CopyAnsiString(const std::string& S, int Index, int Count) {
  const int64_t start = std::max<int64_t>(Index, 1) - 1;
  const auto length = static_cast<int64_t>(S.size());
  if (start >= length || Count <= 0) return {};
  return S.substr(static_cast<size_t>(start), static_cast<size_t>(std::min<int64_t>(Count, length - start)));
}

int PosInAnsiString(const std::string& SubStr, const std::string& S) {
  if (SubStr.empty()) return 0;
  const size_t found = S.find(SubStr);
  return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

}  // namespace folio::imaging
