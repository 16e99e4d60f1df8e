// The field model's editing operations: titles, values by type, flags,
// visibility, bounds and pages, kids and sub-names. Field dictionaries come
// from files: every walk along Parent or Kids ends at a repeat or at
// kMaxFieldTreeDepth.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

constexpr int32_t kAnnotHidden = 2;
constexpr int32_t kAnnotPrint = 4;
constexpr int32_t kAnnotNoView = 32;
constexpr int32_t kVisibilityBits = kAnnotHidden | kAnnotPrint | kAnnotNoView;

bool SameText(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char16_t x, char16_t y) {
           auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
           return fold(x) == fold(y);
         });
}

// A value object read as text: strings and names, a stream decoded.
std::u16string TextOf(TPDFObject* Value) {
  if (auto* string = dynamic_cast<TPDFString*>(Value)) return string->AsTextString();
  if (auto* name = dynamic_cast<TPDFName*>(Value)) return UTF8ToWide(name->Name());
  if (auto* stream = dynamic_cast<TPDFStream*>(Value)) {
    std::string decoded;
    if (stream->TryGetDecodedStream(decoded)) return PDFTextStringToWide(decoded);
  }
  return {};
}

}  // namespace

TPDFIndRef* TPDFField::NewIndirect(TPDFObject* Obj) const { return NewIndirectObject(Obj); }

std::u16string TPDFField::GetTitle() const {
  std::u16string title = FTitle;
  std::unordered_set<const TPDFDictionary*> seen{FSourceDict};
  // The dictionaries' Parent chain, not the field objects': a temporary
  // child and a loaded kid read alike.
  for (auto* node = FSourceDict ? dynamic_cast<TPDFDictionary*>(ResolveRef(FSourceDict->FindValueByKeyName("Parent")))
                                : nullptr;
       node && seen.size() <= kMaxFieldTreeDepth && seen.insert(node).second;
       node = dynamic_cast<TPDFDictionary*>(ResolveRef(node->FindValueByKeyName("Parent")))) {
    const auto* partial = dynamic_cast<const TPDFString*>(ResolveRef(node->FindValueByKeyName("T")));
    if (!partial) continue;
    std::u16string name = partial->AsTextString();
    title = title.empty() ? name : name + u"." + title;
  }
  return title;
}

void TPDFField::SetTitle(std::u16string_view NewTitle) {
  if (!FSourceDict) return;
  ReplaceEntry(*FSourceDict, "T", FStructure->NewTextString(NewTitle));
  FTitle.assign(NewTitle);
  RefreshAppearance();
}

std::u16string TPDFField::GetValue(bool Default) {
  if (!FSourceDict) return {};
  TPDFObject* value = GetInheritableValue(FSourceDict, Default ? "DV" : "V");
  switch (GetFieldType()) {
    case TPDFFieldType::ftText:
      return dynamic_cast<TPDFName*>(value) ? std::u16string() : TextOf(value);
    case TPDFFieldType::ftCheckbox:
    case TPDFFieldType::ftRadioButton: {
      auto* name = dynamic_cast<TPDFName*>(value);
      return name ? UTF8ToWide(name->Name()) : u"Off";
    }
    case TPDFFieldType::ftChoice: {
      auto* array = dynamic_cast<TPDFArray*>(value);
      if (!array) return TextOf(value);
      std::u16string joined;
      for (int32_t k = 0; k < array->Count() && k < 65536; ++k) {
        if (k > 0) joined.push_back(u'\r');
        joined += TextOf(ResolveRef(array->GetItem(k)));
      }
      return joined;
    }
    case TPDFFieldType::ftSignature:
      return dynamic_cast<TPDFDictionary*>(value) ? AsciiToWideString(value->Output()) : std::u16string();
    default:
      return {};
  }
}

