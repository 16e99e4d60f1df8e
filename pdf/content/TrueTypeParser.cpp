/*
 * Reads a TrueType or OpenType font from a seekable stream into tables held by the parser object,
 * and answers queries about glyph outlines, widths, names and character maps. A load reads the
 * table directory first; each table reader then finds its entry with FindTable and gets its bytes
 * through TableBytes. The order of the readers matters, since later tables are sized or scaled by
 * values from earlier ones. The CFF data and name table queries go back to the stream after
 * loading, so they need it still attached. Setting OnlyTables stops a load after the directory.
 */
#include "pdf/content/TrueTypeParser.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "platform/Codepage.h"

namespace folio::pdf {

using folio::ByteReader;
using folio::LoadBE16;
using folio::StoreBE32;

// The position in this list is the glyph number that the post table formats refer to, so the order
// and the count of 258 must stay as they are. ReadPost uses it directly for format 1, for indexes
// up to 257 in format 2, and through signed offsets in format 2.5.
const char* const kStandardMacGlyphNames[258] = {
    ".notdef",
    ".null",
    "nonmarkingreturn",
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quotesingle",
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash",
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven",
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question",
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore",
    "grave",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "Adieresis",
    "Aring",
    "Ccedilla",
    "Eacute",
    "Ntilde",
    "Odieresis",
    "Udieresis",
    "aacute",
    "agrave",
    "acircumflex",
    "adieresis",
    "atilde",
    "aring",
    "ccedilla",
    "eacute",
    "egrave",
    "ecircumflex",
    "edieresis",
    "iacute",
    "igrave",
    "icircumflex",
    "idieresis",
    "ntilde",
    "oacute",
    "ograve",
    "ocircumflex",
    "odieresis",
    "otilde",
    "uacute",
    "ugrave",
    "ucircumflex",
    "udieresis",
    "dagger",
    "degree",
    "cent",
    "sterling",
    "section",
    "bullet",
    "paragraph",
    "germandbls",
    "registered",
    "copyright",
    "trademark",
    "acute",
    "dieresis",
    "notequal",
    "AE",
    "Oslash",
    "infinity",
    "plusminus",
    "lessequal",
    "greaterequal",
    "yen",
    "mu",
    "partialdiff",
    "summation",
    "product",
    "pi",
    "integral",
    "ordfeminine",
    "ordmasculine",
    "Omega",
    "ae",
    "oslash",
    "questiondown",
    "exclamdown",
    "logicalnot",
    "radical",
    "florin",
    "approxequal",
    "Delta",
    "guillemotleft",
    "guillemotright",
    "ellipsis",
    "nonbreakingspace",
    "Agrave",
    "Atilde",
    "Otilde",
    "OE",
    "oe",
    "endash",
    "emdash",
    "quotedblleft",
    "quotedblright",
    "quoteleft",
    "quoteright",
    "divide",
    "lozenge",
    "ydieresis",
    "Ydieresis",
    "fraction",
    "currency",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl",
    "daggerdbl",
    "periodcentered",
    "quotesinglbase",
    "quotedblbase",
    "perthousand",
    "Acircumflex",
    "Ecircumflex",
    "Aacute",
    "Edieresis",
    "Egrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Igrave",
    "Oacute",
    "Ocircumflex",
    "apple",
    "Ograve",
    "Uacute",
    "Ucircumflex",
    "Ugrave",
    "dotlessi",
    "circumflex",
    "tilde",
    "macron",
    "breve",
    "dotaccent",
    "ring",
    "cedilla",
    "hungarumlaut",
    "ogonek",
    "caron",
    "Lslash",
    "lslash",
    "Scaron",
    "scaron",
    "Zcaron",
    "zcaron",
    "brokenbar",
    "Eth",
    "eth",
    "Yacute",
    "yacute",
    "Thorn",
    "thorn",
    "minus",
    "multiply",
    "onesuperior",
    "twosuperior",
    "threesuperior",
    "onehalf",
    "onequarter",
    "threequarters",
    "franc",
    "Gbreve",
    "gbreve",
    "Idotaccent",
    "Scedilla",
    "scedilla",
    "Cacute",
    "cacute",
    "Ccaron",
    "ccaron",
    "dcroat",
};

namespace {

// The four leading version values LoadFromStream accepts; a stream starting with anything else is
// left unloaded.
constexpr uint32_t kSfntVersion1 = 0x00010000;
constexpr uint32_t kTagTrue = 0x74727565;  // "true"
constexpr uint32_t kTagTyp1 = 0x74797031;  // "typ1"
constexpr uint32_t kTagOTTO = 0x4F54544F;  // "OTTO"

// Decoded cmap entries of all records together, at most: beyond it a record
// decodes to nothing (real fonts stay far below; a hostile table could ask
// for 65,535 records of 65,536 codes each).
constexpr size_t kMaxCmapEntries = size_t{1} << 21;

// The first character comes from the highest byte, so 0x68656164 gives "head". The result is four
// characters long, spaces included, which is why the CFF table has to be looked up as "CFF ".
std::string TagToString(uint32_t Tag) {
  std::string name(4, ' ');
  for (int i = 0; i < 4; ++i) name[i] = static_cast<char>(Tag >> (24 - 8 * i));
  return name;
}

// A fixed 16.16 value, signed (italic angles are negative for a forward slant).
double ReadFixed(ByteReader& Reader) { return static_cast<int32_t>(Reader.BE32()) / 65536.0; }

// The signed integer of the top two bits, plus the 14-bit fraction.
double ReadF2Dot14(ByteReader& Reader) {
  // The whole part is shifted as a signed value and so rounds down, while the fraction is added as
  // a positive number. 0x7000 gives 1 + 0.75 = 1.75, and 0xE000 gives -1 + 0.5 = -0.5.
  const uint16_t v = Reader.BE16();
  const int whole = static_cast<int16_t>(v) >> 14;
  return whole + (v & 0x3FFF) / 16384.0;
}

// The cast to 16 bits before widening keeps the sign: 0xFFFE becomes -2, not 65534.
int32_t ReadShort(ByteReader& Reader) { return static_cast<int16_t>(Reader.BE16()); }

}  // namespace

// Drops what an earlier load left behind. OnlyTables is not reset: LoadTablesFromStream and
// ShiftTableOffsets set it before LoadFromStream, which calls this first, and would otherwise get
// a full load.
void TPDFTrueTypeParser::Clear() {
  FOffsetTable = {};
  FTableDirectory.clear();
  FmaxpTable = {};
  FheadTable = {};
  FGlyphOffsets.clear();
  FGlyphData.clear();
  FpostTable = {};
  FcmapTable = {};
  FhheaTable = {};
  FhmtxTable = {};
  FFontName.clear();
  FLoaded = false;
  FLocaRead = false;
}

// Reads the font that starts at the stream's current position. The stream is kept by pointer, not
// owned, and has to outlive later calls that read tables from it. An empty stream or an unknown
// version returns with FLoaded still false.
void TPDFTrueTypeParser::LoadFromStream(folio::TStream& Stream) {
  Clear();
  FStream = &Stream;
  FStreamSize = Stream.GetSize();
  if (FStreamSize <= 0) return;
  const int64_t start = Stream.GetPosition();
  uint8_t header[12] = {};
  Stream.Read(header, sizeof header);
  ByteReader reader(header, sizeof header);
  const uint32_t version = reader.BE32();
  FOffsetTable.snftVersion = version / 65536.0;
  if (version != kSfntVersion1 && version != kTagTrue && version != kTagTyp1 && version != kTagOTTO) return;
  FOffsetTable.numTables = reader.BE16();
  FOffsetTable.searchRange = reader.BE16();
  FOffsetTable.entrySelector = reader.BE16();
  FOffsetTable.rangeShift = reader.BE16();

  // Only the entries the stream holds.
  const int64_t directoryStart = start + 12;
  // Each directory entry takes 16 bytes. A 100-byte stream read from 0 has 88 bytes after the
  // header and so room for 5 entries, whatever numTables claims; this also bounds the allocation
  // below.
  const int64_t available = std::max<int64_t>(0, (FStreamSize - directoryStart) / 16);
  const int64_t count = std::min<int64_t>(FOffsetTable.numTables, available);
  std::string directory(static_cast<size_t>(count * 16), '\0');
  if (count > 0) Stream.Read(directory.data(), count * 16);
  ByteReader entries(directory.data(), directory.size());
  FTableDirectory.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    TPDFTTDirectoryEntry entry;
    entry.tag = entries.BE32();
    entry.tagName = TagToString(entry.tag);
    entry.checkSum = entries.BE32();
    // Where the entry's offset field itself lies, after its 4-byte tag and 4-byte checksum, so
    // that ShiftTableOffsets can overwrite it. For the third entry of a font at 0 that is 12 + 32
    // + 8 = 52.
    entry.readPosition = directoryStart + 16 * i + 8;
    // TableBytes seeks to this value from the beginning of the stream, so TableOffset has to be
    // taken off here for fonts whose stored offsets count from another base.
    entry.offset = entries.BE32() - TableOffset;
    entry.length = entries.BE32();
    FTableDirectory.push_back(std::move(entry));
  }
  // Set once the directory is read, even when it has no entries; a head table that is refused
  // takes it back through Clear.
  FLoaded = true;
  if (OnlyTables) return;

