#pragma once
// The two text filters: ASCII85Decode and ASCIIHexDecode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/ByteSource.h"

namespace folio::pdf {

// Characters '!' to 'u' are base-85 digits, 'z' stands for "!!!!!", other
// characters except '~' are dropped, and the text ends at the first "~>".
// Only text that then ends in "~>" is decoded; other text gives an empty
// result. Full groups whose value passes 2^32 - 1 give four zero bytes.
std::string ASCII85DecodeString(std::string_view Text);
// The same into Output, stopping once Limit bytes are out (deLimit with
// those bytes when more would follow); text that does not end in "~>"
// gives nothing, deDamaged unless it holds nothing but white space.
TDecodeEnd ASCII85DecodeBounded(std::string_view Text, uint64_t Limit, std::string& Output);

// ASCII85DecodeString's bytes as their reader asks. Whether the text ends
// in "~>" is known only where its end mark stands: from a source that
// decodes, the text is read up to its mark first (all of it when it has
// none); the stored data are searched in place.
class TASCII85Source final : public TByteSource {
public:
  // Input is not owned and must outlive the source.
  explicit TASCII85Source(TByteSource& Input);

  uint64_t Taken() const override { return FInput.Consumed(); }

protected:
  size_t Produce(char* Out, size_t Want) override;

private:
  // Sets FText to the text before the end mark; false (the data finished)
  // when the text has none.
  bool FindText();
  // One base-85 digit; a fifth completes a group.
  void AddDigit(uint32_t Digit);
  // The bytes of a group's value, most significant first.
  void KeepGroup(uint64_t Value, size_t Count);

  TFilterInput FInput;
  std::string FRead;       // text read from a source that decodes
  std::string_view FText;  // the text to decode, without its end mark
  size_t FAt = 0;
  bool FStarted = false;
  bool FDone = false;
  uint32_t FDigits[5] = {};
  size_t FDigitCount = 0;
  char FBytes[4] = {};  // a group's bytes not yet given
  size_t FBytesAt = 0, FBytesEnd = 0;
};

// The data up to the first ">" (the end mark) read as the inside of a
// hexadecimal string (HexStringToBytes): letters and digits count, other
// bytes are dropped, an odd count is padded with "0".
std::string ASCIIHexDecodeString(std::string_view Data);
// The same into Output, stopping once Limit bytes are out: deLimit with
// Limit bytes when more would follow.
TDecodeEnd ASCIIHexDecodeBounded(std::string_view Data, uint64_t Limit, std::string& Output);

// ASCIIHexDecodeString's bytes as their reader asks; nothing after the end
// mark is read.
class TASCIIHexSource final : public TByteSource {
public:
  // Input is not owned and must outlive the source.
  explicit TASCIIHexSource(TByteSource& Input) : FInput(Input) {}

  uint64_t Taken() const override { return FInput.Consumed(); }

protected:
  size_t Produce(char* Out, size_t Want) override;

private:
  TFilterInput FInput;
  char FHigh = 0;  // the first digit of a pair, when FHaveHigh
  bool FHaveHigh = false;
  bool FDone = false;
};

}  // namespace folio::pdf
