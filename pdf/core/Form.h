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
#include <initializer_list>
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

// Field flags (Ff) by value.
constexpr int32_t kFieldReadOnly = 1;
constexpr int32_t kFieldMultiline = 1 << 12;
constexpr int32_t kFieldPassword = 1 << 13;
constexpr int32_t kFieldRadio = 1 << 15;
constexpr int32_t kFieldPushButton = 1 << 16;
constexpr int32_t kFieldCombo = 1 << 17;
constexpr int32_t kFieldEdit = 1 << 18;
constexpr int32_t kFieldMultiSelect = 1 << 21;
constexpr int32_t kFieldComb = 1 << 24;

enum class TPDFFormFieldCheckStyle : int32_t { csCrossInBox, csCheckInBox, csRadio, csXPCheck, csXPRadio };
enum class TPDFFormFieldCheckPosition : int32_t { cpLeft, cpCenter, cpRight };
// Entries of a border style: its width, or a dash length of a dashed one.
enum class TPDFBorderProperty : int32_t { bpWidth = 1, bpDashOn = 2, bpDashOff = 3 };

class TPDFForm;
class TPDFField;

// Draws a field's normal appearance (pdf/content/FieldAppearance.cpp, which
// has the painter); false when it drew nothing.
using TFieldAppearanceEvent = std::function<bool(TPDFField& Field)>;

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

  // ------------------------------------------------------- editing
  // (FormFields.cpp; appearances and actions in FormAppearance.cpp)

  // The parent's full title, "." and the own partial name.
  std::u16string GetTitle() const;
  void SetTitle(std::u16string_view NewTitle);
  // The inheritable V (DV with Default) as text, read by the field type.
  std::u16string GetValue(bool Default = false);
  // V (DV) written by the field type; a value refreshes the appearance.
  void SetValue(std::u16string_view NewValue, bool Default = false);
  // Inheritable and own Ff; SetFlagBits sets or clears Bits in the own Ff.
  int32_t GetFlags() const;
  int32_t OwnFlags() const;
  void SetFlags(int32_t NewFlags);
  void SetFlagBits(int32_t Bits, bool On);
  // The own annotation flags F; visibility as the visible/printable table.
  int32_t GetAnnotFlags() const;
  void SetAnnotFlags(int32_t NewFlags);
  bool GetVisible() const;
  bool GetPrintable() const;
  void SetVisibility(bool Visible, bool Printable);
  // Rect := [Left, Top - Height, Left + Width, Top], points.
  void SetBounds(double Left, double Top, double Width, double Height);
  // Re-reads the cached rectangle from Rect.
  void ReadBounds();
  // The cached page, else the page P names through FindPage, else -1.
  int32_t GetPage(const std::function<int32_t(const TPDFIndRef*)>& FindPage);
  void SetPage(int32_t Value) { FPage = Value; }
  void SetPageRef(int32_t PageNumber, TPDFIndRef* Ref);
  TPDFIndRef* GetPageRef() const;

  // Kids and sub-names (0-based here).
  TPDFArray* Kids() const;
  int32_t KidCount() const;
  bool HasParent() const { return Parent != nullptr; }
  int32_t SubCount();
  std::u16string GetSubName(int32_t SubIndex);
  std::u16string GetDisplayName(int32_t SubIndex);
  // The kid (0-based in Kids) a radio sub-name came from, -1 for none.
  int32_t GetSubKidIndex(int32_t SubIndex);
  void RebuildSubNames();
  // A field for kid KidIndex (1-based) with this field as Parent, marked
  // temporary; nil when there is no such kid.
  std::unique_ptr<TPDFField> MakeTempChild(int32_t KidIndex);
  void AddChild(TPDFField& Child);
  // Takes the field out of its parent's Kids; a parent left without kids
  // leaves its own parent in turn.
  void DeleteFromParent();
  // A new widget kid with state StrValue; the number of sub-names.
  int32_t AddRadioButtonChild(std::u16string_view StrValue);
  void AddOpt(std::u16string_view StrValue) { AddChoiceOpt(StrValue, u""); }
  void AddChoiceOpt(std::u16string_view StrValue, std::u16string_view DisplayValue);

  // Appearance characteristics (MK, made indirect when missing).
  TPDFDictionary* MK(bool Create);
  void SetMKColor(std::string_view Key, std::initializer_list<double> Components, std::string_view CSName = {});
  void RemoveMKColor(std::string_view Key);
  double GetMKColor(std::string_view Key, int32_t Component) const;
  int32_t GetMKColorType(std::string_view Key) const;
  std::u16string GetMKText(std::string_view Key) const;
  void SetMKText(std::string_view Key, std::u16string_view Text);
  double GetRotation() const;
  void SetBorderStyle(double Width, std::string_view Style, double DashOn, double DashOff);
  std::string GetBorderStyle() const;
  double GetBorderProperty(TPDFBorderProperty Property) const;

  // Default appearance: the inheritable DA, else the form's.
  std::string GetDA() const;
  void SetDA(std::string_view DA);
  // The operand before Tf (the font resource name without its slash) and
  // the size; empty and 0 when DA has no Tf.
  std::string GetFontKey() const;
  double GetFontSize() const;
  // The own DA with the font operand or size replaced (appended with Tf
  // when missing; DA made from DefaultFontKey when there is none).
  void SetFontKey(std::string_view Key, std::string_view DefaultFontKey);
  void SetFontSize(std::string_view SizeText, std::string_view DefaultFontKey);
  // The colour operator of DA replaced by Operator ("0 0 1 rg" ...).
  void SetFontColor(std::string_view Operator, std::string_view DefaultFontKey);
  // Component 1..3 of the DA colour; 0 when absent.
  double GetFontColor(int32_t Component) const;

  // Appearance streams.
  void RefreshAppearance();
  void RemoveAppearanceStream();
  // Regenerates the normal appearance (kept with OnlyIfNecessary when it
  // exists); false when nothing was drawn.
  bool UpdateAppearanceStream(bool OnlyIfNecessary);
  // The stream under AP N (for buttons the one AS names); nil otherwise.
  TPDFStream* NormalAppearance() const;
  TPDFIndRef* GetNormalAPDictRef() const;
  void SetCheckStyle(TPDFFormFieldCheckStyle Style, TPDFFormFieldCheckPosition Position);

  // Actions: ActionType "U" goes under A, others under AA.
  void AddJavaScriptAction(std::string_view ActionType, std::u16string_view JavaScript, bool AsString, bool Compress);
  std::u16string GetJavaScriptAction(std::string_view ActionType) const;
  void AddWebLinkAction(std::string_view ActionType, std::string_view Link);
  std::string GetWebLinkAction(std::string_view ActionType) const;
  void AddAction(std::string_view ActionType, std::string_view Link);
  TPDFDictionary* GetAction(std::string_view TriggerEvent) const;
  void SetOptional(TPDFIndRef* OCGRef);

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
  // Where SetCheckStyle places the state glyph for the generator.
  TPDFFormFieldCheckPosition CheckPosition = TPDFFormFieldCheckPosition::cpCenter;
  TPDFForm* Form = nullptr;     // the owning form
  TPDFField* Parent = nullptr;  // the parent field, nil at the top
  bool HasKids = false;
  const TPDFIndRef* IndRef = nullptr;  // the reference the field was reached by

