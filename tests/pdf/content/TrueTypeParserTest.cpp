#include "pdf/content/TrueTypeParser.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/Stream.h"
#include "tests/support/FontFixtures.h"

namespace folio::pdf {
namespace {

using folio::test::ReadFileBytes;

// FreeType on one face, as the independent reading of the same file.
class TFreeTypeFace {
public:
  explicit TFreeTypeFace(const std::string& Bytes) : FBytes(Bytes) {
    FT_Init_FreeType(&FLibrary);
    FT_New_Memory_Face(FLibrary, reinterpret_cast<const FT_Byte*>(FBytes.data()), static_cast<FT_Long>(FBytes.size()),
                       0, &FFace);
  }
  ~TFreeTypeFace() {
    if (FFace) FT_Done_Face(FFace);
    FT_Done_FreeType(FLibrary);
  }
  FT_Face operator->() const { return FFace; }
  FT_Face Get() const { return FFace; }

private:
  std::string FBytes;
  FT_Library FLibrary = nullptr;
  FT_Face FFace = nullptr;
};

struct TFontCase {
  std::string Path;
  bool HasGlyf;
  // The cmap formats the face must hold, among those the parser decodes.
  std::set<int> Formats;
  // Made by fontTools from DejaVu Sans at test time: no installed face
  // carries a format 0 subtable.
  bool MadeWithFormats0And6 = false;
};

// DejaVu Sans whose cmap fontTools rewrites to a Macintosh format 0
// subtable (the codes below 256 whose glyphs fit a byte), a Unicode format 6
// one over the Cyrillic block and the Windows format 4 one of the original.
std::string DejaVuWithFormats0And6(const std::filesystem::path& Dir) {
  const std::string path = (Dir / "formats06.ttf").string();
  const auto run = folio::test::RunFontTools(
      "from fontTools.ttLib.tables._c_m_a_p import CmapSubtable\n"
      "f = TTFont(" +
      folio::test::ShellQuote(folio::test::kDejaVuSans) +
      ")\n"
      "best = f.getBestCmap()\n"
      "ids = f.getReverseGlyphMap()\n"
      "def sub(fmt, p, e, codes):\n"
      "  t = CmapSubtable.newSubtable(fmt)\n"
      "  t.platformID, t.platEncID, t.language = p, e, 0\n"
      "  t.cmap = {c: best[c] for c in codes if c in best}\n"
      "  return t\n"
      "low = [c for c in range(256) if c in best and ids[best[c]] < 256]\n"
      "windows = f['cmap'].getcmap(3, 1)\n"
      "f['cmap'].tables = [sub(0, 1, 0, low), sub(6, 0, 3, range(0x410, 0x450)), "
      "windows]\n"
      "f.save(" +
      folio::test::ShellQuote(path) + ")\nprint('saved')\n");
  EXPECT_EQ(run.Output, "saved\n") << run.Output;
  return ReadFileBytes(path);
}

// The UTF-16BE text of a name record.
std::u16string Utf16Name(const FT_SfntName& Name) {
  std::u16string text;
  for (FT_UInt k = 0; k + 1 < Name.string_len; k += 2)
    text.push_back(static_cast<char16_t>(Name.string[k] << 8 | Name.string[k + 1]));
  return text;
}

std::u16string Ascii(const char* Text) {
  std::u16string text;
  for (; Text && *Text; ++Text) text.push_back(static_cast<unsigned char>(*Text));
  return text;
}

class TrueTypeParserFreeTypeTest : public ::testing::TestWithParam<TFontCase> {};

// Every value the parser reads equals FreeType's reading of the same font.
TEST_P(TrueTypeParserFreeTypeTest, ValuesEqualFreeType) {
  folio::test::TTempDir dir;
  if (GetParam().MadeWithFormats0And6) {
    REQUIRE_FONTTOOLS();
  }
  const std::string bytes =
      GetParam().MadeWithFormats0And6 ? DejaVuWithFormats0And6(dir.Path()) : ReadFileBytes(GetParam().Path);
  ASSERT_FALSE(bytes.empty()) << GetParam().Path << " is not installed";
  folio::TMemoryStream stream(bytes);
  TPDFTrueTypeParser parser;
  parser.LoadFromStream(stream);
  TFreeTypeFace ft(bytes);
  ASSERT_TRUE(ft.Get());
  ASSERT_TRUE(parser.Loaded());

  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(ft.Get(), FT_SFNT_HEAD));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft.Get(), FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(ft.Get(), FT_SFNT_POST));
  ASSERT_TRUE(head && hhea && post);
  const int32_t upem = ft->units_per_EM;
  const TPDFTTheadTable h = parser.GetHeadTable();
  EXPECT_EQ(h.unitsPerEm, upem);
  EXPECT_EQ(h.Bounds[0], head->xMin);
  EXPECT_EQ(h.Bounds[1], head->yMin);
  EXPECT_EQ(h.Bounds[2], head->xMax);
  EXPECT_EQ(h.Bounds[3], head->yMax);
  EXPECT_EQ(h.indexToLocFormat, head->Index_To_Loc_Format);
  EXPECT_EQ(parser.HheaTable().Ascender, hhea->Ascender * 1000 / upem);
  EXPECT_EQ(parser.HheaTable().Descender, hhea->Descender * 1000 / upem);
  EXPECT_EQ(parser.HheaTable().numberOfHMetrics, hhea->number_Of_HMetrics);
  EXPECT_DOUBLE_EQ(parser.PostTable().italicAngle, post->italicAngle / 65536.0);
  EXPECT_EQ(parser.PostTable().isFixedPitch != 0, FT_IS_FIXED_WIDTH(ft.Get()) != 0);
  EXPECT_EQ(parser.GlyphCount(), ft->num_glyphs);
  TPDFOutlineMetrics metrics;
  parser.ReadMetrics(metrics);
  EXPECT_EQ(metrics.FontBoxTop, head->yMax);
  EXPECT_EQ(metrics.Descent, hhea->Descender * 1000 / upem);

