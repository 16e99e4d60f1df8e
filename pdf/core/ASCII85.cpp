#include "pdf/core/ASCII85.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "pdf/core/Structure.h"

namespace folio::pdf {

namespace {

constexpr uint64_t kMaxGroupValue = 0xFFFFFFFFu;
constexpr uint32_t kPaddingDigit = 'u' - '!';

// Characters that ASCII85 text keeps: digits, 'z' and '~'.
bool KeptInASCII85(char c) { return (c >= '!' && c <= 'u') || c == 'z' || c == '~'; }

// Text that holds nothing but white space and its marks.
bool IsEmptyASCII85(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (IsPDFWhitespace(c)) continue;
    kept.push_back(c);
    if (kept.size() > 4) return false;
  }
  return kept.empty() || kept == "~>" || kept == "<~~>";
}

}  // namespace

// --------------------------------------------------------- TASCII85Source

TASCII85Source::TASCII85Source(TByteSource& Input) : FInput(Input) {}

bool TASCII85Source::FindText() {
  // The text runs to the first "~>"; from a source that decodes it is read
  // that far, searching only what each read adds.
  std::string_view all;
  size_t mark = std::string_view::npos;
  if (FInput.InMemory()) {
    all = FInput.Peek();
    mark = all.find("~>");
    FInput.Consume(mark == std::string_view::npos ? all.size() : mark + 2);
  } else {
    for (std::string_view input = FInput.Peek(); !input.empty(); input = FInput.Peek()) {
      const size_t from = FRead.empty() ? 0 : FRead.size() - 1;
      FRead.append(input);
      FInput.Consume(input.size());
      mark = FRead.find("~>", from);
      if (mark != std::string::npos) break;
    }
    all = FRead;
  }
  if (mark != std::string_view::npos) {
    FText = all.substr(0, mark);
    return true;
  }
  // Without that pair, the text still ends in "~>" when its last two kept
  // characters are those, with only dropped ones between and after.
  size_t last = all.size();
  while (last > 0 && !KeptInASCII85(all[last - 1])) --last;
  size_t before = last > 0 ? last - 1 : 0;
  while (before > 0 && !KeptInASCII85(all[before - 1])) --before;
  if (last > 0 && before > 0 && all[before - 1] == '~' && all[last - 1] == '>') {
    FText = all.substr(0, before - 1);
    return true;
  }
  Finish(IsEmptyASCII85(all) ? TDecodeEnd::deComplete : TDecodeEnd::deDamaged);
  return false;
}

void TASCII85Source::KeepGroup(uint64_t Value, size_t Count) {
  for (size_t i = 0; i < Count; ++i) FBytes[i] = static_cast<char>((Value >> (24 - 8 * i)) & 0xFF);
  FBytesAt = 0;
  FBytesEnd = Count;
}

void TASCII85Source::AddDigit(uint32_t Digit) {
  FDigits[FDigitCount++] = Digit;
  if (FDigitCount < 5) return;
  uint64_t value = 0;
  for (uint32_t d : FDigits) value = value * 85 + d;
  KeepGroup(value > kMaxGroupValue ? 0 : value, 4);
  FDigitCount = 0;
}

size_t TASCII85Source::Produce(char* Out, size_t Want) {
  if (!FStarted) {
    FStarted = true;
    FDone = !FindText();
  }
  size_t given = 0;
  while (given < Want) {
    if (FBytesAt < FBytesEnd) {
      const size_t count = std::min(Want - given, FBytesEnd - FBytesAt);
      std::copy_n(FBytes + FBytesAt, count, Out + given);
      FBytesAt += count;
      given += count;
      continue;
    }
    if (FDone) break;
    if (FAt == FText.size()) {
      // A last group of n characters (2 to 4) is padded with 'u' and gives
      // n - 1 bytes.
      FDone = true;
      if (FDigitCount >= 2) {
        const size_t kept = FDigitCount - 1;
        while (FDigitCount < 5) FDigits[FDigitCount++] = kPaddingDigit;
        uint64_t value = 0;
        for (uint32_t d : FDigits) value = value * 85 + d;
        KeepGroup(value >= kMaxGroupValue ? 0 : value, kept);
      }
      continue;
    }
    const char c = FText[FAt++];
    // 'z' cannot complete more than one group, so its bytes fit FBytes.
    if (c == 'z') {
      for (int i = 0; i < 5; ++i) AddDigit(0);
    } else if (KeptInASCII85(c)) {
      AddDigit(static_cast<uint8_t>(c) - uint32_t{'!'});
    }
  }
  return given;
}

std::string ASCII85DecodeString(std::string_view Text) {
  std::string out;
  ASCII85DecodeBounded(Text, UINT64_MAX, out);
  return out;
}

TDecodeEnd ASCII85DecodeBounded(std::string_view Text, uint64_t Limit, std::string& Output) {
  TMemorySource input(Text);
  TASCII85Source decoder(input);
  return ReadWhole(decoder, Limit, Output);
}

// -------------------------------------------------------- TASCIIHexSource

size_t TASCIIHexSource::Produce(char* Out, size_t Want) {
  size_t given = 0;
  while (given < Want && !FDone) {
    const std::string_view input = FInput.Peek();
    FDone = input.empty();
    size_t used = 0;
    for (; used < input.size() && given < Want; ++used) {
      const char c = input[used];
      if (c == '>') {
        FDone = true;
        ++used;
        break;
      }
      if (!IsHexStringDigit(c)) continue;
      if (FHaveHigh) {
        Out[given++] = HexPairToByte(FHigh, c);
        FHaveHigh = false;
      } else {
        FHigh = c;
        FHaveHigh = true;
      }
    }
    FInput.Consume(used);
  }
  // An odd count is padded with "0": the last byte, once there is room.
  if (FDone && FHaveHigh && given < Want) {
    Out[given++] = HexPairToByte(FHigh, '0');
    FHaveHigh = false;
  }
  return given;
}

std::string ASCIIHexDecodeString(std::string_view Data) {
  std::string out;
  ASCIIHexDecodeBounded(Data, UINT64_MAX, out);
  return out;
}

TDecodeEnd ASCIIHexDecodeBounded(std::string_view Data, uint64_t Limit, std::string& Output) {
  TMemorySource input(Data);
  TASCIIHexSource decoder(input);
  return ReadWhole(decoder, Limit, Output);
}

}  // namespace folio::pdf
