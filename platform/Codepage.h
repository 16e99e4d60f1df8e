#pragma once
// The "system ANSI code page" of the project: a fixed Windows-1252 table.
#include <cstdint>
#include <optional>
#include <string>

namespace folio {

// The character of one code-page byte (the five unassigned bytes map to the
// C1 control of the same value, as Windows does).
char16_t AnsiByteToWide(unsigned char byte);
// The byte of a character, or nothing when the code page has none.
std::optional<unsigned char> WideToAnsiByte(char16_t ch);

std::u16string AnsiToWide(const std::string& bytes);
// Characters without a byte become "?", as the system conversion does.
std::string WideToAnsiLossy(const std::u16string& text);
// Nothing when any character has no byte (passwords must never lose one).
std::optional<std::string> WideToAnsiExact(const std::u16string& text);

// Other Windows code pages (the single-byte ones and the single bytes of
// the double-byte ones: 437, 850, 852, 874, 932, 936, 949, 950, 1250 to 1258,
// 1361), from the C library's converters, never from the process locale.
// The character of one byte; nothing for a byte without one (a lead byte of
// a double-byte code page) or a code page the converters lack.
std::optional<char16_t> CodePageByteToWide(int32_t CodePage, unsigned char Byte);
// Whether the converters know the code page.
bool IsKnownCodePage(int32_t CodePage);

}  // namespace folio
