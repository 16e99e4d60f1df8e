// The operations every kind of font shares: widths, the encoding code map,
// character codes, kerning and the small dictionary setters.
#include <algorithm>
#include <numeric>

#include "pdf/content/Font.h"
#include "pdf/content/FontTables.h"
#include "pdf/content/GlyphList.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/PageTree.h"
#include "platform/AtomicFile.h"
#include "platform/Codepage.h"
#include "platform/Files.h"

namespace folio::pdf {

namespace {

// Measures text, turns it into character codes and edits the dictionary entries fonts have in
// common. UTF-16 text passes through FEncodingCMap, which maps characters to codes, so the map has
// to be built before codes or simple-font widths are asked for. CharWidth draws on three sources
// in order: FWidthLookup, the CJK blocks, then the Widths array. A surrogate pair travels as one
// 32-bit number, high half in the upper 16 bits, in both the map and the width lookup.
bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

// The key of a character in the code map and width lookup: a code point
// beyond the BMP becomes its surrogate pair as one number.
uint32_t CharacterKey(uint32_t Char) {
  // U+1F600 less 0x10000 is 0xF600, giving halves 0xD83D and 0xDE00 and the key 0xD83DDE00. A pair
  // already packed this way lies above 0x10FFFF and passes through unchanged, which TextWidth
  // relies on.
  if (Char > 0xFFFF && Char < 0x110000) {
    const uint32_t v = Char - 0x10000;
    return (0xD800 + (v >> 10)) << 16 | (0xDC00 + (v & 0x3FF));
  }
  return Char;
}

}  // namespace

// ---------------------------------------------------------------------------
// Width lookup

void TTarnwickWidthLookup::AddWidth(uint32_t Code, int32_t Width) {
  if (!FCharacterCodes.empty() && Code < FCharacterCodes.back()) FSorted = false;
  FCharacterCodes.push_back(Code);
  FWidths.push_back(Width);
}

void TTarnwickWidthLookup::Sort() const {
  if (FSorted) return;
  std::vector<size_t> order(FCharacterCodes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorts positions so that codes and widths move by the same permutation. Stability keeps
  // duplicates in the order added, and GetWidth finds the first: codes 5, 3, 5 give positions 1,
  // 0, 2.
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return FCharacterCodes[a] < FCharacterCodes[b]; });
  std::vector<uint32_t> codes(order.size());
  std::vector<int32_t> widths(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    codes[i] = FCharacterCodes[order[i]];
    widths[i] = FWidths[order[i]];
  }
  FCharacterCodes.swap(codes);
  FWidths.swap(widths);
  FSorted = true;
}

// An unlisted code gives 0, the same answer as a code stored with width 0.
int32_t TTarnwickWidthLookup::GetWidth(uint32_t Code) const {
  Sort();
  const auto found = std::lower_bound(FCharacterCodes.begin(), FCharacterCodes.end(), Code);
  if (found == FCharacterCodes.end() || *found != Code) return 0;
  return FWidths[static_cast<size_t>(found - FCharacterCodes.begin())];
}

// ---------------------------------------------------------------------------
// Font

TPDFFont::TPDFFont(TPDFStructure* AStructure, std::string_view AName)
    : FStructure(AStructure), FName(AName), FEncodingCMap(std::make_unique<TVeltranePDFLibraryCMap>()) {}

TPDFFont::~TPDFFont() = default;

// With no OnNewIndObj handler both numbers stay 0 and the returned reference names object 0.
TPDFIndRef* TPDFFont::RegisterObject(TPDFObject* Obj) {
  int32_t objNum = 0;
  int32_t genNum = 0;
  if (FStructure->OnNewIndObj) FStructure->OnNewIndObj(this, objNum, genNum, Obj);
  return FStructure->NewIndirectRef(objNum, genNum);
}

void TPDFFont::NewEncodingCMap() { FEncodingCMap = std::make_unique<TVeltranePDFLibraryCMap>(); }

TPDFDictionary* TPDFFont::DescriptorDict() const {
  return FFontDict ? FollowedValue<TPDFDictionary>(FFontDict, "FontDescriptor") : nullptr;
}