void TPDFField::SetValue(std::u16string_view NewValue, bool Default) {
  if (!FSourceDict) return;
  const std::string_view key = Default ? "DV" : "V";
  const TPDFFieldType type = GetFieldType();
  switch (type) {
    case TPDFFieldType::ftText:
    case TPDFFieldType::ftParent:
      ReplaceEntry(*FSourceDict, key, FStructure->NewTextString(NewValue));
      break;
    case TPDFFieldType::ftCheckbox:
    case TPDFFieldType::ftRadioButton: {
      const std::string state = WideToUTF8(NewValue);
      if (!Default) {
        for (int32_t k = 0; k < KidCount(); ++k) {
          TPDFDictionary* kid = KidDict(k);
          if (!kid) continue;
          auto* ap = dynamic_cast<TPDFDictionary*>(ResolveRef(kid->FindValueByKeyName("AP")));
          auto* normal = ap ? dynamic_cast<TPDFDictionary*>(ResolveRef(ap->FindValueByKeyName("N"))) : nullptr;
          const bool has = normal && normal->FindIndexByKeyName(state) >= 0;
          ReplaceEntry(*kid, "AS", FStructure->NewName(has ? state : "Off"));
        }
        ReplaceEntry(*FSourceDict, "AS", FStructure->NewName(state));
      }
      ReplaceEntry(*FSourceDict, key, FStructure->NewName(state));
      break;
    }
    case TPDFFieldType::ftChoice: {
      int32_t option = -1;
      for (int32_t k = 0; k < SubCount(); ++k)
        if (SameText(GetSubName(k), NewValue)) {
          option = k;
          break;
        }
      if (option < 0) {
        FSourceDict->PurgeKey(key);
        if (!Default) FSourceDict->PurgeKey("I");
        if (!Default && (GetFlags() & kFieldEdit)) ReplaceEntry(*FSourceDict, key, FStructure->NewTextString(NewValue));
      } else if (GetFlags() & kFieldMultiSelect) {
        auto* values = dynamic_cast<TPDFArray*>(ResolveRef(FSourceDict->FindValueByKeyName(key)));
        if (!values) {
          values = FStructure->NewArray();
          if (auto* single = dynamic_cast<TPDFString*>(ResolveRef(FSourceDict->FindValueByKeyName(key))))
            values->Add(FStructure->NewTextString(single->AsTextString()));
          ReplaceEntry(*FSourceDict, key, values);
        }
        values->Add(FStructure->NewTextString(NewValue));
        if (!Default) {
          auto* indexes = dynamic_cast<TPDFArray*>(ResolveRef(FSourceDict->FindValueByKeyName("I")));
          if (!indexes) {
            indexes = FStructure->NewArray();
            ReplaceEntry(*FSourceDict, "I", indexes);
          }
          indexes->Add(FStructure->NewNumeric(option));
        }
      } else {
        ReplaceEntry(*FSourceDict, key, FStructure->NewTextString(NewValue));
        const int32_t selected[] = {option};
        if (!Default) ReplaceEntry(*FSourceDict, "I", FStructure->NewIntArray(selected));
      }
      break;
    }
    default:
      return;
  }
  if (!Default) RefreshAppearance();
}

// ------------------------------------------------------------------ flags

int32_t TPDFField::GetFlags() const {
  const auto* flags = dynamic_cast<const TPDFNumeric*>(GetInheritableValue(FSourceDict, "Ff"));
  return flags ? flags->AsInteger() : 0;
}

int32_t TPDFField::OwnFlags() const {
  const auto* flags =
      FSourceDict ? dynamic_cast<const TPDFNumeric*>(ResolveRef(FSourceDict->FindValueByKeyName("Ff"))) : nullptr;
  return flags ? flags->AsInteger() : 0;
}

void TPDFField::SetFlags(int32_t NewFlags) {
  if (!FSourceDict) return;
  ReplaceEntry(*FSourceDict, "Ff", FStructure->NewNumeric(NewFlags));
  FFieldType = TPDFFieldType::ftUnknown;
}

void TPDFField::SetFlagBits(int32_t Bits, bool On) {
  const int32_t flags = OwnFlags();
  SetFlags(On ? flags | Bits : flags & ~Bits);
}

