#pragma once
// The LZW decoder of the LZWDecode filter, TIFF strips and GIF image data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/Predictors.h"

namespace folio::pdf {

enum class TPDFLZWFillOrder {
  foBottom,  // codes packed least significant bit first (GIF)
  foTop,     // most significant bit first (PDF, TIFF)
};

// One object may decode several inputs in turn; each call starts afresh.
// Codes are read until the end code or until the input holds fewer bits than
// one code. A first code (at the start or after a clear code) that is no
// literal ends the data; a code beyond the next table slot is read as the
// slot being defined. A full table stays as it is until a clear code. Output
// beyond DecodedSizeLimit() gives an empty result.
class TPDFLZWDecompressor {
public:
  static constexpr uint32_t kMinCodeSize = 2;
  static constexpr uint32_t kMaxCodeSize = 12;

  TPDFLZWDecompressor() = default;

  std::string Decompress(std::string_view Input);
  // Decodes into Output until the data end or Limit bytes are out: deLimit
  // with those bytes when more would follow, deFailed (nothing) for an
  // initial code size outside 2..12, else deComplete.
  TDecodeEnd DecompressBounded(std::string_view Input, uint64_t Limit, std::string& Output);
  // Then undoes predictor 2 on byte samples when Parms.Predictor is 2
  // (UndoTIFFPredictorBytes); other predictors stay in the data.
  std::string Decompress(std::string_view Input, const TPDFLZWParms& Parms);

  TPDFLZWFillOrder FillOrder() const { return FFillOrder; }
  void SetFillOrder(TPDFLZWFillOrder Value) { FFillOrder = Value; }
  // The code widens one entry early (PDF's default, TIFF) instead of when
  // the table reaches the width's capacity (GIF).
  bool EarlyChange() const { return FEarlyChange; }
  void SetEarlyChange(bool Value) { FEarlyChange = Value; }
  // Code width at the start and after a clear code; 9 for PDF and TIFF, the
  // GIF minimum code size plus 1 for GIF. A width outside 2..12 decodes
  // nothing.
  uint32_t InitialCodeSize() const { return FInitialCodeSize; }
  void SetInitialCodeSize(uint32_t Value) { FInitialCodeSize = Value; }

private:
  static constexpr uint32_t kTableSize = 1u << kMaxCodeSize;
  static constexpr uint32_t kNoCode = UINT32_MAX;

  void ResetCodeSize();
  uint32_t ReadCode();
  // Reads codes to the end of the data; false when the output reached its
  // limit with more to come.
  bool DecodeCodes();
  // Appends the string of Code, or the part of it up to the output limit
  // (false).
  bool OutputString(uint32_t Code);
  // Fills the next slot, unless the table is full, with the string that
  // begins at Position of the output: Prefix's string and one byte more.
  void AddEntry(uint32_t Prefix, size_t Position);

  TPDFLZWFillOrder FFillOrder = TPDFLZWFillOrder::foTop;
  bool FEarlyChange = false;
  uint32_t FInitialCodeSize = 9;

  // Decoding state of one call.
  std::string_view FInput;
  uint64_t FBitPos = 0;  // bits of FInput already read
  uint32_t FCodeSize = 0;
  uint32_t FClearCode = 0;
  uint32_t FEOICode = 0;
  uint32_t FNextCode = 0;    // the table slot to fill next; kTableSize when full
  uint32_t FChangeCode = 0;  // filling this slot widens the code
  uint64_t FOutputLimit = 0;
  std::string FOutput;

  // The code table. Every string of an entry stands in the output already,
  // at FPosition (where its prefix was written), so that writing it again
  // is a copy; the one exception is the entry being defined by the code that
  // writes it, whose last byte, its first, follows at once. FLength counts
  // its bytes and FFirst is its first byte (a literal's only one).
  std::array<size_t, kTableSize> FPosition{};
  std::array<uint8_t, kTableSize> FFirst{};
  std::array<uint16_t, kTableSize> FLength{};
};

}  // namespace folio::pdf