  // Advances of every glyph (past the last hmtx entry the last advance).
  for (int32_t g = 0; g < ft->num_glyphs; ++g) {
    FT_Fixed advance = 0;
    ASSERT_EQ(FT_Get_Advance(ft.Get(), g, FT_LOAD_NO_SCALE, &advance), 0);
    ASSERT_EQ(parser.GetWidth(g), advance * 1000 / upem) << "glyph " << g;
  }

  // Each decoded cmap of format 0, 4 or 6 maps every code as FreeType does,
  // and holds every code FreeType finds below its last one.
  std::set<int> checkedFormats;
  for (int m = 0; m < ft->num_charmaps; ++m) {
    FT_CharMap map = ft->charmaps[m];
    if (map->platform_id == 7) continue;  // FreeType's own maps of CFF encodings
    const int32_t index = parser.Findcmap(map->platform_id, map->encoding_id);
    ASSERT_GE(index, 0);
    const TPDFTTEncodingRecord record = parser.Getcmap(index);
    EXPECT_EQ(record.format, FT_Get_CMap_Format(map));
    if (record.format != 0 && record.format != 4 && record.format != 6) {
      EXPECT_TRUE(record.Codes.empty());
      continue;
    }
    checkedFormats.insert(record.format);
    FT_Set_Charmap(ft.Get(), map);
    ASSERT_FALSE(record.Codes.empty());
    ASSERT_EQ(record.Codes.size(), record.GlyfID.size());
    std::set<uint32_t> codes(record.Codes.begin(), record.Codes.end());
    for (size_t k = 0; k < record.Codes.size(); ++k)
      ASSERT_EQ(record.GlyfID[k], FT_Get_Char_Index(ft.Get(), record.Codes[k])) << "code " << record.Codes[k];
    const uint32_t last = *codes.rbegin();
    FT_UInt glyph = 0;
    for (FT_ULong code = FT_Get_First_Char(ft.Get(), &glyph); glyph != 0 && code <= last;
         code = FT_Get_Next_Char(ft.Get(), code, &glyph))
      ASSERT_TRUE(codes.count(static_cast<uint32_t>(code))) << "code " << code << " missing";
  }
  EXPECT_EQ(checkedFormats, GetParam().Formats);

