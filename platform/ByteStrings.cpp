/*
 * Slices, trims and folds 8-bit strings without consulting the process locale. The code-page case
 * functions widen the bytes to UTF-16, fold them with the Latin-1 functions and narrow the result
 * again. Inputs are views and results are new strings, so calls share no state.
 */
#include "platform/ByteStrings.h"

#include <algorithm>

#include "platform/Codepage.h"

namespace folio {
namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// blank.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

char16_t FoldUpper(char16_t c) {
  // U+00FF stays, because its capital U+0178 does not lie 0x20 below it.
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  return c;
}

char16_t FoldLower(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 0x20);
  return c;
}

}  // namespace

int FindBytes(std::string_view SubStr, std::string_view S) {
  if (SubStr.empty() || S.empty()) return 0;
  const size_t found = S.find(SubStr);
  // Adding 1 keeps 0 free for "absent": "b" in "abc" gives 2.
  return found == std::string_view::npos ? 0 : static_cast<int>(found + 1);
}

std::string CopyBytes(std::string_view S, int Index, int Count) {
  const int64_t start = std::max<int64_t>(Index, 1) - 1;
  if (Count <= 0 || start >= static_cast<int64_t>(S.size())) return {};
  return std::string(S.substr(static_cast<size_t>(start), static_cast<size_t>(Count)));
}

std::string TrimControls(std::string_view S) {
  const auto first = std::find_if_not(S.begin(), S.end(), IsBlankOrControl);
  // base() points just past the last kept byte. In an all-blank string first is the end and last
  // the beginning, hence the comparison below.
  const auto last = std::find_if_not(S.rbegin(), S.rend(), IsBlankOrControl).base();
  return first < last ? std::string(first, last) : std::string();
}

std::string UpperCaseAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LowerCaseAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::u16string UpperCaseLatin1(std::u16string_view S) {
  std::u16string out(S);
  std::transform(out.begin(), out.end(), out.begin(), FoldUpper);
  return out;
}

std::u16string LowerCaseLatin1(std::u16string_view S) {
  std::u16string out(S);
  std::transform(out.begin(), out.end(), out.begin(), FoldLower);
  return out;
}

std::string UpperCaseCodePage(std::string_view S) {
  // Characters of the bytes 0x80..0x9F lie outside the Latin-1 fold, so 0x9A stays 0x9A.
  return WideToAnsiLossy(UpperCaseLatin1(AnsiToWide(std::string(S))));
}

std::string LowerCaseCodePage(std::string_view S) {
  return WideToAnsiLossy(LowerCaseLatin1(AnsiToWide(std::string(S))));
}

}  // namespace folio
