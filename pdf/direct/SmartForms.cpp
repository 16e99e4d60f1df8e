// The direct-access document's forms, fields, signatures and outlines.
#include <unordered_set>

#include "pdf/direct/SmartDocument.h"

namespace folio::pdf {

namespace {

// Outline chains longer than this are taken as damage.
constexpr int kMaxChain = 100000;

}  // namespace

// ------------------------------------------------------------- the form

void TSmartPDFDocument::AddAcroForm() {
  // A document that already has a form keeps it, so a second call changes nothing. Without a root
  // dictionary and its reference there is nothing to hang a form on.
  if (FAcroFormDict || !FRootDict || !FRootRef) return;
  TPDFStructure& owner = *FLocalStructure;
  TPDFDictionary* form = owner.NewDictionary();
  // The empty dictionary is listed as a new object first, which gives it the number the root
  // needs. The entries below go into that same dictionary, so they are part of the object when the
  // update is written.
  FAcroFormRef = AppendNewObject(form);
  FAcroFormDict = form;
  form->Add("Fields", owner.NewArray());
  form->Add("CO", owner.NewArray());
  form->Add("NeedAppearances", owner.NewBoolean(false));
  // The entry is made by the structure that owns the root dictionary, which need not be
  // FLocalStructure. The other methods here do the same, so a dictionary and the values put into
  // it share one owner.
  TPDFStructure& rootOwner = *FRootDict->Owner();
  FRootDict->SetEntry(rootOwner.NewCommonName("AcroForm"),
                      rootOwner.NewIndirectRef(FAcroFormRef->ObjNum, FAcroFormRef->GenNum));
  UpdateObject(FRootRef->ObjNum, FRootDict);
  LoadAcroForm();
}

// Gives the form's array under Key, adding an empty direct one when the entry is missing. The
// addition does not list the form for the update, so a caller that fills the array must call
// UpdateObject, as AddFields does. Null means there is no form, or the entry is something other
// than an array.
TPDFArray* TSmartPDFDocument::FormArray(std::string_view Key) {
  if (!FAcroFormDict) return nullptr;
  TPDFObject* value = FAcroFormDict->FindValueByKeyName(Key);
  if (!value) {
    value = FAcroFormDict->Owner()->NewArray();
    FAcroFormDict->Add(Key, value);
  }
  if (const TPDFIndRef* ref = AsRef(value)) value = GetObject(ref->ObjNum);
  return dynamic_cast<TPDFArray*>(value);
}

// A missing form, a missing entry and a value that is not a boolean all count as false. The type
// letter is tested before the cast because the cast itself checks nothing.
bool TSmartPDFDocument::FormNeedAppearances() {
  if (!FAcroFormDict) return false;
  TPDFObject* value = FAcroFormDict->FindValueByKeyName("NeedAppearances");
  if (const TPDFIndRef* ref = AsRef(value)) value = FindObject(ref);
  return value && value->SpyType == 'B' && static_cast<TPDFBoolean*>(value)->AsBoolean();
}

// Follows DR and then Font, each of which may be direct or a reference. Nothing is created on the
// way: null is returned when either is missing, whereas AddFieldFonts makes the dictionaries it
// lacks.
TPDFDictionary* TSmartPDFDocument::AcroFormFonts() {
  if (!FAcroFormDict) return nullptr;
  TPDFObject* resources = FAcroFormDict->FindValueByKeyName("DR");
  if (const TPDFIndRef* ref = AsRef(resources)) resources = FindObject(ref);
  auto* dict = dynamic_cast<TPDFDictionary*>(resources);
  if (!dict) return nullptr;
  TPDFObject* fonts = dict->FindValueByKeyName("Font");
  if (const TPDFIndRef* ref = AsRef(fonts)) fonts = FindObject(ref);
  return dynamic_cast<TPDFDictionary*>(fonts);
}

// Joins another document's field list and calculation order to this form. The source arrays hold
// the source's object numbers, so each reference is rebuilt with the number Numbers.Of gives it
// here. Items that are not references are dropped, and references already present are not looked
// for.
void TSmartPDFDocument::AddFields(const TPDFArray* SourceFields, const TPDFArray* SourceCO,
                                  const TObjectRenumbering& Numbers, bool NeedAppearances) {
  TPDFArray* fields = FieldsArray();
  if (!fields || !SourceFields) return;
  const auto join = [&](TPDFArray& Target, const TPDFArray& Source, std::string_view Key) {
    for (TPDFObject* item : Source.Items) {
      if (const TPDFIndRef* ref = AsRef(item))
        Target.Add(Target.Owner()->NewIndirectRef(Numbers.Of(ref->ObjNum), ref->GenNum));
    }
    // An array held as an object of its own is written with its new items.
    if (const TPDFIndRef* holder = AsRef(FAcroFormDict->FindValueByKeyName(Key))) UpdateObject(holder->ObjNum, &Target);
  };
  join(*fields, *SourceFields, "Fields");
  // The calculation order is optional: when either side has no such array, the fields joined above
  // still stand.
  if (TPDFArray* order = COArray(); order && SourceCO) join(*order, *SourceCO, "CO");
  // The flag is only ever switched on. A false argument leaves this form's own setting as it was,
  // since its existing fields may still depend on it.
  if (NeedAppearances) {
    FAcroFormDict->SetEntry(FAcroFormDict->Owner()->NewCommonName("NeedAppearances"),
                            FAcroFormDict->Owner()->NewBoolean(true));
  }
  // Writing the form also covers arrays held directly in it, which have no object number of their
  // own for join to list.
  if (FAcroFormRef) UpdateObject(FAcroFormRef->ObjNum, FAcroFormDict);
}

void TSmartPDFDocument::AddFieldFonts(const TPDFDictionary* FontDictionary, const TObjectRenumbering& Numbers) {
  if (!FAcroFormDict || !FontDictionary) return;
  // The dictionary under Key in Holder, followed when a reference; a new
  // direct one when it is none. Its number when it is an object of its own.
  const auto dictionaryIn = [&](TPDFDictionary& Holder, std::string_view Key, int32_t& Number) {
    TPDFObject* value = Holder.FindValueByKeyName(Key);
    Number = 0;
    // The number goes back to the caller because a dictionary that is an object of its own must be
    // listed separately. Zero means it is direct and is written along with its holder.
    if (const TPDFIndRef* ref = AsRef(value)) {
      Number = ref->ObjNum;
      value = GetObject(ref->ObjNum);
    }
    auto* dict = dynamic_cast<TPDFDictionary*>(value);
    // A reference that leads to no dictionary ends up here too. The new direct dictionary then
    // replaces that reference in Holder, so the number noted above no longer applies and goes back
    // to zero.
    if (!dict) {
      dict = Holder.Owner()->NewDictionary();
      Holder.SetEntry(Holder.Owner()->NewCommonName(Key), dict);
      Number = 0;
    }
    return dict;
  };
  int32_t resourcesNumber = 0;
  int32_t fontsNumber = 0;
  // The order matters: the font dictionary is looked up, or created, inside the resources found by
  // the first call.
  TPDFDictionary* resources = dictionaryIn(*FAcroFormDict, "DR", resourcesNumber);
  TPDFDictionary* fonts = dictionaryIn(*resources, "Font", fontsNumber);
  for (const TPDFEntry& entry : FontDictionary->Entries) {
    const TPDFIndRef* ref = AsRef(entry.Value);
    // A font name this form already uses keeps its own font, and the source's font of that name is
    // not added. With F1 here and F1 and F2 in the source, only F2 comes over. Direct font values
    // are skipped, as there is no object number to translate.
    if (!entry.Key || !ref || fonts->FindIndexByKeyName(entry.Key->Name()) >= 0) continue;
    fonts->Add(entry.Key->Name(), fonts->Owner()->NewIndirectRef(Numbers.Of(ref->ObjNum), ref->GenNum));
  }
  // Each level with a number of its own is listed, then the form. If Font is direct inside a DR
  // that is object 40, listing 40 carries the new fonts; if both are direct, listing the form
  // does.
  if (fontsNumber > 0) UpdateObject(fontsNumber, fonts);
  if (resourcesNumber > 0) UpdateObject(resourcesNumber, resources);
  if (FAcroFormRef) UpdateObject(FAcroFormRef->ObjNum, FAcroFormDict);
}

// ----------------------------------------------------------- new fields

TPDFIndRef* TSmartPDFDocument::AddNewField(const std::u16string& FieldName) {
  // Creates a field holding nothing but its name, enters it in the form and returns its reference;
  // the caller adds the type and the rest, as AddSignatureField does. A missing form is created
  // here with no entries beyond the Fields array added below.
  if (!FRootDict || !FRootRef) return nullptr;
  if (!FAcroFormDict) {
    FAcroFormDict = FLocalStructure->NewDictionary();
    FAcroFormRef = AppendNewObject(FAcroFormDict);
    FRootDict->SetEntry(FRootDict->Owner()->NewCommonName("AcroForm"),
                        FRootDict->Owner()->NewIndirectRef(FAcroFormRef->ObjNum, FAcroFormRef->GenNum));
    UpdateObject(FRootRef->ObjNum, FRootDict);
  }
  TPDFObject* value = FAcroFormDict->FindValueByKeyName("Fields");
  if (!value) {
    value = FAcroFormDict->Owner()->NewArray();
    FAcroFormDict->Add("Fields", value);
  }
  // The holder is the object that must be rewritten once the array grows: the form when Fields is
  // direct, or the array's own object when Fields is a reference.
  int32_t holder = FAcroFormRef ? FAcroFormRef->ObjNum : 0;
  if (const TPDFIndRef* ref = AsRef(value)) {
    holder = ref->ObjNum;
    value = GetObject(ref->ObjNum);
  }
  auto* fields = dynamic_cast<TPDFArray*>(value);
  // Checked before the field is created, so a Fields entry of the wrong type does not leave behind
  // a new field object that nothing refers to.
  if (!fields) return nullptr;
  TPDFDictionary* field = FLocalStructure->NewDictionary();
  TPDFIndRef* fieldRef = AppendNewObject(field);
  fields->Add(fields->Owner()->NewIndirectRef(fieldRef->ObjNum, fieldRef->GenNum));
  TPDFString* name = FLocalStructure->NewTextString(FieldName);
  // Strings in objects outside object streams are held enciphered, and FieldText deciphers them by
  // the number of their object. The name therefore takes the key of the field's own number and
  // generation, which exist only after AppendNewObject.
  if (Encrypted()) {
    TSmartPDFCrypt& crypt = FSmartInfo->GetCrypt();
    crypt.EncryptValue(crypt.ObjectKey(fieldRef->ObjNum, fieldRef->GenNum), name);
  }
  field->Add("T", name);
  if (holder > 0) {
    // A number equal to the form's means the array is direct, so the whole form is listed;
    // otherwise the array is listed by itself.
    UpdateObject(holder,
                 FAcroFormRef && holder == FAcroFormRef->ObjNum ? static_cast<TPDFObject*>(FAcroFormDict) : value);
  }
  return fieldRef;
}

// Adds the field to the page's annotations, creating the Annots array when the page has none. An
// Annots entry that is not an array leaves the page unchanged.
void TSmartPDFDocument::LinkFieldToPage(const TPDFIndRef* PageRef, const TPDFIndRef* FieldRef) {
  TPDFDictionary* page = GetPageDict(PageRef);
  if (!page || !FieldRef) return;
  TPDFObject* value = page->FindValueByKeyName("Annots");
  if (!value) {
    value = page->Owner()->NewArray();
    page->Add("Annots", value);
    UpdateObject(PageRef->ObjNum, page);
  }
  // As in AddNewField, a direct array is written with its page, and an array that is a separate
  // object is written under its own number.
  int32_t holder = PageRef->ObjNum;
  if (const TPDFIndRef* ref = AsRef(value)) {
    holder = ref->ObjNum;
    value = GetObject(ref->ObjNum);
  }
  auto* annots = dynamic_cast<TPDFArray*>(value);
  if (!annots) return;
  annots->Add(annots->Owner()->NewIndirectRef(FieldRef->ObjNum, FieldRef->GenNum));
  UpdateObject(holder, holder == PageRef->ObjNum ? static_cast<TPDFObject*>(page) : annots);
}

// Returns the new field's object number, or 0 when AddNewField could not create it. One dictionary
// serves as both form field and widget annotation, so the same reference appears in the form's
// Fields and in the page's Annots.
int32_t TSmartPDFDocument::AddSignatureField(const std::u16string& FieldName, const TPDFIndRef* PageRef) {
  TPDFIndRef* fieldRef = AddNewField(FieldName);
  if (!fieldRef) return 0;
  // The unchecked cast rests on AddNewField having just listed a dictionary under this number.
  auto* field = static_cast<TPDFDictionary*>(GetObject(fieldRef->ObjNum));
  TPDFStructure& owner = *field->Owner();
  field->Add("Type", owner.NewName("Annot"));
  field->Add("Subtype", owner.NewName("Widget"));
  field->Add("FT", owner.NewName("Sig"));
  field->Add("F", owner.NewNumeric(4));
  // A rectangle without width or height gives the widget no visible area on the page.
  field->Add("Rect", owner.Decode("[0 0 0 0]"));
  if (PageRef) field->Add("P", owner.NewIndirectRef(PageRef->ObjNum, PageRef->GenNum));
  LinkFieldToPage(PageRef, fieldRef);
  return fieldRef->ObjNum;
}

// ------------------------------------------------------ names and values

std::u16string TSmartPDFDocument::FieldText(TPDFObject* Value, int32_t HolderNumber) {
  // HolderNumber must be the object the string physically sits in, because the key is derived from
  // that object's number and generation. Objects from an object stream were deciphered together
  // with the stream, so their strings are read as they stand. A value that is not a string gives
  // empty text.
  if (!Value || Value->SpyType != 's') return {};
  if (FSmartInfo && HolderNumber > 0 && !FReader.IsCompact(HolderNumber)) {
    return FSmartInfo->ValueText(Value, HolderNumber, GetGenNum(HolderNumber));
  }
  return static_cast<TPDFString*>(Value)->AsTextString();
}

std::u16string TSmartPDFDocument::GetFieldName(const TPDFIndRef* FieldRef) {
  if (!FieldRef) return {};
  // The parent chain is walked without recursion, to a cycle or a depth no
  // form reaches: a chain of thousands of parents costs neither the stack
  // nor reading them all.
  const auto up = [&](const TFieldLevel& Level) {
    // A parent that is missing or is not a reference gives an empty level, which has no dictionary
    // and so marks the top of the chain.
    const TPDFIndRef* parent = AsRef(Level.Dict->FindValueByKeyName("Parent"));
    if (!parent) return TFieldLevel{};
    return TFieldLevel{dynamic_cast<TPDFDictionary*>(GetObject(parent->ObjNum)), parent->ObjNum, parent->GenNum};
  };
  const auto name = [&](const TFieldLevel& Level) {
    TPDFObject* title = Level.Dict->FindValueByKeyName("T");
    int32_t holder = Level.ObjNum;
    // A title stored as an object of its own is enciphered under that object's number. For field
    // 12 with T as 15 0 R, the holder becomes 15.
    if (const TPDFIndRef* ref = AsRef(title)) {
      holder = ref->ObjNum;
      title = FReader.GetObject(ref->ObjNum, nullptr);
    }
    return FieldText(title, holder);
  };
  return FieldFullName({dynamic_cast<TPDFDictionary*>(GetObject(FieldRef->ObjNum)), FieldRef->ObjNum, FieldRef->GenNum},
                       up, name);
}

// Gives the value as text, inherited from a parent where the field has none. Values that are not
// strings, such as the name a check box holds, come back empty from FieldText.
std::u16string TSmartPDFDocument::GetFieldValue(const TPDFIndRef* FieldRef) {
  auto* field = FieldRef ? dynamic_cast<TPDFDictionary*>(GetObject(FieldRef->ObjNum)) : nullptr;
  if (!field) return {};
  // The dictionary that holds V: the field or its nearest ancestor with one.
  int32_t holder = FieldRef->ObjNum;
  TPDFDictionary* dict = field;
  std::unordered_set<const TPDFDictionary*> visited;
  TPDFObject* value = nullptr;
  // The visited set ends a cycle of parents and kMaxTreeDepth bounds a long chain; in both cases
  // value is still null and the result is empty.
  for (int depth = 0; dict && depth < kMaxTreeDepth && visited.insert(dict).second; ++depth) {
    if ((value = dict->FindValueByKeyName("V"))) break;
    const TPDFIndRef* parent = AsRef(dict->FindValueByKeyName("Parent"));
    if (!parent) break;
    // The holder moves up with the dictionary. If field 20 lacks V and its parent 18 holds the
    // string directly, 18 is used for the key; if V there is 30 0 R, the step after the loop makes
    // it 30.
    holder = parent->ObjNum;
    dict = dynamic_cast<TPDFDictionary*>(GetObject(parent->ObjNum));
  }
  if (const TPDFIndRef* ref = AsRef(value)) {
    holder = ref->ObjNum;
    value = FReader.GetObject(ref->ObjNum, nullptr);
  }
  return FieldText(value, holder);
}

// Looks only at the entries of the Fields array itself and does not descend into Kids. The first
// match wins. The reference returned belongs to that array, so it must not be kept beyond the
// array's life.
TPDFIndRef* TSmartPDFDocument::FindFieldByName(const std::u16string& Name) {
  TPDFObject* value = FAcroFormDict ? FAcroFormDict->FindValueByKeyName("Fields") : nullptr;
  if (const TPDFIndRef* ref = AsRef(value)) value = GetObject(ref->ObjNum);
  const auto* fields = dynamic_cast<const TPDFArray*>(value);
  if (!fields) return nullptr;
  for (TPDFObject* item : fields->Items) {
    TPDFIndRef* ref = AsRef(item);
    if (ref && GetFieldName(ref) == Name) return ref;
  }
  return nullptr;
}

// ------------------------------------------------------------ signatures

void TSmartPDFDocument::SetSignatureValue(const std::u16string& FieldName, const std::string& NewDict) {
  const TPDFIndRef* fieldRef = FindFieldByName(FieldName);
  auto* field = fieldRef ? dynamic_cast<TPDFDictionary*>(GetObject(fieldRef->ObjNum)) : nullptr;
  if (!field) return;
  // The field is listed before its V entry is set; the later change is made in the same dictionary
  // and so is written with it.
  UpdateObject(fieldRef->ObjNum, field);
  TPDFObject* value = FLocalStructure->Decode(NewDict);
  if (!value) return;
  // The value needs its object number before it is enciphered, since the key depends on it. It is
  // kept as a separate object, which is also the form GetSignatureValue expects: it reads V only
  // through a reference.
  TPDFIndRef* valueRef = AppendNewObject(value);
  if (Encrypted()) {
    // A signature's Contents stays in the clear (ISO 32000-2 7.6.2): verifiers
    // read the signature bytes as they stand in the file.
    auto* dict = dynamic_cast<TPDFDictionary*>(value);
    auto* contents = dict ? dynamic_cast<TPDFString*>(dict->FindValueByKeyName("Contents")) : nullptr;
    // CryptObject works on the whole value, so Contents is saved beforehand and put back
    // afterwards.
    const std::string clear = contents ? contents->AsString() : std::string();
    FSmartInfo->CryptObject(value, valueRef->ObjNum, valueRef->GenNum);
    if (contents) contents->SetTo(clear);
  }
  field->SetEntry(field->Owner()->NewCommonName("V"),
                  field->Owner()->NewIndirectRef(valueRef->ObjNum, valueRef->GenNum));
}

void TSmartPDFDocument::GetSignatures(TTarnwickStringList& List) {
  List.Clear();
  TPDFObject* value = FAcroFormDict ? FAcroFormDict->FindValueByKeyName("Fields") : nullptr;
  if (const TPDFIndRef* ref = AsRef(value)) value = GetObject(ref->ObjNum);
  const auto* fields = dynamic_cast<const TPDFArray*>(value);
  if (!fields) return;
  for (TPDFObject* item : fields->Items) {
    TPDFIndRef* ref = AsRef(item);
    const auto* field = ref ? dynamic_cast<const TPDFDictionary*>(GetObject(ref->ObjNum)) : nullptr;
    const auto* type = field ? dynamic_cast<const TPDFName*>(field->FindValueByKeyName("FT")) : nullptr;
    // The type is read from the field itself, not from a parent. Each name is paired with the
    // reference held in the Fields array, which a caller can pass on to GetSignatureValue while
    // that array lives.
    if (type && type->Name() == "Sig") List.AddObject(WideToUTF8(GetFieldName(ref)), ref);
  }
}

// ValueKey picks the entry to read from the signature dictionary. An unknown key, a missing entry
// and an entry of the wrong type all give an empty string, so a caller cannot tell them apart.
std::string TSmartPDFDocument::GetSignatureValue(const TPDFIndRef* FieldRef, int32_t ValueKey) {
  const auto* field = FieldRef ? dynamic_cast<const TPDFDictionary*>(GetObject(FieldRef->ObjNum)) : nullptr;
  const TPDFIndRef* valueRef = field ? AsRef(field->FindValueByKeyName("V")) : nullptr;
  const auto* dict = valueRef ? dynamic_cast<const TPDFDictionary*>(GetObject(valueRef->ObjNum)) : nullptr;
  if (!dict) return {};
  const auto entry = [&](std::string_view Key) -> TPDFObject* {
    TPDFObject* item = dict->FindValueByKeyName(Key);
    if (const TPDFIndRef* ref = AsRef(item)) item = GetObject(ref->ObjNum);
    return item;
  };
  const auto stringOf = [&](std::string_view Key) -> std::string {
    const TPDFObject* item = entry(Key);
    return item && item->SpyType == 's' ? static_cast<const TPDFString*>(item)->AsString() : std::string();
  };
  const auto nameOf = [&](std::string_view Key) -> std::string {
    const TPDFObject* item = entry(Key);
    return item && item->SpyType == 'N' ? static_cast<const TPDFName*>(item)->Name() : std::string();
  };
  switch (ValueKey) {
    case 0:
      return stringOf("Contents");
    case 1:
      return stringOf("Cert");
    case 2:
      return nameOf("Filter");
    case 3:
      return nameOf("SubFilter");
    case 11:
    case 12:
    case 13:
    case 14: {
      const auto* range = dynamic_cast<const TPDFArray*>(entry("ByteRange"));
      if (!range || range->Count() != 4) return {};
      // Keys 11 to 14 stand for the four ByteRange numbers at index 0 to 3: key 13 reads index 2,
      // the start of the second signed range.
      const TPDFObject* item = range->GetItem(ValueKey - 11);
      if (!item || item->SpyType != 'n') return {};
      return std::to_string(static_cast<const TPDFNumeric*>(item)->AsInteger());
    }
    default:
      return {};
  }
}

int32_t TSmartPDFDocument::GetSignatureObjectNumber(const std::u16string& FieldName) {
  const TPDFIndRef* ref = FindFieldByName(FieldName);
  return ref ? ref->ObjNum : 0;
}

// Gives 0 when the field is missing, has no V, or holds V directly, as a direct value has no
// object number.
int32_t TSmartPDFDocument::GetSignatureValueObjectNumber(const std::u16string& FieldName) {
  const TPDFIndRef* ref = FindFieldByName(FieldName);
  const auto* field = ref ? dynamic_cast<const TPDFDictionary*>(GetObject(ref->ObjNum)) : nullptr;
  const TPDFIndRef* value = field ? AsRef(field->FindValueByKeyName("V")) : nullptr;
  return value ? value->ObjNum : 0;
}

bool TSmartPDFDocument::HasSignatureField(const std::u16string& FieldName) {
  const TPDFIndRef* ref = FindFieldByName(FieldName);
  const auto* field = ref ? dynamic_cast<const TPDFDictionary*>(GetObject(ref->ObjNum)) : nullptr;
  const auto* type = field ? dynamic_cast<const TPDFName*>(field->FindValueByKeyName("FT")) : nullptr;
  return type && type->Name() == "Sig";
}

// -------------------------------------------------------------- outlines

TPDFIndRef* TSmartPDFDocument::GetOutlineRef() {
  // An Outlines entry that is not a reference counts as no outline, which all the outline methods
  // below inherit.
  return FRootDict ? AsRef(FRootDict->FindValueByKeyName("Outlines")) : nullptr;
}

TPDFDictionary* TSmartPDFDocument::GetOutlineDict() {
  const TPDFIndRef* ref = GetOutlineRef();
  return ref ? dynamic_cast<TPDFDictionary*>(FReader.GetObject(ref->ObjNum, nullptr)) : nullptr;
}

// An outline root without a First entry has no items, so it counts as no outline.
bool TSmartPDFDocument::HasOutline() { return GetNamedOutlineRef("First") != nullptr; }

TPDFIndRef* TSmartPDFDocument::GetNamedOutlineRef(std::string_view Key) {
  const TPDFDictionary* root = GetOutlineDict();
  return root ? AsRef(root->FindValueByKeyName(Key)) : nullptr;
}

TPDFDictionary* TSmartPDFDocument::GetNamedOutlineDict(std::string_view Key) {
  const TPDFIndRef* ref = GetNamedOutlineRef(Key);
  return ref ? dynamic_cast<TPDFDictionary*>(FReader.GetObject(ref->ObjNum, nullptr)) : nullptr;
}

// Follows Next from the first item and appends to List without clearing it. A number seen before
// ends the walk, so a chain that loops back lists each item once.
void TSmartPDFDocument::GetTopLevelOutlines(std::vector<TPDFIndRef*>& List) {
  std::unordered_set<int32_t> visited;
  for (TPDFIndRef* ref = GetNamedOutlineRef("First"); ref && visited.insert(ref->ObjNum).second;) {
    // Tested before the item is added, so the list gains at most kMaxChain entries.
    if (visited.size() > kMaxChain) return;
    const auto* item = dynamic_cast<const TPDFDictionary*>(FReader.GetObject(ref->ObjNum, nullptr));
    if (!item) return;
    List.push_back(ref);
    ref = AsRef(item->FindValueByKeyName("Next"));
  }
}

// The parent reference is changed in place, so the numbers passed must already suit the document
// that holds the items. Items without a Parent reference are left alone.
void TSmartPDFDocument::SetOutlineParent(const std::vector<TPDFIndRef*>& List, int32_t NewParentObjNum,
                                         int32_t NewParentGenNum) {
  for (const TPDFIndRef* ref : List) {
    auto* item = dynamic_cast<TPDFDictionary*>(GetObject(ref->ObjNum));
    TPDFIndRef* parent = item ? AsRef(item->FindValueByKeyName("Parent")) : nullptr;
    if (!parent) continue;
    parent->ObjNum = NewParentObjNum;
    parent->GenNum = NewParentGenNum;
    UpdateObject(ref->ObjNum, item);
  }
}

// Makes the source's outline root this document's outline, replacing any entry already there.
// AppendOutline is for the other case, where this document has an outline root to add to.
void TSmartPDFDocument::SetOutline(const TPDFIndRef* OutlineRef, const TObjectRenumbering& Numbers) {
  if (!FRootDict || !FRootRef || !OutlineRef) return;
  TPDFStructure& owner = *FRootDict->Owner();
  FRootDict->SetEntry(owner.NewCommonName("Outlines"),
                      owner.NewIndirectRef(Numbers.Of(OutlineRef->ObjNum), OutlineRef->GenNum));
  UpdateObject(FRootRef->ObjNum, FRootDict);
}

void TSmartPDFDocument::AppendOutline(TSmartPDFDocument& Source, const TObjectRenumbering& Numbers) {
  const TPDFIndRef* rootRef = GetOutlineRef();
  auto* root = rootRef ? dynamic_cast<TPDFDictionary*>(GetObject(rootRef->ObjNum)) : nullptr;
  TPDFDictionary* sourceRoot = Source.GetOutlineDict();
  if (!root || !sourceRoot) return;
  std::vector<TPDFIndRef*> sourceItems;
  Source.GetTopLevelOutlines(sourceItems);
  // Two translations are in play. Numbers of this document written into the source's objects go
  // through Lowered, while source numbers written into this document go through Of. Swapping them
  // would link items to the wrong objects.
  Source.SetOutlineParent(sourceItems, Numbers.Lowered(rootRef->ObjNum), rootRef->GenNum);
  std::vector<TPDFIndRef*> ownItems;
  GetTopLevelOutlines(ownItems);
  const TPDFIndRef* sourceFirst = Source.GetNamedOutlineRef("First");
  // The two chains are joined at both ends. With own last item 11 and source first item 5, item 5
  // gets Prev as Lowered(11) and item 11 gets Next as Of(5).
  if (!ownItems.empty() && sourceFirst) {
    const TPDFIndRef* last = ownItems.back();
    if (auto* first = dynamic_cast<TPDFDictionary*>(Source.GetObject(sourceFirst->ObjNum))) {
      first->SetEntry(first->Owner()->NewCommonName("Prev"),
                      first->Owner()->NewIndirectRef(Numbers.Lowered(last->ObjNum), last->GenNum));
      Source.UpdateObject(sourceFirst->ObjNum, first);
    }
    if (auto* lastItem = dynamic_cast<TPDFDictionary*>(GetObject(last->ObjNum))) {
      lastItem->SetEntry(lastItem->Owner()->NewCommonName("Next"),
                         lastItem->Owner()->NewIndirectRef(Numbers.Of(sourceFirst->ObjNum), sourceFirst->GenNum));
      UpdateObject(last->ObjNum, lastItem);
    }
  } else if (sourceFirst) {
    // This outline had no items: the source's become its first.
    root->SetEntry(root->Owner()->NewCommonName("First"),
                   root->Owner()->NewIndirectRef(Numbers.Of(sourceFirst->ObjNum), sourceFirst->GenNum));
  }
  const auto* sourceCount = dynamic_cast<const TPDFNumeric*>(sourceRoot->FindValueByKeyName("Count"));
  // A source without a numeric Count adds nothing. Own 3 and source 2 give 5.
  const double added = sourceCount ? sourceCount->AsDouble() : 0;
  if (auto* count = dynamic_cast<TPDFNumeric*>(root->FindValueByKeyName("Count"))) {
    count->SetTo(count->AsDouble() + added);
  } else {
    root->SetEntry(root->Owner()->NewCommonName("Count"), root->Owner()->NewNumeric(added));
  }
  const TPDFIndRef* sourceLast = Source.GetNamedOutlineRef("Last");
  // The joined chain now ends with the source's last item. An existing Last reference is
  // renumbered in place; a root that had none gets a new entry.
  if (TPDFIndRef* last = AsRef(root->FindValueByKeyName("Last")); last && sourceLast) {
    last->ObjNum = Numbers.Of(sourceLast->ObjNum);
    last->GenNum = sourceLast->GenNum;
  } else if (sourceLast) {
    root->SetEntry(root->Owner()->NewCommonName("Last"),
                   root->Owner()->NewIndirectRef(Numbers.Of(sourceLast->ObjNum), sourceLast->GenNum));
  }
  UpdateObject(rootRef->ObjNum, root);
}

// ------------------------------------------------ usage rights and notes

bool TSmartPDFDocument::RemoveUsageRights() {
  // Returns true when a Perms dictionary was found, even if it held neither of the two entries.
  if (!FRootDict || !FRootRef) return false;
  TPDFObject* value = FRootDict->FindValueByKeyName("Perms");
  int32_t holder = FRootRef->ObjNum;
  if (const TPDFIndRef* ref = AsRef(value)) {
    holder = ref->ObjNum;
    value = FReader.GetObject(ref->ObjNum, nullptr);
  }
  auto* perms = dynamic_cast<TPDFDictionary*>(value);
  if (!perms) return false;
  perms->DeleteEntryByKeyName("UR");
  perms->DeleteEntryByKeyName("UR3");
  UpdateObject(holder, holder == FRootRef->ObjNum ? static_cast<TPDFObject*>(FRootDict) : perms);
  // Other permissions keep the dictionary alive: with UR3 and DocMDP, one entry remains and Perms
  // stays. Once it is empty, the root drops its entry and must be listed itself, since the holder
  // listed above may have been a separate object.
  if (perms->Count() == 0) {
    FRootDict->DeleteEntryByKeyName("Perms");
    UpdateObject(FRootRef->ObjNum, FRootDict);
  }
  return true;
}

// Counts the array's entries as they stand, without checking that each leads to an annotation. A
// page without an Annots array gives 0.
int32_t TSmartPDFDocument::GetAnnotationCount(const TPDFIndRef* PageRef) {
  const TPDFDictionary* page = GetPageDict(PageRef);
  TPDFObject* value = page ? page->FindValueByKeyName("Annots") : nullptr;
  if (const TPDFIndRef* ref = AsRef(value)) value = GetObject(ref->ObjNum);
  const auto* annots = dynamic_cast<const TPDFArray*>(value);
  return annots ? annots->Count() : 0;
}

}  // namespace folio::pdf