  // Names: each name id as the first Unicode record of FreeType's list, the
  // full name as the last Macintosh Roman one, and the family, style and
  // PostScript names as FreeType reports them.
  std::map<FT_UShort, std::u16string> unicodeNames;
  std::u16string macFullName;
  for (FT_UInt k = 0; k < FT_Get_Sfnt_Name_Count(ft.Get()); ++k) {
    FT_SfntName name;
    ASSERT_EQ(FT_Get_Sfnt_Name(ft.Get(), k, &name), 0);
    const bool unicode = name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
                         (name.platform_id == TT_PLATFORM_MICROSOFT &&
                          (name.encoding_id == TT_MS_ID_SYMBOL_CS || name.encoding_id == TT_MS_ID_UNICODE_CS ||
                           name.encoding_id == TT_MS_ID_UCS_4));
    if (unicode && !unicodeNames.count(name.name_id)) unicodeNames[name.name_id] = Utf16Name(name);
    if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN &&
        name.name_id == TT_NAME_ID_FULL_NAME)
      macFullName = Ascii(std::string(reinterpret_cast<const char*>(name.string), name.string_len).c_str());
  }
  ASSERT_FALSE(unicodeNames.empty());
  for (const auto& [id, text] : unicodeNames) EXPECT_EQ(parser.FindName(id), text) << "name " << id;
  parser.ReadNameTable();
  EXPECT_EQ(parser.FontName(), macFullName);
  EXPECT_EQ(parser.FindName(TT_NAME_ID_FONT_FAMILY), Ascii(ft->family_name));
  EXPECT_EQ(parser.FindName(TT_NAME_ID_FONT_SUBFAMILY), Ascii(ft->style_name));
  EXPECT_EQ(parser.FindName(TT_NAME_ID_PS_NAME), Ascii(FT_Get_Postscript_Name(ft.Get())));

  // Glyph names of the post table.
  if (FT_HAS_GLYPH_NAMES(ft.Get()) && parser.PostTable().version == 2.0) {
    ASSERT_EQ(parser.PostCount(), ft->num_glyphs);
    char name[256];
    for (int32_t g = 0; g < ft->num_glyphs; ++g) {
      ASSERT_EQ(FT_Get_Glyph_Name(ft.Get(), g, name, sizeof name), 0);
      ASSERT_EQ(parser.PostTable().GlyphNames[g], name) << "glyph " << g;
    }
    EXPECT_EQ(parser.HasPostName("A"), static_cast<int32_t>(FT_Get_Name_Index(ft.Get(), "A")));
  }

  // Outlines: points and contours of simple glyphs, components of composite ones.
  if (GetParam().HasGlyf) {
    int32_t simpleGlyphs = 0, compositeGlyphs = 0;
    for (int32_t g = 0; g < ft->num_glyphs; ++g) {
      ASSERT_EQ(FT_Load_Glyph(ft.Get(), g, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE | FT_LOAD_NO_HINTING), 0);
      const FT_GlyphSlot slot = ft->glyph;
      const TPDFTTglyfTable glyph = parser.GetGlyphData(g);
      if (slot->format == FT_GLYPH_FORMAT_COMPOSITE) {
        ASSERT_EQ(glyph.Composites.size(), slot->num_subglyphs) << "glyph " << g;
        for (FT_UInt k = 0; k < slot->num_subglyphs; ++k) {
          FT_Int index, arg1, arg2;
          FT_UInt flags;
          FT_Matrix matrix;
          FT_Get_SubGlyph_Info(slot, k, &index, &flags, &arg1, &arg2, &matrix);
          EXPECT_EQ(glyph.Composites[k].glyphIndex, index);
          EXPECT_EQ(glyph.Composites[k].argument1, arg1);
          EXPECT_EQ(glyph.Composites[k].argument2, arg2);
          EXPECT_DOUBLE_EQ(glyph.Composites[k].xscale, matrix.xx / 65536.0);
          EXPECT_DOUBLE_EQ(glyph.Composites[k].yscale, matrix.yy / 65536.0);
        }
        ++compositeGlyphs;
        continue;
      }
      ASSERT_EQ(glyph.numberOfContours, slot->outline.n_contours) << "glyph " << g;
      ASSERT_EQ(glyph.Points.size(), static_cast<size_t>(slot->outline.n_points)) << "glyph " << g;
      // FreeType moves an outline sideways to its left side bearing: x is compared relative to point 0.
      for (int p = 0; p < slot->outline.n_points; ++p) {
        ASSERT_EQ(glyph.Points[p].X - glyph.Points[0].X, slot->outline.points[p].x - slot->outline.points[0].x)
            << "glyph " << g << " point " << p;
        ASSERT_EQ(glyph.Points[p].Y, slot->outline.points[p].y) << "glyph " << g << " point " << p;
      }
      for (int c = 0; c < slot->outline.n_contours; ++c)
        EXPECT_EQ(glyph.endPtsOfContours[c], slot->outline.contours[c]);
      if (slot->outline.n_points > 0) ++simpleGlyphs;
    }
    EXPECT_GT(simpleGlyphs, 100);
    if (GetParam().Path != folio::test::kDroidSansFallback) {
      EXPECT_GT(compositeGlyphs, 10);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    InstalledFonts, TrueTypeParserFreeTypeTest,
    ::testing::Values(TFontCase{folio::test::kDejaVuSans, true, {4, 6}},
                      TFontCase{folio::test::kLiberationSerif, true, {4, 6}},
                      TFontCase{folio::test::kDroidSansFallback, true, {4}},
                      // Slanted by 12 degrees and of fixed pitch.
                      TFontCase{"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Italic.otf", false, {4, 6}},
                      TFontCase{"DejaVuFormats0And6", true, {0, 4, 6}, true}),
    [](const auto& Info) {
      const std::string& path = Info.param.Path;
      std::string name = path.substr(path.rfind('/') + 1);
      std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
      return name;
    });

// A cmap table of the given subtables (platform, encoding, subtable bytes).
std::string CmapTable(const std::vector<std::tuple<uint16_t, uint16_t, std::string>>& Subtables) {
  std::string table(4 + 8 * Subtables.size(), '\0');
  folio::StoreBE16(table.data() + 2, static_cast<uint16_t>(Subtables.size()));
  std::string data;
  for (size_t i = 0; i < Subtables.size(); ++i) {
    const auto& [platform, encoding, bytes] = Subtables[i];
    folio::StoreBE16(table.data() + 4 + 8 * i, platform);
    folio::StoreBE16(table.data() + 6 + 8 * i, encoding);
    folio::StoreBE32(table.data() + 8 + 8 * i, static_cast<uint32_t>(4 + 8 * Subtables.size() + data.size()));
    data += bytes;
  }
  return table + data;
}

std::string Be16(std::initializer_list<int> Values) {
  std::string out;
  for (int v : Values) out += std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  return out;
}

// A format 4 subtable of segments (start, end, delta), idRangeOffset 0.
std::string Format4(const std::vector<std::tuple<int, int, int>>& Segments) {
  const int segCount = static_cast<int>(Segments.size());
  std::string ends, starts, deltas, ranges;
  for (const auto& [start, end, delta] : Segments) {
    ends += Be16({end});
    starts += Be16({start});
    deltas += Be16({delta});
    ranges += Be16({0});
  }
  const int length = 16 + 8 * segCount;
  return Be16({4, length, 0, segCount * 2, 0, 0, 0}) + ends + Be16({0}) + starts + deltas + ranges;
}

std::string Format0(int GlyphOffset) {
  std::string table = Be16({0, 262, 0});
  for (int c = 0; c < 256; ++c) table.push_back(static_cast<char>(c >= 32 && c < 127 ? c - 29 + GlyphOffset : 0));
  return table;
}

// DejaVu Sans with its cmap replaced.
std::string DejaVuWithCmap(const std::string& Cmap) {
  auto tables = folio::test::SfntTables(ReadFileBytes(folio::test::kDejaVuSans));
  tables["cmap"] = Cmap;
  return folio::test::SfntWithTables(tables);
}

TPDFTrueTypeParser Parsed(const std::string& Font) {
  TPDFTrueTypeParser parser;
  parser.LoadFromString(Font);
  return parser;
}

TEST(TrueTypeParser, Format0AndDuplicateRecordsAgainstFreeType) {
  // Two (1,0) records: the later one counts, for the parser and for FreeType's search by index.
  const std::string font =
      DejaVuWithCmap(CmapTable({{1, 0, Format0(0)}, {1, 0, Format0(5)}, {3, 1, Format4({{0xFFFF, 0xFFFF, 1}})}}));
  const TPDFTrueTypeParser parser = Parsed(font);
  EXPECT_EQ(parser.Findcmap(1, 0), 1);
  EXPECT_EQ(parser.Findcmap(3, 0), -1);
  const TPDFTTEncodingRecord record = parser.Getcmap(1);
  ASSERT_EQ(record.Codes.size(), 256u);
  TFreeTypeFace ft(font);
  ASSERT_TRUE(ft.Get());
  ASSERT_EQ(ft->num_charmaps, 3);
  FT_Set_Charmap(ft.Get(), ft->charmaps[1]);
  for (size_t c = 0; c < 256; ++c) EXPECT_EQ(record.GlyfID[c], FT_Get_Char_Index(ft.Get(), c)) << c;
  EXPECT_EQ(record.GlyfID['A'], 'A' - 29 + 5);
  EXPECT_EQ(parser.Getcmap(7).Codes.size(), 0u);
  EXPECT_EQ(parser.Getcmap(-1).platformID, 0);
}

TEST(TrueTypeParser, Format4SegmentRules) {
  // A segment ending at FFFF gives nothing even when it starts lower; one
  // whose start exceeds its end is skipped; deltas wrap at 16 bits.
  const std::string font =
      DejaVuWithCmap(CmapTable({{3, 1, Format4({{0x41, 0x43, 0xFFFF}, {0x60, 0x50, 0}, {0xFFF0, 0xFFFF, 1}})}}));
  const TPDFTTEncodingRecord record = Parsed(font).Getcmap(0);
  EXPECT_EQ(record.format, 4);
  EXPECT_EQ(record.Codes, (std::vector<uint16_t>{0x41, 0x42, 0x43}));
  EXPECT_EQ(record.GlyfID, (std::vector<uint16_t>{0x40, 0x41, 0x42}));
}

// The directory entries of DejaVu Sans with one table dropped or changed.
std::string DejaVuWith(const std::string& Tag, const std::string& Data, bool Drop = false) {
  auto tables = folio::test::SfntTables(ReadFileBytes(folio::test::kDejaVuSans));
  if (Drop)
    tables.erase(Tag);
  else
    tables[Tag] = Data;
  return folio::test::SfntWithTables(tables);
}

TEST(TrueTypeParser, SfntVersions) {
  const std::string font = ReadFileBytes(folio::test::kDejaVuSans);
  for (const std::string& version : {std::string("\0\1\0\0", 4), std::string("true"), std::string("typ1"),
                                     std::string("OTTO"), std::string("ttcf"), std::string("wOFF")}) {
    std::string copy = font;
    copy.replace(0, 4, version);
    const TPDFTrueTypeParser parser = Parsed(copy);
    const bool read = version != "ttcf" && version != "wOFF";
    EXPECT_EQ(parser.Loaded(), read) << version;
    EXPECT_EQ(parser.GlyphCount() > 0, read) << version;
    EXPECT_EQ(parser.Findcmap(3, 1) >= 0, read) << version;
  }
  const TPDFTrueTypeParser empty = Parsed("");
  EXPECT_EQ(empty.GlyphCount(), 0);
  EXPECT_EQ(empty.GetCFFDataPosition(), 0u);
}

TEST(TrueTypeParser, MissingHeadScalesBy2048AndWidthFallbacks) {
  const TPDFTrueTypeParser parser = Parsed(DejaVuWith("head", "", true));
  const TPDFTrueTypeParser full = Parsed(ReadFileBytes(folio::test::kDejaVuSans));
  // DejaVu has 2048 units per em, so the scaling is unchanged without head.
  EXPECT_EQ(parser.GetHeadTable().unitsPerEm, 2048);
  EXPECT_EQ(parser.GetWidth(36), full.GetWidth(36));
  // Past the last hmtx entry: the last width.
  const int32_t metrics = full.HheaTable().numberOfHMetrics;
  EXPECT_EQ(full.GetWidth(metrics + 5), full.HmtxTable().Widths.back());
  EXPECT_EQ(full.GetWidth(1 << 20), full.HmtxTable().Widths.back());
  // No hmtx, or an hhea whose version is not 1.0: 750.
  EXPECT_EQ(Parsed(DejaVuWith("hmtx", "", true)).GetWidth(36), 750);
  auto tables = folio::test::SfntTables(ReadFileBytes(folio::test::kDejaVuSans));
  std::string hhea = tables["hhea"];
  hhea[1] = 2;  // version 2.0
  EXPECT_EQ(Parsed(DejaVuWith("hhea", hhea)).GetWidth(36), 750);
  // A font with a head at 1000 units: the widths scale by it.
  std::string head = tables["head"];
  folio::StoreBE16(head.data() + 18, 1000);
  EXPECT_EQ(Parsed(DejaVuWith("head", head)).GetWidth(36), 1401);  // 'A' is 1401 units wide
}

TEST(TrueTypeParser, LongLocaBeyondTheGlyphDataIsZero) {
  auto tables = folio::test::SfntTables(ReadFileBytes(folio::test::kDejaVuSans));
  ASSERT_EQ(folio::LoadBE16(tables["head"].data() + 50), 1);  // long loca
  folio::StoreBE32(tables["loca"].data() + 4 * 36, 0x01000000);
  const TPDFTrueTypeParser parser = Parsed(folio::test::SfntWithTables(tables));
  EXPECT_EQ(parser.GlyphOffsets()[36], 0);
  EXPECT_GT(parser.GlyphOffsets()[37], 0);
  // Glyph 36 now runs from the start of the data to glyph 37: glyph 0's outline.
  EXPECT_EQ(parser.GetGlyphData(36).Points.size(), parser.GetGlyphData(0).Points.size());
  EXPECT_GT(parser.GetGlyphData(37).numberOfContours, 0);
}

TEST(TrueTypeParser, PostFormats) {
  const auto post = [](uint32_t Version, const std::string& Rest) {
    std::string table(32, '\0');
    folio::StoreBE32(table.data(), Version);
    folio::StoreBE32(table.data() + 4, static_cast<uint32_t>(-12 * 65536));  // italic angle -12
    return table + Rest;
  };
  // 2.5: glyph i is named by the standard name i + offset; offset -1 at glyph 1 gives name 0, which stays unnamed.
  std::string offsets(4, '\0');
  offsets[0] = 0;
  offsets[1] = static_cast<char>(-1);
  offsets[2] = 1;
  offsets[3] = 1;
  const TPDFTrueTypeParser v25 = Parsed(DejaVuWith("post", post(0x00025000, Be16({4}) + offsets)));
  EXPECT_DOUBLE_EQ(v25.PostTable().italicAngle, -12.0);
  EXPECT_EQ(v25.PostTable().GlyphNames[0], "");
  EXPECT_EQ(v25.PostTable().GlyphNames[1], "");
  EXPECT_EQ(v25.PostTable().GlyphNames[2], "space");
  EXPECT_EQ(v25.PostTable().GlyphNames[3], "exclam");
  // 1.0 names the first 258 glyphs; 3.0 none (the cmap table gives the list its length again).
  const TPDFTrueTypeParser v1 = Parsed(DejaVuWith("post", post(0x00010000, "")));
  EXPECT_EQ(v1.PostTable().GlyphNames[257], "dcroat");
  EXPECT_EQ(v1.HasPostName("dcroat"), 257);
  EXPECT_EQ(v1.PostTable().GlyphNames[258], "");
  const TPDFTrueTypeParser v3 = Parsed(DejaVuWith("post", post(0x00030000, "")));
  EXPECT_EQ(v3.HasPostName("A"), -1);
  EXPECT_EQ(v3.PostCount(), v3.GlyphCount());
  // 2.0: indexes above 257 pick strings; the last glyph of a name wins.
  const std::string v2 = post(0x00020000, Be16({3, 258, 36, 258}) + std::string("\3foo"));
  const TPDFTrueTypeParser parser2 = Parsed(DejaVuWith("post", v2));
  EXPECT_EQ(parser2.PostTable().GlyphNames[0], "foo");
  EXPECT_EQ(parser2.PostTable().GlyphNames[1], "A");
  EXPECT_EQ(parser2.HasPostName("foo"), 2);
}

// Hostile fonts are refused or read in part, never past their data.
TEST(TrueTypeParser, HostileFonts) {
  const std::string font = ReadFileBytes(folio::test::kDejaVuSans);
  auto tables = folio::test::SfntTables(font);
  // Units per em 0 and above 16384: nothing is kept.
  for (uint16_t upem : {uint16_t{0}, uint16_t{16385}, uint16_t{65535}}) {
    std::string head = tables["head"];
    folio::StoreBE16(head.data() + 18, upem);
    const TPDFTrueTypeParser parser = Parsed(DejaVuWith("head", head));
    EXPECT_FALSE(parser.Loaded()) << upem;
    EXPECT_EQ(parser.GlyphCount(), 0) << upem;
    EXPECT_EQ(parser.Findcmap(3, 1), -1) << upem;
  }
  // Huge counts on small data.
  std::string directoryCount = font;
  folio::StoreBE16(directoryCount.data() + 4, 0xFFFF);
  EXPECT_LT(Parsed(directoryCount).TableDirectory().size(), 0xFFFFu);
  std::string cmap = Be16({0, 0xFFFF}) + Be16({3, 1, 0, 12});  // 65535 records, one present
  cmap += Format4({{0, 0xFFFE, 0}});
  EXPECT_LE(Parsed(DejaVuWith("cmap", cmap)).CmapTable().encodingRecords.size(), (cmap.size() - 4) / 8);
  std::string manyRecords = Be16({0, 4000});
  for (int i = 0; i < 4000; ++i) manyRecords += Be16({3, 1, 0, 4 + 8 * 4000});
  manyRecords += Format4({{0, 0xFFFE, 0}});
  size_t entries = 0;
  const TPDFTrueTypeParser many = Parsed(DejaVuWith("cmap", manyRecords));
  for (const auto& record : many.CmapTable().encodingRecords) entries += record.Codes.size();
  EXPECT_LE(entries, size_t{1} << 21);
  std::string segments = Be16({4, 0xFFFF, 0, 0xFFFE, 0, 0, 0});  // 32767 segments, no data
  EXPECT_TRUE(Parsed(DejaVuWith("cmap", CmapTable({{3, 1, segments}}))).Getcmap(0).Codes.empty());
  // A glyph that claims 65536 points in a few bytes.
  std::string glyf = Be16({1, 0, 0, 10, 10, 0xFFFF, 0}) + std::string("\x08\xFF", 2);
  std::string loca;
  for (int g = 0; g <= folio::LoadBE16(tables["maxp"].data() + 4); ++g) loca += Be16({g == 0 ? 0 : 8});
  auto hostile = tables;
  hostile["glyf"] = glyf;
  hostile["loca"] = loca;
  const TPDFTrueTypeParser points = Parsed(folio::test::SfntWithTables(hostile));
  EXPECT_TRUE(points.GetGlyphData(0).Points.empty());
  // Every cut of the file reads without fault (the sanitizer build checks the reads).
  for (size_t length : {size_t{13}, size_t{100}, size_t{400}, font.size() / 3, font.size() / 2, font.size() - 7}) {
    const TPDFTrueTypeParser cut = Parsed(font.substr(0, length));
    EXPECT_LE(cut.TableDirectory().size(), 30u) << length;
  }
}

// Each table of DejaVu Sans cut short in turn: what the parser reads of the
// cut font is what it reads of the whole one, or nothing; never values made
// up from bytes past the table's end.
TEST(TrueTypeParser, TablesCutShortGiveTheirWholeValuesOrNothing) {
  const std::string font = ReadFileBytes(folio::test::kDejaVuSans);
  const auto tables = folio::test::SfntTables(font);
  folio::TMemoryStream fullStream(font);
  TPDFTrueTypeParser full;
  full.LoadFromStream(fullStream);
  ASSERT_TRUE(full.Loaded());
  // The tables the parser reads.
  for (const std::string tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}) {
    ASSERT_TRUE(tables.count(tag)) << tag;
    const std::string& data = tables.at(tag);
    for (const size_t length : {size_t{0}, size_t{7}, size_t{21}, data.size() / 2, data.size() - 1}) {
      if (length >= data.size()) continue;
      auto cut = tables;
      cut[tag] = data.substr(0, length);
      folio::TMemoryStream stream(folio::test::SfntWithTables(cut));
      TPDFTrueTypeParser parser;
      parser.LoadFromStream(stream);
      const std::string where = tag + " cut to " + std::to_string(length);
      // A head cut short leaves the units per em or the loca format unknown: nothing is kept.
      ASSERT_EQ(parser.Loaded(), tag != "head") << where;
      if (!parser.Loaded()) continue;
      for (size_t r = 0; r < parser.CmapTable().encodingRecords.size(); ++r) {
        const TPDFTTEncodingRecord& record = parser.CmapTable().encodingRecords[r];
        std::map<uint32_t, uint32_t> whole;
        const TPDFTTEncodingRecord& original = full.Getcmap(static_cast<int32_t>(r));
        for (size_t k = 0; k < original.Codes.size(); ++k) whole[original.Codes[k]] = original.GlyfID[k];
        ASSERT_EQ(record.Codes.size(), record.GlyfID.size()) << where;
        for (size_t k = 0; k < record.Codes.size(); ++k) {
          const auto found = whole.find(record.Codes[k]);
          ASSERT_TRUE(found != whole.end() && found->second == record.GlyfID[k])
              << where << ": record " << r << " maps " << record.Codes[k] << " to " << record.GlyfID[k];
        }
      }
      // Only these tables bear on the outlines.
      const bool outlines = tag == "glyf" || tag == "loca" || tag == "maxp";
      for (int32_t g = 0; outlines && g < parser.GlyphCount() && g < full.GlyphCount(); ++g) {
        const TPDFTTglyfTable glyph = parser.GetGlyphData(g);
        if (!glyph.Points.empty()) {
          const TPDFTTglyfTable original = full.GetGlyphData(g);
          ASSERT_EQ(glyph.endPtsOfContours, original.endPtsOfContours) << where << ": glyph " << g;
          ASSERT_EQ(glyph.Flags, original.Flags) << where << ": glyph " << g;
        }
      }
      const auto& names = parser.PostTable().GlyphNames;
      for (size_t g = 0; g < names.size() && g < full.PostTable().GlyphNames.size(); ++g)
        ASSERT_TRUE(names[g].empty() || names[g] == full.PostTable().GlyphNames[g]) << where << ": glyph " << g;
      for (const uint16_t id : {1, 4, 6}) {
        const std::u16string name = parser.FindName(id);
        EXPECT_TRUE(name.empty() || name == full.FindName(id)) << where << ": name " << id;
      }
      // The advances still in a cut hmtx keep their values.
      if (tag == "hmtx") {
        for (int32_t g = 0; 4 * static_cast<size_t>(g) + 4 <= length; ++g)
          ASSERT_EQ(parser.GetWidth(g), full.GetWidth(g)) << where << ": glyph " << g;
      }
      // Tables other than the metrics leave the widths alone.
      if (tag != "hmtx" && tag != "hhea" && tag != "head" && tag != "maxp") {
        for (int32_t g : {0, 36, 1000, 5000}) EXPECT_EQ(parser.GetWidth(g), full.GetWidth(g)) << where;
      }
    }
  }
}