int32_t TPDFField::GetAnnotFlags() const {
  const auto* flags =
      FSourceDict ? dynamic_cast<const TPDFNumeric*>(ResolveRef(FSourceDict->FindValueByKeyName("F"))) : nullptr;
  return flags ? flags->AsInteger() : 0;
}

void TPDFField::SetAnnotFlags(int32_t NewFlags) {
  if (FSourceDict) ReplaceEntry(*FSourceDict, "F", FStructure->NewNumeric(NewFlags));
}

bool TPDFField::GetVisible() const {
  const int32_t bits = GetAnnotFlags() & kVisibilityBits;
  return bits == 0 || bits == kAnnotPrint;
}

bool TPDFField::GetPrintable() const {
  const int32_t bits = GetAnnotFlags() & kVisibilityBits;
  return bits == kAnnotPrint || bits == (kAnnotPrint | kAnnotNoView);
}

void TPDFField::SetVisibility(bool Visible, bool Printable) {
  int32_t bits = 0;
  if (Visible)
    bits = Printable ? kAnnotPrint : 0;
  else
    bits = Printable ? kAnnotPrint | kAnnotNoView : kAnnotHidden | kAnnotNoView;
  SetAnnotFlags((GetAnnotFlags() & ~kVisibilityBits) | bits);
}

// ----------------------------------------------------------- place, page

void TPDFField::SetBounds(double Left, double Top, double Width, double Height) {
  if (!FSourceDict) return;
  ReplaceEntry(*FSourceDict, "Rect", FStructure->NewDoubleArray({Left, Top - Height, Left + Width, Top}));
  ReadBounds();
}

void TPDFField::ReadBounds() {
  FLeft = FTop = FWidth = FHeight = 0;
  auto* rect = FSourceDict ? dynamic_cast<TPDFArray*>(ResolveRef(FSourceDict->FindValueByKeyName("Rect"))) : nullptr;
  if (!rect || rect->Count() < 4) return;
  double v[4];
  for (int32_t k = 0; k < 4; ++k) {
    v[k] = NumberValue(ResolveRef(rect->GetItem(k)));
    if (!std::isfinite(v[k])) return;
  }
  FLeft = std::min(v[0], v[2]);
  FWidth = std::abs(v[2] - v[0]);
  FTop = std::max(v[1], v[3]);
  FHeight = std::abs(v[3] - v[1]);
}

int32_t TPDFField::GetPage(const std::function<int32_t(const TPDFIndRef*)>& FindPage) {
  if (FPage > 0) return FPage;
  if (TPDFIndRef* ref = GetPageRef(); ref && FindPage) {
    const int32_t page = FindPage(ref);
    if (page > 0) return page;
  }
  return -1;
}

void TPDFField::SetPageRef(int32_t PageNumber, TPDFIndRef* Ref) {
  if (!FSourceDict || !Ref) return;
  ReplaceEntry(*FSourceDict, "P", Ref);
  FPage = PageNumber;
}

TPDFIndRef* TPDFField::GetPageRef() const {
  return FSourceDict ? dynamic_cast<TPDFIndRef*>(FSourceDict->FindValueByKeyName("P")) : nullptr;
}

// ------------------------------------------------------ kids, sub-names

TPDFArray* TPDFField::Kids() const {
  return FSourceDict ? dynamic_cast<TPDFArray*>(ResolveRef(FSourceDict->FindValueByKeyName("Kids"))) : nullptr;
}

int32_t TPDFField::KidCount() const {
  const TPDFArray* kids = Kids();
  return kids ? kids->Count() : 0;
}

TPDFDictionary* TPDFField::KidDict(int32_t Index) const {
  TPDFArray* kids = Kids();
  auto* kid = kids ? dynamic_cast<TPDFDictionary*>(ResolveRef(kids->GetItem(Index))) : nullptr;
  return kid == FSourceDict ? nullptr : kid;
}