// Collects the character of each code in slots, 0 meaning none, then fills the map the other way,
// from character to code. Every name other than MacRomanEncoding, even an empty one, selects the
// WinAnsi column.
void TPDFFont::BuildEncodingMap(std::string_view EncodingName, const TPDFArray* Differences) {
  NewEncodingCMap();
  std::vector<uint32_t> slots(256, 0);
  // The start values cross, so with no codes at all lowest stays above highest and no codespace
  // range is added.
  int32_t lowest = 256;
  int32_t highest = 0;
  const bool mac = EncodingName == "MacRomanEncoding";
  for (const TLatinGlyph& glyph : kLatinCharacterSet) {
    const int16_t code = mac ? glyph.MacRoman : glyph.WinAnsi;
    if (code < 0) continue;
    slots[static_cast<size_t>(code)] = glyph.Unicode;
    lowest = std::min<int32_t>(lowest, code);
    highest = std::max<int32_t>(highest, code);
  }
  if (Differences) {
    // A number sets the code and each name after it takes the next: 65 /B /C puts B at 65 and C at
    // 66. Codes outside 0 to 255 are passed over but still counted.
    int64_t current = 0;
    for (const TPDFObject* item : Differences->Items) {
      if (const auto* number = dynamic_cast<const TPDFNumeric*>(item)) {
        current = number->AsInteger();
      } else if (const auto* name = dynamic_cast<const TPDFName*>(item)) {
        if (current >= 0 && current <= 255) {
          // A name that resolves to 0 clears the base character, yet its code still widens the
          // range.
          slots[static_cast<size_t>(current)] = GlyphNameToUnicode(name->Name());
          lowest = std::min<int32_t>(lowest, static_cast<int32_t>(current));
          highest = std::max<int32_t>(highest, static_cast<int32_t>(current));
        }
        ++current;
      }
    }
  }
  if (lowest <= highest)
    FEncodingCMap->AddCodespaceRange(static_cast<uint32_t>(lowest), static_cast<uint32_t>(highest), 1);
  for (uint32_t code = 0; code < 256; ++code)
    if (slots[code] != 0) FEncodingCMap->AddMapping(2, slots[code], {static_cast<uint8_t>(code)});
}

void TPDFFont::BuildIdentityMap() {
  NewEncodingCMap();
  FEncodingCMap->AddCodespaceRange(0, 255, 1);
  for (uint32_t c = 0; c < 256; ++c) FEncodingCMap->AddMapping(2, c, {static_cast<uint8_t>(c)});
}

// Takes a code point or a packed surrogate pair. Once FWidthLookup holds anything it alone
// decides, and a character it lacks has width 0 without trying the later sources.
int32_t TPDFFont::CharWidth(uint32_t AChar) const {
  if (AChar == 160) AChar = 32;
  const uint32_t key = CharacterKey(AChar);
  if (FWidthLookup.CodeCount() > 0) return FWidthLookup.GetWidth(key);
  if (FFontType == TPDFFontType::ftCJK) {
    if (key > 0xFFFF) return 1000;
    const uint8_t high = static_cast<uint8_t>(key >> 8);
    const uint8_t low = static_cast<uint8_t>(key);
    // The bound keeps an empty or cut-short string from being read past its end. For A, 0x0041,
    // the width lies at 0 + 1 + 2 * 65 = 131 and is 667.
    for (size_t block = 0; block + 513 <= FCIDWidths.size(); block += 513) {
      if (static_cast<uint8_t>(FCIDWidths[block]) != high) continue;
      const size_t at = block + 1 + 2 * size_t{low};
      const int32_t width = static_cast<uint8_t>(FCIDWidths[at]) << 8 | static_cast<uint8_t>(FCIDWidths[at + 1]);
      return width == 0 ? 1000 : width;
    }
    return 1000;
  }
  // Widths is indexed by character code, not Unicode. The size test covers an array shorter than
  // FirstChar to LastChar implies.
  const int32_t code = static_cast<int32_t>(FEncodingCMap->GetMappingToWord(2, key));
  if (code >= FirstChar && code <= LastChar && static_cast<size_t>(code - FirstChar) < Widths.size())
    return Widths[static_cast<size_t>(code - FirstChar)];
  return 0;
}

