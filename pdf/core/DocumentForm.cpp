// The interactive form: the document finds, makes and reloads its AcroForm
// dictionary, and the form reads its field tree. Field trees come from
// files and may be damaged: cycles through /Kids or /Parent end at the
// first repeat, and nesting is capped.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "pdf/core/Document.h"
#include "pdf/core/FieldCount.h"
#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

// Value itself, or the object a reference stands for through Find (when
// set) or through the reference.
TPDFObject* Resolve(const TPDFFindObjectEvent& Find, TPDFObject* Value) {
  auto* ref = dynamic_cast<TPDFIndRef*>(Value);
  if (!ref) return Value;
  // Once Find is set its answer is final: a null from it is not retried through the reference.
  return Find ? Find(ref) : ref->Obj();
}

// Button field flags.
constexpr int32_t kRadioFlag = 32768;
// Tested before the radio flag, so a button with both flags set is a push button.
constexpr int32_t kPushButtonFlag = 65536;

// Shared by the fields of all documents in the process, and atomic so that fields may be made and
// freed on different threads.
std::atomic<int64_t> gLiveFields{0};

}  // namespace

// ------------------------------------------------------------------ field

TPDFField::TPDFField() { ++gLiveFields; }
TPDFField::~TPDFField() { --gLiveFields; }
int64_t LiveFieldCount() { return gLiveFields.load(); }

TPDFObject* TPDFField::ResolveRef(TPDFObject* Value) const { return Resolve(FOnFindObject, Value); }

// Resets what an earlier load left behind, and a null Source gives an empty field of unknown type.
// Parent is cleared too, so whoever loads a field sets its parent afterwards.
void TPDFField::Load(TPDFDictionary* Source) {
  Parent = nullptr;
  HasKids = false;
  FPage = -1;
  FStructure = Source ? Source->Owner() : nullptr;
  FSourceDict = Source;
  FGotSubNames = false;
  FGotDisplayNames = false;
  FFieldType = TPDFFieldType::ftUnknown;
  // Comes after the resets, because it reads FSourceDict and may set HasKids for buttons.
  GetFieldType();
  FLeft = FTop = FWidth = FHeight = 0;
  if (auto* rect = Source ? dynamic_cast<TPDFArray*>(Source->FindValueByKeyName("Rect")) : nullptr) {
    const auto item = [rect](int32_t Index) {
      const auto* number = dynamic_cast<const TPDFNumeric*>(rect->GetItem(Index));
      return number ? number->AsDouble() : 0.0;
    };
    // Rect may name any two opposite corners, and items that are no numbers count as 0. [200 700
    // 50 720] gives left 50, width 150, top 720 and height 20; the top is the larger y, as PDF's y
    // axis points up.
    const double x1 = item(0), y1 = item(1), x2 = item(2), y2 = item(3);
    FLeft = std::min(x1, x2);
    FWidth = std::abs(x2 - x1);
    FTop = std::max(y1, y2);
    FHeight = std::abs(y2 - y1);
  }
  const auto* title = Source ? dynamic_cast<const TPDFString*>(Source->FindValueByKeyName("T")) : nullptr;
  FTitle = title ? title->AsTextString() : std::u16string();
  FSubNames = std::make_unique<TTarnwickStringList>();
  FDisplayNames = std::make_unique<TTarnwickStringList>();
}

TPDFObject* TPDFField::GetInheritableValue(TPDFDictionary* Dict, std::string_view Name) const {
  std::unordered_set<const TPDFDictionary*> seen;
  // The set of visited nodes serves both limits: a repeated node ends the climb, and so does a
  // chain whose visited count exceeds kMaxFieldTreeDepth.
  for (TPDFDictionary* node = Dict; node && seen.size() <= kMaxFieldTreeDepth && seen.insert(node).second;) {
    // The nearest entry decides. If its reference leads nowhere the result is null, and the
    // ancestors are not asked.
    if (TPDFObject* value = node->FindValueByKeyName(Name)) return ResolveRef(value);
    node = dynamic_cast<TPDFDictionary*>(ResolveRef(node->FindValueByKeyName("Parent")));
  }
  return nullptr;
}