void TPDFField::AddStateNames(TPDFDictionary* Dict, int32_t KidIndex) {
  auto* ap = Dict ? dynamic_cast<TPDFDictionary*>(ResolveRef(Dict->FindValueByKeyName("AP"))) : nullptr;
  if (!ap) return;
  for (std::string_view look : {"N", "R", "D"}) {
    auto* states = dynamic_cast<TPDFDictionary*>(ResolveRef(ap->FindValueByKeyName(look)));
    if (!states) continue;
    for (int32_t e = 0; e < states->Count(); ++e) {
      const std::string& name = states->GetEntry(e).Key->Name();
      // Each name once for a check box; per kid for a radio group.
      bool known = false;
      for (int32_t k = 0; k < FSubNames->Count(); ++k)
        if (FSubNames->GetString(k) == name && (KidIndex < 0 || FSubKids[static_cast<size_t>(k)] == KidIndex)) {
          known = true;
          break;
        }
      if (known) continue;
      FSubNames->Add(name);
      FSubKids.push_back(KidIndex);
    }
  }
}

void TPDFField::RebuildSubNames() {
  FSubNames = std::make_unique<TTarnwickStringList>();
  FDisplayNames = std::make_unique<TTarnwickStringList>();
  FSubKids.clear();
  FGotSubNames = true;
  FGotDisplayNames = true;
  if (!FSourceDict) return;
  const TPDFFieldType type = GetFieldType();
  if (type == TPDFFieldType::ftCheckbox || type == TPDFFieldType::ftRadioButton) {
    FSubNames->Add("Off");
    FSubKids.push_back(-1);
    if (type == TPDFFieldType::ftCheckbox && KidCount() == 0) {
      AddStateNames(FSourceDict, -1);
    } else {
      for (int32_t k = 0; k < KidCount(); ++k) AddStateNames(KidDict(k), k);
    }
    // "Off" of the widgets is the one "Off" in front.
    for (int32_t k = FSubNames->Count() - 1; k > 0; --k)
      if (FSubNames->GetString(k) == "Off") {
        FSubNames->Delete(k);
        FSubKids.erase(FSubKids.begin() + k);
      }
  } else if (type == TPDFFieldType::ftChoice) {
    auto* options = dynamic_cast<TPDFArray*>(GetInheritableValue(FSourceDict, "Opt"));
    for (int32_t k = 0; options && k < options->Count(); ++k) {
      TPDFObject* item = ResolveRef(options->GetItem(k));
      std::u16string value, display;
      if (auto* pair = dynamic_cast<TPDFArray*>(item)) {
        if (pair->Count() < 2) continue;
        auto* first = dynamic_cast<TPDFString*>(ResolveRef(pair->GetItem(0)));
        auto* second = dynamic_cast<TPDFString*>(ResolveRef(pair->GetItem(1)));
        if (!first || !second) continue;
        value = first->AsTextString();
        display = second->AsTextString();
      } else if (auto* string = dynamic_cast<TPDFString*>(item)) {
        value = display = string->AsTextString();
      } else {
        continue;
      }
      FSubNames->Add(WideToUTF8(value));
      FDisplayNames->Add(WideToUTF8(display));
      FSubKids.push_back(-1);
    }
  }
}

int32_t TPDFField::SubCount() {
  if (!FGotSubNames) RebuildSubNames();
  return FSubNames->Count();
}

std::u16string TPDFField::GetSubName(int32_t SubIndex) {
  if (SubIndex < 0 || SubIndex >= SubCount()) return {};
  return UTF8ToWide(FSubNames->GetString(SubIndex));
}

std::u16string TPDFField::GetDisplayName(int32_t SubIndex) {
  if (SubIndex < 0 || SubIndex >= SubCount() || SubIndex >= FDisplayNames->Count()) return {};
  return UTF8ToWide(FDisplayNames->GetString(SubIndex));
}

int32_t TPDFField::GetSubKidIndex(int32_t SubIndex) {
  if (SubIndex < 0 || SubIndex >= SubCount()) return -1;
  return FSubKids[static_cast<size_t>(SubIndex)];
}

