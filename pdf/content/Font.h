#pragma once
// One font resource of a document: the font dictionary the document writes
// (it and every object under it belong to the document's structure), the
// metrics that text layout needs, and the encoding code map from a
// character to the byte code (one or two bytes) a content stream shows.
//
// The document creates the object with a resource name and runs exactly one
// builder on it (New...Font or PopulateFromIndRef); the painter measures and
// encodes text through CharWidth, GetKernAmount and GetCharacterCodes.
//
// Split by concern: the common operations (FontCore.cpp), standard fonts
// (FontStandard.cpp), TrueType fonts by name or from data (FontTrueType.cpp),
// Type 3 fonts of glyph outlines (FontType3.cpp), subsetted TrueType fonts
// (FontSubset.cpp), the predefined CJK fonts (FontCJK.cpp), OpenType fonts
// with CFF outlines (FontOpenType.cpp), Type 1 font files (FontType1.cpp)
// and fonts of loaded documents (FontLoaded.cpp).
//
// Characters are UTF-16 units. A character beyond the Basic Multilingual
// Plane is one surrogate pair; where a font can show it (subsetted TrueType
// fonts), its key in the code map and the width lookup is the pair as one
// number (high surrogate in the upper 16 bits). A pair a font cannot show
// is left out; it never becomes another character.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/content/CMap.h"
#include "pdf/core/ContentWriter.h"
#include "pdf/core/Extra.h"
#include "pdf/core/Structure.h"
#include "platform/Stream.h"

namespace folio::pdf {

// The kind of a font; the facade reports it plus 1, 0 meaning no font.
enum class TPDFFontType : int32_t {
  ftUnknown = 0,
  ftStandard = 1,
  ftTrueTypeRef = 2,
  ftTrueTypeEmbed = 3,
  ftPackaged = 4,
  ftType1 = 5,
  ftSubset = 6,
  ftType3 = 7,
  ftType1CID = 8,
  ftTrueTypeCID = 9,
  ftCJK = 10,
};

// One kerning pair: Match = first character shl 16 + second; Adjust in
// 1/1000 em as a TJ array takes it (positive tightens the pair).
struct TPDFKernPair {
  uint32_t Match = 0;
  int32_t Adjust = 0;
};

// Widths of the codes FirstChar..LastChar (index = code - FirstChar).
using TWidthsArray = std::vector<int32_t>;

// A font box in 1/1000 em: Left = lower-left x, Top = upper-right y,
// Right = upper-right x, Bottom = lower-left y.
struct TPDFFontBox {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// Widths by character, for fonts measured by character rather than by code.
class TTarnwickWidthLookup {
public:
  // Appends a pair; a code may be added more than once.
  void AddWidth(uint32_t Code, int32_t Width);
  // The width of Code, 0 when it has none (which of several widths of one
  // code is not fixed).
  int32_t GetWidth(uint32_t Code) const;
  int32_t CodeCount() const { return static_cast<int32_t>(FCharacterCodes.size()); }

private:
  void Sort() const;

  mutable std::vector<uint32_t> FCharacterCodes;
  mutable std::vector<int32_t> FWidths;
  mutable bool FSorted = true;
};

// Style suffixes of installed-font names (" [Bold]" ...) and the code page
// in braces ("{1251}"), as the TrueType builders read them.
struct TFontNameParts {
  std::string Family;  // without suffix, braces and surrounding blanks
  bool Bold = false;
  bool Italic = false;
  int32_t CodePage = 0;  // 0: none given (or not a number)
  bool HasCodePage = false;
};
TFontNameParts ParseFontName(std::string_view Name, bool ReadCodePage);
// The Windows character set of a code page (1 for an unknown one).
int32_t CharsetOfCodePage(int32_t CodePage);

class TPDFFont : public TObject, public TPDFResourceObject {
public:
  // AStructure is the document's structure (not owned); AName the resource
  // name under which pages select the font.
  TPDFFont(TPDFStructure* AStructure, std::string_view AName);
  ~TPDFFont() override;
  TPDFFont(const TPDFFont&) = delete;
  TPDFFont& operator=(const TPDFFont&) = delete;

  // ------------------------------------------------------------------
  // Builders: exactly one runs on a new font.

