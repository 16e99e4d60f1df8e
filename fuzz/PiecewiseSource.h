#pragma once
// Decoders read and read from in small pieces, as steps of a stream's chain
// read from one another, for the filter fuzz targets: a source that gives
// its bytes a few at a time (never in place), and a reader that takes them
// a few at a time. The sizes come from a string of the fuzzer's bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pdf/core/ByteSource.h"

namespace folio::pdf::fuzzing {

// 1 to 7, by the byte of Sizes at Index (1 when Sizes is empty).
inline size_t PieceSize(std::string_view Sizes, size_t Index) {
  return Sizes.empty() ? 1 : 1 + static_cast<uint8_t>(Sizes[Index % Sizes.size()]) % 7;
}

// Data given in pieces whose sizes Sizes chooses.
class TPiecewiseSource final : public TByteSource {
public:
  // Data and Sizes must outlive the source.
  TPiecewiseSource(std::string_view Data, std::string_view Sizes) : FData(Data), FSizes(Sizes) {}

protected:
  size_t Produce(char* Out, size_t Want) override {
    const size_t count = std::min({Want, PieceSize(FSizes, FPieces++), FData.size()});
    std::memcpy(Out, FData.data(), count);
    FData.remove_prefix(count);
    return count;
  }

private:
  std::string_view FData;
  std::string_view FSizes;
  size_t FPieces = 0;
};

// Source read to its end in pieces whose sizes Sizes chooses.
inline std::string ReadInPieces(TByteSource& Source, std::string_view Sizes) {
  std::string out;
  char piece[7];
  for (size_t i = 0;; ++i) {
    const size_t given = Source.Read(piece, PieceSize(Sizes, i));
    if (given == 0) return out;
    out.append(piece, given);
  }
}

}  // namespace folio::pdf::fuzzing
