// The image layer's XMP query reader over any bytes: a packet, then after a
// NUL a query path. Every input ends with a value or nothing, never a crash
// or a hang, and a value never holds more bytes than the packet (references
// only shorten what they stand for).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/io/xmp.h"

using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view packet = input.substr(0, split);
  const auto check = [packet](std::string_view Path) {
    const std::optional<std::string> value = XmpQueryValue(packet, Path);
    if (value && value->size() > packet.size()) __builtin_trap();
  };
  if (split != std::string_view::npos) check(input.substr(split + 1));
  for (const std::string_view path : {"/dc:title/x-default", "/dc:creator/{ulong=1}", "/xmp:CreatorTool",
                                      "/exif:Flash/exif:Fired", "/{wstr=http://ns.adobe.com/xap/1.0/}:Rating"})
    check(path);
  return 0;
}