  // head comes first because it gives the loca format and the units per em that hhea and hmtx
  // divide by.
  if (!ReadHead()) {
    // A units-per-em that no scaling can use: nothing of the font is kept.
    Clear();
    return;
  }
  // maxp gives the glyph count that sizes the loca, glyf and post data, so it precedes them.
  // Likewise loca must come before glyf, post before cmap, which resizes the name list, and hhea
  // before hmtx, which needs its metric count.
  ReadMaxp();
  ReadLoca();
  ReadGlyf();
  ReadPost();
  Readcmap();
  ReadHhea();
  ReadHmtx();
}

void TPDFTrueTypeParser::LoadFromString(std::string_view Source) {
  folio::TMemoryStream stream{std::string(Source)};
  LoadFromStream(stream);
  // The stream is a local of this call, so the pointer must not outlive it. From here on
  // TableBytes answers empty, and with it GetCFFData and FindName; what the load has already
  // decoded stays available.
  FStream = nullptr;
  FStreamSize = 0;
}

void TPDFTrueTypeParser::LoadTablesFromStream(folio::TStream& Stream) {
  // Stays set on the parser, so later loads with the same object also stop after the directory.
  OnlyTables = true;
  LoadFromStream(Stream);
}

// The comparison covers the whole four-character tag. With duplicate tags the first entry wins,
// and -1 means there is none.
int32_t TPDFTrueTypeParser::FindTable(std::string_view TagName) const {
  for (size_t i = 0; i < FTableDirectory.size(); ++i)
    if (FTableDirectory[i].tagName == TagName) return static_cast<int32_t>(i);
  return -1;
}

