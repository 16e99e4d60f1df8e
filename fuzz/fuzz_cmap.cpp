// The CMap text parser and the binary map form on arbitrary bytes: both
// must answer without a crash and within bounded memory, and a parsed map
// must survive its binary round trip with the same lookups.
#include <cstdint>
#include <string>

#include "pdf/content/CMap.h"
#include "platform/Stream.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  TTWKBuffer buffer;
  buffer.SetAnsiStringSource(bytes);
  const auto map = TVeltranePDFLibraryCMapParser().ParseCMap(buffer);
  if (map->EntryCount() > TVeltranePDFLibraryCMapParser::kMaxMapEntries + 1) __builtin_trap();

  folio::TMemoryStream saved;
  map->SaveToStream(saved);
  saved.SetPosition(0);
  TVeltranePDFLibraryCMap loaded;
  loaded.LoadFromStream(saved);
  // Sections of more than 65,535 entries do not load back; every other one does,
  // with the codes that fit its input size.
  for (int32_t s = 0; s < map->SectionCount() && s < loaded.SectionCount(); ++s) {
    const TVeltranePDFLibraryCMapSection& section = map->Section(s);
    if (section.Count() > 65535 || section.TargetSize > 64) break;
    const uint64_t limit = section.InputSize == 1 ? 0x100 : section.InputSize == 2 ? 0x10000 : uint64_t{1} << 32;
    for (uint32_t code : section.Inputs()) {
      if (code >= limit) continue;  // not written in the binary form
      TTWKByteArray a, b;
      section.GetMappingToByteArray(code, a);
      loaded.Section(s).GetMappingToByteArray(code, b);
      if (a != b) __builtin_trap();
    }
  }
  for (uint32_t code : {0u, 0x20u, 0x41u, 0xFFFFu}) {
    TTWKByteArray target;
    (void)map->GetMappingToByteArray(2, code, target);
    (void)map->GetMappingToWideString(1, code);
    (void)map->GetMappingToWord(0, code);
  }

  folio::TMemoryStream raw(bytes);
  TVeltranePDFLibraryCMap binary;
  binary.LoadFromStream(raw);
  for (int32_t s = 0; s < binary.SectionCount(); ++s) (void)binary.Section(s).GetMappingToWideString(0x41);
  return 0;
}
