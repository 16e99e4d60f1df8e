#pragma once
// The two text filters: ASCII85Decode and ASCIIHexDecode.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/Predictors.h"

namespace folio::pdf {

// Characters '!' to 'u' are base-85 digits, 'z' stands for "!!!!!", other
// characters except '~' are dropped, and the text ends at the first "~>".
// Only text that then ends in "~>" is decoded; other text gives an empty
// result. Full groups whose value passes 2^32 - 1 give four zero bytes.
std::string ASCII85DecodeString(std::string_view Text);
// The same into Output, stopping once Limit bytes are out (deLimit with
// those bytes when more would follow); text that does not end in "~>" gives
// nothing (deDamaged).
TDecodeEnd ASCII85DecodeBounded(std::string_view Text, uint64_t Limit, std::string& Output);

// The data up to the first ">" (the end mark) read as the inside of a
// hexadecimal string (HexStringToBytes): letters and digits count, other
// bytes are dropped, an odd count is padded with "0".
std::string ASCIIHexDecodeString(std::string_view Data);
// The same into Output, reading no more text than the first Limit bytes and
// one more take: deLimit with Limit bytes when more would follow.
TDecodeEnd ASCIIHexDecodeBounded(std::string_view Data, uint64_t Limit, std::string& Output);

}  // namespace folio::pdf