// Accepts the -1 of FindTable and answers empty, so the two calls can be nested. It moves the
// stream's position, which callers sharing the stream have to allow for.
std::string TPDFTrueTypeParser::TableBytes(int32_t Index) const {
  if (Index < 0 || !FStream) return {};
  const TPDFTTDirectoryEntry& entry = FTableDirectory[static_cast<size_t>(Index)];
  if (static_cast<int64_t>(entry.offset) >= FStreamSize) return {};
  // A table running past the end of the stream is cut: offset 900 and length 200 in a stream of
  // 1000 bytes give 100 bytes. The readers therefore cannot assume that they get the length the
  // directory states.
  const int64_t length = std::min<int64_t>(entry.length, FStreamSize - entry.offset);
  std::string bytes(static_cast<size_t>(length), '\0');
  if (FStream->Seek(entry.offset, folio::TSeekOrigin::soBeginning) != entry.offset) return {};
  const int64_t read = FStream->Read(bytes.data(), length);
  // A short read shrinks the string to what arrived, so zero filler is not taken for table data.
  bytes.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
  return bytes;
}

// False means that the font cannot be used, and LoadFromStream then clears everything. A font
// without a head table still passes.
bool TPDFTrueTypeParser::ReadHead() {
  const int32_t index = FindTable("head");
  if (index < 0) {
    // ReadHhea and ReadHmtx divide by this, so it must not be left at zero.
    FheadTable.unitsPerEm = 2048;
    return true;
  }
  const std::string table = TableBytes(index);
  ByteReader r(table.data(), table.size());
  FheadTable.version = ReadFixed(r);
  FheadTable.fontRevision = ReadFixed(r);
  r.Skip(8);  // checkSumAdjustment, magicNumber
  FheadTable.flags = r.BE16();
  FheadTable.unitsPerEm = r.BE16();
  // Each date takes 64 bits; the high half is read past and the low half kept.
  r.BE32();
  FheadTable.created = r.BE32();
  r.BE32();
  FheadTable.modified = r.BE32();
  for (int32_t& bound : FheadTable.Bounds) bound = ReadShort(r);
  FheadTable.macStyle = r.BE16();
  r.Skip(4);  // lowestRecPPEM, fontDirectionHint
  FheadTable.indexToLocFormat = ReadShort(r);
  FheadTable.glyphDataFormat = ReadShort(r);
  // A head cut short leaves the loca format unknown, and with it every glyph's data.
  if (r.failed()) return false;
  // The lower limit keeps the later divisions from dividing by zero.
  return FheadTable.unitsPerEm >= 1 && FheadTable.unitsPerEm <= 16384;
}

void TPDFTrueTypeParser::ReadMaxp() {
  const int32_t index = FindTable("maxp");
  if (index < 0) return;
  const std::string table = TableBytes(index);
  ByteReader r(table.data(), table.size());
  FmaxpTable.version = ReadFixed(r);
  FmaxpTable.numGlyphs = r.BE16();
}

// Fills FGlyphOffsets with byte offsets into the glyf table, one more than there are glyphs,
// because glyph i runs from offset i to offset i + 1. FLocaRead records that the table exists, and
// ReadGlyf does nothing without it.
void TPDFTrueTypeParser::ReadLoca() {
  const int32_t index = FindTable("loca");
  if (index < 0) return;
  FLocaRead = true;
  const std::string table = TableBytes(index);
  ByteReader r(table.data(), table.size());
  const int32_t glyfIndex = FindTable("glyf");
  const uint32_t glyfLength = glyfIndex < 0 ? 0 : FTableDirectory[static_cast<size_t>(glyfIndex)].length;
  FGlyphOffsets.assign(FmaxpTable.numGlyphs + 1, 0);
  const int32_t format = FheadTable.indexToLocFormat;
  for (int32_t& offset : FGlyphOffsets) {
    // Format 0 stores half the offset, so a stored 100 means byte 200. Format 1 stores it whole;
    // 256 is how a 1 with its two bytes swapped reads. With another format the offsets stay 0,
    // every glyph has length 0, and no outlines are read.
    if (format == 0) {
      offset = static_cast<int32_t>(r.BE16()) * 2;
    } else if (format == 1 || format == 256) {
      // An offset beyond the glyph data points at nothing.
      const uint32_t value = r.BE32();
      offset = value > glyfLength ? 0 : static_cast<int32_t>(value);
    }
  }
}