TEST(TrueTypeParser, CollectionFaceStandsAloneAfterShifting) {
  const std::string regular = ReadFileBytes(folio::test::kDejaVuSans);
  const std::string bold = ReadFileBytes(folio::test::kDejaVuSansBold);
  const std::string collection = folio::test::CollectionOf({regular, bold});
  const uint32_t faceOffset = folio::LoadBE32(collection.data() + 16);
  // The system hands out the face from its directory to the collection's end.
  std::string face = collection.substr(faceOffset);
  TPDFTrueTypeParser shifter;
  shifter.ShiftTableOffsets(face, static_cast<uint32_t>(collection.size() - face.size()));
  EXPECT_TRUE(shifter.OnlyTables);
  TFreeTypeFace cut(face);
  TFreeTypeFace original(bold);
  ASSERT_TRUE(cut.Get());
  EXPECT_STREQ(cut->style_name, "Bold");
  EXPECT_EQ(cut->num_glyphs, original->num_glyphs);
  for (FT_ULong ch : {FT_ULong{'A'}, FT_ULong{0x416}, FT_ULong{0x20AC}})
    EXPECT_EQ(FT_Get_Char_Index(cut.Get(), ch), FT_Get_Char_Index(original.Get(), ch));
  const TPDFTrueTypeParser parser = Parsed(face);
  EXPECT_EQ(parser.GetWidth(36), Parsed(bold).GetWidth(36));
}

