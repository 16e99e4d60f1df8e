/*
 * Expands run-length data in pieces: FRepeat and FLiteral hold what is left of the current run, so
 * one cut off by a full output buffer resumes on the next call.
 */
#include "pdf/core/RunLength.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace folio::pdf {

size_t TRunLengthSource::Produce(char* Out, size_t Want) {
  size_t given = 0;
  while (given < Want) {
    if (FRepeat > 0) {
      const size_t count = std::min(Want - given, FRepeat);
      std::memset(Out + given, FByte, count);
      FRepeat -= count;
      given += count;
      continue;
    }
    if (FDone) break;
    const std::string_view input = FInput.Peek();
    if (FLiteral > 0) {
      if (input.empty()) {
        FDone = true;
        Finish(TDecodeEnd::deDamaged);
        break;
      }
      // The copy stops at whichever ends first: the room in Out, the run, or the input at hand.
      const size_t count = std::min({Want - given, FLiteral, input.size()});
      std::memcpy(Out + given, input.data(), count);
      FInput.Consume(count);
      FLiteral -= count;
      given += count;
      continue;
    }
    if (input.empty()) {
      FDone = true;
      Finish(TDecodeEnd::deDamaged);
      break;
    }
    const auto length = static_cast<uint8_t>(input[0]);
    FInput.Consume(1);
    if (length == 128) {
      FDone = true;
    } else if (length < 128) {
      FLiteral = length + 1u;
    } else {
      // A new Peek is needed, as the length byte may have been the last one in the earlier view.
      const std::string_view repeated = FInput.Peek();
      if (repeated.empty()) {
        FDone = true;
        Finish(TDecodeEnd::deDamaged);
        break;
      }
      FByte = repeated[0];
      FInput.Consume(1);
      // Length 255 gives 2 copies, 129 gives 128.
      FRepeat = 257u - length;
    }
  }
  return given;
}

}  // namespace folio::pdf
