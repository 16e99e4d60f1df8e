#include "pdf/core/Flate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace folio::pdf {

namespace {

constexpr int kLevelTable[4] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
constexpr int kDefaultLevelIndex = 2;

// zlib counts in unsigned int; longer buffers are handed over in pieces.
constexpr size_t kMaxZlibChunk = UINT_MAX;

uInt ChunkOf(size_t available) { return static_cast<uInt>(std::min(available, kMaxZlibChunk)); }

size_t RoundUp256(size_t n) { return (n + 255) / 256 * 256; }

class TDeflater {
public:
  explicit TDeflater(int level) { FReady = deflateInit(&FStream, level) == Z_OK; }
  ~TDeflater() {
    if (FReady) deflateEnd(&FStream);
  }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  bool Ready() const { return FReady; }
  z_stream& Stream() { return FStream; }

private:
  z_stream FStream{};
  bool FReady = false;
};

std::string Deflate(std::string_view data, int level) {
  TDeflater deflater(level);
  if (!deflater.Ready()) return {};
  z_stream& zs = deflater.Stream();
  // The room is left uninitialised and the result copied out of it: a
  // content stream of megabytes compresses to a small part of the bound, and
  // room never written is never touched.
  size_t room = RoundUp256(deflateBound(&zs, data.size()));
  auto output = std::make_unique_for_overwrite<char[]>(room);
  size_t used = 0;
  size_t inputPos = 0;
  for (;;) {
    if (zs.avail_in == 0 && inputPos < data.size()) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + inputPos));
      zs.avail_in = ChunkOf(data.size() - inputPos);
      inputPos += zs.avail_in;
    }
    if (used == room) {
      auto larger = std::make_unique_for_overwrite<char[]>(room + 256);
      std::copy_n(output.get(), used, larger.get());
      output = std::move(larger);
      room += 256;
    }
    zs.next_out = reinterpret_cast<Bytef*>(output.get() + used);
    zs.avail_out = ChunkOf(room - used);
    const uInt before = zs.avail_out;
    const int flush = inputPos == data.size() ? Z_FINISH : Z_NO_FLUSH;
    const int result = deflate(&zs, flush);
    used += before - zs.avail_out;
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) return {};
  }
  return std::string(output.get(), used);
}

}  // namespace

// ----------------------------------------------------------- TFlateSource

// Ends the zlib stream on every way out. The deflate data are inflated
// raw, their zlib header read apart (ReadHeader): they end with their last
// block, whatever check value follows them, as PDF readers take them.
struct TFlateSource::TInflater {
  TInflater() { Ready = inflateInit2(&Stream, -MAX_WBITS) == Z_OK; }
  ~TInflater() {
    if (Ready) inflateEnd(&Stream);
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream Stream{};
  bool Ready = false;
};

TFlateSource::TFlateSource(TByteSource& Input) : FInput(Input), FInflater(std::make_unique<TInflater>()) {}

TFlateSource::~TFlateSource() = default;

bool TFlateSource::ReadHeader() {
  while (FHeaderRead < 2) {
    const std::string_view input = FInput.Peek();
    if (input.empty()) {
      // Input that holds nothing at all is complete.
      FDone = true;
      Finish(FHeaderRead == 0 ? TDecodeEnd::deComplete : TDecodeEnd::deDamaged);
      return false;
    }
    FHeader[FHeaderRead++] = static_cast<uint8_t>(input.front());
    FInput.Consume(1);
  }
  const unsigned method = FHeader[0] & 0x0F, window = FHeader[0] >> 4;
  const bool checked = (FHeader[0] * 256u + FHeader[1]) % 31 == 0;
  const bool presetDictionary = (FHeader[1] & 0x20) != 0;
  if (method == Z_DEFLATED && window <= 7 && checked && !presetDictionary) return true;
  // As zlib answers such a header: data it cannot read, or a dictionary
  // that no PDF filter supplies.
  FDone = true;
  Finish(method == Z_DEFLATED && window <= 7 && checked ? TDecodeEnd::deFailed : TDecodeEnd::deDamaged);
  return false;
}

size_t TFlateSource::Produce(char* Out, size_t Want) {
  if (FDone) return 0;
  if (!FInflater->Ready) {
    FDone = true;
    Finish(TDecodeEnd::deFailed);
    return 0;
  }
  if (FHeaderRead < 2 && !ReadHeader()) return 0;
  z_stream& zs = FInflater->Stream;
  zs.next_out = reinterpret_cast<Bytef*>(Out);
  zs.avail_out = ChunkOf(Want);
  const uInt room = zs.avail_out;
  for (;;) {
    if (zs.avail_in == 0) {
      // zlib reads the bytes at hand in place; what it takes is reported.
      const std::string_view input = FInput.Peek();
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      zs.avail_in = ChunkOf(input.size());
    }
    const uInt offered = zs.avail_in;
    const int result = inflate(&zs, Z_NO_FLUSH);
    FInput.Consume(offered - zs.avail_in);
    const size_t produced = room - zs.avail_out;
    TDecodeEnd end = TDecodeEnd::deComplete;
    if (result == Z_STREAM_END) {
      end = TDecodeEnd::deComplete;
    } else if (result == Z_DATA_ERROR) {
      // A data error keeps the bytes produced before it.
      end = TDecodeEnd::deDamaged;
    } else if (result == Z_BUF_ERROR && zs.avail_in == offered) {
      // No progress: the input is used up, the data end early and keep
      // what came.
      end = TDecodeEnd::deDamaged;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      end = TDecodeEnd::deFailed;
    } else {
      if (produced > 0) return produced;
      continue;
    }
    FDone = true;
    Finish(end);
    return produced;
  }
}

std::string FlateCompressString(std::string_view Data) { return FlateCompressLevel(Data, kDefaultLevelIndex); }

std::string FlateCompressLevel(std::string_view Data, int LevelIndex) {
  if (Data.empty() || LevelIndex < 0 || LevelIndex > 3) return {};
  try {
    return Deflate(Data, kLevelTable[LevelIndex]);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

TDecodeEnd FlateDecompressBounded(std::string_view Data, uint64_t Limit, std::string& Output) {
  Output.clear();
  try {
    TMemorySource input(Data);
    TFlateSource inflater(input);
    const TDecodeEnd end = ReadWhole(inflater, Limit, Output);
    if (end == TDecodeEnd::deFailed) Output.clear();
    return end;
  } catch (const std::bad_alloc&) {
    Output = std::string();
    return TDecodeEnd::deFailed;
  }
}

std::string FlateDecompressString(std::string_view Data) {
  std::string output;
  const TDecodeEnd end = FlateDecompressBounded(Data, DecodedSizeLimit(), output);
  if (end == TDecodeEnd::deLimit || end == TDecodeEnd::deFailed) return {};
  return output;
}

std::string FlateDecodeWithPredictor(std::string_view Data, const TPDFFlateParms& Parms) {
  return UndoPredictor(FlateDecompressString(Data), Parms);
}

}  // namespace folio::pdf
