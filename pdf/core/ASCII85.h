#pragma once
// The two text filters: ASCII85Decode and ASCIIHexDecode.
#include <string>
#include <string_view>

namespace folio::pdf {

// Characters '!' to 'u' are base-85 digits, 'z' stands for "!!!!!", other
// characters except '~' are dropped, and the text ends at the first "~>".
// Only text that then ends in "~>" is decoded; other text gives an empty
// result. Full groups whose value passes 2^32 - 1 give four zero bytes.
std::string ASCII85DecodeString(std::string_view Text);

// The data up to the first ">" (the end mark) read as the inside of a
// hexadecimal string (HexStringToBytes): letters and digits count, other
// bytes are dropped, an odd count is padded with "0".
std::string ASCIIHexDecodeString(std::string_view Data);

}  // namespace folio::pdf
