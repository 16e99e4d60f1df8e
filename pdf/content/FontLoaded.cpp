// Fonts of loaded documents: a font object filled from a font dictionary
// that already exists, so that text can be measured and encoded with it.
#include <algorithm>
#include <array>
#include <limits>

#include "pdf/content/Font.h"
#include "pdf/content/FontSupport.h"
#include "pdf/content/FontTables.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

// The names under which the standard fonts (1 to 14) appear, each followed by "*".
constexpr std::array<std::string_view, 14> kStandardAliases = {
    "Courier*CourierNew*CourierNewPSMT*CourierNewPS*",
    "Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,BoldMT*CourierNewPS,Bold*"
    "CourierNewPS,BoldMT,Bold*",
    "Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*CourierNewPS-BoldItalicMT*",
    "Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-ItalicMT*"
    "CourierNewPS,ItalicMT,Italic*",
    "Helvetica*Arial*ArialMT*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
    "Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-BoldMT*HelveticaNeue,Bold*",
    "Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*"
    "Arial-BoldItalicMT*",
    "Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*Arial-ItalicMT*",
    "Times-Roman*TimesNewRoman*TimesNewRomanPS*TimesNewRomanPSMT*",
    "Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS-BoldMT*"
    "TimesNewRomanPS,Bold*TimesNewRomanPS,BoldMT*",
    "Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*TimesNewRomanPS-ItalicMT*",
    "Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*"
    "TimesNewRomanPS-BoldItalicMT*",
    "Symbol*",
    "ZapfDingbats*",
};

// Four numbers of an array as a box; false for anything else.
bool BoxOf(const TPDFObject* Value, TPDFFontBox& Box) {
  const auto* array = dynamic_cast<const TPDFArray*>(Value);
  // All four items are checked to be numbers here because the lambda below uses each cast without
  // a null test. On failure Box is left as it was, so a caller keeps the bounds it already had.
  if (!array || array->Count() != 4 || !array->AllItemsNumeric()) return false;
  const auto item = [array](int32_t i) { return dynamic_cast<const TPDFNumeric*>(array->GetItem(i))->AsInteger(); };
  // The array runs left, bottom, right, top while the box wants left, top, right, bottom, so items
  // 1 and 3 change places: [-168 -218 1000 898] becomes {-168, 898, 1000, -218}.
  Box = {item(0), item(3), item(2), item(1)};
  return true;
}

// Widths of more codes than this are not read (a damaged FirstChar or W
// array could ask for billions).
constexpr int64_t kMaxLoadedWidths = 65536;

}  // namespace

// Returns 1 to 14, or 0 for a name found in no row. The loop does not stop at a match, so the last
// matching row wins.
int32_t StandardFontOfName(const std::string& Name) {
  // An empty name would be searched as a bare "*", which stands in every row, and would come out
  // as font 14.
  if (Name.empty()) return 0;
  // The closing asterisk ends the match where an alias ends: "Arial*" is found in row 5 only,
  // while plain "Arial" would also be found inside "Arial,Bold" in row 6.
  const std::string wanted = Name + "*";
  int32_t found = 0;
  for (size_t i = 0; i < kStandardAliases.size(); ++i)
    if (kStandardAliases[i].find(wanted) != std::string_view::npos) found = static_cast<int32_t>(i) + 1;
  return found;
}

std::string StandardFontName(int32_t FontIndex) {
  const TStandardFontMetrics* row = StandardFontMetrics(FontIndex);
  return row ? std::string(row->BaseFont) : std::string();
}

