#pragma once
// A document's interactive form (the catalog's AcroForm dictionary) as the
// engine reads it: one field object per dictionary of the field tree, and
// direct access to the form's Fields array, calculation order (CO) and
// default resources (DR).
//
// Ownership: the form owns its field objects and the XFA object; every PDF
// object it points at belongs to the document's structure. The document
// owns the form (TPDFDocument::AcroForm).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/core/Extra.h"
#include "pdf/core/Object.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

enum class TPDFFieldType : int32_t {
  ftUnknown,
  ftText,
  ftPushButton,
  ftCheckbox,
  ftRadioButton,
  ftChoice,
  ftSignature,
  ftParent,
};

// The object a reference stands for, or nil.
using TPDFFindObjectEvent = std::function<TPDFObject*(const TPDFIndRef* Ref)>;
// A reference to the standard font of that form font index.
using TStandardFontEvent = std::function<TPDFIndRef*(int32_t StandardFontID)>;

// Field trees nested deeper than this, and Parent chains longer than this,
// are not followed: damaged files with cycles end there.
constexpr int kMaxFieldTreeDepth = 64;

class TPDFForm;

class TPDFField : public TObject {
public:
  TPDFField();
  ~TPDFField() override;
  TPDFField(const TPDFField&) = delete;
  TPDFField& operator=(const TPDFField&) = delete;

  // Reads the field dictionary Source: type, /Rect and /T.
  void Load(TPDFDictionary* Source);
  // Name's value in Dict, else in the nearest dictionary of its /Parent
  // chain (references resolved); nil when none has it.
  TPDFObject* GetInheritableValue(TPDFDictionary* Dict, std::string_view Name) const;
  // The type from the inheritable /FT and /Ff, cached once known; an
  // unknown type of a field with kids reads as ftParent.
  TPDFFieldType GetFieldType();
  TPDFFieldType FieldType() { return GetFieldType(); }

  TPDFDictionary* SourceDict() const { return FSourceDict; }
  double Left() const { return FLeft; }
  double Top() const { return FTop; }
  double Width() const { return FWidth; }
  double Height() const { return FHeight; }
  // The partial name (/T).
  const std::u16string& ChildTitle() const { return FTitle; }
  const TPDFFindObjectEvent& OnFindObject() const { return FOnFindObject; }
  void SetOnFindObject(TPDFFindObjectEvent Value) { FOnFindObject = std::move(Value); }

  TPDFStructure* FStructure = nullptr;
  TPDFDictionary* FSourceDict = nullptr;
  // Filled by the field's name operations.
  std::unique_ptr<TTarnwickStringList> FSubNames;
  std::unique_ptr<TTarnwickStringList> FDisplayNames;
  double FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0, FLW = 0;
  std::u16string FTitle;
  int32_t FPage = -1;
  bool FGotSubNames = false;
  bool FGotDisplayNames = false;
  // ftUnknown until determined.
  TPDFFieldType FFieldType = TPDFFieldType::ftUnknown;
  TPDFFindObjectEvent FOnFindObject;
  bool FTemp = false;
  TPDFForm* Form = nullptr;     // the owning form
  TPDFField* Parent = nullptr;  // the parent field, nil at the top
  bool HasKids = false;
  const TPDFIndRef* IndRef = nullptr;  // the reference the field was reached by

private:
  // Ref's object through OnFindObject when set, else through the reference.
  TPDFObject* ResolveRef(TPDFObject* Value) const;
};

class TPDFForm : public TObject {
public:
  TPDFForm();
  ~TPDFForm() override;
  TPDFForm(const TPDFForm&) = delete;
  TPDFForm& operator=(const TPDFForm&) = delete;

  // Reads the form dictionary: the field tree under /Fields, /CO and /DR.
  // /Fields, /CO and /DR are added (empty) when missing.
  void Load(TPDFDictionary* AFormDict);
  // The written /NeedAppearances value ("true", "false" ...), empty when absent.
  std::string GetNeedAppearances() const;
  // /NeedAppearances becomes the boolean AddKey.
  void NeedAppearances(bool AddKey);

  TPDFDictionary* FormDict() const { return FFormDict; }
  int32_t GetCount() const { return static_cast<int32_t>(FPDFFields.size()); }
  int32_t Count() const { return GetCount(); }
  // The field at a 0-based index in load order, nil outside.
  TPDFField* Field(int32_t Index) const;

  const TNewIndObjEvent& OnNewIndObj() const { return FOnNewIndObj; }
  void SetOnNewIndObj(TNewIndObjEvent Value) { FOnNewIndObj = std::move(Value); }
  const TStandardFontEvent& OnStandardFont() const { return FOnStandardFont; }
  void SetOnStandardFont(TStandardFontEvent Value) { FOnStandardFont = std::move(Value); }
  const TPDFFindObjectEvent& OnFindObject() const { return FOnFindObject; }
  void SetOnFindObject(TPDFFindObjectEvent Value) { FOnFindObject = std::move(Value); }

  TNewIndObjEvent FOnNewIndObj;
  TPDFStructure* FStructure = nullptr;
  TPDFDictionary* FFormDict = nullptr;
  std::vector<std::unique_ptr<TPDFField>> FPDFFields;
  TStandardFontEvent FOnStandardFont;
  TPDFFindObjectEvent FOnFindObject;
  // Objects of the document's structure; nil when the entry is of another kind.
  TPDFArray* FieldsArray = nullptr;
  TPDFArray* COArray = nullptr;
  TPDFDictionary* DRDict = nullptr;
  // The XFA data: nil, since nothing on this platform fills XFA forms.
  std::unique_ptr<TObject> XFA;
  bool FValidDatasetsXML = false;
  bool FValidTemplateXML = false;

private:
  // Adds a field for Ref's dictionary and, unless it is a check box or a
  // radio group (whose kids are widgets), for the dictionaries of its Kids.
  void LoadFieldTree(TPDFField* AParent, const TPDFIndRef* Ref, int Depth);
  TPDFObject* ResolveRef(TPDFObject* Value) const;
  // The field dictionaries met during one Load.
  std::unordered_set<const TPDFDictionary*> FVisited;
};

}  // namespace folio::pdf