// Decodes each glyph into contour ends, flags and absolute points, or into a list of components.
// Glyphs that are skipped or refused keep an empty record, so positions in FGlyphData still match
// glyph numbers.
void TPDFTrueTypeParser::ReadGlyf() {
  const int32_t index = FindTable("glyf");
  if (index < 0 || !FLocaRead) return;
  const uint32_t glyfOffset = FTableDirectory[static_cast<size_t>(index)].offset;
  const std::string table = TableBytes(index);
  const uint32_t numGlyphs = FmaxpTable.numGlyphs;
  FGlyphData.assign(numGlyphs, TPDFTTglyfTable{});
  // Points of all glyphs together: real glyph data need at least a byte for
  // about every point; loca entries that overlap must not multiply them.
  size_t pointBudget = 65536 + 2 * table.size();
  for (uint32_t i = 0; i < numGlyphs && i + 1 < FGlyphOffsets.size(); ++i) {
    const int64_t start = FGlyphOffsets[i];
    const int64_t length = static_cast<int64_t>(FGlyphOffsets[i + 1]) - start;
    // Equal neighbouring offsets are the normal form of a glyph without an outline, such as a
    // space. A negative length comes from offsets out of order or set to 0 by ReadLoca.
    if (length <= 0 || static_cast<int64_t>(glyfOffset) + start >= FStreamSize) continue;
    if (start >= static_cast<int64_t>(table.size())) continue;
    ByteReader r(table.data(), table.size());
    // The reader spans the whole table rather than one glyph, so failed() reports the end of the
    // table, not the end of the glyph's loca range.
    r.Seek(static_cast<size_t>(start));
    TPDFTTglyfTable& glyph = FGlyphData[i];
    glyph.numberOfContours = ReadShort(r);
    glyph.xMin = ReadShort(r);
    glyph.yMin = ReadShort(r);
    glyph.xMax = ReadShort(r);
    glyph.yMax = ReadShort(r);
    if (glyph.numberOfContours > 0) {
      glyph.endPtsOfContours.resize(static_cast<size_t>(glyph.numberOfContours));
      for (uint16_t& end : glyph.endPtsOfContours) end = r.BE16();
      r.Skip(r.BE16());  // instructions
      // Contour ends are point numbers, so the last one plus one is the point count: ends 3 and 7
      // make 8 points.
      const size_t n = static_cast<size_t>(glyph.endPtsOfContours.back()) + 1;
      if (r.failed() || n > pointBudget) {
        glyph = TPDFTTglyfTable{};
        continue;
      }
      glyph.Flags.reserve(n);
      while (glyph.Flags.size() < n && !r.failed()) {
        const uint8_t flag = r.U8();
        glyph.Flags.push_back(flag);
        // Bit 8 says that the next byte tells how many more times the flag applies: a repeat of 3
        // gives four equal entries in all. The fill stops at n, as the later loops expect one flag
        // per point.
        if (flag & 8) {
          const uint8_t repeat = r.U8();
          for (int k = 0; k < repeat && glyph.Flags.size() < n; ++k) glyph.Flags.push_back(flag);
        }
      }
      if (glyph.Flags.size() < n) {
        // The flags run past the glyph data.
        glyph = TPDFTTglyfTable{};
        continue;
      }
      // Charged only once the flags have been read in full, so a refused glyph uses up none of the
      // shared budget.
      pointBudget -= n;
      glyph.Points.resize(n);
      int32_t value = 0;
      for (size_t p = 0; p < n; ++p) {
        const uint8_t flag = glyph.Flags[p];
        // Coordinates are stored as differences. Bit 2 means a single byte whose sign is bit 16:
        // byte 5 adds 5 with the bit set and subtracts 5 without it. When bit 2 is clear, bit 16
        // means that x is unchanged and takes no bytes; otherwise a signed 16-bit difference
        // follows.
        if (flag & 2)
          value += (flag & 16) ? r.U8() : -static_cast<int32_t>(r.U8());
        else if (!(flag & 16))
          value += ReadShort(r);
        glyph.Points[p].X = value;
      }
      // All x differences come before the first y difference, hence a second pass, starting again
      // from 0. It follows the same scheme with bits 4 and 32.
      value = 0;
      for (size_t p = 0; p < n; ++p) {
        const uint8_t flag = glyph.Flags[p];
        if (flag & 4)
          value += (flag & 32) ? r.U8() : -static_cast<int32_t>(r.U8());
        else if (!(flag & 32))
          value += ReadShort(r);
        glyph.Points[p].Y = value;
      }
    } else {
      // Counts of zero or below come here and are stored as 0, so a composite glyph is told by its
      // Composites list and not by a negative count.
      glyph.numberOfContours = 0;
      int32_t flags = 0;
      do {
        TPDFTTComposite component;
        flags = component.flags = r.BE16();
        component.glyphIndex = r.BE16();
        // Bit 1 chooses 16-bit arguments over 8-bit ones. Both are kept signed, and the
        // component's flags are stored with them for whoever interprets them.
        if (flags & 1) {
          component.argument1 = ReadShort(r);
          component.argument2 = ReadShort(r);
        } else {
          component.argument1 = static_cast<int8_t>(r.U8());
          component.argument2 = static_cast<int8_t>(r.U8());
        }
        // At most one of the scale forms is read, tested in this order: one factor for both axes,
        // one for each axis, or a full 2 by 2 matrix. Taking the wrong form would misplace the
        // reader for all following components.
        if (flags & 8) {
          component.xscale = component.yscale = ReadF2Dot14(r);
        } else if (flags & 0x40) {
          component.xscale = ReadF2Dot14(r);
          component.yscale = ReadF2Dot14(r);
        } else if (flags & 0x80) {
          component.xscale = ReadF2Dot14(r);
          component.scale01 = ReadF2Dot14(r);
          component.scale10 = ReadF2Dot14(r);
          component.yscale = ReadF2Dot14(r);
        }
        if (r.failed()) break;  // missing bytes end the list
        glyph.Composites.push_back(component);
      } while (flags & 0x20);
    }
  }
}

