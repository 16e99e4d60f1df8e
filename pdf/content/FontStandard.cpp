// The 14 standard Type 1 fonts: never embedded, measured with the widths of
// their published metrics.
#include <array>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"
#include "pdf/content/FontTables.h"

namespace folio::pdf {

namespace {

// By FontIndex 1 to 14 (ZapfDingbats carries Symbol's row).
constexpr std::array<TStandardFontMetrics, 14> kStandardFonts = {{
    {"Courier", -28, -250, 628, 805, 629, -157},
    {"Courier-Bold", -113, -250, 749, 801, 626, -142},
    {"Courier-BoldOblique", -56, -250, 868, 801, 626, -142},
    {"Courier-Oblique", -28, -250, 742, 805, 629, -157},
    {"Helvetica", -166, -225, 1000, 931, 718, -207},
    {"Helvetica-Bold", -170, -228, 1003, 962, 718, -207},
    {"Helvetica-BoldOblique", -174, -228, 1114, 962, 718, -207},
    {"Helvetica-Oblique", -170, -225, 1116, 931, 718, -207},
    {"Times-Roman", -168, -218, 1000, 898, 683, -217},
    {"Times-Bold", -168, -218, 1000, 935, 676, -205},
    {"Times-Italic", -169, -217, 1010, 883, 683, -205},
    {"Times-BoldItalic", -200, -218, 996, 921, 699, -205},
    {"Symbol", -180, -293, 1090, 1010, 699, -205},
    {"ZapfDingbats", -180, -293, 1090, 1010, 699, -205},
}};

// The 223 widths of codes 32 to 254 of Symbol (13) or ZapfDingbats (14).
std::vector<int32_t> SymbolWidths(int32_t FontIndex) {
  // 254 - 32 + 1 = 223. An index other than 13 or 14 has no table and returns all zeros.
  std::vector<int32_t> widths(223, 0);
  const int16_t* table = FontIndex == 13 ? kSymbolWidths : FontIndex == 14 ? kZapfDingbatsWidths : nullptr;
  if (table) widths.assign(table, table + 223);
  return widths;
}

}  // namespace

// Returns null outside 1 to 14, including the 0 that StandardFontOfName gives for an unknown name,
// so the two calls can be chained with one null test. The row belongs to a constant table and
// stays valid.
const TStandardFontMetrics* StandardFontMetrics(int32_t FontIndex) {
  if (FontIndex < 1 || FontIndex > 14) return nullptr;
  return &kStandardFonts[static_cast<size_t>(FontIndex - 1)];
}

// Fills Widths only. Element 0 belongs to code 24, so a caller has to set FirstChar to 24 and
// LastChar to 255 to match.
void TPDFFont::BuildStandardWidths(int Column, int32_t FontIndex) {
  const auto column = static_cast<TLatinEncodingColumn>(Column);
  Widths.assign(232, 0);
  for (int32_t c = 24; c <= 255; ++c) {
    int32_t lookup = c;
    // The no-break space, 160 in WinAnsi and 202 in MacRoman, is measured as the ordinary space.
    if ((c == 160 && column == TLatinEncodingColumn::lecWinAnsi) ||
        (c == 202 && column == TLatinEncodingColumn::lecMacRoman))
      lookup = 32;
    int32_t width = 0;
    if (FontIndex >= 1 && FontIndex <= 12) {
      // Finds the glyph that the chosen encoding puts at this code. A code without a glyph keeps
      // width 0.
      for (size_t g = 0; g < kLatinCharacterSet.size(); ++g)
        if (LatinCode(kLatinCharacterSet[g], column) == lookup) width = kStandardLatinWidths[FontIndex - 1][g];
    } else if ((FontIndex == 13 || FontIndex == 14) && c >= 32 && c <= 254) {
      // The symbol tables start at code 32, so code 65 reads element 33. Codes 24 to 31 and 255
      // stay 0.
      width = SymbolWidths(FontIndex)[static_cast<size_t>(c - 32)];
    }
    Widths[static_cast<size_t>(c - 24)] = width;
  }
}

// BaseFont selects the branch and the name written to the dictionary, while FontIndex selects
// widths and metrics, so the two must mean the same font.
void TPDFFont::NewStandardFont(std::string_view BaseFont, int32_t FontIndex) {
  FFontName.assign(BaseFont);
  FFontDict = S().NewDictionary();
  FFontDict->Add("Type", S().NewCommonName("Font"));
  FFontDict->Add("Subtype", S().NewCommonName("Type1"));
  FFontDict->Add("BaseFont", S().NewName(BaseFont));
  // The map has to exist first, because the symbol branch writes into it directly.
  NewEncodingCMap();
  if (BaseFont == "Symbol" || BaseFont == "ZapfDingbats") {
    FirstChar = 32;
    LastChar = 254;
    Widths = SymbolWidths(FontIndex);
    FEncodingCMap->AddCodespaceRange(32, 254, 1);
    if (BaseFont == "Symbol") {
      // Each Unicode value leads to Symbol's own one-byte code. ZapfDingbats below instead takes
      // the codes 32 to 254 unchanged.
      for (const TSymbolGlyph& glyph : kSymbolMap) FEncodingCMap->AddMapping(2, glyph.Unicode, {glyph.Code});
    } else {
      for (uint32_t c = 32; c <= 254; ++c) FEncodingCMap->AddMapping(2, c, {static_cast<uint8_t>(c)});
    }
  } else {
    FFontDict->Add("Encoding", S().NewCommonName("WinAnsiEncoding"));
    FirstChar = 24;
    LastChar = 255;
    BuildStandardWidths(static_cast<int>(TLatinEncodingColumn::lecWinAnsi), FontIndex);
    BuildEncodingMap("WinAnsiEncoding", nullptr);
  }
  // An index outside the table leaves ascent, descent and bounds untouched.
  if (const TStandardFontMetrics* row = StandardFontMetrics(FontIndex)) {
    FAscent = row->Ascent;
    FDescent = row->Descent;
    FBound = {row->Llx, row->Ury, row->Urx, row->Lly};
  }
  FIndRef = RegisterObject(FFontDict);
  FFontType = TPDFFontType::ftStandard;
}

}  // namespace folio::pdf
