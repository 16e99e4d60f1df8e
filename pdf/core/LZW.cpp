/*
 * Decodes variable-width LZW codes into bytes, piece by piece as a reader asks for them. Produce
 * drives the work: ReadCode takes a code from the bit buffer, AddEntry defines the next table slot
 * from the previous string, and the new string is copied or rebuilt into the reader's buffer.
 * Table, code width and previous code live on between reads, so output may be cut in the middle of
 * a string. The decompressor class sets up a fresh source per call and collects its output up to a
 * limit.
 */
#include "pdf/core/LZW.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace folio::pdf {

// ------------------------------------------------------------- TLZWSource

TLZWSource::TLZWSource(TByteSource& Input, TPDFLZWFillOrder FillOrder, bool EarlyChange, uint32_t InitialCodeSize)
    : FInput(Input), FFillOrder(FillOrder), FEarlyChange(EarlyChange), FInitialCodeSize(InitialCodeSize) {
  // The table stays unallocated here, so FDone has to be set: it keeps Produce out of the loop
  // that uses the table.
  if (FInitialCodeSize < kMinCodeSize || FInitialCodeSize > kMaxCodeSize) {
    FDone = true;
    Finish(TDecodeEnd::deFailed);
    return;
  }
  FTable = std::make_unique<TTable>();
  ResetCodeSize();
  for (uint32_t i = 0; i < FClearCode; ++i) {
    FTable->Last[i] = FTable->First[i] = static_cast<uint8_t>(i);
    FTable->Length[i] = 1;
  }
}

// With a width of 9 the clear code is 256, the end code 257 and the first free slot 258; filling
// slot 510 widens the code with early change, slot 511 without. Old entries need no wiping, since
// a code at or above FNextCode is not looked up until its slot is filled again.
void TLZWSource::ResetCodeSize() {
  FCodeSize = FInitialCodeSize;
  FClearCode = 1u << (FInitialCodeSize - 1);
  FEOICode = FClearCode + 1;
  FNextCode = FClearCode + 2;
  FChangeCode = (1u << FCodeSize) - (FEarlyChange ? 2 : 1);
}

void TLZWSource::ReportInput() {
  // FNext points into the view Peek gave, so its distance from the start is what was read since.
  // Clearing both pointers keeps a second call from counting the same bytes again.
  if (FNext) FInput.Consume(static_cast<size_t>(FNext - FInput.Peek().data()));
  FNext = FEnd = nullptr;
}

bool TLZWSource::NextInput() {
  ReportInput();
  const std::string_view input = FInput.Peek();
  if (input.empty()) return false;
  FNext = input.data();
  FEnd = input.data() + input.size();
  return true;
}

uint32_t TLZWSource::ReadCode() {
  // Only whole codes count: the bits left after the last one are padding.
  while (FBitCount < FCodeSize) {
    if (FNext == FEnd && !NextInput()) return FEOICode;
    const uint64_t byte = static_cast<uint8_t>(*FNext++);
    if (FFillOrder == TPDFLZWFillOrder::foTop)
      FBits = (FBits << 8) | byte;
    else
      FBits |= byte << FBitCount;
    FBitCount += 8;
  }
  // Example for foTop with width 9: bytes 0x80 0x0B make 16 bits, the upper 9 give code 256 and
  // the lower 7 stay for the next code.
  const uint32_t mask = (1u << FCodeSize) - 1;
  FBitCount -= FCodeSize;
  if (FFillOrder == TPDFLZWFillOrder::foTop) {
    const auto code = static_cast<uint32_t>(FBits >> FBitCount) & mask;
    FBits &= (uint64_t{1} << FBitCount) - 1;
    return code;
  }
  const auto code = static_cast<uint32_t>(FBits) & mask;
  FBits >>= FCodeSize;
  return code;
}