// Builds one name per glyph, starting from empty names, so a glyph the table doesn't cover keeps
// an empty one.
void TPDFTrueTypeParser::ReadPost() {
  const int32_t index = FindTable("post");
  if (index < 0) return;
  const uint32_t numGlyphs = FmaxpTable.numGlyphs;
  FpostTable.GlyphNames.assign(numGlyphs, std::string());
  const std::string table = TableBytes(index);
  ByteReader r(table.data(), table.size());
  const uint32_t version = r.BE32();
  // The switch below compares the raw value, not this number: 0x00025000 divided out gives 2.3125
  // although the format is known as 2.5.
  FpostTable.version = version / 65536.0;
  FpostTable.italicAngle = ReadFixed(r);
  FpostTable.underlinePosition = ReadShort(r);
  FpostTable.underlineThickness = ReadShort(r);
  FpostTable.isFixedPitch = r.BE32();
  r.Skip(16);  // memory fields
  std::vector<std::string>& names = FpostTable.GlyphNames;
  switch (version) {
    case 0x00010000:
      for (uint32_t i = 0; i < std::min<uint32_t>(numGlyphs, 258); ++i) names[i] = kStandardMacGlyphNames[i];
      break;
    case 0x00020000: {
      const uint16_t count = r.BE16();
      std::vector<uint16_t> indexes(count);
      uint32_t stringCount = 0;
      for (uint32_t j = 0; j < count; ++j) {
        indexes[j] = r.BE16();
        // Indexes from 258 up count into the strings that follow, so the highest one tells how
        // many to read: index 260 needs three strings, for 258, 259 and 260.
        if (indexes[j] > 257) stringCount = std::max<uint32_t>(stringCount, indexes[j] - 257u);
      }
      std::vector<std::string> strings;
      for (uint32_t k = 0; k < stringCount && !r.failed(); ++k) {
        // Each string is preceded by its length in one byte, so a string can be reached only by
        // reading those before it. Running out of data ends the list, and glyphs that refer to the
        // missing strings stay unnamed.
        const uint8_t length = r.U8();
        const uint8_t* bytes = r.Take(length);
        if (!bytes) break;
        strings.emplace_back(reinterpret_cast<const char*>(bytes), length);
      }
      for (uint32_t j = 0; j < count && j < numGlyphs; ++j) {
        const uint16_t k = indexes[j];
        if (k <= 257)
          names[j] = kStandardMacGlyphNames[k];
        else if (static_cast<size_t>(k - 258) < strings.size())
          names[j] = strings[k - 258];
      }
      break;
    }
    case 0x00025000: {
      const uint32_t count = std::min<uint32_t>(r.BE16(), numGlyphs);
      for (uint32_t i = 0; i < count; ++i) {
        // The byte is a signed distance from the glyph's own number to its standard name: glyph 10
        // with -3 takes name 7. Targets outside 1 to 257 leave the name empty.
        const int32_t target = static_cast<int32_t>(i) + static_cast<int8_t>(r.U8());
        if (target >= 1 && target <= 257) names[i] = kStandardMacGlyphNames[target];
      }
      break;
    }
    case 0x00030000:
      // This format carries no names. If the font has a cmap table, Readcmap brings the list back
      // to one empty entry per glyph.
      names.clear();
      break;
    default:
      break;
  }
}

