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

// Ends the zlib stream on every way out.
class TInflater {
public:
  TInflater() { FReady = inflateInit(&FStream) == Z_OK; }
  ~TInflater() {
    if (FReady) inflateEnd(&FStream);
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  bool Ready() const { return FReady; }
  z_stream& Stream() { return FStream; }

private:
  z_stream FStream{};
  bool FReady = false;
};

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

// Inflates into Output until the zlib end mark, a data error, the end of the
// input or Limit bytes, whichever comes first.
TDecodeEnd Inflate(std::string_view data, uint64_t limit, std::string& output) {
  output.clear();
  TInflater inflater;
  if (!inflater.Ready()) return TDecodeEnd::deFailed;
  z_stream& zs = inflater.Stream();
  // One byte of room beyond the limit tells data that reach it from data
  // that would pass it.
  const uint64_t room = limit < UINT64_MAX ? limit + 1 : limit;

  // Decoded a piece at a time and appended: the output grows without being
  // zeroed first, which for megabytes of content cost more than the decoding.
  constexpr size_t kPieceSize = size_t{1} << 16;
  const auto piece = std::make_unique_for_overwrite<char[]>(kPieceSize);
  uint64_t used = 0;
  size_t inputPos = 0;
  for (;;) {
    if (zs.avail_in == 0 && inputPos < data.size()) {
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + inputPos));
      zs.avail_in = ChunkOf(data.size() - inputPos);
      inputPos += zs.avail_in;
    }
    zs.next_out = reinterpret_cast<Bytef*>(piece.get());
    zs.avail_out = static_cast<uInt>(std::min<uint64_t>(kPieceSize, room - used));
    const uInt before = zs.avail_out;
    const int result = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = before - zs.avail_out;
    used += produced;
    if (used > limit) {
      output.append(piece.get(), produced - static_cast<size_t>(used - limit));
      return TDecodeEnd::deLimit;
    }
    output.append(piece.get(), produced);
    if (result == Z_STREAM_END) return TDecodeEnd::deComplete;
    // A data error keeps the bytes produced before it.
    if (result == Z_DATA_ERROR) return TDecodeEnd::deDamaged;
    // No progress without more input: the data end early; keep what came.
    if (result == Z_BUF_ERROR && zs.avail_in == 0 && inputPos == data.size()) return TDecodeEnd::deDamaged;
    if (result != Z_OK) {
      output.clear();
      return TDecodeEnd::deFailed;
    }
  }
}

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
  if (Data.empty()) return TDecodeEnd::deComplete;
  try {
    return Inflate(Data, Limit, Output);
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
