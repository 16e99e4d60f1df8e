// The syntax parser on arbitrary text: it must answer without a crash, and
// what it read must write and read back to the same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/core/Structure.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  TPDFStructure structure;
  int32_t length = -1;
  TPDFObject* obj = structure.DecodeWithLength(text, length);
  if (!obj || length < 0 || static_cast<size_t>(length) > size) __builtin_trap();
  const std::string written = obj->Output();
  // Reading is deterministic.
  if (structure.Decode(text)->Output() != written) __builtin_trap();

  // What the writer made reads back as the same object.
  TPDFStructure fresh;
  int32_t writtenLength = -1;
  TPDFObject* reread = fresh.DecodeWithLength(written, writtenLength);
  if (reread->Output() != written) __builtin_trap();
  if (static_cast<size_t>(writtenLength) > written.size()) __builtin_trap();

  (void)TPDFStructure::DecodeString(text);
  (void)TPDFStructure::DecodeHex(text);
  (void)TPDFStructure::KillWhitespace(text);
  return 0;
}
