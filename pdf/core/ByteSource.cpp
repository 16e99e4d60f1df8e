/*
 * Hands out decoded bytes piece by piece and bounds how many a source gives. Read wraps a source's
 * Produce with the count and the limit, TFilterInput pulls from the source before a filter, and
 * ReadPrefix and ReadWhole drive a source from outside.
 */
#include "pdf/core/ByteSource.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace folio::pdf {

namespace {

std::atomic<uint64_t> GDecodedSizeLimit{kDefaultDecodedSizeLimit};

// What a reader of a whole source takes at a time.
constexpr size_t kPieceSize = size_t{64} << 10;

}  // namespace

// Relaxed order is enough: the number stands alone and publishes no other data.
uint64_t DecodedSizeLimit() { return GDecodedSizeLimit.load(std::memory_order_relaxed); }

void SetDecodedSizeLimit(uint64_t Limit) { GDecodedSizeLimit.store(Limit, std::memory_order_relaxed); }

// ------------------------------------------------------------ TByteSource

size_t TByteSource::Read(char* Out, size_t Want) {
  if (FEnded || Want == 0) return 0;
  if (FGiven >= FLimit) {
    // At the limit, one byte more tells data that go on from data that end
    // right there.
    char probe;
    // The probed byte is dropped and not counted. With limit 4, four bytes of data end as Produce
    // reports, five end with deLimit.
    if (Produce(&probe, 1) > 0) {
      FEnd = TDecodeEnd::deLimit;
      FFinished = true;
    }
    FEnded = true;
    return 0;
  }
  const size_t given = Produce(Out, static_cast<size_t>(std::min<uint64_t>(Want, FLimit - FGiven)));
  if (given == 0) {
    FEnded = true;
    return 0;
  }
  FGiven += given;
  return given;
}

void TByteSource::Finish(TDecodeEnd End) {
  if (FFinished) return;
  FFinished = true;
  FEnd = End;
}

// ---------------------------------------------------------- TMemorySource

std::string_view TMemorySource::TakeRest() {
  // Taken through Read, so that the bytes count as given.
  const std::string_view rest = FRest;
  // Without an Out, Produce skips the bytes uncopied.
  if (!rest.empty()) Read(nullptr, rest.size());
  return rest;
}

size_t TMemorySource::Produce(char* Out, size_t Want) {
  const size_t count = std::min(Want, FRest.size());
  if (Out && count > 0) std::memcpy(Out, FRest.data(), count);
  FRest.remove_prefix(count);
  return count;
}

// ----------------------------------------------------------- TFilterInput

TFilterInput::TFilterInput(TByteSource& Source) : FSource(Source), FMemory(dynamic_cast<TMemorySource*>(&Source)) {}

std::string_view TFilterInput::Refill() {
  if (FMemory) {
    FPending = FMemory->TakeRest();
    return FPending;
  }
  if (!FBuffer) FBuffer = std::make_unique_for_overwrite<char[]>(kChunk);
  // Overwrites the buffer, so views from earlier Peek calls go stale.
  FPending = std::string_view(FBuffer.get(), FSource.Read(FBuffer.get(), kChunk));
  return FPending;
}

// ---------------------------------------------------------------- readers

TDecodeEnd ReadPrefix(TByteSource& Source, uint64_t Needed, std::string& Output) {
  const auto piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  uint64_t got = 0;
  while (got < Needed) {
    // Never asks past Needed, so later bytes stay in the source for the next call.
    const size_t given = Source.Read(piece.get(), static_cast<size_t>(std::min<uint64_t>(kPieceSize, Needed - got)));
    if (given == 0) break;
    Output.append(piece.get(), given);
    got += given;
  }
  return Source.Ended() ? Source.End() : TDecodeEnd::deComplete;
}

TDecodeEnd ReadWhole(TByteSource& Source, uint64_t Limit, std::string& Output) {
  Output.clear();
  // The limit counts from the source's first byte, so bytes read earlier use it up.
  Source.SetLimit(Limit);
  // UINT64_MAX keeps the loop going until Read gives 0, so the source has ended and its End is
  // returned.
  return ReadPrefix(Source, UINT64_MAX, Output);
}

}  // namespace folio::pdf