  // One of the 14 standard Type 1 fonts (FontIndex 1 to 14), never embedded.
  void NewStandardFont(std::string_view BaseFont, int32_t FontIndex);
  // An installed TrueType font named like "Arial", "Arial [Bold]" or
  // "Arial {1251}", referenced or (Embed) embedded whole. False only when
  // embedding is asked of a font whose licence forbids it and Force is off.
  bool NewTrueTypeFont(std::string_view BaseFont, bool Embed, bool Force, bool LoadKernPairs);
  // An embedded TrueType font from font file data (a whole sfnt file, or
  // a collection whose first face is taken); false for data that are no
  // TrueType font or a font whose licence forbids embedding.
  bool NewTrueTypeFontFromStream(folio::TStream& Source);
  // A Type 3 font whose glyph procedures are the filled outlines of
  // SubsetChars in the installed font FontName (style suffixes allowed) of
  // that character set; always true.
  bool NewSubsettedFont(std::string_view FontName, int32_t CharSet, std::u16string_view SubsetChars, bool Scaled);
  // A Type 0 font over an embedded subset (CIDFontType2) of an installed
  // TrueType font holding the characters of SubsetChars; a code page in
  // braces is ignored. False when no subset could be made.
  bool NewSubsettedTrueTypeFont(std::u16string_view FontName, std::u16string_view SubsetChars, int32_t Options);
  // One of the 16 predefined Japanese and Korean fonts (1 to 16); true.
  bool NewCJKFont(int32_t CJKFontID);
  // An OpenType font with CFF outlines as a Type 0 font over a
  // CIDFontType0C program; false for data without a CFF table.
  bool NewOpenTypeFont(folio::TStream& Source);
  // A Type 1 font file (PFB or PFA) embedded under FontFile; false when the
  // file cannot be read as one.
  bool NewType1Font(const std::u16string& FileName);
  // The font dictionary a reference of a loaded document names.
  void PopulateFromIndRef(TPDFIndRef* IndRef);
  // Whether a font file's table directory has a CFF table.
  static bool StreamHasCFFOutlines(folio::TStream& Source);

  // ------------------------------------------------------------------
  // Measuring and encoding

  // Width of a character (a UTF-16 unit, a code point, or a surrogate pair
  // as one number) in 1/1000 em; 160 is measured as 32.
  int32_t CharWidth(uint32_t AChar) const;
  // The width of code AChar in Widths and in the dictionary's Widths array.
  void SetCharWidth(int32_t AChar, int32_t NewWidth);
  // Whether the code map has a code for C (always true in identity mode).
  bool CharacterExists(char16_t C) const;
  // Source without the characters the font has no code for; U+00A0 is
  // kept; a surrogate pair is kept when the font shows it.
  std::u16string FixWideText(std::u16string_view Source) const;
  // Byte text adapted to the font kind.
  std::string FixText(std::string_view Source) const;
  // The codes of Text, concatenated. A character without a code becomes
  // the font's space when the code map has one, else adds nothing; a
  // surrogate pair the font cannot show adds nothing.
  std::string GetCharacterCodes(std::u16string_view Text) const;
  // The sum of the character widths of Text (pairs counted once), 1/1000 em.
  int32_t TextWidth(std::u16string_view Text) const;
  // Whether content streams show this font's characters as 2-byte codes.
  bool TwoByteCodes() const;
  // Byte codes for a Type 3 subset font; for other kinds Input in the
  // system code page.
  std::string GetSubsetString(std::u16string_view Input) const;

  // Kerning (pairs of 16-bit characters).
  int32_t GetKernAmount(char16_t C1, char16_t C2) const;
  void SetKernAmount(char16_t C1, char16_t C2, int32_t Amount);
  bool HasKernData() const { return !KernPairs.empty(); }

  // ------------------------------------------------------------------
  // The dictionary

  // Stored bytes of the FontFile2 stream of a TrueType font, else 0.
  int32_t FontSize() const;
  // Writes the decoded embedded program (FontFile2 of TrueType, FontFile
  // of Type 1 fonts) to a new file; false otherwise or on any error.
  bool SaveToFile(const std::u16string& FileName) const;
  // Replaces Encoding by a name and rebuilds the code map; an empty name
  // only removes the entry.
  void SetEncoding(std::string_view EncodingName);
  std::string GetEncoding() const { return {}; }
  void SetFlags(bool Fixed, bool Serif, bool Symbolic, bool Script, bool Italic, bool AllCap, bool SmallCap,
                bool ForceBold);
  // Adds /Name to the font dictionary.
  void SetName(std::string_view AName);
  // Sorts Values[0..High] ascending in place.
  static void QSortWordArray(std::vector<uint16_t>& Values, int32_t High);

