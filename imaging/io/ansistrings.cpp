/*
 * Turns an int into decimal text and parses text back, answering the caller's default for text
 * that is not wholly a number, trailing spaces included.
 */
#include "imaging/io/ansistrings.h"

#include <algorithm>
#include <cstdint>

namespace folio::imaging {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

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
  // A sign or prefix with no digit after it, such as "-" or "$", ends here.
  if (i == S.size()) return Default;
  // Hexadecimal spells the 32 bits themselves (so $FFFFFFFF is -1); decimal must fit the signed range.
  const uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
  uint64_t value = 0;
  for (; i < S.size(); ++i) {
    const int digit = HexDigit(S[i]);
    if (digit < 0 || digit >= base) return Default;
    value = value * base + static_cast<unsigned>(digit);
    // Checked after each digit, so value never overflows 64 bits, however long the text.
    if (value > limit) return Default;
  }
  // Negated as unsigned: "-2147483648" wraps to 0x80000000, the lowest int, without signed
  // overflow.
  const auto bits = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
  return static_cast<int32_t>(bits);
}

}  // namespace folio::imaging