// AChar is a character code here, not a code point as in CharWidth; codes without a slot in Widths
// are ignored.
void TPDFFont::SetCharWidth(int32_t AChar, int32_t NewWidth) {
  if (AChar < FirstChar || AChar > LastChar || static_cast<size_t>(AChar - FirstChar) >= Widths.size()) return;
  const size_t index = static_cast<size_t>(AChar - FirstChar);
  Widths[index] = NewWidth;
  if (!FFontDict) return;
  TPDFObject* widths = FFontDict->FindValueByKeyName("Widths", false);
  // An existing array gets just the one number changed. Otherwise the full array goes in with
  // FirstChar and LastChar, which give its indexes their meaning.
  if (auto* array = dynamic_cast<TPDFArray*>(widths)) {
    if (auto* number = dynamic_cast<TPDFNumeric*>(array->GetItem(static_cast<int32_t>(index)))) number->SetTo(NewWidth);
    return;
  }
  FFontDict->Add("FirstChar", S().NewNumeric(FirstChar));
  FFontDict->Add("LastChar", S().NewNumeric(LastChar));
  FFontDict->Add("Widths", S().NewIntArray(std::span<const int32_t>(Widths.data(), Widths.size())));
}

bool TPDFFont::CharacterExists(char16_t C) const { return FEncodingCMap->ContainsCode(2, C); }

// Drops what the map cannot encode. A pair is kept or dropped whole, a lone half is dropped, and a
// no-break space stays even when unmapped, as CharWidth measures it like a space.
std::u16string TPDFFont::FixWideText(std::u16string_view Source) const {
  std::u16string text;
  text.reserve(Source.size());
  TTWKByteArray target;
  for (size_t i = 0; i < Source.size(); ++i) {
    const char16_t c = Source[i];
    if (IsHighSurrogate(c) && i + 1 < Source.size() && IsLowSurrogate(Source[i + 1])) {
      if (FEncodingCMap->GetExactMapping(2, static_cast<uint32_t>(c) << 16 | Source[i + 1], target)) {
        text.push_back(c);
        text.push_back(Source[i + 1]);
      }
      ++i;
      continue;
    }
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) continue;
    if (c == 160 || CharacterExists(c)) text.push_back(c);
  }
  return text;
}

// Leaves Codes untouched when the map has no entry; GetCharacterCodes ignores the result, so such
// characters vanish without a substitute.
bool TPDFFont::AppendCode(uint32_t Key, bool Pair, std::string& Codes) const {
  TTWKByteArray target;
  const bool found =
      Pair ? FEncodingCMap->GetExactMapping(2, Key, target) : FEncodingCMap->GetMappingToByteArray(2, Key, target);
  if (!found) return false;
  Codes.append(target.begin(), target.end());
  return true;
}

std::string TPDFFont::GetCharacterCodes(std::u16string_view Text) const {
  std::string codes;
  codes.reserve(Text.size() * 2);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (IsHighSurrogate(c) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
      AppendCode(static_cast<uint32_t>(c) << 16 | Text[i + 1], true, codes);
      ++i;
      continue;
    }
    // A lone half of a pair stands for no character.
    if (IsHighSurrogate(c) || IsLowSurrogate(c)) continue;
    AppendCode(c, false, codes);
  }
  return codes;
}

// Adds plain character widths; kerning from GetKernAmount is not included.
int32_t TPDFFont::TextWidth(std::u16string_view Text) const {
  int32_t width = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (IsHighSurrogate(c) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) {
      width += CharWidth(static_cast<uint32_t>(c) << 16 | Text[i + 1]);
      ++i;
      continue;
    }
    width += CharWidth(c);
  }
  return width;
}

