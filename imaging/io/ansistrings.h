#pragma once
// 8-bit strings of the image layer (metadata texts, tag values): trimming,
// case, numbers and slicing. Case conversion goes through UTF-16 with the
// project's code page (Windows-1252) and folds ASCII and Latin-1 letters only,
// the same on every machine.
#include <cstdint>
#include <string>

namespace folio::imaging {

// Removes spaces and control characters (codes 0..32) from both ends.
std::string TrimAnsiString(const std::string& S);
std::string UpperCaseAnsiString(const std::string& S);
std::string LowerCaseAnsiString(const std::string& S);
std::u16string UpperCaseWide(const std::u16string& S);
std::u16string LowerCaseWide(const std::u16string& S);
std::string IntToAnsiString(int Value);
// The integer S spells: leading spaces, a sign, decimal digits or a hexadecimal
// number after "$" or "0x"; Default when S is no 32-bit integer.
int AnsiStringToIntDef(const std::string& S, int Default);
// Count characters from the 1-based Index, clipped to the string.
std::string CopyAnsiString(const std::string& S, int Index, int Count);
// 1-based position of the first SubStr in S; 0 when absent (or SubStr is empty).
int PosInAnsiString(const std::string& SubStr, const std::string& S);

}  // namespace folio::imaging
