// Catalog settings that tell a viewer how to open the document (page mode,
// page layout, viewer preferences), the tagged-PDF flag, usage rights, and
// page labels kept in the catalog's PageLabels number tree.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {
namespace {

// Reads and writes the catalog entries that steer how a document opens, and turns page numbers
// into printed labels. The two name tables are shared by setters and getters and are indexed by
// enum value, so their order must match the enums. AddPageLabelEntry stores label ranges under
// 0-based page indexes; GetPageLabel collects them, picks the range that covers the page and has
// StyledNumber write the number.
constexpr std::array<std::string_view, 6> kPageModeNames = {
    "UseNone", "UseOutlines", "UseThumbs", "FullScreen", "UseOC", "UseAttachments",
};

constexpr std::array<std::string_view, 6> kPageLayoutNames = {
    "SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight", "TwoPageLeft", "TwoPageRight",
};

// The position of the entry's name (not followed) in Names; -1 for anything
// else.
template <size_t N>
int NamedIndex(const TPDFDictionary& Dict, std::string_view Key, const std::array<std::string_view, N>& Names) {
  const auto* name = dynamic_cast<const TPDFName*>(Dict.FindValueByKeyName(Key));
  if (!name) return -1;
  for (size_t i = 0; i < N; ++i)
    if (Names[i] == name->Name()) return static_cast<int>(i);
  return -1;
}

// ---------------------------------------------------------- label numbers

// Numbers beyond this are written in decimal digits whatever the style: a
// hostile St would otherwise ask for letters without end.
constexpr int64_t kMaxStyledLabelNumber = 99999;

// Copies char by char, which is right only for ASCII; a byte above 127 could be sign-extended into
// a wrong character.
std::u16string Widened(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// Upper-case roman numeral of 1 to 99999: thousands as that many M.
std::string RomanNumeral(int64_t Value) {
  // Patterns for the digits 0 to 9, the same for each place: a, b and c stand for the one, five
  // and ten of that place. Digit 4 is "ab", which the tens row turns into XL.
  static constexpr const char* kDigits[10] = {"", "a", "aa", "aaa", "ab", "b", "ba", "baa", "baaa", "ac"};
  static constexpr char kLetters[3][3] = {{'C', 'D', 'M'}, {'X', 'L', 'C'}, {'I', 'V', 'X'}};
  std::string text(static_cast<size_t>(Value / 1000), 'M');
  const int64_t rest = Value % 1000;
  // With 1994, one M is written and 994 is left; the digits 9, 9, 4 give CM, XC and IV, so the
  // result is MCMXCIV.
  const int64_t digits[3] = {rest / 100, rest / 10 % 10, rest % 10};
  for (size_t place = 0; place < 3; ++place)
    for (const char* c = kDigits[digits[place]]; *c; ++c) text += kLetters[place][*c - 'a'];
  return text;
}

// A, ..., Z, AA, ..., ZZ, AAA, ...
std::string LetterNumeral(int64_t Value) {
  // The letter repeats once more after each 26 numbers: 26 gives one Z, and 28 gives 27 / 26 + 1 =
  // 2 letters of index 27 % 26 = 1, so BB. Value must be at least 1.
  return std::string(static_cast<size_t>((Value - 1) / 26 + 1), static_cast<char>('A' + (Value - 1) % 26));
}

// The number of a label in Style; false for a style that is none of the five.
bool StyledNumber(std::string_view Style, int64_t Value, std::u16string& Text) {
  // The lower bound matters as much as the upper one: roman numerals and letters have no zero or
  // negatives, and a negative count would become a huge string size.
  const bool styled = Value >= 1 && Value <= kMaxStyledLabelNumber;
  if (Style == "D" || ((Style == "R" || Style == "r" || Style == "A" || Style == "a") && !styled)) {
    Text = Widened(std::to_string(Value));
    return true;
  }
  std::string digits;
  if (Style == "R" || Style == "r") {
    digits = RomanNumeral(Value);
  } else if (Style == "A" || Style == "a") {
    digits = LetterNumeral(Value);
  } else {
    // Text is left untouched here, and GetPageLabel then keeps the label it had.
    return false;
  }
  if (Style == "r" || Style == "a") digits = LowerCaseAnsi(digits);
  Text = Widened(digits);
  return true;
}

}  // namespace

// ---------------------------------------------------------- page mode, layout

bool TPDFDocument::SetPageMode(TPDFPageMode NewMode) {
  const auto index = static_cast<size_t>(NewMode);
  TPDFDictionary* catalog = GetRootDict();
  catalog->DeleteEntryByKeyName("PageMode");
  // A value outside the table is written as UseNone. The cast to an unsigned type makes negative
  // values large, so one comparison covers both ends.
  catalog->Add("PageMode", FStructure->NewName(kPageModeNames[index < kPageModeNames.size() ? index : 0]));
  return true;
}

TPDFPageMode TPDFDocument::GetPageMode() {
  const int index = NamedIndex(*GetRootDict(), "PageMode", kPageModeNames);
  // A missing entry and an unknown name both read as the default, so the result does not tell
  // whether the catalog sets a mode.
  return index < 0 ? TPDFPageMode::pmUseNone : static_cast<TPDFPageMode>(index);
}

bool TPDFDocument::SetPageLayout(TPDFPageLayout NewLayout) {
  const auto index = static_cast<size_t>(NewLayout);
  TPDFDictionary* catalog = GetRootDict();
  catalog->DeleteEntryByKeyName("PageLayout");
  // Unlike the page mode, a layout outside the table has no fallback name: the old entry is gone
  // and none replaces it.
  if (index < kPageLayoutNames.size()) catalog->Add("PageLayout", FStructure->NewName(kPageLayoutNames[index]));
  return true;
}

TPDFPageLayout TPDFDocument::GetPageLayout() {
  const int index = NamedIndex(*GetRootDict(), "PageLayout", kPageLayoutNames);
  return index < 0 ? TPDFPageLayout::plNone : static_cast<TPDFPageLayout>(index);
}

// ------------------------------------------------------- viewer preferences

namespace {

// The catalog's ViewerPreferences without Key, made as a direct dictionary
// when it is none.
TPDFDictionary& ViewerPreferencesWithout(TPDFStructure& Structure, TPDFDictionary& Catalog, std::string_view Key) {
  // A dictionary reached through a reference is edited in place, so the other preferences survive.
  // Only a value that leads to no dictionary is replaced.
  auto* preferences = FollowedValue<TPDFDictionary>(&Catalog, "ViewerPreferences");
  if (!preferences) {
    preferences = Structure.NewDictionary();
    Catalog.DeleteEntryByKeyName("ViewerPreferences");
    Catalog.Add("ViewerPreferences", preferences);
  }
  preferences->DeleteEntryByKeyName(Key);
  return *preferences;
}

}  // namespace

bool TPDFDocument::SetBoolViewerPreferences(std::string_view Key, bool Value) {
  ViewerPreferencesWithout(*FStructure, *GetRootDict(), Key).Add(Key, FStructure->NewBoolean(Value));
  return true;
}

bool TPDFDocument::SetNameViewerPreferences(std::string_view Key, std::string_view Value) {
  ViewerPreferencesWithout(*FStructure, *GetRootDict(), Key).Add(Key, FStructure->NewName(Value));
  return true;
}

bool TPDFDocument::SetNumberViewerPreferences(std::string_view Key, int32_t Value) {
  ViewerPreferencesWithout(*FStructure, *GetRootDict(), Key).Add(Key, FStructure->NewNumeric(Value));
  return true;
}

TPDFObject* TPDFDocument::GetViewerPreferences(std::string_view Key) {
  auto* preferences = FollowedValue<TPDFDictionary>(GetRootDict(), "ViewerPreferences");
  // Null stands for a missing dictionary as well as a missing key.
  return preferences ? preferences->FindValueByKeyName(Key, true) : nullptr;
}

// ------------------------------------------------------ tags, usage rights

bool TPDFDocument::IsTaggedPDF() {
  const auto* marked = FollowedValue<TPDFBoolean>(FollowedValue<TPDFDictionary>(GetRootDict(), "MarkInfo"), "Marked");
  return marked && marked->AsBoolean();
}

bool TPDFDocument::RemoveUsageRights() {
  TPDFDictionary* catalog = GetRootDict();
  auto* perms = FollowedValue<TPDFDictionary>(catalog, "Perms");
  // False means only that there is no Perms dictionary; true is returned even when neither key was
  // in it.
  if (!perms) return false;
  perms->DeleteEntryByKeyName("UR");
  perms->DeleteEntryByKeyName("UR3");
  // Other permissions, such as DocMDP, keep the dictionary alive.
  if (perms->Count() == 0) catalog->DeleteEntryByKeyName("Perms");
  return true;
}

// ------------------------------------------------------------- page labels

void TPDFDocument::ClearPageLabels() { GetRootDict()->DeleteEntryByKeyName("PageLabels"); }

// Start is the 1-based first page of the range. An empty Style gives labels of the prefix alone,
// and an Offset below 1 is not written, so numbering begins at 1. Start 5, Style "r" and Offset 3
// are stored under key 4; page 6 then reads 3 + (5 - 4) = 4, so "iv".
void TPDFDocument::AddPageLabelEntry(int32_t Start, std::string_view Style, int32_t Offset,
                                     std::u16string_view Prefix) {
  // Keys are page indexes: a range before the first page names no page.
  if (Start < 1) return;
  TPDFDictionary* catalog = GetRootDict();
  auto* labels = FollowedValue<TPDFDictionary>(catalog, "PageLabels");
  if (!labels) {
    labels = FStructure->NewDictionary();
    catalog->DeleteEntryByKeyName("PageLabels");
    catalog->Add("PageLabels", NewObjRef(labels));
  }
  TPDFDictionary* label = FStructure->NewDictionary();
  if (!Style.empty()) label->Add("S", FStructure->NewName(Style));
  if (!Prefix.empty()) label->Add("P", FStructure->NewTextString(Prefix));
  if (Offset > 0) label->Add("St", FStructure->NewNumeric(Offset));
  SetNumberTreeEntry(*FStructure, *labels, Start - 1, label);
}

std::u16string TPDFDocument::GetPageLabel(int32_t Page) {
  TPDFDictionary* labels = FollowedValue<TPDFDictionary>(GetRootDict(), "PageLabels");
  // Without a label tree the label is the plain page number, but with a tree that has no range for
  // the page the result is empty.
  if (!labels) return Widened(std::to_string(Page));
  TPDFNumTreeList entries;
  CollectNumberTree(labels, entries);
  std::u16string result;
  // Widened before the subtraction, so the smallest int32_t cannot overflow.
  const int64_t index = static_cast<int64_t>(Page) - 1;
  for (const TPDFNumTreeItem& entry : entries) {
    // Later matches overwrite earlier ones, so the last usable entry at or before the page wins.
    // This relies on entries coming in ascending key order, as a number tree keeps them.
    if (entry.Num > index) continue;
    const auto* label = dynamic_cast<const TPDFDictionary*>(FollowRef(entry.Obj));
    if (!label) continue;
    const auto* style = dynamic_cast<const TPDFName*>(label->FindValueByKeyName("S"));
    const auto* prefixString = dynamic_cast<const TPDFString*>(label->FindValueByKeyName("P"));
    const auto* first = dynamic_cast<const TPDFNumeric*>(label->FindValueByKeyName("St"));
    const std::u16string prefix = prefixString ? PDFTextStringToWide(prefixString->AsString()) : std::u16string();
    const int64_t value = (first ? first->AsInteger() : 1) + (index - entry.Num);
    if (!style) {
      result = prefix;
      continue;
    }
    std::u16string number;
    // An unknown style changes nothing, so the label worked out from an earlier range stands.
    if (StyledNumber(style->Name(), value, number)) result = prefix + number;
  }
  return result;
}

}  // namespace folio::pdf
