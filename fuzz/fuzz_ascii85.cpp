// The ASCII85 and ASCIIHex decoders must answer every text, give back
// whatever a plain encoder made of the input, and decode text given and
// read a few bytes at a time alike.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/PiecewiseSource.h"
#include "pdf/core/ASCII85.h"

using namespace folio::pdf;

namespace {

std::string ASCII85Encode(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - i);
    uint32_t value = 0;
    for (size_t k = 0; k < 4; ++k) value = value << 8 | (k < n ? uint8_t(bytes[i + k]) : 0);
    if (n == 4 && value == 0) {
      out += 'z';
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = char('!' + value % 85);
      value /= 85;
    }
    out.append(group, n + 1);
    if (i % 60 == 0) out += '\n';
  }
  return out + "~>";
}

std::string HexEncode(std::string_view bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out + ">";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // 'z' is the longest expansion: four bytes for one character.
  if (ASCII85DecodeString(text).size() > 4 * size) __builtin_trap();
  if (ASCIIHexDecodeString(text).size() > (size + 1) / 2) __builtin_trap();
  if (ASCII85DecodeString(ASCII85Encode(text)) != text) __builtin_trap();
  if (ASCIIHexDecodeString(HexEncode(text)) != text) __builtin_trap();
  {
    fuzzing::TPiecewiseSource pieces(text, text);
    TASCII85Source decoder(pieces);
    if (fuzzing::ReadInPieces(decoder, text.substr(size / 2)) != ASCII85DecodeString(text)) __builtin_trap();
  }
  {
    fuzzing::TPiecewiseSource pieces(text, text);
    TASCIIHexSource decoder(pieces);
    if (fuzzing::ReadInPieces(decoder, text.substr(size / 2)) != ASCIIHexDecodeString(text)) __builtin_trap();
  }
  return 0;
}
