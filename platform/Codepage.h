#pragma once
// The "system ANSI code page" of the project: a fixed Windows-1252 table.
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

}  // namespace folio
