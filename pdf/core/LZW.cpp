#include "pdf/core/LZW.h"

#include <algorithm>
#include <new>

namespace folio::pdf {

void TPDFLZWDecompressor::ResetCodeSize() {
  FCodeSize = FInitialCodeSize;
  FClearCode = 1u << (FInitialCodeSize - 1);
  FEOICode = FClearCode + 1;
  FNextCode = FClearCode + 2;
  FChangeCode = (1u << FCodeSize) - (FEarlyChange ? 2 : 1);
}

uint32_t TPDFLZWDecompressor::ReadCode() {
  // Only whole codes count: the bits left after the last one are padding.
  if (FBitPos + FCodeSize > uint64_t(FInput.size()) * 8) return FEOICode;
  const size_t byte = static_cast<size_t>(FBitPos >> 3);
  const uint32_t bit = static_cast<uint32_t>(FBitPos & 7);
  auto at = [this](size_t i) -> uint32_t { return i < FInput.size() ? static_cast<uint8_t>(FInput[i]) : 0; };
  const uint32_t mask = (1u << FCodeSize) - 1;
  uint32_t code;
  if (FFillOrder == TPDFLZWFillOrder::foTop) {
    const uint32_t window = (at(byte) << 16) | (at(byte + 1) << 8) | at(byte + 2);
    code = (window >> (24 - bit - FCodeSize)) & mask;
  } else {
    const uint32_t window = at(byte) | (at(byte + 1) << 8) | (at(byte + 2) << 16);
    code = (window >> bit) & mask;
  }
  FBitPos += FCodeSize;
  return code;
}

bool TPDFLZWDecompressor::OutputString(uint32_t Code) {
  const size_t length = FLength[Code];
  const size_t start = FOutput.size();
  // The part of the string within the limit.
  const size_t kept = static_cast<size_t>(std::min<uint64_t>(length, FOutputLimit - start));
  if (length == 1) {
    if (kept == 1) FOutput.push_back(static_cast<char>(FFirst[Code]));
    return kept == 1;
  }
  const size_t copied = std::min(kept, start - FPosition[Code]);
  FOutput.append(FOutput, FPosition[Code], copied);
  if (kept > copied) FOutput.push_back(static_cast<char>(FFirst[Code]));
  return kept == length;
}

void TPDFLZWDecompressor::AddEntry(uint32_t Prefix, size_t Position) {
  if (FNextCode >= kTableSize) return;  // full until the next clear code
  const uint32_t slot = FNextCode;
  FPosition[slot] = Position;
  FFirst[slot] = FFirst[Prefix];
  FLength[slot] = static_cast<uint16_t>(FLength[Prefix] + 1);
  if (slot >= FChangeCode && FCodeSize < kMaxCodeSize) {
    ++FCodeSize;
    FChangeCode = (1u << FCodeSize) - (FEarlyChange ? 2 : 1);
  }
  ++FNextCode;
}

std::string TPDFLZWDecompressor::Decompress(std::string_view Input) {
  std::string output;
  if (DecompressBounded(Input, DecodedSizeLimit(), output) != TDecodeEnd::deComplete) return {};
  return output;
}

TDecodeEnd TPDFLZWDecompressor::DecompressBounded(std::string_view Input, uint64_t Limit, std::string& Output) {
  Output.clear();
  if (FInitialCodeSize < kMinCodeSize || FInitialCodeSize > kMaxCodeSize) return TDecodeEnd::deFailed;
  FInput = Input;
  FBitPos = 0;
  FOutputLimit = Limit;
  FOutput.clear();
  ResetCodeSize();
  for (uint32_t i = 0; i < FClearCode; ++i) {
    FFirst[i] = static_cast<uint8_t>(i);
    FLength[i] = 1;
  }

  TDecodeEnd end;
  try {
    end = DecodeCodes() ? TDecodeEnd::deComplete : TDecodeEnd::deLimit;
  } catch (const std::bad_alloc&) {
    FOutput = std::string();
    end = TDecodeEnd::deFailed;
  }
  FInput = {};
  Output.swap(FOutput);
  FOutput = std::string();
  return end;
}

bool TPDFLZWDecompressor::DecodeCodes() {
  uint32_t previous = kNoCode;
  size_t previousStart = 0;  // where the previous code's string was written
  for (;;) {
    const uint32_t code = ReadCode();
    if (code == FEOICode) return true;
    if (code == FClearCode) {
      ResetCodeSize();
      previous = kNoCode;
      continue;
    }
    const size_t start = FOutput.size();
    if (previous == kNoCode) {
      // The first code after the start or a clear code must be a literal.
      if (code >= FClearCode) return true;
      if (!OutputString(code)) return false;
      previous = code;
    } else if (code < FNextCode) {
      if (!OutputString(code)) return false;
      AddEntry(previous, previousStart);
      previous = code;
    } else {
      // The code being defined right now: the previous string plus its own
      // first byte. A code even further on is taken the same way.
      const uint32_t slot = FNextCode;
      AddEntry(previous, previousStart);
      if (!OutputString(slot)) return false;
      previous = slot;
    }
    previousStart = start;
  }
}

std::string TPDFLZWDecompressor::Decompress(std::string_view Input, const TPDFLZWParms& Parms) {
  std::string result = Decompress(Input);
  if (Parms.Predictor == 2) UndoTIFFPredictorBytes(result, Parms.Columns, Parms.Colors);
  return result;
}

}  // namespace folio::pdf