// Reads the encoding records first, then decodes the subtable of each into parallel Codes and
// GlyfID lists. Formats 0, 4 and 6 are decoded; a record of another format is kept with empty
// lists.
void TPDFTrueTypeParser::Readcmap() {
  const int32_t index = FindTable("cmap");
  if (index < 0) return;
  FpostTable.GlyphNames.resize(FmaxpTable.numGlyphs);
  const std::string table = TableBytes(index);
  ByteReader r(table.data(), table.size());
  FcmapTable.version = r.BE16();
  FcmapTable.numTables = r.BE16();
  // Records take 8 bytes each, so the bytes left bound how many are allocated, whatever the table
  // claims.
  const size_t records = std::min<size_t>(FcmapTable.numTables, r.remaining() / 8);
  FcmapTable.encodingRecords.resize(records);
  for (TPDFTTEncodingRecord& record : FcmapTable.encodingRecords) {
    record.platformID = r.BE16();
    record.encodingID = r.BE16();
    record.offset = r.BE32();
  }
  size_t entries = 0;
  for (TPDFTTEncodingRecord& record : FcmapTable.encodingRecords) {
    // Record offsets count from the start of the cmap table, so each subtable gets a fresh reader,
    // and a failure in one does not carry over to the next.
    ByteReader s(table.data(), table.size());
    if (!s.Seek(record.offset)) continue;
    record.format = s.BE16();
    const uint16_t length = s.BE16();
    record.language = s.BE16();
    // What this record may still add under the limit for all records together. Records may share
    // one subtable, and each decodes its own copy, so the total has to be counted.
    const size_t budget = entries < kMaxCmapEntries ? kMaxCmapEntries - entries : 0;
    const auto add = [&record](uint16_t Code, uint16_t Glyph) {
      record.Codes.push_back(Code);
      record.GlyfID.push_back(Glyph);
    };
    if (record.format == 0) {
      for (int j = 0; j < 256 && record.Codes.size() < budget; ++j) add(static_cast<uint16_t>(j), s.U8());
    } else if (record.format == 4) {
      // The field holds twice the segment count. The 6 bytes skipped are search hints that a
      // linear walk does not need.
      const uint32_t segCount = s.BE16() / 2u;
      s.Skip(6);
      std::vector<uint16_t> endCode(segCount), startCode(segCount), idDelta(segCount), idRangeOffset(segCount);
      for (uint16_t& v : endCode) v = s.BE16();
      s.BE16();  // reserved pad
      for (uint16_t& v : startCode) v = s.BE16();
      for (uint16_t& v : idDelta) v = s.BE16();
      for (uint16_t& v : idRangeOffset) v = s.BE16();
      if (s.failed()) continue;
      const size_t glyphArrayStart = s.position();
      // The fixed fields take 16 bytes and the four arrays 8 per segment; the rest is glyph array.
      // A length of 48 with 2 segments leaves 16 bytes, giving 8 + 1 = 9. A false length can make
      // this too large, so the loop also checks each position against the table size.
      const uint32_t glyphArrayCount = static_cast<uint16_t>(length - 16 - 8 * segCount) / 2u + 1;
      for (uint32_t seg = 0; seg < segCount; ++seg) {
        // Passes over the closing segment, which ends at 0xFFFF, and over segments whose bounds
        // are reversed.
        if (endCode[seg] == 0xFFFF || startCode[seg] > endCode[seg]) continue;
        for (uint32_t c = startCode[seg]; c <= endCode[seg]; ++c) {
          if (record.Codes.size() >= budget) break;
          uint16_t glyph = 0;
          if (idRangeOffset[seg] == 0) {
            // The sum wraps at 16 bits, which is how negative deltas work: code 65 with delta
            // 65500 makes 65565, stored as glyph 29.
            glyph = static_cast<uint16_t>(c + idDelta[seg]);
          } else {
            // The range offset is in bytes from its own slot in the array, so the slots from there
            // to the array's end are taken off to get an index into the glyph array. With 4
            // segments, segment 1, offset 10 and the third code of the segment: 5 + 2 - 3 = 4.
            const int64_t entry = static_cast<int64_t>(idRangeOffset[seg] / 2) + (c - startCode[seg]) -
                                  (static_cast<int64_t>(segCount) - seg);
            const size_t at = glyphArrayStart + 2 * static_cast<size_t>(entry);
            if (entry >= 0 && entry < glyphArrayCount && at + 2 <= table.size()) {
              glyph = LoadBE16(table.data() + at);
              // Glyph 0 means that the code has no glyph, so the delta must not be added to it.
              if (glyph != 0) glyph = static_cast<uint16_t>(glyph + idDelta[seg]);
            }
          }
          // Codes without a glyph are added too, with glyph 0; a code being in the list does not
          // prove that the font can draw it.
          add(static_cast<uint16_t>(c), glyph);
        }
      }
    } else if (record.format == 6) {
      // One dense run of codes: with firstCode 32 the third entry belongs to code 34.
      const uint16_t firstCode = s.BE16();
      const uint16_t entryCount = s.BE16();
      for (uint32_t j = 0; j < entryCount && record.Codes.size() < budget; ++j) {
        const uint16_t glyph = s.BE16();
        if (s.failed()) break;
        add(static_cast<uint16_t>(firstCode + j), glyph);
      }
    }
    entries += record.Codes.size();
  }
}

