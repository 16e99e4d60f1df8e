#pragma once
// The LZW decoder of the LZWDecode filter, TIFF strips and GIF image data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/core/ByteSource.h"
#include "pdf/core/Predictors.h"

namespace folio::pdf {

enum class TPDFLZWFillOrder {
  foBottom,  // codes packed least significant bit first (GIF)
  foTop,     // most significant bit first (PDF, TIFF)
};

// The LZW codes its input gives, decoded as their reader asks. Codes are
// read until the end code or until the input holds fewer bits than one
// code. A first code (at the start or after a clear code) that is no
// literal ends the data; a code beyond the next table slot is read as the
// slot being defined. A full table stays as it is until a clear code.
class TLZWSource final : public TByteSource {
public:
  static constexpr uint32_t kMinCodeSize = 2;
  static constexpr uint32_t kMaxCodeSize = 12;

  // Input is not owned and must outlive the source. An initial code size
  // outside kMinCodeSize..kMaxCodeSize decodes nothing (deFailed).
  TLZWSource(TByteSource& Input, TPDFLZWFillOrder FillOrder, bool EarlyChange, uint32_t InitialCodeSize);

  uint64_t Taken() const override { return FInput.Consumed(); }

protected:
  size_t Produce(char* Out, size_t Want) override;

private:
  static constexpr uint32_t kTableSize = 1u << kMaxCodeSize;
  static constexpr uint32_t kNoCode = UINT32_MAX;

  void ResetCodeSize();
  // The next code, or the end code once the input holds too few bits.
  uint32_t ReadCode();
  // More input bytes at hand; false at the end of the input.
  bool NextInput();
  // Reports the input bytes read so far.
  void ReportInput();
  // Fills the next slot, unless the table is full, with Prefix's string and
  // the byte Last.
  void AddEntry(uint32_t Prefix, uint8_t Last);
  // Writes the string of Code backwards, its last byte just before End.
  void WriteString(uint32_t Code, char* End) const;

  TFilterInput FInput;
  // The input bytes at hand, read byte by byte; what was read of them is
  // reported to FInput at the end of each read.
  const char* FNext = nullptr;
  const char* FEnd = nullptr;
  TPDFLZWFillOrder FFillOrder;
  bool FEarlyChange;
  uint32_t FInitialCodeSize;
  bool FDone = false;

  uint64_t FBits = 0;  // bits read from the input and not yet taken
  uint32_t FBitCount = 0;
  uint32_t FCodeSize = 0;
  uint32_t FClearCode = 0;
  uint32_t FEOICode = 0;
  uint32_t FNextCode = 0;    // the table slot to fill next; kTableSize when full
  uint32_t FChangeCode = 0;  // filling this slot widens the code
  uint32_t FPrevious = kNoCode;

  // The code table: each entry is the string of its prefix entry and one
  // byte more (Last); First is its first byte, Length its length. Where
  // the prefix's string stands whole in the reader's buffer of this read
  // (Stamp is the read's), the entry's string is copied from there instead
  // of followed back through its prefixes.
  struct TTable {
    std::array<uint16_t, kTableSize> Prefix{};
    std::array<uint8_t, kTableSize> Last{};
    std::array<uint8_t, kTableSize> First{};
    std::array<uint16_t, kTableSize> Length{};
    std::array<size_t, kTableSize> At{};
    std::array<uint64_t, kTableSize> Stamp{};
  };
  std::unique_ptr<TTable> FTable;
  uint64_t FRead = 0;           // reads so far: the stamp of this one
  size_t FPreviousAt = 0;       // where the previous string stands
  uint64_t FPreviousStamp = 0;  // the read it was written whole in
  // A string the reader did not take whole: its bytes still to give.
  std::array<char, kTableSize> FPending{};
  size_t FPendingAt = 0, FPendingEnd = 0;
};

// The decoder with the settings of its callers (the LZWDecode filter, TIFF
// strips, GIF image data); one object may decode several inputs in turn,
// each afresh.
class TPDFLZWDecompressor {
public:
  static constexpr uint32_t kMinCodeSize = TLZWSource::kMinCodeSize;
  static constexpr uint32_t kMaxCodeSize = TLZWSource::kMaxCodeSize;

  TPDFLZWDecompressor() = default;

  // The decoded data; output beyond DecodedSizeLimit() gives an empty
  // result.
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
  TPDFLZWFillOrder FFillOrder = TPDFLZWFillOrder::foTop;
  bool FEarlyChange = false;
  uint32_t FInitialCodeSize = 9;
};

}  // namespace folio::pdf
