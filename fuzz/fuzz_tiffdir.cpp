// The TIFF directory access must walk any chain to its end (cycles and lying
// offsets included) and read every entry with every getter without reading
// outside the stream or allocating beyond its size.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/codecs/tiffdir.h"
#include "platform/ByteOrder.h"
#include "platform/Stream.h"

using namespace folio;
using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  TTIFFHeader header;
  if (!ReadTiffHeader(stream, header)) return 0;
  TTIFFEnv env;
  env.Intel = header.Id == kTiffIntelId;
  env.Stream = &stream;
  int pages = 0;
  ReadTiffDirectory(-1, header.PosIFD, env, pages);
  if (pages < 0 || static_cast<size_t>(pages) > size) __builtin_trap();
  // A walk lists every directory it counts (and at most one more); each
  // loads alone as the walk to it loads it.
  const TTiffChain chain = WalkTiffChain(header.PosIFD, env);
  if (chain.Count != pages || chain.Offsets.size() < static_cast<size_t>(pages) ||
      chain.Offsets.size() > static_cast<size_t>(pages) + 1)
    __builtin_trap();
  // The chain is the one a walk that remembers every offset finds: it
  // stops before the first offset met twice.
  std::vector<uint32_t> expected;
  std::set<uint32_t> seen;
  for (uint32_t at = header.PosIFD; at != 0 && at + uint64_t{2} <= size && seen.insert(at).second;) {
    const uint16_t n = Load16(data + at, !env.Intel);
    if (n == 0) break;
    expected.push_back(at);
    const uint64_t link = at + uint64_t{2} + 12 * uint64_t{n};
    if (link >= size) break;
    const uint32_t next = link + 4 <= size ? Load32(data + link, !env.Intel) : 0;
    at = next == at || next < 8 || next >= size ? 0 : next;
  }
  if (chain.Offsets != expected) __builtin_trap();
  for (int page = 0; page < pages && page < 3; ++page) {
    TTIFFEnv alone = env;
    if (!LoadTiffDirectory(chain.Offsets[static_cast<size_t>(page)], alone)) __builtin_trap();
    int count = 0;
    if (!ReadTiffDirectory(page, header.PosIFD, env, count)) __builtin_trap();
    if (count != pages || alone.NumTags() != env.NumTags()) __builtin_trap();
    for (int i = 0; i < env.NumTags(); ++i) {
      const int tag = env.IFD[static_cast<size_t>(i)].IdTag;
      TiffGetInteger(env, tag, -1);
      TiffGetInlineValue(env, i);
      TiffGetRational(env, tag, 0);
      for (int k = 0; k < 4; ++k) {
        TiffGetRationalIndexed(env, tag, k, 0);
        TiffGetIntegerIndexed(env, tag, k, 0);
        TiffGetIntegerAt(env, i, k);
      }
      std::vector<int64_t> values;
      const int n = TiffGetIntegerArray(env, values, tag);
      if (n != static_cast<int>(values.size()) || values.size() > size) __builtin_trap();
      const std::optional<std::string> raw = TiffGetRawData(env, tag);
      if (raw && raw->size() > size && raw->size() > 4) __builtin_trap();
      std::string text;
      TiffGetString(env, tag, (i & 1) != 0, text);
      TiffGetMiniString(env, tag, text);
      std::u16string wide;
      TiffGetWideString(env, tag, wide);
    }
  }
  return 0;
}
