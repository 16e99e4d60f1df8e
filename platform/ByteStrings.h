#pragma once
// 8-bit strings as the engine and the image layer both handle them (names,
// keys, metadata texts): 1-based slicing, trimming and case. Case comes in
// two kinds, named for what they fold:
//   ...Ascii     folds the letters a-z and A-Z only; every other byte stays.
//   ...CodePage  reads the bytes in the project's code page (Windows-1252,
//                platform/Codepage.h) and folds ASCII and Latin-1 letters.
// Neither depends on the process locale.
#include <string>
#include <string_view>

namespace folio {

// 1-based position of the first SubStr in S; 0 when absent or either is empty.
int FindBytes(std::string_view SubStr, std::string_view S);
// Count bytes from the 1-based Index (an Index below 1 counts as 1), clipped
// to the string; empty for a Count below 1.
std::string CopyBytes(std::string_view S, int Index, int Count);
// Removes spaces and control characters (codes 0..32) from both ends.
std::string TrimControls(std::string_view S);

std::string UpperCaseAscii(std::string_view S);
std::string LowerCaseAscii(std::string_view S);
std::string UpperCaseCodePage(std::string_view S);
std::string LowerCaseCodePage(std::string_view S);
// UTF-16 text with ASCII and Latin-1 letters folded (U+00D7 and U+00F7 are
// no letters); everything else stays.
std::u16string UpperCaseLatin1(std::u16string_view S);
std::u16string LowerCaseLatin1(std::u16string_view S);

}  // namespace folio