TPDFFieldType TPDFField::GetFieldType() {
  // A type once found is kept until the next Load, so later changes to FT or Ff do not show here.
  if (FFieldType == TPDFFieldType::ftUnknown && FSourceDict) {
    const auto* type = dynamic_cast<const TPDFName*>(GetInheritableValue(FSourceDict, "FT"));
    const std::string_view name = type ? std::string_view(type->Name()) : std::string_view();
    if (name == "Tx") {
      FFieldType = TPDFFieldType::ftText;
    } else if (name == "Ch") {
      FFieldType = TPDFFieldType::ftChoice;
    } else if (name == "Sig") {
      FFieldType = TPDFFieldType::ftSignature;
    } else if (name == "Btn") {
      const auto* flags = dynamic_cast<const TPDFNumeric*>(GetInheritableValue(FSourceDict, "Ff"));
      const int32_t ff = flags ? flags->AsInteger() : 0;
      const bool ownKids = FSourceDict->FindIndexByKeyName("Kids") >= 0;
      if (ff & kPushButtonFlag) {
        FFieldType = TPDFFieldType::ftPushButton;
      } else {
        // Set here because LoadFieldTree stops at check boxes and radio buttons before it reaches
        // its own HasKids assignment.
        HasKids = ownKids;
        // A check box with widget kids reads as a radio group, as the
        // facade's form calls expect.
        FFieldType = (ff & kRadioFlag) || ownKids ? TPDFFieldType::ftRadioButton : TPDFFieldType::ftCheckbox;
      }
    }
  }
  // ftParent is worked out per call and not stored, since LoadFieldTree sets HasKids only after
  // the first query.
  if (FFieldType == TPDFFieldType::ftUnknown && HasKids) return TPDFFieldType::ftParent;
  return FFieldType;
}

// ------------------------------------------------------------------- form

TPDFForm::TPDFForm() = default;
TPDFForm::~TPDFForm() = default;

TPDFObject* TPDFForm::ResolveRef(TPDFObject* Value) const { return Resolve(FOnFindObject, Value); }

TPDFField* TPDFForm::Field(int32_t Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FPDFFields[static_cast<size_t>(Index)].get();
}

// AFormDict must not be null. Loading can change the document: missing Fields, CO and DR entries
// are added empty, while one of the wrong type stays and leaves its member null.
void TPDFForm::Load(TPDFDictionary* AFormDict) {
  FStructure = AFormDict->Owner();
  FFormDict = AFormDict;
  FieldsArray = nullptr;
  COArray = nullptr;
  DRDict = nullptr;
  // Frees the fields of an earlier load, so pointers obtained from Field() end here.
  FPDFFields.clear();

  TPDFObject* fields = AFormDict->FindValueByKeyName("Fields");
  if (!fields) {
    fields = FStructure->NewArray();
    AFormDict->Add("Fields", fields);
  }
  if (auto* array = dynamic_cast<TPDFArray*>(ResolveRef(fields))) {
    FieldsArray = array;
    // Each field dictionary is loaded once: a second path to it (a cycle
    // through /Kids, or a field listed twice) adds nothing.
    FVisited.clear();
    // Only references are followed; a field dictionary written directly into the array is skipped.
    for (TPDFObject* item : array->Items)
      if (const auto* ref = dynamic_cast<const TPDFIndRef*>(item)) LoadFieldTree(nullptr, ref, 0);
    FVisited.clear();
  }

  TPDFObject* co = AFormDict->FindValueByKeyName("CO");
  if (!co) {
    co = FStructure->NewArray();
    AFormDict->Add("CO", co);
  }
  COArray = dynamic_cast<TPDFArray*>(ResolveRef(co));

  TPDFObject* dr = AFormDict->FindValueByKeyName("DR");
  if (!dr) {
    dr = FStructure->NewDictionary();
    AFormDict->Add("DR", dr);
  }
  DRDict = dynamic_cast<TPDFDictionary*>(ResolveRef(dr));
}