void TLZWSource::AddEntry(uint32_t Prefix, uint8_t Last) {
  if (FNextCode >= kTableSize) return;  // full until the next clear code
  TTable& table = *FTable;
  const uint32_t slot = FNextCode;
  table.Prefix[slot] = static_cast<uint16_t>(Prefix);
  table.Last[slot] = Last;
  table.First[slot] = table.First[Prefix];
  table.Length[slot] = static_cast<uint16_t>(table.Length[Prefix] + 1);
  // The prefix is the string just written.
  table.At[slot] = FPreviousAt;
  table.Stamp[slot] = FPreviousStamp;
  if (slot >= FChangeCode && FCodeSize < kMaxCodeSize) {
    ++FCodeSize;
    FChangeCode = (1u << FCodeSize) - (FEarlyChange ? 2 : 1);
  }
  ++FNextCode;
}

void TLZWSource::WriteString(uint32_t Code, char* End) const {
  const TTable& table = *FTable;
  for (size_t left = table.Length[Code]; left > 0; --left) {
    *--End = static_cast<char>(table.Last[Code]);
    Code = table.Prefix[Code];
  }
}

size_t TLZWSource::Produce(char* Out, size_t Want) {
  size_t given = 0;
  const auto givePending = [&] {
    const size_t count = std::min(Want - given, FPendingEnd - FPendingAt);
    std::memcpy(Out + given, FPending.data() + FPendingAt, count);
    FPendingAt += count;
    given += count;
  };
  givePending();
  ++FRead;
  while (given < Want && !FDone) {
    const uint32_t code = ReadCode();
    if (code == FEOICode) {
      FDone = true;
      break;
    }
    if (code == FClearCode) {
      ResetCodeSize();
      FPrevious = kNoCode;
      continue;
    }
    uint32_t string;
    if (FPrevious == kNoCode) {
      // The first code after the start or a clear code must be a literal.
      if (code >= FClearCode) {
        FDone = true;
        break;
      }
      string = code;
    } else if (code < FNextCode) {
      AddEntry(FPrevious, FTable->First[code]);
      string = code;
    } else {
      // The code being defined right now: the previous string plus its own
      // first byte. A code even further on is taken the same way.
      string = FNextCode;
      // The slot number is saved before this call moves FNextCode on. There is room for it: codes
      // have at most 12 bits, so none lies beyond a full table. After "ab" the new string is
      // "aba".
      AddEntry(FPrevious, FTable->First[FPrevious]);
    }
    FPrevious = string;
    const size_t length = FTable->Length[string];
    if (length <= Want - given) {
      TTable& table = *FTable;
      // An offset into Out holds only for the read that wrote it. Stamp 0 matches no read, because
      // FRead is raised before use.
      if (length > 1 && table.Stamp[string] == FRead) {
        std::memcpy(Out + given, Out + table.At[string], length - 1);
        Out[given + length - 1] = static_cast<char>(table.Last[string]);
      } else {
        WriteString(string, Out + given + length);
      }
      FPreviousAt = given;
      FPreviousStamp = FRead;
      given += length;
    } else {
      // The reader takes part of it now, the rest on its next read.
      WriteString(string, FPending.data() + length);
      FPendingAt = 0;
      FPendingEnd = length;
      // Out gets only part of this string, so an entry built on it must be followed back through
      // its prefixes.
      FPreviousStamp = 0;
      givePending();
    }
  }
  ReportInput();
  return given;
}

// ---------------------------------------------------- TPDFLZWDecompressor

std::string TPDFLZWDecompressor::Decompress(std::string_view Input) {
  std::string output;
  if (DecompressBounded(Input, DecodedSizeLimit(), output) != TDecodeEnd::deComplete) return {};
  return output;
}

TDecodeEnd TPDFLZWDecompressor::DecompressBounded(std::string_view Input, uint64_t Limit, std::string& Output) {
  Output.clear();
  try {
    TMemorySource input(Input);
    TLZWSource codes(input, FFillOrder, FEarlyChange, FInitialCodeSize);
    return ReadWhole(codes, Limit, Output);
  } catch (const std::bad_alloc&) {
    // Assigning a new string lets go of the memory, which clear() need not do.
    Output = std::string();
    return TDecodeEnd::deFailed;
  }
}

std::string TPDFLZWDecompressor::Decompress(std::string_view Input, const TPDFLZWParms& Parms) {
  std::string result = Decompress(Input);
  if (Parms.Predictor == 2) UndoTIFFPredictorBytes(result, Parms.Columns, Parms.Colors);
  return result;
}

}  // namespace folio::pdf