// Reads the dictionary in an order that matters: the descendant is chosen first, then the
// encoding, the font type, the descriptor and last the widths, which depend on the type and on
// FirstChar and LastChar. FIndRef stays on the object passed in even when FFontDict moves to a
// descendant. Without a dictionary the type stays ftUnknown and nothing is read.
void TPDFFont::PopulateFromIndRef(TPDFIndRef* IndRef) {
  FFontType = TPDFFontType::ftUnknown;
  FIndRef = IndRef;
  auto* dict = IndRef ? dynamic_cast<TPDFDictionary*>(IndRef->Obj()) : nullptr;
  if (!dict) return;
  FFontDict = dict;
  std::string subtype = dict->StringValue("Subtype");
  TPDFDictionary* parent = nullptr;

  // A composite font keeps its name, descriptor and widths in its descendant, so the rest of the
  // method reads from there.
  if (subtype == "Type0") {
    if (auto* toUnicode = FollowedValue<TPDFStream>(dict, "ToUnicode")) {
      std::string data;
      if (toUnicode->TryGetDecodedStream(data)) {
        TTWKBuffer buffer;
        buffer.SetAnsiStringSource(data);
        FEncodingCMap = TVeltranePDFLibraryCMapParser().ParseCMap(buffer);
      }
    }
    const auto* descendants = FollowedValue<TPDFArray>(dict, "DescendantFonts");
    auto* descendant = descendants && descendants->Count() > 0
                           ? dynamic_cast<TPDFDictionary*>(FollowRef(descendants->GetItem(0)))
                           : nullptr;
    // From here FFontDict and subtype describe the descendant. A non-null parent records that the
    // font came through a Type0 dictionary, which the CID types below require.
    if (descendant) {
      parent = dict;
      FFontDict = descendant;
      subtype = descendant->StringValue("Subtype");
    }
  }

  TPDFObject* encoding = FFontDict->FindValueByKeyName("Encoding", true);
  // A descendant CID font normally has no Encoding of its own; the entry sits in the Type0
  // dictionary above it.
  if (!encoding && parent) encoding = parent->FindValueByKeyName("Encoding", true);
  // A name other than the two handled here, such as Identity-H, changes nothing, so a map read
  // from ToUnicode stays in use.
  if (const auto* name = dynamic_cast<const TPDFName*>(encoding)) {
    if (name->Name() == "WinAnsiEncoding")
      BuildEncodingMap("WinAnsiEncoding", nullptr);
    else if (name->Name() == "UniJIS-UCS2-H")
      FEncodingCMap->SetIdentityMapping();
  } else if (const auto* encodingDict = dynamic_cast<const TPDFDictionary*>(encoding)) {
    if (const auto* differences = FollowedValue<TPDFArray>(encodingDict, "Differences"))
      BuildEncodingMap(encodingDict->StringValue("BaseEncoding"), differences);
  } else {
    // Reached when there is no Encoding, or when it is neither a name nor a dictionary.
    BuildIdentityMap();
  }

  FFontName = FFontDict->StringValue("BaseFont");
  // A first value only: the standard metrics or the descriptor's own box may replace it further
  // down.
  BoxOf(FFontDict->FindValueByKeyName("FontBBox", true), FBound);
  if (FFontName == "HeiseiKakuGo-W5") {
    FFontType = TPDFFontType::ftCJK;
    FCIDWidths = CJKWidthBlocks(false);
  }
  if (const auto* first = FollowedValue<TPDFNumeric>(FFontDict, "FirstChar")) FirstChar = first->AsInteger();
  if (const auto* last = FollowedValue<TPDFNumeric>(FFontDict, "LastChar")) LastChar = last->AsInteger();

  auto* descriptor = FollowedValue<TPDFDictionary>(FFontDict, "FontDescriptor");
  // A Type1 font with no descriptor carries no metrics of its own, so a known standard name brings
  // them from the built-in tables. FirstChar and LastChar must be 24 and 255 here, because
  // BuildStandardWidths writes 255 - 24 + 1 = 232 widths starting at code 24.
  if (!descriptor && subtype == "Type1") {
    if (const int32_t standard = StandardFontOfName(FFontName)) {
      FirstChar = 24;
      LastChar = 255;
      BuildStandardWidths(static_cast<int>(TLatinEncodingColumn::lecWinAnsi), standard);
      // The row cannot be null, as standard is between 1 and 14 inside this branch.
      const TStandardFontMetrics* row = StandardFontMetrics(standard);
      FAscent = row->Ascent;
      FDescent = row->Descent;
      FBound = {row->Llx, row->Ury, row->Urx, row->Lly};
      FFontType = TPDFFontType::ftStandard;
    }
  }
  // The CJK and standard types set above take precedence over the subtype. A subtype not listed,
  // or a CID subtype without a Type0 parent, leaves ftUnknown.
  if (FFontType == TPDFFontType::ftUnknown) {
    if (subtype == "Type1")
      FFontType = TPDFFontType::ftType1;
    else if (subtype == "TrueType")
      FFontType = TPDFFontType::ftTrueTypeRef;
    else if (subtype == "Type3")
      FFontType = TPDFFontType::ftType3;
    else if (parent && subtype == "CIDFontType0")
      FFontType = TPDFFontType::ftType1CID;
    else if (parent && subtype == "CIDFontType2")
      FFontType = TPDFFontType::ftTrueTypeCID;
  }

  if (descriptor) {
    if (const auto* ascent = FollowedValue<TPDFNumeric>(descriptor, "Ascent")) FAscent = ascent->AsInteger();
    if (const auto* descent = FollowedValue<TPDFNumeric>(descriptor, "Descent")) FDescent = descent->AsInteger();
    // Zero counts as missing. A name that is no standard font gives index 0, for which
    // StandardFontMetrics returns null, and the zeros stay. Arial without either value gets 718
    // and -207.
    if (FAscent == 0 || FDescent == 0) {
      if (const TStandardFontMetrics* row = StandardFontMetrics(StandardFontOfName(FFontName))) {
        if (FAscent == 0) FAscent = row->Ascent;
        if (FDescent == 0) FDescent = row->Descent;
      }
    }
    if (const auto* family = FollowedValue<TPDFString>(descriptor, "FontFamily")) FFontFamily = family->AsString();
    BoxOf(descriptor->FindValueByKeyName("FontBBox", true), FBound);
    // Only the simple TrueType type is split into referenced and embedded; the CID types keep
    // their value.
    if (FFontType == TPDFFontType::ftTrueTypeRef && descriptor->FindValueByKeyName("FontFile2"))
      FFontType = TPDFFontType::ftTrueTypeEmbed;
  }

  if (const auto* widths = FollowedValue<TPDFArray>(FFontDict, "Widths")) {
    // Computed in 64 bits, since the difference of two extreme 32-bit values would overflow.
    // FirstChar 32 and LastChar 126 give 95 widths.
    const int64_t count = static_cast<int64_t>(LastChar) - FirstChar + 1;
    if (count > 0 && count <= kMaxLoadedWidths) {
      Widths.assign(static_cast<size_t>(count), 0);
      // Surplus array items are ignored. Missing or non-numeric ones keep the 0 from assign, so
      // later widths stay at their own codes.
      for (int32_t i = 0; i < widths->Count() && i < count; ++i)
        if (const auto* number = dynamic_cast<const TPDFNumeric*>(FollowRef(widths->GetItem(i))))
          Widths[static_cast<size_t>(i)] = number->AsInteger();
    }
  }

  const auto* w = FollowedValue<TPDFArray>(FFontDict, "W");
  if ((FFontType == TPDFFontType::ftType1CID || FFontType == TPDFFontType::ftTrueTypeCID) && w && w->Count() > 1) {
    // Read the entries: "first last width" ranges and "first [widths]" arrays.
    std::vector<std::pair<int64_t, int32_t>> entries;
    const auto number = [w](int32_t i) { return dynamic_cast<const TPDFNumeric*>(FollowRef(w->GetItem(i))); };
    // The limits start reversed so that the first CID taken sets both. With no entry their
    // difference would overflow, which is why emptiness is tested first below.
    int64_t low = std::numeric_limits<int64_t>::max(), high = std::numeric_limits<int64_t>::min();
    const auto take = [&](int64_t CID, int32_t Width) {
      if (CID < 0 || CID > 0xFFFFFF) return;
      entries.emplace_back(CID, Width);
      low = std::min(low, CID);
      high = std::max(high, CID);
    };
    for (int32_t i = 0; i < w->Count();) {
      const TPDFNumeric* first = number(i);
      // A malformed entry ends the reading, but the entries collected before it are still used.
      if (!first) break;
      if (const auto* array = dynamic_cast<const TPDFArray*>(FollowRef(w->GetItem(i + 1)))) {
        for (int32_t k = 0; k < array->Count(); ++k) {
          const auto* width = dynamic_cast<const TPDFNumeric*>(FollowRef(array->GetItem(k)));
          // The array gives one width per consecutive CID: "10 [500 600]" sets CID 10 to 500 and
          // CID 11 to 600. A non-numeric item counts as 0 and still uses up its CID.
          take(static_cast<int64_t>(first->AsInteger()) + k, width ? width->AsInteger() : 0);
        }
        i += 2;
      } else if (number(i + 1) && number(i + 2)) {
        const int64_t from = first->AsInteger();
        const int64_t to = number(i + 1)->AsInteger();
        const int32_t width = number(i + 2)->AsInteger();
        // "20 22 500" gives 500 to CIDs 20, 21 and 22. A reversed or oversized range is skipped,
        // and reading goes on with the next entry.
        if (to >= from && to - from < kMaxLoadedWidths)
          for (int64_t cid = from; cid <= to; ++cid) take(cid, width);
        i += 3;
      } else {
        break;
      }
    }
    // The limit applies to the whole span as well, because two far-apart CIDs would need a table
    // covering everything between them. If it is exceeded, FirstChar, LastChar and Widths stay as
    // they were.
    if (!entries.empty() && high - low < kMaxLoadedWidths) {
      FirstChar = static_cast<int32_t>(low);
      LastChar = static_cast<int32_t>(high);
      Widths.assign(static_cast<size_t>(high - low + 1), 0);
      // Gaps keep 0, and a later entry overrides an earlier one for the same CID. CID 10 at 500
      // and CID 12 at 600 give {500, 0, 600} with FirstChar 10.
      for (const auto& [cid, width] : entries) Widths[static_cast<size_t>(cid - low)] = width;
    }
  }
}

}  // namespace folio::pdf
