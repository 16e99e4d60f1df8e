// A stream dictionary and data of any kind: the decode chain must answer,
// the same way each time, and leave the stored data as they were. A caller
// that reads only the first bytes gets no more than those, and they begin
// what the whole decode gives; strictly, when it answers at all, the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/Flate.h"
#include "pdf/core/Structure.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kFuzzLimit = 4 << 20;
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

  // As many bytes as the data hold, as a cross-reference stream's rows may.
  const uint64_t needed = stored.size();
  std::string prefix, strictPrefix;
  const bool read = stream->GetDecodedPrefix(needed, prefix);
  if (prefix.size() > needed || (!read && !prefix.empty())) __builtin_trap();
  if (read && !decoded.empty() && prefix != decoded.substr(0, prefix.size())) __builtin_trap();
  if (read && !decoded.empty() && prefix.size() != std::min<uint64_t>(needed, decoded.size())) __builtin_trap();
  if (stream->TryGetDecodedPrefix(needed, strictPrefix) && (!read || strictPrefix != prefix)) __builtin_trap();
  if (stream->Stream() != stored) __builtin_trap();
  return 0;
}
