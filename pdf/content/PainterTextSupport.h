#pragma once
// Small helpers the painter's text files share.
#include <cstdint>
#include <string_view>

namespace folio::pdf {

// A text's width in parts that add up exactly over concatenation: the glyph
// widths in 1/1000 em, the characters (codes shown) and the blanks that
// word spacing moves.
struct TTextMeasure {
  int64_t Thousandths = 0;
  int64_t Chars = 0;
  int64_t Spaces = 0;
  TTextMeasure& operator+=(const TTextMeasure& Other) {
    Thousandths += Other.Thousandths;
    Chars += Other.Chars;
    Spaces += Other.Spaces;
    return *this;
  }
};

inline bool IsHighSurrogateUnit(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogateUnit(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Calls Visit(Key, Units) for each character of Text: a surrogate pair is
// one character whose key holds the high unit in its upper 16 bits (as the
// fonts key it), any other unit a character of its own.
template <typename TVisit>
void ForEachCharacter(std::u16string_view Text, TVisit&& Visit) {
  for (size_t i = 0; i < Text.size(); ++i) {
    if (IsHighSurrogateUnit(Text[i]) && i + 1 < Text.size() && IsLowSurrogateUnit(Text[i + 1])) {
      Visit(static_cast<uint32_t>(Text[i]) << 16 | Text[i + 1], Text.substr(i, 2));
      ++i;
      continue;
    }
    Visit(static_cast<uint32_t>(Text[i]), Text.substr(i, 1));
  }
}

}  // namespace folio::pdf
