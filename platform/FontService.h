#pragma once
// The installed fonts of the system as the PDF engine needs them: finding a
// face by family, style and Windows character set (fontconfig), its metrics,
// advances, kerning pairs, outlines and file bytes (FreeType), and cutting a
// font program down to some characters (HarfBuzz).
//
// Every metric is given for an em of 1000 units, rounded to the nearest
// integer, which is what the engine writes into font dictionaries. Faces
// are opened per object; nothing here keeps global state except the
// fontconfig configuration, which is set up once and guarded by a lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folio {

// Windows character-set values as font names and tables use them.
namespace charset {
constexpr int32_t kAnsi = 0;
constexpr int32_t kDefault = 1;
constexpr int32_t kSymbol = 2;
constexpr int32_t kMac = 77;
constexpr int32_t kShiftJIS = 128;
constexpr int32_t kHangul = 129;
constexpr int32_t kJohab = 130;
constexpr int32_t kGB2312 = 134;
constexpr int32_t kBig5 = 136;
constexpr int32_t kGreek = 161;
constexpr int32_t kTurkish = 162;
constexpr int32_t kVietnamese = 163;
constexpr int32_t kHebrew = 177;
constexpr int32_t kArabic = 178;
constexpr int32_t kBaltic = 186;
constexpr int32_t kRussian = 204;
constexpr int32_t kThai = 222;
constexpr int32_t kEastEurope = 238;
constexpr int32_t kOEM = 255;
}  // namespace charset

// The fontconfig language a character set stands for; empty when the set
// asks for no particular language (default, symbol).
std::string LanguageOfCharset(int32_t CharSet);

enum class TFontOutlineKind {
  fokAny,       // any outline font program in sfnt form (TrueType or CFF)
  fokTrueType,  // glyf outlines only: the faces a TrueType font program can embed
};

// What a caller asks of an installed face.
struct TFontRequest {
  TFontRequest() = default;
  TFontRequest(std::string AFamily, bool ABold = false, bool AItalic = false, int32_t ACharSet = charset::kDefault)
      : Family(std::move(AFamily)), Bold(ABold), Italic(AItalic), CharSet(ACharSet) {}

  std::string Family;  // UTF-8; fontconfig's aliases apply ("Arial" finds Liberation Sans)
  bool Bold = false;
  bool Italic = false;
  int32_t CharSet = charset::kDefault;
  // Characters the face should hold. When the family lacks some, another
  // installed face that holds them all (or, failing that, the most) is
  // chosen instead, so that no character of the text is lost.
  std::u32string Coverage;
  TFontOutlineKind Outlines = TFontOutlineKind::fokAny;
};

// Where an installed face lies.
struct TFontLocation {
  std::string Path;
  int32_t FaceIndex = 0;
  std::string Family;
};

// The installed face that best answers Request; nothing only when no usable
// font is installed at all.
std::optional<TFontLocation> FindInstalledFont(const TFontRequest& Request);

// The family names of the installed outline fonts of a character set,
// sorted ignoring ASCII case, each name once. The default set lists every
// family; the symbol set the faces with a symbol cmap.
std::vector<std::string> InstalledFontFamilies(int32_t CharSet);

// Makes a font file usable by name for the rest of the process (the way a
// program registers a private font); false when fontconfig refuses it.
bool RegisterFontFile(const std::string& Path);
// The family name of face 0 of a font file; empty when it is no font.
std::string FamilyNameOfFontFile(const std::string& Path);

// Metrics of a face for an em of 1000 units.
struct TFontMetrics {
  int32_t UnitsPerEm = 0;
  // The head table's font box.
  int32_t BoxLeft = 0, BoxBottom = 0, BoxRight = 0, BoxTop = 0;
  // Typographic ascent and descent (OS/2, else hhea); descent is negative.
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t LineGap = 0;
  int32_t CapHeight = 0;
  int32_t XHeight = 0;
  int32_t AvgCharWidth = 0;
  int32_t MaxCharWidth = 0;
  int32_t UnderlinePosition = 0;
  int32_t UnderlineThickness = 0;
  double ItalicAngle = 0;   // degrees, negative for a forward slant
  bool FixedPitch = false;  // every glyph has the same advance
  bool Symbolic = false;    // the face has a Windows symbol cmap
  bool HasCFF = false;      // CFF outlines rather than glyf
  bool Bold = false;
  bool Italic = false;
  // OS/2 fsType; EmbeddingForbidden when it says "restricted licence".
  uint16_t EmbeddingType = 0;
  bool EmbeddingForbidden = false;
  // The single-byte code range a simple font of this face covers.
  int32_t FirstChar = 32;
  int32_t LastChar = 255;
};

// One kerning pair of the kern table between two characters; Amount in
// 1/1000 em as the table gives it (negative brings the pair closer).
struct TFontKerningPair {
  char32_t First = 0;
  char32_t Second = 0;
  int32_t Amount = 0;
};