void TPDFForm::LoadFieldTree(TPDFField* AParent, const TPDFIndRef* Ref, int Depth) {
  auto* dict = dynamic_cast<TPDFDictionary*>(ResolveRef(const_cast<TPDFIndRef*>(Ref)));
  // The depth is tested before the dictionary is marked as visited, so one refused as too deep can
  // still be loaded through a shorter path.
  if (!dict || Depth > kMaxFieldTreeDepth || !FVisited.insert(dict).second) return;
  auto field = std::make_unique<TPDFField>();
  // Must precede Load, which already resolves inherited values through this event.
  field->SetOnFindObject(FOnFindObject);
  field->Load(dict);
  field->IndRef = Ref;
  field->Form = this;
  // Set after Load, which clears Parent.
  field->Parent = AParent;
  // The pointer stays good while the recursion below grows the vector, because the vector moves
  // only the owning pointers. Each parent is stored before its kids, so the list runs depth first.
  TPDFField* added = field.get();
  FPDFFields.push_back(std::move(field));
  // The kids of check boxes and radio groups are their widgets, not fields.
  const TPDFFieldType type = added->GetFieldType();
  if (type == TPDFFieldType::ftCheckbox || type == TPDFFieldType::ftRadioButton) return;
  auto* kids = dynamic_cast<TPDFArray*>(dict->FindValueByKeyName("Kids"));
  if (!kids) return;
  // This makes a node without a type of its own report ftParent.
  added->HasKids = true;
  for (TPDFObject* item : kids->Items)
    if (const auto* ref = dynamic_cast<const TPDFIndRef*>(item)) LoadFieldTree(added, ref, Depth + 1);
}

std::string TPDFForm::GetNeedAppearances() const {
  const TPDFObject* value = FFormDict ? FFormDict->FindValueByKeyName("NeedAppearances") : nullptr;
  // Gives the value as it is written in PDF syntax; an empty string means the key is absent.
  return value ? value->Output() : std::string();
}

// The key is written in either case, and AddKey is the value it gets.
void TPDFForm::NeedAppearances(bool AddKey) {
  if (!FFormDict) return;
  FFormDict->PurgeKey("NeedAppearances");
  FFormDict->Add("NeedAppearances", FStructure->NewBoolean(AddKey));
}

// --------------------------------------------------------------- document

bool TPDFDocument::HasFormData() {
  if (!FormSearched) {
    // Set before the search, so a missing or unreadable form is not searched for again until
    // NewAcroForm or ReloadFormData clears the flag.
    FormSearched = true;
    FAcroForm.reset();
    try {
      TPDFDictionary* root = GetRootDict();
      auto* dict = FollowedValue<TPDFDictionary>(root, "AcroForm");
      if (!dict && FollowedValue<TPDFDictionary>(root, "Acroform")) {
        // An AcroForm entry that leads to no dictionary may still be there, and it has to go
        // before the other key takes its name.
        root->PurgeKey("AcroForm");
        root->RenameKey("Acroform", "AcroForm");
        dict = FollowedValue<TPDFDictionary>(root, "AcroForm");
      }
      if (dict) {
        auto form = std::make_unique<TPDFForm>();
        form->Load(dict);
        // The handlers are attached after Load, so loading cannot count on them. They capture the
        // document, which owns the form.
        form->SetOnNewIndObj([this](TObject* Sender, int32_t& ObjNum, int32_t& GenNum, TPDFObject* Obj) {
          DoNewIndObj(Sender, ObjNum, GenNum, Obj);
        });
        form->SetOnStandardFont([this](int32_t StandardFontID) { return StandardFont(StandardFontID); });
        form->OnUpdateAppearance = [this](TPDFField& Field) {
          return FieldAppearanceWriter && FieldAppearanceWriter(*this, Field);
        };
        // Handed over only when complete, so an exception above leaves no half-loaded form.
        FAcroForm = std::move(form);
      }
    } catch (const std::exception&) {
      // A form whose objects cannot be read counts as none.
      FAcroForm.reset();
    }
  }
  return FAcroForm != nullptr;
}

void TPDFDocument::NewAcroForm() {
  // Cleared even when the existing form is kept, so the next HasFormData loads it again.
  FormSearched = false;
  TPDFDictionary* root = GetRootDict();
  // A form the catalog holds, directly or by reference (also under the
  // "Acroform" spelling the search mends), is the file's own: it is kept.
  if (FollowedValue<TPDFDictionary>(root, "AcroForm") || FollowedValue<TPDFDictionary>(root, "Acroform")) return;
  TPDFDictionary* form = FStructure->NewDictionary();
  form->Add("Fields", FStructure->NewArray());
  // Clears away an entry that leads to no dictionary before the new reference goes in.
  root->PurgeKey("AcroForm");
  root->Add("AcroForm", NewObjRef(form));
}

bool TPDFDocument::ReloadFormData() {
  // The search that follows destroys the old form, so form and field pointers from before this
  // call must not be used after it.
  FormSearched = false;
  return HasFormData();
}

void TPDFDocument::ResetForm() { ReloadFormData(); }

}  // namespace folio::pdf