std::unique_ptr<TPDFField> TPDFField::MakeTempChild(int32_t KidIndex) {
  TPDFArray* kids = Kids();
  if (!kids || KidIndex < 1 || KidIndex > kids->Count()) return nullptr;
  auto* ref = dynamic_cast<TPDFIndRef*>(kids->GetItem(KidIndex - 1));
  TPDFDictionary* dict = KidDict(KidIndex - 1);
  if (!dict) return nullptr;
  auto child = std::make_unique<TPDFField>();
  child->SetOnFindObject(FOnFindObject);
  child->Load(dict);
  child->IndRef = ref;
  child->Form = Form;
  child->Parent = this;
  child->FTemp = true;
  return child;
}

void TPDFField::AddChild(TPDFField& Child) {
  if (!FSourceDict || !Child.FSourceDict || !Child.IndRef || &Child == this) return;
  TPDFArray* kids = Kids();
  if (!kids) {
    kids = FStructure->NewArray();
    ReplaceEntry(*FSourceDict, "Kids", kids);
  }
  kids->Add(NewRefTo(Child.FSourceDict));
  if (IndRef) ReplaceEntry(*Child.FSourceDict, "Parent", NewRefTo(FSourceDict));
  Child.Parent = this;
  HasKids = true;
}

void TPDFField::DeleteFromParent() {
  TPDFDictionary* dict = FSourceDict;
  std::unordered_set<const TPDFDictionary*> seen;
  for (int depth = 0; dict && depth <= kMaxFieldTreeDepth && seen.insert(dict).second; ++depth) {
    auto* parent = dynamic_cast<TPDFDictionary*>(ResolveRef(dict->FindValueByKeyName("Parent")));
    auto* kids = parent ? dynamic_cast<TPDFArray*>(ResolveRef(parent->FindValueByKeyName("Kids"))) : nullptr;
    if (!kids) return;
    for (int32_t k = kids->Count() - 1; k >= 0; --k)
      if (ResolveRef(kids->GetItem(k)) == dict) kids->Delete(k);
    if (kids->Count() > 0) return;
    dict = parent;
  }
}

int32_t TPDFField::AddRadioButtonChild(std::u16string_view StrValue) {
  if (!FSourceDict) return 0;
  TPDFDictionary* kid = FStructure->NewDictionary();
  kid->Add("Type", FStructure->NewName("Annot"));
  kid->Add("Subtype", FStructure->NewName("Widget"));
  kid->Add("FT", FStructure->NewName("Btn"));
  kid->Add("F", FStructure->NewNumeric(4));
  TPDFIndRef* self = IndRef ? NewRefTo(FSourceDict) : nullptr;
  if (self) kid->Add("Parent", self);
  kid->Add("AS", FStructure->NewName("Off"));
  TPDFDictionary* ap = FStructure->NewDictionary();
  TPDFDictionary* normal = FStructure->NewDictionary();
  normal->Add(WideToUTF8(StrValue), NewIndirect(FStructure->NewStream("", false)));
  normal->Add("Off", NewIndirect(FStructure->NewStream("", false)));
  ap->Add("N", normal);
  kid->Add("AP", ap);
  TPDFIndRef* ref = NewIndirect(kid);
  if (!ref) return SubCount();
  TPDFArray* kids = Kids();
  if (!kids) {
    kids = FStructure->NewArray();
    ReplaceEntry(*FSourceDict, "Kids", kids);
  }
  kids->Add(ref);
  HasKids = true;
  RebuildSubNames();
  return SubCount();
}

void TPDFField::AddChoiceOpt(std::u16string_view StrValue, std::u16string_view DisplayValue) {
  if (!FSourceDict) return;
  auto* options = dynamic_cast<TPDFArray*>(ResolveRef(FSourceDict->FindValueByKeyName("Opt")));
  if (!options) {
    options = FStructure->NewArray();
    ReplaceEntry(*FSourceDict, "Opt", options);
  }
  if (DisplayValue.empty()) {
    options->Add(FStructure->NewTextString(StrValue));
  } else {
    TPDFArray* pair = FStructure->NewArray();
    pair->Add(FStructure->NewTextString(StrValue));
    pair->Add(FStructure->NewTextString(DisplayValue));
    options->Add(pair);
  }
  FSourceDict->PurgeKey("DA");
  FGotSubNames = false;
}

}  // namespace folio::pdf