// Scales the metrics to 1000 units per em: 1536 in a font of 2048 units becomes 750. Integer
// division drops the fraction towards zero, so -410 becomes -200. The caret values are left as
// stored, since rise and run matter as a ratio.
void TPDFTrueTypeParser::ReadHhea() {
  const int32_t index = FindTable("hhea");
  if (index < 0) return;
  const std::string table = TableBytes(index);
  ByteReader r(table.data(), table.size());
  if (r.BE32() != 0x00010000) return;
  const int32_t u = FheadTable.unitsPerEm;
  FhheaTable.Ascender = ReadShort(r) * 1000 / u;
  FhheaTable.Descender = ReadShort(r) * 1000 / u;
  FhheaTable.LineGap = ReadShort(r) * 1000 / u;
  FhheaTable.advanceWidthMax = static_cast<int32_t>(r.BE16()) * 1000 / u;
  FhheaTable.minLeftSideBearing = ReadShort(r) * 1000 / u;
  FhheaTable.minRightSideBearing = ReadShort(r) * 1000 / u;
  FhheaTable.xMaxExtent = ReadShort(r) * 1000 / u;
  FhheaTable.caretSlopeRise = ReadShort(r);
  FhheaTable.caretSlopeRun = ReadShort(r);
  FhheaTable.caretOffset = ReadShort(r);
  r.Skip(10);  // four reserved values, metricDataFormat
  FhheaTable.numberOfHMetrics = r.BE16();
}

void TPDFTrueTypeParser::ReadHmtx() {
  const int32_t index = FindTable("hmtx");
  // Without a metric count from hhea the table cannot be divided up, and GetWidth falls back to
  // its fixed width.
  if (index < 0 || FhheaTable.numberOfHMetrics <= 0) return;
  const std::string table = TableBytes(index);
  ByteReader r(table.data(), table.size());
  const int32_t u = FheadTable.unitsPerEm;
  // Only the pairs the table holds.
  const size_t count = std::min<size_t>(static_cast<size_t>(FhheaTable.numberOfHMetrics), table.size() / 4);
  FhmtxTable.Widths.resize(count);
  for (uint16_t& width : FhmtxTable.Widths) {
    // Widths are scaled as in ReadHhea: 1229 of 2048 units becomes 600.
    width = static_cast<uint16_t>(static_cast<int32_t>(r.BE16()) * 1000 / u);
    r.Skip(2);  // left side bearing
  }
}

// Answers a copy, and an empty record for a number outside the decoded glyphs or when no outlines
// were read.
TPDFTTglyfTable TPDFTrueTypeParser::GetGlyphData(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FGlyphData.size()) return {};
  return FGlyphData[static_cast<size_t>(Index)];
}

// Falls back on the maxp count when no glyf data was decoded, as with CFF outlines.
int32_t TPDFTrueTypeParser::GlyphCount() const {
  if (!FGlyphData.empty()) return static_cast<int32_t>(FGlyphData.size());
  return static_cast<int32_t>(FmaxpTable.numGlyphs);
}

// With several records for the same pair the last one wins; -1 means none. The result is meant for
// Getcmap, which answers an empty record for it.
int32_t TPDFTrueTypeParser::Findcmap(uint16_t PlatformID, uint16_t EncodingID) const {
  int32_t found = -1;
  for (size_t i = 0; i < FcmapTable.encodingRecords.size(); ++i) {
    const TPDFTTEncodingRecord& record = FcmapTable.encodingRecords[i];
    if (record.platformID == PlatformID && record.encodingID == EncodingID) found = static_cast<int32_t>(i);
  }
  return found;
}

TPDFTTEncodingRecord TPDFTrueTypeParser::Getcmap(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FcmapTable.encodingRecords.size()) return {};
  return FcmapTable.encodingRecords[static_cast<size_t>(Index)];
}

// Answers the glyph number, not a yes or no: glyph 0 is a valid hit and -1 means not found. If
// several glyphs share the name, the last is taken.
int32_t TPDFTrueTypeParser::HasPostName(std::string_view CharName) const {
  int32_t found = -1;
  for (size_t i = 0; i < FpostTable.GlyphNames.size(); ++i)
    if (FpostTable.GlyphNames[i] == CharName) found = static_cast<int32_t>(i);
  return found;
}

int32_t TPDFTrueTypeParser::GetWidth(int32_t Index) const {
  const std::vector<uint16_t>& widths = FhmtxTable.Widths;
  // Widths are in thousandths of an em; 750 stands in when the font gave none.
  if (widths.empty()) return 750;
  if (Index >= 0 && static_cast<size_t>(Index) < widths.size()) return widths[static_cast<size_t>(Index)];
  // Glyphs past the last stored pair share its width, which is how hmtx shortens runs of equal
  // widths. A negative number ends up here too.
  return widths.back();
}

