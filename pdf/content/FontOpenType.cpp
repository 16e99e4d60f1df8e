// OpenType fonts with CFF outlines: a Type 0 font over a CIDFontType0
// descendant whose program is the font's CFF table; content streams show
// glyph indexes, which serve as CIDs.
#include <algorithm>
#include <cmath>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"
#include "pdf/content/TrueTypeParser.h"
#include "pdf/core/Extra.h"
#include "platform/Codepage.h"

namespace folio::pdf {

bool TPDFFont::StreamHasCFFOutlines(folio::TStream& Source) {
  // The rewind makes the answer independent of where the stream stood; the old position is not put
  // back here.
  Source.SetPosition(0);
  TPDFTrueTypeParser parser;
  parser.LoadTablesFromStream(Source);
  return parser.GetCFFDataPosition() > 0;
}

// Every return of false comes before the first field is changed, so a refused source leaves the
// font as it was. After that the PDF objects are built from the leaves up (ToUnicode and program,
// descriptor, descendant, Type0 dictionary), because each one holds references to objects
// registered before it.
bool TPDFFont::NewOpenTypeFont(folio::TStream& Source) {
  Source.SetPosition(0);
  TPDFTrueTypeParser parser;
  parser.LoadFromStream(Source);
  if (parser.GetCFFDataPosition() == 0 || !parser.Loaded()) return false;
  const std::string cff = parser.GetCFFData();
  if (cff.empty()) return false;

  // The Macintosh full name; a font without one takes its PostScript or
  // full name of any platform.
  parser.ReadNameTable();
  std::u16string name = parser.FontName();
  if (name.empty()) name = parser.FindName(6);
  if (name.empty()) name = parser.FindName(4);
  FFontName = folio::WideToAnsiLossy(name);
  // The name goes into BaseFont and FontName, so a fixed one stands in when nothing is left after
  // conversion.
  if (FFontName.empty()) FFontName = "OpenTypeFont";

  // The Unicode cmap (platform 0, encoding 3; else Windows Unicode) maps
  // each character to its glyph index as a 2-byte code.
  int32_t map = parser.Findcmap(0, 3);
  if (map < 0) map = parser.Findcmap(3, 1);
  const TPDFTTEncodingRecord record = parser.Getcmap(map);
  const int32_t glyphCount = parser.GlyphCount();
  NewEncodingCMap();
  // The codes are glyph indexes, so the range ends at the last glyph. Without the lower bound of
  // 0, a count of 0 would turn -1 into a huge unsigned value.
  FEncodingCMap->AddCodespaceRange(0, static_cast<uint32_t>(std::max(glyphCount - 1, 0)), 2);
  std::vector<std::pair<std::string, TRangeLine>> lines;
  // Codes and GlyfID run in parallel: the same index holds a character and its glyph.
  for (size_t k = 0; k < record.Codes.size(); ++k) {
    const uint32_t glyph = record.GlyfID[k];
    const uint32_t code = record.Codes[k];
    // The glyph index is written high byte first: glyph 0x0123 becomes the bytes 01 23.
    FEncodingCMap->AddMapping(2, code, {static_cast<uint8_t>(glyph >> 8), static_cast<uint8_t>(glyph)});
    // The line goes the other way, from glyph to character, as a range of one glyph. The text in
    // front is only a sort key: glyph 0x24 for character 0x41 sorts as 002400240041, by glyph
    // first and then by character.
    lines.push_back({HexWord(glyph) + HexWord(glyph) + HexWord(code), {glyph, glyph, code, false}});
  }
  // BfrangeBlocks joins neighbouring lines only, so glyphs with consecutive indexes have to stand
  // next to each other before it is called.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return CompareAnsiLocale(a.first, b.first) < 0; });
  std::vector<TRangeLine> ranges;
  for (const auto& line : lines) ranges.push_back(line.second);
  std::string toUnicodeText;
  for (const char* line : {"%!PS-Adobe-3.0 Resource-CMap",
                           "%%DocumentNeededResources: ProcSet (CIDInit)",
                           "%%IncludeResource: ProcSet (CIDInit)",
                           "%%BeginResource: CMap (Adobe-Identity-000)",
                           "%%Title: (Adobe-Identity-000 Adobe Identity 0)",
                           "%%EndComments",
                           "/CIDInit /ProcSet findresource begin",
                           "12 dict begin",
                           "begincmap",
                           "/CIDSystemInfo 3 dict dup begin",
                           "/Registry (Adobe) def",
                           "/Ordering (Identity) def",
                           "/Supplement 0 def",
                           "end def",
                           "/CMapName /Adobe-Identity-000 def",
                           "/CMapVersion 1.000 def",
                           "/CMapType 2 def",
                           "/WMode 0 def",
                           "1 begincodespacerange",
                           "<0000> <FFFF>",
                           "endcodespacerange"})
    toUnicodeText.append(line).append("\n");
  toUnicodeText.append(BfrangeBlocks(ranges)).append("\n");
  for (const char* line : {"endcmap", "CMapName currentdict /CMap defineresource pop", "end"})
    toUnicodeText.append(line).append("\n");
  toUnicodeText.append("end");

  // Widths of every glyph, by glyph index.
  FirstChar = 0;
  LastChar = glyphCount - 1;
  // The table has one element more than there are glyphs; it lies past LastChar and stays 0.
  Widths.assign(static_cast<size_t>(glyphCount) + 1, 0);
  // CIDs are glyph indexes from 0 without gaps, so a single run describes them all. Three glyphs
  // of 500, 600 and 250 give "0 [ 500 600 250 ]".
  std::string widthsText = "0 [";
  for (int32_t g = 0; g < glyphCount; ++g) {
    Widths[static_cast<size_t>(g)] = parser.GetWidth(g);
    widthsText.append(" ").append(std::to_string(Widths[static_cast<size_t>(g)]));
  }
  widthsText.append(" ]");

  // The head box is in font units: scaled to 1/1000 em like every metric.
  TPDFOutlineMetrics metrics;
  parser.ReadMetrics(metrics);
  // The lower bound of 1 prevents a division by zero when the head table gives no unit size. With
  // 2048 units per em, a top of 1638 becomes 799.8 and is rounded to 800.
  const double scale = 1000.0 / std::max<int32_t>(parser.GetHeadTable().unitsPerEm, 1);
  const auto scaled = [scale](int32_t Value) { return static_cast<int32_t>(std::lround(Value * scale)); };
  const int32_t left = scaled(metrics.FontBoxLeft), bottom = scaled(metrics.FontBoxBottom);
  const int32_t right = scaled(metrics.FontBoxRight), top = scaled(metrics.FontBoxTop);

  const char* systemInfo = "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
  TPDFStream* toUnicode = S().NewStream(toUnicodeText, false);
  toUnicode->Dictionary()->Add("Type", S().NewName("CMap"));
  toUnicode->Dictionary()->Add("CMapName", S().NewName("Adobe-Identity-000"));
  toUnicode->Dictionary()->Add("CIDSystemInfo", S().Decode(systemInfo));
  toUnicode->Dictionary()->Add("WMode", S().NewNumeric(0));
  TPDFIndRef* toUnicodeRef = RegisterObject(toUnicode);
  // Only the CFF table is embedded, not the whole OpenType file; the CIDFontType0C subtype tells a
  // reader to expect just that.
  TPDFStream* program = S().NewStream(cff, true);
  program->Dictionary()->Add("Subtype", S().NewName("CIDFontType0C"));
  TPDFIndRef* programRef = RegisterObject(program);

  FAscent = metrics.Ascent;
  // Forces the descent to zero or below, whichever sign the font's value has: 212 and -212 both
  // give -212.
  FDescent = -std::abs(metrics.Descent);
  TPDFDictionary* descriptor = S().NewDictionary();
  descriptor->Add("Type", S().NewName("FontDescriptor"));
  descriptor->Add("FontName", S().NewName(FFontName));
  // The PDF array takes left, bottom, right, top; FBound at the end of the method takes the same
  // four values as left, top, right, bottom.
  descriptor->Add("FontBBox", S().NewIntArray({left, bottom, right, top}));
  // 32 is the Nonsymbolic flag of the font descriptor.
  descriptor->Add("Flags", S().NewNumeric(32));
  descriptor->Add("MissingWidth", S().NewNumeric(750));
  descriptor->Add("StemV", S().NewNumeric(0));
  descriptor->Add("ItalicAngle", S().NewNumeric(0));
  descriptor->Add("CapHeight", S().NewNumeric(FAscent));
  descriptor->Add("Ascent", S().NewNumeric(FAscent));
  descriptor->Add("Descent", S().NewNumeric(FDescent));
  descriptor->Add("MaxWidth", S().NewNumeric(0));
  descriptor->Add("AvgWidth", S().NewNumeric(0));
  descriptor->Add("FontFile3", programRef);
  TPDFIndRef* descriptorRef = RegisterObject(descriptor);

  TPDFDictionary* descendant = S().NewDictionary();
  descendant->Add("Type", S().NewCommonName("Font"));
  descendant->Add("Subtype", S().NewName("CIDFontType0"));
  descendant->Add("BaseFont", S().NewName(FFontName));
  descendant->Add("CIDSystemInfo", S().Decode(systemInfo));
  // The default width applies only to CIDs absent from W, and W below lists every glyph of the
  // font.
  descendant->Add("DW", S().NewNumeric(1000));
  // The brackets added here form the outer W array; widthsText brings the starting CID and the
  // inner array.
  descendant->Add("W", S().Decode("[ " + widthsText + "]"));
  descendant->Add("FontDescriptor", descriptorRef);
  TPDFIndRef* descendantRef = RegisterObject(descendant);

  FFontDict = S().NewDictionary();
  FFontDict->Add("Type", S().NewCommonName("Font"));
  FFontDict->Add("Subtype", S().NewName("Type0"));
  // Identity-H reads each two-byte code in a content stream as the CID itself, which matches the
  // glyph bytes put into FEncodingCMap above.
  FFontDict->Add("Encoding", S().NewName("Identity-H"));
  FFontDict->Add("BaseFont", S().NewName(FFontName));
  FFontDict->Add("ToUnicode", toUnicodeRef);
  // Composite fonts name their descendant in an array, which PDF limits to one element.
  FFontDict->Add("DescendantFonts", S().NewArray({descendantRef}));
  FIndRef = RegisterObject(FFontDict);
  FBound = {left, top, right, bottom};
  return true;
}

}  // namespace folio::pdf
