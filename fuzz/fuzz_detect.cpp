// Format detection must end every input with a type, never raise, and leave
// the stream where it found it, also when the content starts behind other
// bytes. Every content test on its own must keep the position too.
#include <cstdint>
#include <string>

#include "imaging/io/contenttests.h"
#include "imaging/io/fileformats.h"
#include "platform/Stream.h"

using namespace folio;
using namespace folio::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses how far into the stream detection starts.
  const int64_t start = data[0] % 4;
  TMemoryStream stream(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (start > stream.GetSize()) return 0;
  stream.SetPosition(start);
  const int type = DetectStreamType(stream);
  if (stream.GetPosition() != start) __builtin_trap();
  if (type < 0 || type > ioHDP) __builtin_trap();
  using TTest = bool (*)(TStream&);
  // The camera-raw library's identification is part of the chain above.
  const TTest tests[] = {IsHdPhotoStream, IsTiffStream, IsTiffCameraRaw, IsPngStream,    IsDicomStream,
                         IsIcoStream,     IsCurStream,  IsTgaStream,     IsPxmStream,    IsAviStream,
                         IsWmfStream,     IsEmfStream,  IsIevStream,     IsLayersStream, IsLayersAndObjectsStream,
                         IsDcxStream,     IsJp2Stream,  IsJ2kStream,     IsPsdStream};
  for (const TTest test : tests) {
    test(stream);
    if (stream.GetPosition() != start) __builtin_trap();
  }
  return 0;
}
