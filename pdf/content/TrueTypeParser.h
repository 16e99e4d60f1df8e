#pragma once
// The table reader of sfnt font programs (TrueType, OpenType with CFF
// outlines, one font cut out of a collection): header and table directory,
// head, maxp, loca, glyf, post, cmap, hhea, hmtx and name. Values are
// big-endian; horizontal metrics are scaled to 1000 units per em while they
// are read; glyph outlines and the head box stay in font units.
//
// Hostile data are read safely: every read is bounded by its table and the
// stream (missing bytes read as 0), counts are bounded by the data and by
// fixed budgets, and a units-per-em outside 1..16384 leaves an empty parser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/Object.h"
#include "platform/Stream.h"

namespace folio::pdf {

struct TPDFTTOffsetTable {
  double snftVersion = 0;
  uint16_t numTables = 0;
  uint16_t searchRange = 0;
  uint16_t entrySelector = 0;
  uint16_t rangeShift = 0;
};

struct TPDFTTDirectoryEntry {
  uint32_t tag = 0;
  std::string tagName;  // the tag's four characters, most significant byte first
  uint32_t checkSum = 0;
  uint32_t offset = 0;  // already reduced by TableOffset
  uint32_t length = 0;
  int64_t readPosition = 0;  // where this entry's offset field starts
};

struct TPDFTTheadTable {
  double version = 0;
  double fontRevision = 0;
  uint16_t flags = 0;
  uint16_t unitsPerEm = 0;
  uint32_t created = 0;  // low halves of the 64-bit dates
  uint32_t modified = 0;
  int32_t Bounds[4] = {0, 0, 0, 0};  // xMin, yMin, xMax, yMax in font units
  uint16_t macStyle = 0;
  int32_t indexToLocFormat = 0;
  int32_t glyphDataFormat = 0;
};

struct TPDFTTmaxpTable {
  double version = 0;
  uint32_t numGlyphs = 0;
};

struct TPDFTTPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

struct TPDFTTComposite {
  int32_t flags = 0;
  int32_t glyphIndex = 0;
  int32_t argument1 = 0;
  int32_t argument2 = 0;
  double xscale = 1;
  double yscale = 1;
  double scale01 = 0;
  double scale10 = 0;
};

struct TPDFTTglyfTable {
  int32_t numberOfContours = 0;
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<uint16_t> endPtsOfContours;
  std::vector<TPDFTTPoint> Points;  // absolute coordinates
  std::vector<uint8_t> Flags;       // one per point
  std::vector<TPDFTTComposite> Composites;
};

struct TPDFTTpostTable {
  double version = 0;
  double italicAngle = 0;  // degrees
  int32_t underlinePosition = 0;
  int32_t underlineThickness = 0;
  uint32_t isFixedPitch = 0;
  std::vector<std::string> GlyphNames;  // one per glyph
};

struct TPDFTTEncodingRecord {
  uint16_t platformID = 0;
  uint16_t encodingID = 0;
  uint32_t offset = 0;  // relative to the cmap table
  uint16_t language = 0;
  uint16_t format = 0;
  std::vector<uint16_t> Codes;
  std::vector<uint16_t> GlyfID;  // parallel to Codes
};

struct TPDFTTcmapTable {
  uint16_t version = 0;
  uint16_t numTables = 0;
  std::vector<TPDFTTEncodingRecord> encodingRecords;
};

struct TPDFTThheaTable {
  // Scaled to 1000 units per em.
  int32_t Ascender = 0, Descender = 0, LineGap = 0, advanceWidthMax = 0;
  int32_t minLeftSideBearing = 0, minRightSideBearing = 0, xMaxExtent = 0;
  // Unscaled.
  int32_t caretSlopeRise = 0, caretSlopeRun = 0, caretOffset = 0;
  int32_t numberOfHMetrics = 0;
};

struct TPDFTThmtxTable {
  std::vector<uint16_t> Widths;  // advance widths in 1/1000 em
};

// The part of the system's outline text metrics that ReadMetrics fills.
struct TPDFOutlineMetrics {
  int32_t FontBoxLeft = 0;
  int32_t FontBoxBottom = 0;
  int32_t FontBoxRight = 0;
  int32_t FontBoxTop = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
};

// The 258 glyph names of the standard Macintosh glyph set.
extern const char* const kStandardMacGlyphNames[258];

class TPDFTrueTypeParser : public TObject {
public:
  TPDFTrueTypeParser() = default;

