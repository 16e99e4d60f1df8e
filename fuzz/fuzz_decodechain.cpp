// A stream dictionary and data of any kind: the decode chain must answer,
// the same way each time, and leave the stored data as they were. A caller
// that reads only the first bytes gets no more than those, they begin what
// the whole decode gives, and a whole decode that succeeds means a prefix
// does too; strictly, when it answers at all, the same. Read in pieces of
// any size, the chain gives the same bytes, and no step gives more than the
// step after it takes and one read ahead.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/PiecewiseSource.h"
#include "pdf/core/DecodeChain.h"
#include "pdf/core/Flate.h"
#include "pdf/core/Structure.h"

using namespace folio::pdf;

namespace {

bool GivesWhatIsTaken(const TDecodeChain& chain, uint64_t asked) {
  const size_t last = chain.StepCount() - 1;
  if (chain.Step(last).Given() > asked) return false;
  for (size_t i = 1; i < last; ++i)
    if (chain.Step(i).Given() > chain.Step(i + 1).Taken() + TFilterInput::kChunk) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small enough that steps which expand to it stay quick under the sanitizers.
  constexpr uint64_t kFuzzLimit = 1 << 20;
  SetDecodedSizeLimit(kFuzzLimit);
  // The dictionary text, then after the first "stream\n" the data.
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t split = all.find("stream\n");
  if (split == std::string_view::npos) return 0;
  TPDFStructure structure;
  auto* dict = dynamic_cast<TPDFDictionary*>(structure.Decode(all.substr(0, split)));
  if (!dict) return 0;
  const std::string stored(all.substr(split + 7));
  TPDFStream* stream = structure.NewStreamWithDict(stored, dict);
  const std::string decoded = stream->GetDecodedStream();
  (void)stream->GetDecodedTextStream();
  if (stream->Stream() != stored) __builtin_trap();
  if (stream->GetDecodedStream() != decoded) __builtin_trap();

  // As many bytes as the data hold, as a cross-reference stream's rows may,
  // and a few.
  for (const uint64_t needed : {uint64_t{stored.size()}, uint64_t{1 + size % 61}}) {
    std::string prefix, strictPrefix;
    const bool read = stream->GetDecodedPrefix(needed, prefix);
    if (prefix.size() > needed || (!read && !prefix.empty())) __builtin_trap();
    if (!decoded.empty() && !read) __builtin_trap();
    if (read && !decoded.empty() && prefix != decoded.substr(0, prefix.size())) __builtin_trap();
    if (read && !decoded.empty() && prefix.size() != std::min<uint64_t>(needed, decoded.size())) __builtin_trap();
    if (stream->TryGetDecodedPrefix(needed, strictPrefix) && (!read || strictPrefix != prefix)) __builtin_trap();

    TDecodeChain chain(stored, dict, TDecodeMode::dmLenient);
    std::string pieces;
    // Pieces of 1 to 7 bytes, by the data's own bytes.
    for (size_t i = 0; pieces.size() < needed; ++i) {
      const uint64_t piece = std::min<uint64_t>(fuzzing::PieceSize(stored, i), needed - pieces.size());
      const size_t before = pieces.size();
      chain.Read(piece, pieces);
      if (pieces.size() == before) break;
    }
    if (read && pieces != prefix) __builtin_trap();
    if ((chain.Status() == TChainEnd::ceDecoded) != read) __builtin_trap();
    if (!GivesWhatIsTaken(chain, needed)) __builtin_trap();
  }
  if (stream->Stream() != stored) __builtin_trap();
  return 0;
}