bool TPDFFont::TwoByteCodes() const {
  if (FFontType == TPDFFontType::ftCJK || FFontType == TPDFFontType::ftType1CID ||
      FFontType == TPDFFontType::ftTrueTypeCID)
    return true;
  if (!FFontDict) return false;
  const std::string subtype = FFontDict->StringValue("Subtype");
  return subtype == "Type0" || subtype == "CIDFontType0" || subtype == "CIDFontType2";
}

std::string TPDFFont::FixText(std::string_view Source) const {
  std::string text;
  switch (FFontType) {
    case TPDFFontType::ftType1CID:
    case TPDFFontType::ftTrueTypeCID:
      for (char b : Source) {
        // With no ToUnicode list each byte becomes a two-byte code, so A gives 00 41. With a list,
        // that code is looked up and bytes not found are dropped.
        if (FToUnicodeSource.Count() == 0) {
          text.push_back('\0');
          text.push_back(b);
          continue;
        }
        // The target list holds, at the index of each source, its text.
        const int32_t index = FToUnicodeSource.IndexOf(std::string{'\0', b});
        if (index >= 0) text += FToUnicodeTarget.GetString(index);
      }
      return text;
    case TPDFFontType::ftCJK:
      // Text has to open with a byte order mark, which is removed; without one the result is
      // empty.
      if (Source.size() >= 2 && static_cast<uint8_t>(Source[0]) == 0xFF && static_cast<uint8_t>(Source[1]) == 0xFE) {
        for (size_t i = 2; i + 1 < Source.size(); i += 2) {
          text.push_back(Source[i]);
          text.push_back(Source[i + 1]);
        }
      } else if (Source.size() >= 2 && static_cast<uint8_t>(Source[0]) == 0xFE &&
                 static_cast<uint8_t>(Source[1]) == 0xFF) {
        text = Source.substr(2);
      }
      return text;
    default:
      // Keeps only bytes whose width is at least 1; a width of 0 counts as an absent character.
      for (char b : Source) {
        const int32_t code = static_cast<uint8_t>(b);
        if (code >= FirstChar && code <= LastChar && static_cast<size_t>(code - FirstChar) < Widths.size() &&
            Widths[static_cast<size_t>(code - FirstChar)] >= 1)
          text.push_back(b);
      }
      return text;
  }
}

// Subset glyphs are named Tarnwick plus four hex digits, so A, U+0041, is sought as Tarnwick0041
// among the Differences names, and its position is the code. Characters without such a name are
// dropped, and a name listed twice yields its lowest code.
std::string TPDFFont::GetSubsetString(std::u16string_view Input) const {
  if (FFontType != TPDFFontType::ftSubset) return folio::WideToAnsiLossy(std::u16string(Input));
  std::vector<std::string> names(256);
  const auto* encoding =
      FFontDict ? dynamic_cast<TPDFDictionary*>(FFontDict->FindValueByKeyName("Encoding", true)) : nullptr;
  const auto* differences =
      encoding && encoding->DictType() == "Encoding" ? FollowedValue<TPDFArray>(encoding, "Differences") : nullptr;
  if (differences) {
    int64_t current = 0;
    for (const TPDFObject* item : differences->Items) {
      if (const auto* number = dynamic_cast<const TPDFNumeric*>(item)) {
        current = number->AsInteger();
      } else if (const auto* name = dynamic_cast<const TPDFName*>(item)) {
        if (current >= 0 && current <= 255) names[static_cast<size_t>(current)] = name->Name();
        ++current;
      }
    }
  }
  std::string codes;
  for (char16_t c : Input) {
    static const char* kDigits = "0123456789ABCDEF";
    std::string wanted = "Tarnwick";
    for (int shift = 12; shift >= 0; shift -= 4) wanted.push_back(kDigits[(c >> shift) & 15]);
    const auto found = std::find(names.begin(), names.end(), wanted);
    if (found != names.end()) codes.push_back(static_cast<char>(found - names.begin()));
  }
  return codes;
}

// The pair is one number, first character in the upper half: A and V give 0x00410056. An unlisted
// pair has no adjustment, 0.
int32_t TPDFFont::GetKernAmount(char16_t C1, char16_t C2) const {
  const uint32_t key = static_cast<uint32_t>(C1) << 16 | C2;
  for (const TPDFKernPair& pair : KernPairs)
    if (pair.Match == key) return pair.Adjust;
  return 0;
}