  // Reads the header at the stream's position and the tables at their
  // offsets (positions in the stream); keeps the stream (not owned) for
  // ReadNameTable and GetCFFData.
  void LoadFromStream(folio::TStream& Stream);
  // The same over a copy of Source; the copy is gone afterwards, so
  // ReadNameTable and GetCFFData find nothing.
  void LoadFromString(std::string_view Source);
  // Only the header and the table directory.
  void LoadTablesFromStream(folio::TStream& Stream);

  // A copy; out of range an empty glyph.
  TPDFTTglyfTable GetGlyphData(int32_t Index) const;
  TPDFTTheadTable GetHeadTable() const { return FheadTable; }
  // Glyph records read, else numGlyphs of maxp.
  int32_t GlyphCount() const;
  // The LAST record with both numbers; -1 when none.
  int32_t Findcmap(uint16_t PlatformID, uint16_t EncodingID) const;
  TPDFTTEncodingRecord Getcmap(int32_t Index) const;
  int32_t PostCount() const { return static_cast<int32_t>(FpostTable.GlyphNames.size()); }
  // The LAST glyph named exactly CharName; -1 when none.
  int32_t HasPostName(std::string_view CharName) const;
  // Widths[Index], the last width past the end, 750 without widths.
  int32_t GetWidth(int32_t Index) const;
  // The offset of the "CFF " table; 0 when none.
  uint32_t GetCFFDataPosition() const;
  // The bytes of the "CFF " table from the kept stream; empty when absent.
  std::string GetCFFData();
  // Sets FontName from the Macintosh Roman full name (the last one).
  void ReadNameTable();
  // A name of any platform: the Windows Unicode record (UTF-16BE) of that
  // name id first, else the Macintosh Roman one; empty when neither exists.
  // Needs the kept stream.
  std::u16string FindName(uint16_t NameID);
  // Rewrites every directory entry's offset field inside Source to its
  // offset minus Offset (turning offsets relative to a collection into
  // offsets relative to a font cut out of it).
  void ShiftTableOffsets(std::string& Source, uint32_t Offset);
  // The font box from head (font units) and ascent and descent from hhea.
  void ReadMetrics(TPDFOutlineMetrics& Metrics) const;

  const std::u16string& FontName() const { return FFontName; }
  const TPDFTTOffsetTable& OffsetTable() const { return FOffsetTable; }
  const std::vector<TPDFTTDirectoryEntry>& TableDirectory() const { return FTableDirectory; }
  const TPDFTTmaxpTable& MaxpTable() const { return FmaxpTable; }
  const std::vector<int32_t>& GlyphOffsets() const { return FGlyphOffsets; }
  const TPDFTTpostTable& PostTable() const { return FpostTable; }
  const TPDFTTcmapTable& CmapTable() const { return FcmapTable; }
  const TPDFTThheaTable& HheaTable() const { return FhheaTable; }
  const TPDFTThmtxTable& HmtxTable() const { return FhmtxTable; }
  // False when the data were refused (unknown version, a head table cut
  // short, a units-per-em out of range): the parser is then empty.
  bool Loaded() const { return FLoaded; }

  bool OnlyTables = false;
  uint32_t TableOffset = 0;

private:
  // The FIRST entry with that tag; -1 when none.
  int32_t FindTable(std::string_view TagName) const;
  // The bytes of a table as far as the stream holds them; empty when the
  // table is absent.
  std::string TableBytes(int32_t Index) const;
  void Clear();
  bool ReadHead();
  void ReadMaxp();
  void ReadLoca();
  void ReadGlyf();
  void ReadPost();
  void Readcmap();
  void ReadHhea();
  void ReadHmtx();

  folio::TStream* FStream = nullptr;  // not owned
  int64_t FStreamSize = 0;
  bool FLoaded = false;
  bool FLocaRead = false;
  TPDFTTOffsetTable FOffsetTable;
  std::vector<TPDFTTDirectoryEntry> FTableDirectory;
  TPDFTTmaxpTable FmaxpTable;
  TPDFTTheadTable FheadTable;
  std::vector<int32_t> FGlyphOffsets;
  std::vector<TPDFTTglyfTable> FGlyphData;
  TPDFTTpostTable FpostTable;
  TPDFTTcmapTable FcmapTable;
  TPDFTThheaTable FhheaTable;
  TPDFTThmtxTable FhmtxTable;
  std::u16string FFontName;
};

}  // namespace folio::pdf
