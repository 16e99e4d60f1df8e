#include "pdf/core/ASCII85.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "pdf/core/Structure.h"

namespace folio::pdf {

namespace {

constexpr uint64_t kMaxGroupValue = 0xFFFFFFFFu;
constexpr uint32_t kPaddingDigit = 'u' - '!';

// Characters that survive cleaning, up to the first "~>"; 'z' is kept as
// itself and expanded while decoding, so the text never grows.
std::string CleanASCII85(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c >= '!' && c <= 'u') || c == 'z') {
      cleaned += c;
    } else if (c == '~') {
      cleaned += c;
      // "~>" ends the data; nothing after it belongs to them.
      if (i + 1 < text.size() && text[i + 1] == '>') {
        cleaned += '>';
        break;
      }
    }
  }
  return cleaned;
}

void AppendGroup(std::string& out, uint64_t value, size_t byteCount) {
  for (size_t i = 0; i < byteCount; ++i) out += static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

}  // namespace

std::string ASCII85DecodeString(std::string_view Text) {
  std::string out;
  ASCII85DecodeBounded(Text, UINT64_MAX, out);
  return out;
}

TDecodeEnd ASCII85DecodeBounded(std::string_view Text, uint64_t Limit, std::string& Output) {
  Output.clear();
  std::string cleaned = CleanASCII85(Text);
  if (cleaned.size() < 2 || cleaned.compare(cleaned.size() - 2, 2, "~>") != 0) return TDecodeEnd::deDamaged;
  cleaned.resize(cleaned.size() - 2);

  std::string& out = Output;
  // 'z' gives four bytes for one character: the output is sized as it comes.
  out.reserve(static_cast<size_t>(std::min<uint64_t>(cleaned.size() / 5 * 4 + 4, Limit)));
  uint32_t digits[5];
  size_t count = 0;
  auto addDigit = [&](uint32_t digit) {
    digits[count++] = digit;
    if (count < 5) return;
    uint64_t value = 0;
    for (uint32_t d : digits) value = value * 85 + d;
    AppendGroup(out, value > kMaxGroupValue ? 0 : value, 4);
    count = 0;
  };
  for (char c : cleaned) {
    if (c == 'z') {
      for (int i = 0; i < 5; ++i) addDigit(0);
    } else {
      addDigit(static_cast<uint8_t>(c) - uint32_t{'!'});
    }
    if (out.size() > Limit) {
      out.resize(static_cast<size_t>(Limit));
      return TDecodeEnd::deLimit;
    }
  }
  if (count >= 2) {
    const size_t kept = count - 1;
    while (count < 5) digits[count++] = kPaddingDigit;
    uint64_t value = 0;
    for (uint32_t d : digits) value = value * 85 + d;
    AppendGroup(out, value >= kMaxGroupValue ? 0 : value, kept);
  }
  if (out.size() > Limit) {
    out.resize(static_cast<size_t>(Limit));
    return TDecodeEnd::deLimit;
  }
  return TDecodeEnd::deComplete;
}

std::string ASCIIHexDecodeString(std::string_view Data) {
  std::string out;
  ASCIIHexDecodeBounded(Data, UINT64_MAX, out);
  return out;
}

TDecodeEnd ASCIIHexDecodeBounded(std::string_view Data, uint64_t Limit, std::string& Output) {
  const std::string_view digits = Data.substr(0, Data.find('>'));
  std::string wrapped;
  wrapped.reserve(digits.size() + 2);
  wrapped += '<';
  wrapped.append(digits);
  wrapped += '>';
  // One byte beyond the limit tells text that would pass it.
  Output = HexStringToBytes(wrapped, Limit < UINT64_MAX ? Limit + 1 : Limit);
  if (Output.size() <= Limit) return TDecodeEnd::deComplete;
  Output.resize(static_cast<size_t>(Limit));
  return TDecodeEnd::deLimit;
}

}  // namespace folio::pdf
