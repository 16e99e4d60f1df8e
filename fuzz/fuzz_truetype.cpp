// The sfnt table reader on arbitrary bytes: it must answer without a crash,
// without reading outside the data and without unbounded memory, and the
// offset rewriting of a collection face must leave the data's size alone.
// The fonts built from font data (TrueType and OpenType) and the font
// service's own table readings (kerning, outlines, font data) take the same
// bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/content/Font.h"
#include "pdf/content/TrueTypeParser.h"
#include "platform/FontService.h"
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

  if (const auto face = folio::TFontFace::OpenMemory(bytes, 0)) {
    (void)face->KerningPairs();
    folio::TGlyphOutline outline;
    (void)face->GlyphOutline(U'A', outline);
    (void)face->FontData();
  }
  TPDFStructure structure;
  for (int kind = 0; kind < 2; ++kind) {
    folio::TMemoryStream source(bytes);
    TPDFFont font(&structure, "F");
    const bool built = kind == 0 ? font.NewTrueTypeFontFromStream(source) : font.NewOpenTypeFont(source);
    if (built) (void)font.GetCharacterCodes(u"Ab\u00E9");
  }
  return 0;
}
