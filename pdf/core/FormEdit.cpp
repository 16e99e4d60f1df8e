// The form's editing operations: new, deleted, detached and attached
// fields, values by full title, calculation order and form resources.
#include <algorithm>

#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"

namespace folio::pdf {

namespace {

// Removes every entry of Array written as Ref is.
void RemoveRef(TPDFArray* Array, const TPDFIndRef* Ref) {
  // Compares the written form, because separate reference objects can name the same PDF object.
  // Going backwards keeps the indexes still to be visited valid after a deletion.
  if (!Array || !Ref) return;
  const std::string text = Ref->Output();
  for (int32_t k = Array->Count() - 1; k >= 0; --k)
    if (const TPDFObject* item = Array->GetItem(k); item && item->Output() == text) Array->Delete(k);
}

}  // namespace

// Compares by address and counts from 0, as DeleteField does. The number holds only until a field
// before it is deleted.
int32_t TPDFForm::IndexOf(const TPDFField* AField) const {
  for (size_t k = 0; k < FPDFFields.size(); ++k)
    if (FPDFFields[k].get() == AField) return static_cast<int32_t>(k);
  return -1;
}

// IndRef must already point to a dictionary, which is filled in here and listed in Fields. Returns
// null, with nothing changed, for a bad reference, a missing form dictionary or a type outside 1
// to 7. The returned field belongs to FPDFFields and stays at its address when the list grows,
// until DeleteField destroys it.
TPDFField* TPDFForm::NewField(std::u16string_view Title, TPDFFieldType FieldType, TPDFIndRef* IndRef) {
  auto* dict = dynamic_cast<TPDFDictionary*>(ResolveRef(IndRef));
  const auto type = static_cast<int32_t>(FieldType);
  if (!dict || !FFormDict || type < 1 || type > 7) return nullptr;
  std::u16string title(Title);
  // A period separates the levels of a full field name, so it can't be part of a single title:
  // "a.b" becomes "ab".
  std::erase(title, u'.');
  TPDFStructure& s = *FStructure;
  auto emptyStream = [&s] { return NewIndirectObject(s.NewStream("", false)); };
  // Radio groups and parent fields have no place on a page themselves; their kids do. The other
  // types are field and widget annotation in one dictionary.
  const bool widget = FieldType != TPDFFieldType::ftRadioButton && FieldType != TPDFFieldType::ftParent;
  if (widget) {
    dict->Add("Type", s.NewName("Annot"));
    dict->Add("Subtype", s.NewName("Widget"));
  }
  switch (FieldType) {
    case TPDFFieldType::ftText:
      dict->Add("FT", s.NewName("Tx"));
      dict->Add("F", s.NewNumeric(4));
      dict->Add("T", s.NewTextString(title));
      break;
    case TPDFFieldType::ftPushButton:
      dict->Add("FT", s.NewName("Btn"));
      dict->Add("Ff", s.NewNumeric(kFieldPushButton));
      dict->Add("F", s.NewNumeric(4));
      dict->Add("T", s.NewTextString(title));
      break;
    case TPDFFieldType::ftCheckbox: {
      dict->Add("FT", s.NewName("Btn"));
      dict->Add("Ff", s.NewNumeric(0));
      dict->Add("F", s.NewNumeric(4));
      dict->Add("T", s.NewTextString(title));
      // AS and V start out equal, so the state shown and the value agree.
      dict->Add("AS", s.NewName("Off"));
      dict->Add("V", s.NewName("Off"));
      TPDFDictionary* ap = s.NewDictionary();
      TPDFDictionary* normal = s.NewDictionary();
      // Both states exist from the start, though empty. SetCheckStyle finds two entries and so
      // keeps these streams.
      normal->Add("Yes", emptyStream());
      normal->Add("Off", emptyStream());
      ap->Add("N", normal);
      dict->Add("AP", ap);
      break;
    }
    case TPDFFieldType::ftRadioButton:
      dict->Add("FT", s.NewName("Btn"));
      dict->Add("Ff", s.NewNumeric(kFieldRadio));
      dict->Add("T", s.NewTextString(title));
      dict->Add("AS", s.NewName("Off"));
      dict->Add("V", s.NewName("Off"));
      // The group starts without buttons; they are added as kids later.
      dict->Add("Kids", s.NewArray());
      break;
    case TPDFFieldType::ftChoice:
      dict->Add("FT", s.NewName("Ch"));
      dict->Add("T", s.NewTextString(title));
      dict->Add("Opt", s.NewArray());
      dict->Add("F", s.NewNumeric(4));
      dict->Add("Ff", s.NewNumeric(kFieldCombo));
      break;
    case TPDFFieldType::ftSignature:
      dict->Add("FT", s.NewName("Sig"));
      dict->Add("T", s.NewTextString(title));
      dict->Add("F", s.NewNumeric(4));
      // This entry belongs to the form's dictionary, not the field's, and is rewritten with each
      // new signature field.
      ReplaceEntry(*FFormDict, "SigFlags", s.NewNumeric(3));
      break;
    default:
      // Types without a case of their own, ftParent among them, get a title and no FT.
      dict->Add("T", s.NewTextString(title));
      break;
  }
  if (!FieldsArray) {
    FieldsArray = s.NewArray();
    ReplaceEntry(*FFormDict, "Fields", FieldsArray);
  }
  FieldsArray->Add(IndRef);
  auto field = std::make_unique<TPDFField>();
  // The object lookup is set before Load so that it is in place if references must be followed,
  // and Load comes after the entries are filled in.
  field->SetOnFindObject(FOnFindObject);
  field->Load(dict);
  field->IndRef = IndRef;
  field->Form = this;
  FPDFFields.push_back(std::move(field));
  return FPDFFields.back().get();
}

void TPDFForm::DeleteField(int32_t FieldIndex) {
  TPDFField* field = Field(FieldIndex);
  if (!field) return;
  // The order matters: the field is unlinked from its parent and the form's arrays while its
  // reference is intact, then its dictionary is emptied. Parent pointers to it are cleared before
  // the final erase destroys the object, as they would dangle otherwise. Fields after it move down
  // by one index.
  field->DeleteFromParent();
  DetachField(FieldIndex);
  if (TPDFDictionary* dict = field->SourceDict()) dict->Clear();
  // Loaded kids of the field name it as Parent: they go with it.
  for (auto& other : FPDFFields)
    if (other->Parent == field) other->Parent = nullptr;
  FPDFFields.erase(FPDFFields.begin() + FieldIndex);
}

// Takes the field out of Fields and the calculation order only. The field object stays in
// FPDFFields and its dictionary is untouched.
void TPDFForm::DetachField(int32_t FieldIndex) {
  TPDFField* field = Field(FieldIndex);
  if (!field || !field->IndRef) return;
  RemoveRef(FieldsArray, field->IndRef);
  RemoveRef(COArray, field->IndRef);
}

bool TPDFForm::AttachField(TPDFIndRef* FieldRef) {
  auto* dict = dynamic_cast<TPDFDictionary*>(ResolveRef(FieldRef));
  // A reference already loaded as a field is refused, so the same object is never listed twice by
  // this call.
  if (!dict || !FFormDict || FindFormField(FieldRef)) return false;
  if (!FieldsArray) {
    FieldsArray = FStructure->NewArray();
    ReplaceEntry(*FFormDict, "Fields", FieldsArray);
  }
  FieldsArray->Add(FieldRef);
  auto field = std::make_unique<TPDFField>();
  field->SetOnFindObject(FOnFindObject);
  field->Load(dict);
  field->IndRef = FieldRef;
  field->Form = this;
  FPDFFields.push_back(std::move(field));
  return true;
}

// Matches by written reference, so any reference object to the same PDF object will do. Fields
// without a reference are passed over.
TPDFField* TPDFForm::FindFormField(const TPDFIndRef* Ref) const {
  if (!Ref) return nullptr;
  const std::string text = Ref->Output();
  for (const auto& field : FPDFFields)
    if (field->IndRef && field->IndRef->Output() == text) return field.get();
  return nullptr;
}

// Takes the first field with exactly this title. An empty result can mean an empty value or no
// such field.
std::u16string TPDFForm::GetFormFieldByTitle(std::u16string_view Title) const {
  for (const auto& field : FPDFFields)
    if (field->GetTitle() == Title) return field->GetValue();
  return {};
}

// Unlike the getter, sets every field with this title, and returns whether there was at least one.
bool TPDFForm::SetFormFieldByTitle(std::u16string_view Title, std::u16string_view NewValue) {
  bool matched = false;
  for (const auto& field : FPDFFields)
    if (field->GetTitle() == Title) {
      field->SetValue(NewValue);
      matched = true;
    }
  return matched;
}

void TPDFForm::SetCalcOrder(const TPDFIndRef* Ref, int32_t Order) {
  if (!Ref || !FFormDict) return;
  if (!COArray) {
    COArray = FStructure->NewArray();
    ReplaceEntry(*FFormDict, "CO", COArray);
  }
  const std::string text = Ref->Output();
  for (int32_t k = 0; k < COArray->Count(); ++k)
    if (COArray->GetItem(k)->Output() == text) {
      // A listed field is moved, not added again, and Order is clamped: with three entries, 9
      // means index 2 and -1 means index 0. The count is at least 1 here, so the clamp range is
      // valid.
      COArray->Move(k, std::clamp(Order, 0, COArray->Count() - 1));
      return;
    }
  // The array gets its own copy of the reference. For a new entry, an Order outside the list,
  // negative ones included, means the end.
  TPDFIndRef* entry = FStructure->NewIndirectRef(0, 0);
  entry->CopyRef(Ref);
  if (Order < 0 || Order >= COArray->Count())
    COArray->Add(entry);
  else
    COArray->Insert(Order, entry);
}

// Returns the number of form fonts, which is the new font's index for GetFontKey only when Name
// wasn't there before. Missing DR and Font dictionaries are created on the way.
int32_t TPDFForm::AddFont(std::string_view Name, TPDFIndRef* Ref) {
  if (!FFormDict || !Ref) return GetFontCount();
  if (!DRDict) {
    DRDict = FStructure->NewDictionary();
    ReplaceEntry(*FFormDict, "DR", DRDict);
  }
  auto* fonts = dynamic_cast<TPDFDictionary*>(ResolveRef(DRDict->FindValueByKeyName("Font")));
  if (!fonts) {
    fonts = FStructure->NewDictionary();
    ReplaceEntry(*DRDict, "Font", fonts);
  }
  TPDFIndRef* entry = FStructure->NewIndirectRef(0, 0);
  entry->CopyRef(Ref);
  // A name already there keeps its place, so the form fonts keep their numbers.
  const int32_t at = fonts->FindIndexByKeyName(Name);
  if (at >= 0) {
    fonts->SetValueAt(at, entry);
  } else {
    fonts->Add(Name, entry);
  }
  // The first font added to a form without a DA becomes its default, in black at size 0. An
  // existing DA isn't changed.
  if (FFormDict->FindIndexByKeyName("DA") < 0)
    FFormDict->Add("DA", FStructure->NewString(std::string("/").append(Name).append(" 0 Tf 0 0 0 rg")));
  return fonts->Count();
}

namespace {

// Accepts a null DR, so the font getters work on a form without resources.
TPDFDictionary* FontsOf(TPDFDictionary* DR) { return DR ? FollowedValue<TPDFDictionary>(DR, "Font") : nullptr; }

}  // namespace

int32_t TPDFForm::GetFontCount() const {
  const TPDFDictionary* fonts = FontsOf(DRDict);
  return fonts ? fonts->Count() : 0;
}

// FontIndex runs from 1 to GetFontCount(), while dictionary entries count from 0. Out of range
// gives an empty key.
std::string TPDFForm::GetFontKey(int32_t FontIndex) const {
  const TPDFDictionary* fonts = FontsOf(DRDict);
  if (!fonts || FontIndex < 1 || FontIndex > fonts->Count()) return {};
  return fonts->GetEntry(FontIndex - 1).Key->Name();
}

// Goes from the resource name used in a DA to the font's BaseFont. Any missing link on the way
// gives an empty string.
std::string TPDFForm::GetFontName(std::string_view ResourceName) const {
  const TPDFDictionary* fonts = FontsOf(DRDict);
  auto* font = fonts ? FollowedValue<TPDFDictionary>(fonts, ResourceName) : nullptr;
  auto* base = font ? FollowedValue<TPDFName>(font, "BaseFont") : nullptr;
  return base ? base->Name() : std::string();
}

std::string TPDFForm::GetFormFontName(int32_t FontIndex) const {
  const std::string key = GetFontKey(FontIndex);
  return key.empty() ? key : GetFontName(key);
}

// Registers CS in the form's resources under CSName, so that a DA can select it by that name with
// cs. A space already there under the name is replaced.
void TPDFForm::UseSeparationColor(std::string_view CSName, TPDFObject* CS) {
  if (!FFormDict || !CS) return;
  if (!DRDict) {
    DRDict = FStructure->NewDictionary();
    ReplaceEntry(*FFormDict, "DR", DRDict);
  }
  auto* spaces = FollowedValue<TPDFDictionary>(DRDict, "ColorSpace");
  if (!spaces) {
    spaces = FStructure->NewDictionary();
    ReplaceEntry(*DRDict, "ColorSpace", spaces);
  }
  ReplaceEntry(*spaces, CSName, CS);
}

}  // namespace folio::pdf
