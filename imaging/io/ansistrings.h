#pragma once
// 8-bit strings of the image layer (metadata texts, tag values): trimming,
// case, numbers and slicing, over platform/ByteStrings.h. Case conversion
// uses the project's code page (Windows-1252) and folds ASCII and Latin-1
// letters only, the same on every machine.
#include <cstdint>
#include <string>

#include "platform/ByteStrings.h"

namespace folio::imaging {

// Removes spaces and control characters (codes 0..32) from both ends.
inline std::string TrimAnsiString(const std::string& S) { return TrimControls(S); }
inline std::string UpperCaseAnsiString(const std::string& S) { return UpperCaseCodePage(S); }
inline std::string LowerCaseAnsiString(const std::string& S) { return LowerCaseCodePage(S); }
inline std::u16string UpperCaseWide(const std::u16string& S) { return UpperCaseLatin1(S); }
inline std::u16string LowerCaseWide(const std::u16string& S) { return LowerCaseLatin1(S); }
std::string IntToAnsiString(int Value);
// The integer S spells: leading spaces, a sign, decimal digits or a hexadecimal
// number after "$" or "0x"; Default when S is no 32-bit integer.
int AnsiStringToIntDef(const std::string& S, int Default);
// Count characters from the 1-based Index, clipped to the string.
inline std::string CopyAnsiString(const std::string& S, int Index, int Count) { return CopyBytes(S, Index, Count); }
// 1-based position of the first SubStr in S; 0 when absent (or SubStr is empty).
inline int PosInAnsiString(const std::string& SubStr, const std::string& S) { return FindBytes(SubStr, S); }

}  // namespace folio::imaging
