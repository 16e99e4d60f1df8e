/*
 * Converts between single code-page bytes and UTF-16 units. Windows-1252 uses a constant table in
 * both directions. The other code pages are only read, through 256-entry tables that iconv fills
 * on first request and that stay cached for the life of the process. CodePageByteToWide and
 * IsKnownCodePage both go through ByteTable, which remembers a failed lookup as well as a finished
 * table.
 */
#include "platform/Codepage.h"

#include <iconv.h>

#include <array>
#include <map>
#include <mutex>

namespace folio {
namespace {

// Bytes 0x80..0x9F of Windows-1252; the rest equal their code.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t AnsiByteToWide(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

std::optional<unsigned char> WideToAnsiByte(char16_t ch) {
  // U+0080..U+009F must not pass straight through, as most of those bytes mean another character.
  // The search below turns U+20AC into 0x80 and U+0081 into 0x81, while U+0080 has no byte.
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<unsigned char>(ch);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == ch) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

std::u16string AnsiToWide(const std::string& bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (unsigned char b : bytes) text.push_back(AnsiByteToWide(b));
  return text;
}

std::string WideToAnsiLossy(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i];
    // A surrogate pair is one character and gives one "?".
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      bytes.push_back('?');
      continue;
    }
    // A surrogate without its partner arrives here, has no byte and becomes one "?".
    const auto b = WideToAnsiByte(ch);
    bytes.push_back(b ? static_cast<char>(*b) : '?');
  }
  return bytes;
}

std::optional<std::string> WideToAnsiExact(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t ch : text) {
    const auto b = WideToAnsiByte(ch);
    // A surrogate pair needs no case of its own: its first half already has no byte and ends the
    // conversion.
    if (!b) return std::nullopt;
    bytes.push_back(static_cast<char>(*b));
  }
  return bytes;
}

namespace {

// The converter's name of a Windows code page; empty when unknown.
std::string ConverterName(int32_t CodePage) {
  // The public functions answer 1252 from the constant table before they ask for a converter.
  switch (CodePage) {
    case 437:
    case 850:
    case 852:
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
      return "CP" + std::to_string(CodePage);
    case 1361:
      return "JOHAB";
    default:
      if (CodePage >= 1250 && CodePage <= 1258) return "CP" + std::to_string(CodePage);
      return {};
  }
}

// 0xFFFF marks a byte without a character.
using TByteTable = std::array<char16_t, 256>;

// The table of a code page, made once; nothing when the converter is missing.
const TByteTable* ByteTable(int32_t CodePage) {
  // The lock is held while a table is built, so threads asking for the same page build it once.
  // Entries are never erased and map nodes do not move, so the returned pointer stays valid after
  // the lock is released.
  static std::mutex lock;
  static std::map<int32_t, std::optional<TByteTable>> tables;
  std::lock_guard guard(lock);
  // An entry without a table records a missing converter, which is not tried again.
  if (auto found = tables.find(CodePage); found != tables.end()) return found->second ? &*found->second : nullptr;
  std::optional<TByteTable> table;
  const std::string name = ConverterName(CodePage);
  // Naming the byte order keeps iconv from writing a byte-order mark, which would spoil the
  // two-byte check below. The value -1 is iconv_open's own sign of failure.
  iconv_t cd = name.empty() ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-16LE", name.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    table.emplace();
    for (int b = 0; b < 256; ++b) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh state for each byte
      char in = static_cast<char>(b);
      char out[8] = {};
      char* inPtr = &in;
      char* outPtr = out;
      size_t inLeft = 1;
      size_t outLeft = sizeof out;
      const size_t converted = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
      // Code pages that compose accents hold a base letter back until flushed.
      if (converted != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
      // Exactly two bytes mean one UTF-16 unit: AC 20 becomes 0x20AC. A lone lead byte is
      // incomplete input, so iconv fails and the entry becomes 0xFFFF.
      const size_t produced = sizeof out - outLeft;
      (*table)[b] =
          converted != static_cast<size_t>(-1) && inLeft == 0 && produced == 2
              ? static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8)
              : char16_t{0xFFFF};
    }
    iconv_close(cd);
  }
  auto& slot = tables[CodePage];
  slot = table;
  return slot ? &*slot : nullptr;
}

}  // namespace

std::optional<char16_t> CodePageByteToWide(int32_t CodePage, unsigned char Byte) {
  if (CodePage == 1252) return AnsiByteToWide(Byte);
  const TByteTable* table = ByteTable(CodePage);
  if (!table || (*table)[Byte] == 0xFFFF) return std::nullopt;
  return (*table)[Byte];
}

bool IsKnownCodePage(int32_t CodePage) { return CodePage == 1252 || ByteTable(CodePage) != nullptr; }

}  // namespace folio
