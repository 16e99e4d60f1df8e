// The IPTC reader and the stream forms of the marker and IPTC lists must end
// every input cleanly, and what the IPTC reader accepts must survive a write
// and a second read unchanged.
#include <cstdint>
#include <string>

#include "imaging/io/markers.h"
#include "platform/Stream.h"

using namespace folio;
using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      TPxIPTCInfoList list;
      const bool read = list.LoadFromStandardBuffer(input.data(), static_cast<int64_t>(input.size()));
      if (read != (list.Count() > 0)) __builtin_trap();
      // Written without the wrapper: the record version first, then every
      // record that has data and is not itself the record version.
      const std::string written = list.SaveToStandardBuffer(data[0] & 4);
      if (list.Count() == 0) {
        if (!written.empty()) __builtin_trap();
        break;
      }
      // A record numbered 0x1C written first reads back as a run of tag
      // markers, which the reader skips: such lists cannot round-trip (IPTC
      // records are numbered 1 to 9).
      for (int i = 0; i < list.Count(); ++i)
        if (list.RecordNumber(i) == 0x1C) return 0;
      TPxIPTCInfoList again;
      again.LoadFromStandardBuffer(written.data(), static_cast<int64_t>(written.size()));
      int j = (data[0] & 4) ? 0 : 1;
      for (int i = 0; i < list.Count(); ++i) {
        if (list.GetItemLength(i) == 0 || (list.RecordNumber(i) == 2 && list.DataSet(i) == 0)) continue;
        if (j >= again.Count() || again.RecordNumber(j) != list.RecordNumber(i) ||
            again.DataSet(j) != list.DataSet(i) || again.GetItemData(j) != list.GetItemData(i))
          __builtin_trap();
        ++j;
      }
      if (j != again.Count()) __builtin_trap();
      break;
    }
    case 1: {
      TMemoryStream stream(input);
      TPxMarkerList markers;
      markers.LoadFromStream(stream);
      markers.Sort();
      for (int i = 0; i < markers.Count(); ++i)
        if (markers.MarkerLength(i) > kMaxMarkerPayload) __builtin_trap();
      break;
    }
    default: {
      TMemoryStream stream(input);
      TPxIPTCInfoList list;
      list.LoadFromStream(stream);
      break;
    }
  }
  return 0;
}