  // ------------------------------------------------------------------
  // Properties

  const std::string& Name() const { return FName; }
  const std::string& FontName() const { return FFontName; }
  const std::string& FontFamily() const { return FFontFamily; }
  TPDFIndRef* IndRef() const { return FIndRef; }
  TPDFFontType FontType() const { return FFontType; }
  TPDFDictionary* FontDict() const { return FFontDict; }
  int32_t Ascent() const { return FAscent; }
  int32_t Descent() const { return FDescent; }
  const TPDFFontBox& Bound() const { return FBound; }
  int32_t InitChar() const { return FirstChar; }
  // Underline position (negative: below the baseline) and thickness in
  // 1/1000 em: the font's own values where it has them, else -100 and 50.
  int32_t UnderlinePosition() const { return FUnderlinePosition; }
  int32_t UnderlineThickness() const { return FUnderlineThickness; }
  bool Compress() const { return FCompress; }
  void SetCompress(bool Value) { FCompress = Value; }
  const TVeltranePDFLibraryCMap& EncodingCMap() const { return *FEncodingCMap; }
  const TTarnwickWidthLookup& WidthLookup() const { return FWidthLookup; }
  const std::string& CIDWidths() const { return FCIDWidths; }

  // As a page's resource.
  std::string ResourceName() const override { return FName; }
  TPDFIndRef* ResourceRef() const override { return FIndRef; }

  // Public as in the engine: the builders, the painter and the facade read them.
  TWidthsArray Widths;
  int32_t FirstChar = 0;
  int32_t LastChar = 0;
  std::vector<TPDFKernPair> KernPairs;

  // Builds the code map of an encoding name (MacRomanEncoding, else
  // WinAnsi codes) and an optional Differences array.
  void BuildEncodingMap(std::string_view EncodingName, const TPDFArray* Differences);
  // Codes 0-255 to themselves.
  void BuildIdentityMap();

private:
  // Registers Obj as a new indirect object of the document; its reference
  // (numbers 0 when the structure numbers nothing).
  TPDFIndRef* RegisterObject(TPDFObject* Obj);
  TPDFStructure& S() const { return *FStructure; }
  // A fresh, empty code map.
  void NewEncodingCMap();
  // The code-map lookup of one character key for GetCharacterCodes.
  bool AppendCode(uint32_t Key, bool Pair, std::string& Codes) const;
  TPDFDictionary* DescriptorDict() const;
  // Standard widths of codes 24-255 (BuildStandardWidths) for an encoding column.
  void BuildStandardWidths(int Column, int32_t FontIndex);
  // The ToUnicode CMap text of a Differences array: each named code maps
  // to the code page's character for it, or (where the code page has none)
  // to the glyph name's value; unnamed ("???") and unknown names give no line.
  static std::string BuildDifferencesToUnicode(const TPDFArray& Differences, int32_t CodePage);
  // The fields of a TrueType font built from an opened face (shared by the
  // installed-font and font-data builders).
  bool BuildTrueType(const class TTrueTypeSource& Source, bool Embed, bool LoadKernPairs);

  TPDFStructure* FStructure;  // not owned
  bool FCompress = false;
  std::string FName;
  std::string FFontName;
  std::string FFontFamily;
  TPDFIndRef* FIndRef = nullptr;
  TPDFFontType FFontType = TPDFFontType::ftUnknown;
  std::string FCIDWidths;
  int32_t FAscent = 0;
  int32_t FDescent = 0;
  TPDFFontBox FBound;
  int32_t FUnderlinePosition = -100;
  int32_t FUnderlineThickness = 50;
  TPDFDictionary* FFontDict = nullptr;  // owned by the structure
  TTarnwickCaseSensitiveStringList FToUnicodeSource;
  TTarnwickCaseSensitiveStringList FToUnicodeTarget;
  std::unique_ptr<TVeltranePDFLibraryCMap> FEncodingCMap;
  TTarnwickWidthLookup FWidthLookup;
};

}  // namespace folio::pdf