struct TOutlinePoint {
  double X = 0;
  double Y = 0;
};

// The native outline of a glyph, in 1/1000 em with y upwards: per contour a
// start point and records of one kind each. Type 1: straight lines to each
// point. Type 2: a quadratic B-spline whose points are the off-curve points
// and, last, the on-curve end (implied on-curve points between two
// off-curve ones are their midpoints). Type 3: cubic Bézier segments, three
// points (two controls and the end) each. A contour is closed: it ends at
// its start, and when its last record ends elsewhere a straight closing
// line is implied.
struct TOutlineRecord {
  uint16_t Type = 1;
  std::vector<TOutlinePoint> Points;
};
struct TOutlineContour {
  TOutlinePoint Start;
  std::vector<TOutlineRecord> Records;
};
struct TGlyphOutline {
  std::vector<TOutlineContour> Contours;
  int32_t Advance = 0;  // 1/1000 em
};

// One open face. The font file stays mapped (or held) while it lives.
class TFontFace {
public:
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  // Nil when FreeType cannot open the face or it is no scalable outline
  // font with a usable units-per-em (1 to 16384). Type 1 font files open
  // too (IsSfnt false: they have no tables and no font data to hand out
  // as an sfnt).
  static std::unique_ptr<TFontFace> OpenFile(const std::string& Path, int32_t FaceIndex);
  static std::unique_ptr<TFontFace> OpenMemory(std::string Bytes, int32_t FaceIndex);
  // FindInstalledFont and OpenFile; nil when nothing usable is installed.
  static std::unique_ptr<TFontFace> OpenInstalled(const TFontRequest& Request);

  const TFontMetrics& Metrics() const { return FMetrics; }
  const std::string& FamilyName() const { return FFamilyName; }
  const std::string& PostScriptName() const { return FPostScriptName; }
  // The file the face came from (empty for one opened from memory).
  const std::string& Path() const { return FPath; }
  int32_t FaceIndex() const { return FFaceIndex; }
  bool IsSfnt() const { return FIsSfnt; }

  // The glyph index of a character (0 when the face lacks it). For a
  // symbolic face the codes 0-255 are also found at F000 to F0FF.
  uint32_t GlyphIndex(char32_t Ch) const;
  bool HasChar(char32_t Ch) const { return GlyphIndex(Ch) != 0; }
  // The advance of a character's glyph in 1/1000 em; the advance of glyph 0
  // for a character the face lacks.
  int32_t AdvanceWidth(char32_t Ch) const;
  int32_t GlyphAdvance(uint32_t GlyphIndex) const;
  // The glyph a code of the font's own built-in encoding shows (Type 1
  // and CFF fonts); 0 without such an encoding.
  uint32_t BuiltInGlyph(uint8_t Code) const;
  // The characters of the face's Unicode cmap (every plane), ascending.
  std::vector<char32_t> Characters() const;
  // The horizontal pairs of the kern table (format 0 subtables), mapped to
  // every character of each glyph; with Among, to those characters only.
  std::vector<TFontKerningPair> KerningPairs(std::span<const char32_t> Among = {}) const;
  // False (Outline emptied) when the face lacks the character; a glyph
  // without contours (the space) answers true with no contours.
  bool GlyphOutline(char32_t Ch, TGlyphOutline& Outline) const;

  // The font data as the system hands out a face's file: from the face's
  // own table directory to the end of the file, so that for a face of a
  // collection the table offsets still count from the collection's start.
  std::string FontData() const;
  // The size of the whole collection file when the face lies in one, else 0.
  int64_t CollectionSize() const;
  // The bytes of one table (tag as four characters); empty when absent.
  std::string TableData(std::string_view Tag) const;

private:
  TFontFace();
  bool Init();

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  TFontMetrics FMetrics;
  std::string FFamilyName;
  std::string FPostScriptName;
  std::string FPath;
  int32_t FFaceIndex = 0;
  bool FIsSfnt = true;
};

// The cmap a subset is made for: the Windows Unicode (BMP) cmap, or a
// Unicode-platform cmap of any encoding (the source font must have one).
enum class TSubsetCmap { scWindowsUnicode, scUnicodePlatform };

// A font program holding only the glyphs of Keep (plus what the format
// needs: glyph 0 and the parts of composite glyphs), with its own cmaps for
// those characters; glyphs are renumbered. FontFile is a whole font file
// (an sfnt or a collection, FaceIndex choosing the face). Nothing when the
// data are no font or the subsetter fails.
std::optional<std::string> SubsetFontProgram(std::string_view FontFile, int32_t FaceIndex,
                                             std::span<const char32_t> Keep, TSubsetCmap Cmap);

}  // namespace folio
