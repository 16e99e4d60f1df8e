#pragma once
// Decoded data handed out as their reader asks for them. A stream's filters
// form a chain of such sources, each reading from the one before it only as
// much as it needs for what it is asked to give: a reader that takes the
// first bytes of a chain costs what producing those bytes costs, however
// much any step expands its input. The cap on decoded data bounds what any
// one source gives.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace folio::pdf {

// Process-wide cap on what one decoder gives (inflate, LZW, each step of a
// stream's chain). A decode asked for more fails.
constexpr uint64_t kDefaultDecodedSizeLimit = uint64_t{512} << 20;
uint64_t DecodedSizeLimit();
void SetDecodedSizeLimit(uint64_t Limit);

// How a decode ended.
enum class TDecodeEnd {
  deComplete,  // the data ran to their end
  deDamaged,   // the data broke off or ended early: the bytes before are kept
  deLimit,     // asked for more than the source's limit while more would follow
  deFailed,    // nothing could be decoded (an unusable setting, a library error)
};

class TByteSource {
public:
  virtual ~TByteSource() = default;
  TByteSource(const TByteSource&) = delete;
  TByteSource& operator=(const TByteSource&) = delete;

  // Up to Want bytes into Out: at least one while the data last, 0 once
  // they have ended (End then says how).
  size_t Read(char* Out, size_t Want);
  // The most bytes the source gives: a read past them ends it, with
  // deLimit when more would have followed.
  void SetLimit(uint64_t Limit) { FLimit = Limit; }
  bool Ended() const { return FEnded; }
  TDecodeEnd End() const { return FEnd; }
  // The bytes given so far, and those taken from the source before it (a
  // filter's input; none for data in memory).
  uint64_t Given() const { return FGiven; }
  virtual uint64_t Taken() const { return 0; }

protected:
  TByteSource() = default;
  // Up to Want (at least 1) bytes into Out; 0 only at the end, having said
  // how it came (Finish; without, the data are complete).
  virtual size_t Produce(char* Out, size_t Want) = 0;
  // Records how the data end; the first word counts.
  void Finish(TDecodeEnd End);

private:
  uint64_t FGiven = 0;
  uint64_t FLimit = UINT64_MAX;
  TDecodeEnd FEnd = TDecodeEnd::deComplete;
  bool FFinished = false;
  bool FEnded = false;
};

// The bytes of data held in memory (a stream's stored data), read in place.
class TMemorySource final : public TByteSource {
public:
  // Data must outlive the source.
  explicit TMemorySource(std::string_view Data) : FRest(Data) {}
  // Every byte not yet read, taken at once.
  std::string_view TakeRest();

protected:
  size_t Produce(char* Out, size_t Want) override;

private:
  std::string_view FRest;
};

// What a filter reads from the source before it: a buffer at a time, or
// the stored data in place. The filter takes what it needs of the bytes at
// hand and reports it; only when they are used up does the source give more.
class TFilterInput {
public:
  // The most a filter reads ahead of its needs from a source that decodes.
  static constexpr size_t kChunk = size_t{16} << 10;

  // Source is not owned and must outlive the input.
  explicit TFilterInput(TByteSource& Source);
  // The unread bytes at hand, refilled from the source once used up; empty
  // once the source has ended.
  std::string_view Peek() { return FPending.empty() ? Refill() : FPending; }
  void Consume(size_t Count) {
    FPending.remove_prefix(Count);
    FConsumed += Count;
  }
  // The bytes the filter has taken so far.
  uint64_t Consumed() const { return FConsumed; }
  // True when the source holds all its data in memory.
  bool InMemory() const { return FMemory != nullptr; }

private:
  std::string_view Refill();

  TByteSource& FSource;
  TMemorySource* FMemory;  // the source when it is one, else nil
  std::unique_ptr<char[]> FBuffer;
  std::string_view FPending;
  uint64_t FConsumed = 0;
};

// Appends to Output what Source gives until Output has grown by Needed
// bytes or the data end. The source's own end, or deComplete when it has
// not ended.
TDecodeEnd ReadPrefix(TByteSource& Source, uint64_t Needed, std::string& Output);
// Reads Source to its end into Output (replaced), giving at most Limit
// bytes: deLimit, with the first Limit bytes, when more would follow.
TDecodeEnd ReadWhole(TByteSource& Source, uint64_t Limit, std::string& Output);

}  // namespace folio::pdf
