// The PDF engine's own image import over any bytes: the first byte picks the
// option (-2 to 7: TIFF pages, PNG treatments, options out of range), the
// rest is the file. Every input gives no image, or an image object of a
// positive size with its dictionary and reference; never a crash, a hang or
// an unbounded allocation.
#include <cstdint>
#include <string>

#include "pdf/content/Image.h"
#include "pdf/core/Document.h"
#include "pdf/core/Predictors.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Images the fuzzer makes stay small; larger ones are refused at the cap.
  folio::pdf::SetDecodedSizeLimit(uint64_t{64} << 20);
  const int32_t option = static_cast<int32_t>(data[0] % 10) - 2;
  folio::pdf::TPDFDocument document;
  document.CreateBlank();
  folio::TMemoryStream stream(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const folio::pdf::TPDFImage* image = document.NewImageFromStream(stream, option, data[0] & 0x80 ? 1 : 0);
  if (image && (image->Width() <= 0 || image->Height() <= 0 || !image->IndRef() || !image->ImageDictionary()))
    __builtin_trap();
  return 0;
}
