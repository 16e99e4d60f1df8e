// The sfnt table reader on arbitrary bytes: it must answer without a crash,
// without reading outside the data and without unbounded memory, and the
// offset rewriting of a collection face must leave the data's size alone.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/content/TrueTypeParser.h"
#include "platform/Stream.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  folio::TMemoryStream stream(bytes);
  TPDFTrueTypeParser parser;
  parser.LoadFromStream(stream);
  parser.ReadNameTable();
  (void)parser.FindName(6);
  (void)parser.GetCFFData();
  for (int32_t g = -1; g <= parser.GlyphCount() && g < 64; ++g) {
    const TPDFTTglyfTable glyph = parser.GetGlyphData(g);
    if (glyph.Points.size() != glyph.Flags.size() && !glyph.Flags.empty()) __builtin_trap();
    (void)parser.GetWidth(g);
  }
  for (const TPDFTTEncodingRecord& record : parser.CmapTable().encodingRecords)
    if (record.Codes.size() != record.GlyfID.size()) __builtin_trap();
  (void)parser.Findcmap(3, 1);
  (void)parser.HasPostName("A");
  TPDFOutlineMetrics metrics;
  parser.ReadMetrics(metrics);

  std::string shifted = bytes;
  TPDFTrueTypeParser shifter;
  shifter.ShiftTableOffsets(shifted, size > 12 ? static_cast<uint32_t>(data[size - 1]) : 0);
  if (shifted.size() != bytes.size()) __builtin_trap();
  return 0;
}