// 0 means that there is no such table; otherwise the position has TableOffset already taken off.
uint32_t TPDFTrueTypeParser::GetCFFDataPosition() const {
  const int32_t index = FindTable("CFF ");
  return index < 0 ? 0 : FTableDirectory[static_cast<size_t>(index)].offset;
}

std::string TPDFTrueTypeParser::GetCFFData() { return TableBytes(FindTable("CFF ")); }

// Takes the full name (ID 4) from Macintosh Roman records into FFontName; a later match replaces
// an earlier one. The loading path here doesn't call it, and it needs the stream still attached.
void TPDFTrueTypeParser::ReadNameTable() {
  const std::string table = TableBytes(FindTable("name"));
  ByteReader r(table.data(), table.size());
  r.BE16();  // format
  const uint16_t count = r.BE16();
  const uint16_t stringOffset = r.BE16();
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    const uint16_t platformID = r.BE16();
    const uint16_t encodingID = r.BE16();
    r.BE16();  // language
    const uint16_t nameID = r.BE16();
    const uint16_t length = r.BE16();
    const uint16_t offset = r.BE16();
    if (r.failed() || nameID != 4 || platformID != 1 || encodingID != 0) continue;
    // String offsets count from the string area, whose start is itself relative to the table. The
    // sum is made in size_t so that two 16-bit values cannot wrap before the bounds check.
    const size_t at = static_cast<size_t>(stringOffset) + offset;
    if (at + length > table.size()) continue;
    FFontName = folio::AnsiToWide(table.substr(at, length));
  }
}

// Looks through all records for the name and prefers a Unicode one over Macintosh Roman wherever
// they stand in the table. The first non-empty match of each kind is kept, and the answer is empty
// when there is neither.
std::u16string TPDFTrueTypeParser::FindName(uint16_t NameID) {
  const std::string table = TableBytes(FindTable("name"));
  ByteReader r(table.data(), table.size());
  r.BE16();
  const uint16_t count = r.BE16();
  const uint16_t stringOffset = r.BE16();
  std::u16string unicodeName;
  std::u16string macName;
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    const uint16_t platformID = r.BE16();
    const uint16_t encodingID = r.BE16();
    r.BE16();
    const uint16_t nameID = r.BE16();
    const uint16_t length = r.BE16();
    const uint16_t offset = r.BE16();
    const size_t at = static_cast<size_t>(stringOffset) + offset;
    if (r.failed() || nameID != NameID || at + length > table.size()) continue;
    const std::string_view bytes(table.data() + at, length);
    const bool utf16 = platformID == 0 || (platformID == 3 && (encodingID == 0 || encodingID == 1 || encodingID == 10));
    if (utf16 && unicodeName.empty()) {
      // The text is stored as big-endian 16-bit units; an odd last byte is dropped.
      for (size_t k = 0; k + 1 < bytes.size(); k += 2) unicodeName.push_back(LoadBE16(bytes.data() + k));
    } else if (platformID == 1 && encodingID == 0 && macName.empty()) {
      macName = folio::AnsiToWide(std::string(bytes));
    }
  }
  return unicodeName.empty() ? macName : unicodeName;
}

// Lowers the table offsets in the font's directory by Offset, in place: a table at 5000 with
// Offset 1200 is then listed at 3800. Table data and checksums are not touched. The parser is left
// with the old directory and in tables-only mode.
void TPDFTrueTypeParser::ShiftTableOffsets(std::string& Source, uint32_t Offset) {
  OnlyTables = true;
  {
    folio::TMemoryStream stream{Source};
    LoadFromStream(stream);
  }
  // The stream ended with the block above, so the pointer to it is dropped.
  FStream = nullptr;
  FStreamSize = 0;
  for (const TPDFTTDirectoryEntry& entry : FTableDirectory) {
    // The four bytes to be written must lie inside Source.
    if (entry.readPosition < 0 || static_cast<size_t>(entry.readPosition) + 4 > Source.size()) continue;
    StoreBE32(Source.data() + entry.readPosition, entry.offset - Offset);
  }
}

// The font box is passed on in the font's own units as read from head, while ascent and descent
// were already scaled to 1000 per em by ReadHhea. Bounds holds left, bottom, right, top in that
// order.
void TPDFTrueTypeParser::ReadMetrics(TPDFOutlineMetrics& Metrics) const {
  Metrics.FontBoxLeft = FheadTable.Bounds[0];
  Metrics.FontBoxBottom = FheadTable.Bounds[1];
  Metrics.FontBoxRight = FheadTable.Bounds[2];
  Metrics.FontBoxTop = FheadTable.Bounds[3];
  Metrics.Ascent = FhheaTable.Ascender;
  Metrics.Descent = FhheaTable.Descender;
}

}  // namespace folio::pdf