TEST(TrueTypeParser, NamesAndCffTable) {
  const std::string otf = ReadFileBytes(folio::test::kNimbusSansOTF);
  folio::TMemoryStream stream(otf);
  TPDFTrueTypeParser parser;
  parser.LoadFromStream(stream);
  ASSERT_GT(parser.GetCFFDataPosition(), 0u);
  const std::string cff = parser.GetCFFData();
  EXPECT_EQ(cff, folio::test::SfntTables(otf)["CFF "]);
  parser.ReadNameTable();
  EXPECT_EQ(parser.FontName(), u"Nimbus Sans");
  EXPECT_EQ(parser.FindName(6), u"NimbusSans-Regular");
  // Droid Sans Fallback has no Macintosh names: the full name stays empty.
  folio::TMemoryStream droid(ReadFileBytes(folio::test::kDroidSansFallback));
  TPDFTrueTypeParser droidParser;
  droidParser.LoadTablesFromStream(droid);
  droidParser.ReadNameTable();
  EXPECT_TRUE(droidParser.FontName().empty());
  EXPECT_EQ(droidParser.FindName(4), u"Droid Sans Fallback");
  EXPECT_EQ(droidParser.GetCFFDataPosition(), 0u);
}

}  // namespace
}  // namespace folio::pdf