private:
  // Ref's object through OnFindObject when set, else through the reference.
  TPDFObject* ResolveRef(TPDFObject* Value) const;
  // Registers Obj as a new indirect object; a reference to it.
  TPDFIndRef* NewIndirect(TPDFObject* Obj) const;
  void PlaceAction(std::string_view ActionType, TPDFDictionary* Action);
  // The kid with 0-based index in Kids, as a dictionary.
  TPDFDictionary* KidDict(int32_t Index) const;
  // The names of the states under the appearance dictionary of Dict.
  void AddStateNames(TPDFDictionary* Dict, int32_t KidIndex);
  std::vector<int32_t> FSubKids;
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
  // 0-based position of a field object in the list, -1 when absent.
  int32_t IndexOf(const TPDFField* AField) const;

  // ------------------------------------------------------- editing
  // (FormEdit.cpp)

  // A field for the dictionary behind IndRef with the keys of its type;
  // nil for an unknown type or a reference to no dictionary.
  TPDFField* NewField(std::u16string_view Title, TPDFFieldType FieldType, TPDFIndRef* IndRef);
  // Takes field FieldIndex (0-based) out of its parent, the list, Fields
  // and CO and empties its dictionary; the field object is freed.
  void DeleteField(int32_t FieldIndex);
  // Removes the field's reference from Fields and CO only.
  void DetachField(int32_t FieldIndex);
  bool AttachField(TPDFIndRef* FieldRef);
  TPDFField* FindFormField(const TPDFIndRef* Ref) const;
  std::u16string GetFormFieldByTitle(std::u16string_view Title) const;
  bool SetFormFieldByTitle(std::u16string_view Title, std::u16string_view NewValue);
  void SetCalcOrder(const TPDFIndRef* Ref, int32_t Order);
  // DR Font (made when missing) gets Ref under Name; the form's DA from it
  // when there is none. The number of form fonts.
  int32_t AddFont(std::string_view Name, TPDFIndRef* Ref);
  int32_t GetFontCount() const;
  // Resource name and BaseFont of form font Index (1-based); empty outside.
  std::string GetFontKey(int32_t FontIndex) const;
  std::string GetFormFontName(int32_t FontIndex) const;
  std::string GetDefaultFontKey() const { return GetFontKey(1); }
  std::string GetFontName(std::string_view ResourceName) const;
  // DR ColorSpace (made when missing) gets CS under CSName.
  void UseSeparationColor(std::string_view CSName, TPDFObject* CS);
  // The normal appearance generator, set by the document.
  TFieldAppearanceEvent OnUpdateAppearance;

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