// Replaces an existing entry, as GetKernAmount returns the first match and would not see a second
// one.
void TPDFFont::SetKernAmount(char16_t C1, char16_t C2, int32_t Amount) {
  const uint32_t key = static_cast<uint32_t>(C1) << 16 | C2;
  for (TPDFKernPair& pair : KernPairs) {
    if (pair.Match == key) {
      pair.Adjust = Amount;
      return;
    }
  }
  KernPairs.push_back({key, Amount});
}

// Length in bytes of the embedded TrueType program, not a text size; 0 also stands for a font
// without one.
int32_t TPDFFont::FontSize() const {
  if (!FFontDict || FFontDict->StringValue("Subtype") != "TrueType") return 0;
  const auto* program = FollowedValue<TPDFStream>(DescriptorDict(), "FontFile2");
  return program ? static_cast<int32_t>(program->Stream().size()) : 0;
}

// Covers TrueType and Type1 programs only. Decoding finishes before the file is written, so a
// program that cannot be decoded leaves the target alone.
bool TPDFFont::SaveToFile(const std::u16string& FileName) const {
  if (!FFontDict) return false;
  const std::string subtype = FFontDict->StringValue("Subtype");
  const char* key = subtype == "TrueType" ? "FontFile2" : subtype == "Type1" ? "FontFile" : nullptr;
  if (!key) return false;
  auto* program = FollowedValue<TPDFStream>(DescriptorDict(), key);
  if (!program) return false;
  try {
    std::string data;
    if (!program->TryGetDecodedStream(data)) return false;
    return folio::WriteFileAtomically(folio::WidePathToNative(FileName), [&data](folio::TStream& Out) {
      const auto size = static_cast<int64_t>(data.size());
      return size == 0 || Out.Write(data.data(), size) == size;
    });
  } catch (const std::exception&) {
    return false;
  }
}

// An empty name removes the entry but leaves the present code map in use; another name replaces
// both.
void TPDFFont::SetEncoding(std::string_view EncodingName) {
  if (!FFontDict) return;
  FFontDict->DeleteEntryByKeyName("Encoding");
  if (EncodingName.empty()) return;
  FFontDict->Add("Encoding", S().NewName(EncodingName));
  BuildEncodingMap(EncodingName, nullptr);
}

void TPDFFont::SetFlags(bool Fixed, bool Serif, bool Symbolic, bool Script, bool Italic, bool AllCap, bool SmallCap,
                        bool ForceBold) {
  int32_t flags = Fixed ? 1 : 0;
  if (Serif) flags += 2;
  // PDF wants exactly one of symbolic and nonsymbolic. Serif with italic gives 2 + 32 + 64 = 98,
  // which replaces the former value whole.
  flags += Symbolic ? 4 : 32;
  if (Script) flags += 8;
  if (Italic) flags += 64;
  if (AllCap) flags += 65536;
  if (SmallCap) flags += 131072;
  if (ForceBold) flags += 262144;
  TPDFDictionary* descriptor = DescriptorDict();
  if (!descriptor) return;
  if (auto* number = dynamic_cast<TPDFNumeric*>(descriptor->FindValueByKeyName("Flags", true)))
    number->SetTo(flags);
  else
    descriptor->Add("Flags", S().NewNumeric(flags));
}

void TPDFFont::SetName(std::string_view AName) {
  if (FFontDict) FFontDict->Add("Name", S().NewName(AName));
}

// High is the last index to sort, inclusive and capped to the vector; later values stay put. With
// High 2, 5 3 4 1 becomes 3 4 5 1.
void TPDFFont::QSortWordArray(std::vector<uint16_t>& Values, int32_t High) {
  if (High < 1 || Values.empty()) return;
  const auto end = Values.begin() + std::min<int64_t>(High + 1, static_cast<int64_t>(Values.size()));
  std::sort(Values.begin(), end);
}

}  // namespace folio::pdf
