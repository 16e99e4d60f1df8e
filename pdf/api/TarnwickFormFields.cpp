// The facade's form fields: creating fields of every kind, their values,
// flags, places, pages, fonts and colours, over the engine's field model.
// Appearances, flattening, deletion and actions: TarnwickFormFieldsDraw.cpp.
#include <algorithm>
#include <array>
#include <cmath>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/Font.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/StringUtils.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// An id for a kid of a field is this base plus the field number times 256 plus the kid's number,
// both counted from 1. Kid 2 of field 3 is 0x55000000 + 0x300 + 2 = 0x55000302. ResolveField takes
// such ids apart; AddFormFieldSub and GetFormFieldSubTempIndex build them.
constexpr int32_t kSubFieldBase = 0x55000000;
// The field number has 16 bits and the kid number 8. At both limits the sum below the base is
// 65535 * 256 + 255 = 0xFFFFFF, so nothing carries into the base's own byte and the id can still
// be recognised.
constexpr int32_t kMaxSubFieldNumber = 65535;
constexpr int32_t kMaxSubIndex = 255;

// The form names of the standard fonts, by StandardFontID.
constexpr std::array<const char*, 14> kStandardFormFonts = {"Cour", "CoBo", "CoBO", "CoOb", "Helv", "HeBo", "HeBO",
                                                            "HeOb", "Time", "TiBo", "TiIt", "TiBI", "Symb", "ZaDb"};

// A colour component written into DA.
std::string Component(double Value) { return FloatToStrPrecRef(Value, 3); }

// NaN fails both comparisons, so it is refused along with values outside 0 to 1.
bool InUnitRange(std::initializer_list<double> Values) {
  return std::all_of(Values.begin(), Values.end(), [](double v) { return v >= 0 && v <= 1; });
}

}  // namespace

// ------------------------------------------------------------- resolving

TTarnwick::TFieldRef TTarnwick::ResolveField(int32_t Index, bool AllowSub) {
  // Nearly every field method starts here. An empty result means there is no form, no such field
  // or kid, or a kid id where AllowSub is false; callers answer that with 0 or an empty text.
  // Methods that pass false therefore work on listed fields only.
  TFieldRef result;
  if (!FSelDoc->HasFormData()) return result;
  TPDFForm* form = FSelDoc->AcroForm();
  // All bits of the base must be present for the number to be read as a kid id; a plain field
  // number goes to the last lines of the method.
  if ((Index & kSubFieldBase) == kSubFieldBase) {
    if (!AllowSub) return result;
    // Undoes the packing: 0x55000302 & 0xFFFFFF is 0x302, shifted right by 8 gives 3, and less one
    // gives the engine's position 2. The low byte, 2, is the kid's number.
    TPDFField* parent = form->Field(((Index & 0xFFFFFF) >> 8) - 1);
    const int32_t sub = Index & 0xFF;
    if (!parent || sub < 1) return result;
    // Sub numbers and positions among the kids are two different counts, so the number is
    // translated first. A negative position means that there is no such kid, and MakeTempChild
    // counts from 1.
    const int32_t kid = parent->GetSubKidIndex(sub - 1);
    if (kid < 0) return result;
    // The kid is a temporary object owned by Temp, and Field merely points into it. The TFieldRef
    // must stay alive as long as the pointer is used, so callers keep it in a local variable.
    result.Temp = parent->MakeTempChild(kid + 1);
    result.Field = result.Temp.get();
    return result;
  }
  result.Field = form->Field(Index - 1);
  return result;
}

bool TTarnwick::EnsureForm() {
  if (FSelDoc->HasFormData()) return true;
  FSelDoc->NewAcroForm();
  // Creation is checked by asking again, not by a result of NewAcroForm. On success the new form
  // gets a font at once, so that fields have one to name.
  if (!FSelDoc->HasFormData()) return false;
  AddFirstFormFont();
  return true;
}

void TTarnwick::AddFirstFormFont() {
  TPDFForm* form = FSelDoc->AcroForm();
  // A form that already has a font is left alone, which makes repeated calls harmless.
  if (!form || form->GetFontCount() > 0) return;
  // The document's first font is reused when there is one. Otherwise standard font 4, Helv in
  // kStandardFormFonts, is added, and since AddStandardFont goes through AdoptFont, this also
  // makes it the selected font.
  TPDFFont* font = FSelDoc->FontCount() > 0 ? FSelDoc->GetFont(0) : FontForID(AddStandardFont(4));
  if (font) form->AddFont(font->Name(), font->IndRef());
}

std::string TTarnwick::FormFontKey() {
  TPDFForm* form = FSelDoc->AcroForm();
  if (!form) return {};
  // The key returned must belong to a font the form holds, so an empty form gets one first. Unlike
  // AddFirstFormFont, this goes straight to standard font 4 and does not look at the document's
  // other fonts.
  if (form->GetFontCount() == 0)
    if (TPDFFont* font = FontForID(AddStandardFont(4))) form->AddFont(font->Name(), font->IndRef());
  return form->GetDefaultFontKey();
}

// ------------------------------------------------------------------ form

int32_t TTarnwick::FormFieldCount() {
  return Trap([&] { return FSelDoc->HasFormData() ? FSelDoc->AcroForm()->GetCount() : 0; }, 0);
}

int32_t TTarnwick::FindFormFieldByTitle(const std::u16string& Title) {
  return Trap(
      [&] {
        if (!FSelDoc->HasFormData()) return 0;
        TPDFForm* form = FSelDoc->AcroForm();
        // Titles must match exactly, case included. The first match in list order wins, and the
        // result is a field number counted from 1, or 0 when nothing matches.
        for (int32_t k = 0; k < form->GetCount(); ++k)
          if (form->Field(k)->GetTitle() == Title) return k + 1;
        return 0;
      },
      0);
}

int32_t TTarnwick::NewFormField(const std::u16string& Title, int32_t FieldType) {
  return Trap(
      [&] {
        if (!EnsureForm() || FieldType < 1 || FieldType > 7) return 0;
        TPDFForm* form = FSelDoc->AcroForm();
        // The field gets a new, empty dictionary held through an indirect reference; methods such
        // as GetFormFieldTabOrder later find the field on its page by that reference.
        TPDFField* field = form->NewField(Title, static_cast<TPDFFieldType>(FieldType),
                                          FSelDoc->NewObjRef(FSelDoc->Structure()->NewDictionary()));
        if (!field) return 0;
        const auto type = static_cast<TPDFFieldType>(FieldType);
        // A radio button group and a parent are not placed on a page themselves. For radio buttons
        // AddFormFieldSub places each kid; the other kinds go on the page selected now, so the
        // page must be chosen before the field is created.
        if (type != TPDFFieldType::ftRadioButton && type != TPDFFieldType::ftParent) {
          Tree().UseField(*field);
          field->SetPageRef(Tree().Page(), Tree().PageRef());
        }
        // The new field is taken to be the last in the list, so the count is its number.
        const int32_t number = form->GetCount();
        // Sets the default text size of 10 through the public method, which also supplies a form
        // font if the form has none and refreshes the appearance.
        SetFormFieldTextSize(number, 10);
        return number;
      },
      0);
}

int32_t TTarnwick::NewChildFormField(int32_t Index, const std::u16string& Title, int32_t FieldType) {
  return Trap(
      [&] {
        // The parent is resolved before the child is made, so a bad parent index creates nothing.
        TFieldRef parent = ResolveField(Index, true);
        if (!parent) return 0;
        const int32_t number = NewFormField(Title, FieldType);
        TPDFForm* form = FSelDoc->AcroForm();
        TPDFField* child = number > 0 ? form->Field(number - 1) : nullptr;
        if (!child) return 0;
        // NewFormField has put the child in the form's own list. It is first linked under the
        // parent and then taken out of that list, so that it is not both a child and a top-level
        // field.
        parent->AddChild(*child);
        form->DetachField(number - 1);
        return number;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldValueByTitle(const std::u16string& Title) {
  return Trap([&] { return FSelDoc->HasFormData() ? FSelDoc->AcroForm()->GetFormFieldByTitle(Title) : u""; },
              std::u16string());
}

int32_t TTarnwick::SetFormFieldValueByTitle(const std::u16string& Title, const std::u16string& NewValue) {
  return Trap(
      [&] { return FSelDoc->HasFormData() && FSelDoc->AcroForm()->SetFormFieldByTitle(Title, NewValue) ? 1 : 0; }, 0);
}

// ------------------------------------------------------- kids, sub-names

int32_t TTarnwick::AddFormFieldSub(int32_t Index, const std::u16string& SubName) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        const TPDFFieldType type = f->GetFieldType();
        // An option of a choice field has no id of its own, so 0 is returned here even though the
        // option was added.
        if (type == TPDFFieldType::ftChoice) {
          f->AddOpt(SubName);
          return 0;
        }
        // Only a listed radio button group can receive kids; a kid id, recognised by Temp, cannot,
        // because the id has room for one level only.
        if (type != TPDFFieldType::ftRadioButton || f.Temp) return 0;
        // Numbers beyond what an id can hold would name another field: no
        // kid is added that no id could reach.
        if (Index > kMaxSubFieldNumber || f->SubCount() >= kMaxSubIndex) return 0;
        const int32_t count = f->AddRadioButtonChild(SubName);
        if (count < 1 || count > kMaxSubIndex) return 0;
        // Uses the same translation from number to position as ResolveField. The kid goes on the
        // page selected now, so the buttons of one group can stand on different pages if the page
        // is changed between calls.
        if (auto kid = f->MakeTempChild(f->GetSubKidIndex(count - 1) + 1)) {
          Tree().UseField(*kid);
          kid->SetPageRef(Tree().Page(), Tree().PageRef());
        }
        // The second kid of field 12 gets 0x55000000 + 12 * 256 + 2 = 0x55000C02, which the
        // methods that accept kid ids take in place of a field number.
        return kSubFieldBase + Index * 256 + count;
      },
      0);
}

int32_t TTarnwick::AddFormFieldChoiceSub(int32_t Index, const std::u16string& SubName,
                                         const std::u16string& DisplayName) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (f && f->GetFieldType() == TPDFFieldType::ftChoice) f->AddChoiceOpt(SubName, DisplayName);
        // The result is 0 whether or not an option was added, so it tells the caller nothing; the
        // sub count can be used to check.
        return 0;
      },
      0);
}

int32_t TTarnwick::GetFormFieldSubCount(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? f->SubCount() : 0;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldSubName(int32_t Index, int32_t SubIndex) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        // SubIndex counts from 1 for the caller and from 0 in the engine, as in
        // GetFormFieldSubDisplayName.
        return f ? f->GetSubName(SubIndex - 1) : u"";
      },
      std::u16string());
}

std::u16string TTarnwick::GetFormFieldSubDisplayName(int32_t Index, int32_t SubIndex) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? f->GetDisplayName(SubIndex - 1) : u"";
      },
      std::u16string());
}

// Rebuilds the id AddFormFieldSub returned, for example for a document that was loaded and not
// built here. It accepts check boxes as well as radio buttons, and refuses a kid id as Index.
int32_t TTarnwick::GetFormFieldSubTempIndex(int32_t Index, int32_t SubIndex) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || f.Temp) return 0;
        const TPDFFieldType type = f->GetFieldType();
        if (type != TPDFFieldType::ftRadioButton && type != TPDFFieldType::ftCheckbox) return 0;
        // Besides checking that the kid exists, this keeps both numbers within the bits the id has
        // for them; a larger one would decode as another field.
        if (SubIndex < 1 || SubIndex > f->SubCount() || SubIndex > kMaxSubIndex || Index > kMaxSubFieldNumber) return 0;
        return kSubFieldBase + Index * 256 + SubIndex;
      },
      0);
}

int32_t TTarnwick::GetFormFieldKidCount(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->KidCount() : 0;
      },
      0);
}

int32_t TTarnwick::FormFieldHasParent(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f && f->HasParent() ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::GetFormFieldObjectNumber(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f && f->IndRef ? f->IndRef->ObjNum : 0;
      },
      0);
}

int32_t TTarnwick::GetFormFieldType(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // The numbers are those NewFormField takes as FieldType, with 0 for a field that was not
        // found.
        return f ? static_cast<int32_t>(f->GetFieldType()) : 0;
      },
      0);
}

// ------------------------------------------------------ titles and values

std::u16string TTarnwick::GetFormFieldTitle(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? f->GetTitle() : u"";
      },
      std::u16string());
}

std::u16string TTarnwick::GetFormFieldChildTitle(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? f->ChildTitle() : u"";
      },
      std::u16string());
}

int32_t TTarnwick::SetFormFieldChildTitle(int32_t Index, const std::u16string& NewTitle) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        f->SetTitle(NewTitle);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldDescription(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        // A missing entry and one that is not a string both read as an empty text.
        auto* text = f ? FollowedValue<TPDFString>(f->SourceDict(), "TU") : nullptr;
        return text ? text->AsTextString() : u"";
      },
      std::u16string());
}

int32_t TTarnwick::SetFormFieldDescription(int32_t Index, const std::u16string& NewDescription) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f || !f->SourceDict()) return 0;
        ReplaceEntry(*f->SourceDict(), "TU", FSelDoc->Structure()->NewTextString(NewDescription));
        f->RefreshAppearance();
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldValue(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? f->GetValue() : u"";
      },
      std::u16string());
}

int32_t TTarnwick::SetFormFieldValue(int32_t Index, const std::u16string& NewValue) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        f->SetValue(NewValue);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldDefaultValue(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // The argument true makes GetValue read the default value instead of the current one;
        // SetFormFieldDefaultValue passes the same argument to SetValue. These two methods accept
        // kid ids, while the current value is read and set on listed fields only.
        return f ? f->GetValue(true) : u"";
      },
      std::u16string());
}

int32_t TTarnwick::SetFormFieldDefaultValue(int32_t Index, const std::u16string& NewDefaultValue) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->SetValue(NewDefaultValue, true);
        return 1;
      },
      0);
}

// ------------------------------------------------------------------ flags

int32_t TTarnwick::GetFormFieldFlags(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? f->GetFlags() : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldFlags(int32_t Index, int32_t NewFlags) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        f->SetFlags(NewFlags);
        // Field flags can change how a field is drawn, so the appearance is made again after a
        // change.
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldReadOnly(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        // The three getters each read one low bit: bit 0 is read-only, bit 1 required, bit 2
        // no-export. Flags of 6 therefore give 0, 1 and 1.
        return f ? f->GetFlags() & 1 : 0;
      },
      0);
}

int32_t TTarnwick::GetFormFieldRequired(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? (f->GetFlags() >> 1) & 1 : 0;
      },
      0);
}

int32_t TTarnwick::GetFormFieldNoExport(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        return f ? (f->GetFlags() >> 2) & 1 : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldReadOnly(int32_t Index, int32_t ReadOnly) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        // The masks 1, 2 and 4 in this setter and the next two match the bits the getters shift
        // out. A nonzero argument turns the bit on, and no appearance refresh follows, unlike in
        // SetFormFieldFlags.
        f->SetFlagBits(1, ReadOnly != 0);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldRequired(int32_t Index, int32_t Required) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        f->SetFlagBits(2, Required != 0);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldNoExport(int32_t Index, int32_t NoExport) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        f->SetFlagBits(4, NoExport != 0);
        return 1;
      },
      0);
}

namespace {

// Text flag bits by ValueKey 1..6.
constexpr std::array<int32_t, 6> kTextFlagBits = {1 << 12, 1 << 13, 1 << 20, 1 << 22, 1 << 23, kFieldComb};

}  // namespace

int32_t TTarnwick::GetFormFieldTextFlags(int32_t Index, int32_t ValueKey) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || ValueKey < 1 || ValueKey > 6) return 0;
        // Reads the field's own flags, not GetFlags. ValueKey picks the bit from kTextFlagBits:
        // key 2 tests 1 << 13, and key 6 tests the comb bit.
        return (f->OwnFlags() & kTextFlagBits[static_cast<size_t>(ValueKey - 1)]) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldTextFlags(int32_t Index, int32_t Multiline, int32_t Password, int32_t FileSelect,
                                         int32_t DoNotSpellCheck, int32_t DoNotScroll) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        if (f->GetFieldType() == TPDFFieldType::ftText) {
          // The comb bit is cleared whatever the arguments are; PDF gives it a meaning only while
          // multiline, password and file select are off. A caller who wants comb has to call
          // SetFormFieldComb after this method.
          int32_t flags = f->OwnFlags() & ~kFieldComb;
          const int32_t on[] = {Multiline, Password, FileSelect, DoNotSpellCheck, DoNotScroll};
          // The order of the array must follow the first five entries of kTextFlagBits. Only the
          // value 1 turns a flag on; other values, including 2 or -1, turn it off. Flags outside
          // the table stay as they were.
          for (size_t k = 0; k < 5; ++k) flags = on[k] == 1 ? flags | kTextFlagBits[k] : flags & ~kTextFlagBits[k];
          f->SetFlags(flags);
        }
        // Reached for fields of other types too: their flags are untouched, but they are refreshed
        // and the result is still 1.
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldComb(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f && (f->GetFlags() & kFieldComb) ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldComb(int32_t Index, int32_t Comb) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        // 2130706431 is 0x7EFFFFFF, so turning comb off clears bit 24 and the sign bit and keeps
        // the rest.
        f->SetFlags(Comb == 1 ? f->GetFlags() | kFieldComb : f->GetFlags() & 2130706431);
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldChoiceType(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f || f->GetFieldType() != TPDFFieldType::ftChoice) return 0;
        const int32_t flags = f->GetFlags();
        // The test for both bits must come first, since an editable combo box also passes the
        // plain combo test. The results are 1 for a list, 2 for a combo box, 3 for a list with
        // multiple selection and 4 for an editable combo box.
        if ((flags & kFieldCombo) && (flags & kFieldEdit)) return 4;
        if (flags & kFieldCombo) return 2;
        if (flags & kFieldMultiSelect) return 3;
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldChoiceType(int32_t Index, int32_t ChoiceType) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f || f->GetFieldType() != TPDFFieldType::ftChoice || ChoiceType < 1 || ChoiceType > 4) return 0;
        // All three bits are cleared before the new ones are set, so that nothing remains of the
        // old type. Going from 4 to 3 drops the combo and edit bits and adds multiple selection.
        int32_t flags = f->GetFlags() & ~(kFieldCombo | kFieldEdit | kFieldMultiSelect);
        if (ChoiceType == 2) flags |= kFieldCombo;
        if (ChoiceType == 3) flags |= kFieldMultiSelect;
        if (ChoiceType == 4) flags |= kFieldCombo | kFieldEdit;
        f->SetFlags(flags);
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldAnnotFlags(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // These are the flags of the annotation that shows the field, a different set of bits from
        // those of GetFormFieldFlags.
        return f ? f->GetAnnotFlags() : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldAnnotFlags(int32_t Index, int32_t NewFlags) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->SetAnnotFlags(NewFlags);
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldVisible(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f && f->GetVisible() ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::GetFormFieldPrintable(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f && f->GetPrintable() ? 1 : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldVisible(int32_t Index, int32_t Visible) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        // SetVisibility takes both properties at once, so the printable state is read back and
        // passed in unchanged. SetFormFieldPrintable does the same the other way round. Only 1
        // counts as on.
        f->SetVisibility(Visible == 1, f->GetPrintable());
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldPrintable(int32_t Index, int32_t Printable) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        f->SetVisibility(f->GetVisible(), Printable == 1);
        return 1;
      },
      0);
}

// ------------------------------------------------------- places and pages

double TTarnwick::GetFormFieldBound(int32_t Index, int32_t Edge) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0.0;
        switch (Edge) {
          case 0:
            // Left and top are positions and use the axis conversions; width and height are
            // lengths and use the length conversion. SetFormFieldBounds makes the reverse
            // conversions in the same pairs.
            return FromPointsX(f->Left());
          case 1:
            return FromPointsY(f->Top());
          case 2:
            return FromPointsLength(f->Width());
          case 3:
            return FromPointsLength(f->Height());
          default:
            return 0.0;
        }
      },
      0.0);
}

int32_t TTarnwick::SetFormFieldBounds(int32_t Index, double Left, double Top, double Width, double Height) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->SetBounds(ToPointsX(Left), ToPointsY(Top), ToPointsLength(Width), ToPointsLength(Height));
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldPage(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        // The callback lets the field turn a page reference into a page number. A positive answer
        // is final; a negative one leads to the search below, provided the field has a reference
        // to search for.
        int32_t page = f->GetPage([this](const TPDFIndRef* Ref) { return FSelDoc->FindPage(Ref); });
        if (page > 0 || !f->IndRef) return std::max(page, 0);
        // Search the pages' Annots for the field's reference.
        const std::string text = f->IndRef->Output();
        // The walk goes through the tree's own page access, so the selected page is noted and
        // selected again afterwards. The loop ends at the first page whose Annots array holds the
        // reference.
        const int32_t kept = Tree().Page();
        for (int32_t p = 1; p <= PageCount() && page < 0; ++p) {
          auto* annots = FollowedValue<TPDFArray>(Tree().GetPage(p), "Annots");
          if (annots && annots->HasMatchingChild(text)) page = p;
        }
        SelectPage(kept);
        // The page found is stored in the field, so that the search need not be repeated for it.
        if (page > 0) f->SetPage(page);
        return std::max(page, 0);
      },
      0);
}

int32_t TTarnwick::SetFormFieldPage(int32_t Index, int32_t NewPage) {
  return Trap(
      [&]() -> int32_t {
        // The work runs in a Trap of its own so that the page selected before the call is selected
        // again below, also when the move fails halfway.
        const int32_t kept = Tree().Page();
        const int32_t result = Trap(
            [&] {
              TFieldRef f = ResolveField(Index, true);
              if (!f) return 0;
              // The old page has to be asked for before the new reference is written, as the
              // answer comes from the field itself. It is then selected, because ReleaseField
              // works on the selected page.
              const int32_t old = GetFormFieldPage(Index);
              if (old > 0 && SelectPage(old)) Tree().ReleaseField(*f);
              if (NewPage < 1 || NewPage > PageCount() || !SelectPage(NewPage)) return 0;
              // PageRef() belongs to the page selected just before, so the reference and the
              // number name the same page.
              f->SetPageRef(NewPage, Tree().PageRef());
              Tree().UseField(*f);
              // A kid is edited through a temporary object that ends with this call. If the form
              // lists a field with the same reference, that object is given the new page as well,
              // so it does not keep the old one.
              if (f.Temp)
                if (TPDFField* listed = FSelDoc->AcroForm()->FindFormField(f->IndRef)) listed->SetPage(NewPage);
              return 1;
            },
            0);
        SelectPage(kept);
        return result;
      },
      0);
}

int32_t TTarnwick::GetFormFieldTabOrder(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        const int32_t page = f && f->IndRef ? GetFormFieldPage(Index) : 0;
        auto* annots = page > 0 ? FollowedValue<TPDFArray>(Tree().GetPage(page), "Annots") : nullptr;
        // The order is the place in the page's Annots array, counted from 1; a reference that is
        // not found gives -1 and so 0. Annotations that are not fields take up places too, so the
        // numbers of a page's fields can have gaps.
        return annots ? annots->ItemIndexMatch(f->IndRef) + 1 : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldTabOrder(int32_t Index, int32_t Order) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        const int32_t page = f && f->IndRef ? GetFormFieldPage(Index) : 0;
        auto* annots = page > 0 ? FollowedValue<TPDFArray>(Tree().GetPage(page), "Annots") : nullptr;
        const int32_t from = annots ? annots->ItemIndexMatch(f->IndRef) : -1;
        // The test of from must stand first: without an Annots array it is -1, and annots, which
        // is then null, is not touched. Order may reach the count of all annotations on the page,
        // not just of its fields.
        if (from < 0 || Order < 1 || Order > annots->Count()) return 0;
        annots->Move(from, Order - 1);
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldCalcOrder(int32_t Index, int32_t Order) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // The calculation order is kept by reference, so a field without one cannot take part.
        if (!f || !f->IndRef) return 0;
        FSelDoc->AcroForm()->SetCalcOrder(f->IndRef, Order);
        return 1;
      },
      0);
}

// ------------------------------------------------------- text appearance

int32_t TTarnwick::GetFormFieldAlignment(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // Q can be inherited from a parent field, so a kid reports the group's alignment. A field
        // without the entry gives 0, which is left alignment.
        const double q = f ? NumberValue(f->GetInheritableValue(f->SourceDict(), "Q")) : 0;
        return std::isfinite(q) ? RoundToInt32Saturated(q) : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldAlignment(int32_t Index, int32_t Alignment) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || Alignment < 0 || Alignment > 3) return 0;
        // Written to the field's own dictionary, where it takes precedence over an inherited Q.
        ReplaceEntry(*f->SourceDict(), "Q", FSelDoc->Structure()->NewNumeric(Alignment));
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldMaxLen(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // The limit can come from a parent. 0 is returned both when no limit is given and when the
        // limit is 0, so the two cannot be told apart here.
        const double value = f ? NumberValue(f->GetInheritableValue(f->SourceDict(), "MaxLen")) : 0;
        return std::isfinite(value) ? RoundToInt32Saturated(value) : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldMaxLen(int32_t Index, int32_t NewMaxLen) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || NewMaxLen < 0) return 0;
        ReplaceEntry(*f->SourceDict(), "MaxLen", FSelDoc->Structure()->NewNumeric(NewMaxLen));
        const std::u16string value = f->GetValue();
        // A value that is already too long is cut to the new limit, counted in UTF-16 units: with
        // a limit of 5, "Saturday" becomes "Satur". A limit of 0 empties the value, and a shorter
        // value is not rewritten.
        if (value.size() > static_cast<size_t>(NewMaxLen)) f->SetValue(value.substr(0, static_cast<size_t>(NewMaxLen)));
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFieldRotation(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? RoundToInt32Saturated(f->GetRotation()) : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldRotation(int32_t Index, int32_t Angle) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // PDF allows only multiples of 90 for this entry, so other angles are refused and not
        // rounded.
        if (!f || Angle % 90 != 0) return 0;
        // The remainder keeps the dividend's sign: -450 gives -90.
        const int32_t angle = static_cast<int32_t>((static_cast<int64_t>(Angle) + 360) % 360);
        ReplaceEntry(*f->MK(true), "R", FSelDoc->Structure()->NewNumeric(angle));
        // The bounds are read again after the new angle is stored and before the refresh, so that
        // the appearance is built from bounds that fit the rotation.
        f->ReadBounds();
        f->RefreshAppearance();
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldCaption(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->GetMKText("CA") : u"";
      },
      std::u16string());
}

int32_t TTarnwick::SetFormFieldCaption(int32_t Index, const std::u16string& NewCaption) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->SetMKText("CA", NewCaption);
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldIcon(int32_t Index, int32_t IconType, TTarnwickID CaptureID) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        TPDFCapturedPage* captured = CapturedPageForID(CaptureID);
        if (!f || IconType < 0 || IconType > 2 || !captured || !captured->XObject) return 0;
        // The keys are for the normal icon, the icon under the pointer and the icon while pressed,
        // in the order of IconType 0 to 2.
        static constexpr const char* kKeys[] = {"I", "RI", "IX"};
        // The entry refers to the captured page's object and holds no copy, so one captured page
        // can serve as the icon of several fields.
        ReplaceEntry(*f->MK(true), kKeys[IconType], NewRefTo(captured->XObject->Obj()));
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldIconStyle(int32_t Index, int32_t Placement, int32_t Scale, int32_t ScaleType,
                                         int32_t HorizontalShift, int32_t VerticalShift) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        TPDFStructure& s = *FSelDoc->Structure();
        static constexpr const char* kScales[] = {"A", "B", "S", "N"};
        TPDFDictionary* fit = s.NewDictionary();
        // A, B, S and N mean scale always, only when the icon is bigger than the field, only when
        // it is smaller, and never. A Scale out of range falls back to A and does not fail the
        // call.
        fit->Add("SW", s.NewName(kScales[Scale < 0 || Scale > 3 ? 0 : Scale]));
        // P keeps the icon's proportions, and A stretches it to fill the field.
        fit->Add("S", s.NewName(ScaleType == 1 ? "P" : "A"));
        // Percentages become fractions within 0 to 1: 50 gives 0.5, and 130 is held at 1. They
        // divide the space left over beside and below the icon.
        const double shifts[] = {std::clamp(HorizontalShift, 0, 100) / 100.0,
                                 std::clamp(VerticalShift, 0, 100) / 100.0};
        fit->Add("A", s.NewDoubleArray(shifts));
        TPDFDictionary* mk = f->MK(true);
        ReplaceEntry(*mk, "TP", s.NewNumeric(Placement < 0 || Placement > 6 ? 0 : Placement));
        ReplaceEntry(*mk, "IF", fit);
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldHighlightMode(int32_t Index, int32_t NewMode) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        // None, invert, outline and push, by NewMode. A number out of range selects none and still
        // returns 1.
        static constexpr const char* kModes[] = {"N", "I", "O", "P"};
        ReplaceEntry(*f->SourceDict(), "H",
                     FSelDoc->Structure()->NewName(kModes[NewMode < 0 || NewMode > 3 ? 0 : NewMode]));
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldCheckStyle(int32_t Index, int32_t CheckStyle, int32_t Position) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // Values out of range are refused here, unlike in the icon style and highlight methods,
        // because the casts below have no fallback.
        if (!f || CheckStyle < 0 || CheckStyle > 4 || Position < 0 || Position > 2) return 0;
        f->SetCheckStyle(static_cast<TPDFFormFieldCheckStyle>(CheckStyle),
                         static_cast<TPDFFormFieldCheckPosition>(Position));
        return 1;
      },
      0);
}

// ------------------------------------------------------- borders, colours

namespace {

// Solid, dashed, bevelled, inset and underlined. The position is the style number in both the
// getter and the setter, so the order must not change.
constexpr std::array<const char*, 5> kBorderStyles = {"S", "D", "B", "I", "U"};

}  // namespace

int32_t TTarnwick::GetFormFieldBorderStyle(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        const std::string style = f->GetBorderStyle();
        for (size_t k = 0; k < kBorderStyles.size(); ++k)
          if (style == kBorderStyles[k]) return static_cast<int32_t>(k);
        // A style name outside the table is reported as 0, the same as solid.
        return 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldBorderStyle(int32_t Index, double Width, int32_t Style, double DashOn, double DashOff) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        // Width and dash lengths arrive in the caller's units and are stored in points. An unknown
        // style number becomes solid.
        f->SetBorderStyle(ToPointsLength(Width), kBorderStyles[Style < 0 || Style > 4 ? 0 : Style],
                          ToPointsLength(DashOn), ToPointsLength(DashOff));
        f->RefreshAppearance();
        return 1;
      },
      0);
}

double TTarnwick::GetFormFieldBorderProperty(int32_t Index, int32_t PropKey) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || PropKey < 1 || PropKey > 3) return 0.0;
        return FromPointsLength(f->GetBorderProperty(static_cast<TPDFBorderProperty>(PropKey)));
      },
      0.0);
}

double TTarnwick::GetFormFieldBorderColor(int32_t Index, int32_t ColorComponent) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->GetMKColor("BC", ColorComponent) : 0.0;
      },
      0.0);
}

double TTarnwick::GetFormFieldBackgroundColor(int32_t Index, int32_t ColorComponent) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->GetMKColor("BG", ColorComponent) : 0.0;
      },
      0.0);
}

int32_t TTarnwick::GetFormFieldBorderColorType(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->GetMKColorType("BC") : 0;
      },
      0);
}

int32_t TTarnwick::GetFormFieldBackgroundColorType(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->GetMKColorType("BG") : 0;
      },
      0);
}

namespace {

// MK colour setter: Key "BC" or "BG"; Refresh runs the appearance refresh.
template <typename TResolve>
int32_t SetMKColour(TResolve&& Resolve, std::string_view Key, std::initializer_list<double> Components, bool Refresh) {
  // The resolved reference is kept in f until the end, which keeps a temporary kid alive during
  // the change. The number of components tells the colour space in an MK array: one for gray,
  // three for RGB, four for CMYK.
  auto f = Resolve();
  if (!f) return 0;
  f->SetMKColor(Key, Components);
  if (Refresh) f->RefreshAppearance();
  return 1;
}

}  // namespace

int32_t TTarnwick::SetFormFieldBorderColor(int32_t Index, double Red, double Green, double Blue) {
  return Trap(
      [&] {
        return SetMKColour([&] { return ResolveField(Index, true); }, "BC", {Red, Green, Blue}, true);
      },
      0);
}

int32_t TTarnwick::SetFormFieldBackgroundColor(int32_t Index, double Red, double Green, double Blue) {
  return Trap(
      [&] {
        return SetMKColour([&] { return ResolveField(Index, true); }, "BG", {Red, Green, Blue}, true);
      },
      0);
}

int32_t TTarnwick::SetFormFieldBorderColorCMYK(int32_t Index, double C, double M, double Y, double K) {
  // Refresh is false, so this call stores the colour without making the appearance again; the same
  // holds for the gray border colour below.
  return Trap([&] { return SetMKColour([&] { return ResolveField(Index, true); }, "BC", {C, M, Y, K}, false); }, 0);
}

int32_t TTarnwick::SetFormFieldBackgroundColorCMYK(int32_t Index, double C, double M, double Y, double K) {
  return Trap([&] { return SetMKColour([&] { return ResolveField(Index, true); }, "BG", {C, M, Y, K}, true); }, 0);
}

int32_t TTarnwick::SetFormFieldBorderColorGray(int32_t Index, double Gray) {
  return Trap([&] { return SetMKColour([&] { return ResolveField(Index, true); }, "BC", {Gray}, false); }, 0);
}

int32_t TTarnwick::SetFormFieldBackgroundColorGray(int32_t Index, double Gray) {
  return Trap([&] { return SetMKColour([&] { return ResolveField(Index, true); }, "BG", {Gray}, true); }, 0);
}

// Shared by the three Sep methods: Target 0 is the border, 1 the background and 2 the text. The
// separation colour must already exist in the document under this name.
int32_t TTarnwick::SetFieldSeparation(int32_t Index, const std::u16string& ColorName, double Tint, int32_t Target) {
  return Trap(
      [&] {
        // Without a form there is nowhere to register the colour space.
        if (!FSelDoc->HasFormData()) return 0;
        const std::string name = folio::WideToAnsiLossy(ColorName);
        const TPDFSeparationColor separation = FSelDoc->FindSeparation(name);
        // A lookup that fails is recognised by the name in the result differing from the one asked
        // for. The empty name is refused separately, since an empty result would match it.
        if (separation.ColorName != name || name.empty() || !separation.CS) return 0;
        // The field refers to the colour space by name only, so the form must have the name
        // registered before the field uses it.
        FSelDoc->AcroForm()->UseSeparationColor(separation.CSName, NewRefTo(separation.CS->Obj()));
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        if (Target == 2) {
          // For a colour space named CS1 and a tint of 0.5 the operators are "/CS1 cs 0.5 scn":
          // choose the space, then fill with the tint.
          f->SetFontColor(
              std::string("/").append(separation.CSName).append(" cs ").append(Component(Tint)).append(" scn"),
              FormFontKey());
        } else {
          f->SetMKColor(Target == 0 ? "BC" : "BG", {Tint}, separation.CSName);
        }
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldBorderColorSep(int32_t Index, const std::u16string& ColorName, double Tint) {
  return Trap([&]() -> int32_t { return SetFieldSeparation(Index, ColorName, Tint, 0); }, 0);
}

int32_t TTarnwick::SetFormFieldBackgroundColorSep(int32_t Index, const std::u16string& ColorName, double Tint) {
  return Trap([&]() -> int32_t { return SetFieldSeparation(Index, ColorName, Tint, 1); }, 0);
}

int32_t TTarnwick::SetFormFieldColorSep(int32_t Index, const std::u16string& ColorName, double Tint) {
  return Trap([&]() -> int32_t { return SetFieldSeparation(Index, ColorName, Tint, 2); }, 0);
}

int32_t TTarnwick::RemoveFormFieldBorderColor(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->RemoveMKColor("BC");
        return 1;
      },
      0);
}

int32_t TTarnwick::RemoveFormFieldBackgroundColor(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->RemoveMKColor("BG");
        return 1;
      },
      0);
}

double TTarnwick::GetFormFieldColor(int32_t Index, int32_t ColorComponent) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->GetFontColor(ColorComponent) : 0.0;
      },
      0.0);
}

int32_t TTarnwick::SetFormFieldColor(int32_t Index, double Red, double Green, double Blue) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || !InUnitRange({Red, Green, Blue})) return 0;
        // The operators for a fill colour in RGB, so pure red is "1 0 0 rg". The font key goes
        // along because the colour shares the DA entry with the font.
        f->SetFontColor(std::string(Component(Red))
                            .append(" ")
                            .append(Component(Green))
                            .append(" ")
                            .append(Component(Blue))
                            .append(" rg"),
                        FormFontKey());
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldColorCMYK(int32_t Index, double C, double M, double Y, double K) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || !InUnitRange({C, M, Y, K})) return 0;
        std::string op;
        // Each component is followed by a space, so the operator can be attached directly: black
        // alone gives "0 0 0 1 k".
        for (double v : {C, M, Y, K}) op.append(Component(v)).append(" ");
        f->SetFontColor(op.append("k"), FormFontKey());
        f->RefreshAppearance();
        return 1;
      },
      0);
}

// ------------------------------------------------------------------ fonts

double TTarnwick::GetFormFieldTextSize(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? f->GetFontSize() : 0.0;
      },
      0.0);
}

int32_t TTarnwick::SetFormFieldTextSize(int32_t Index, double NewTextSize) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // Infinity and NaN cannot be written as a PDF number. 0 is accepted, and in DA it asks the
        // viewer to choose the size itself.
        if (!f || !std::isfinite(NewTextSize)) return 0;
        // This may add a font to the form, so that a field whose DA names no font yet gets one the
        // form holds.
        const std::string key = FormFontKey();
        f->SetFontSize(FloatToStrPrecRef(NewTextSize, FSelDoc->Structure()->PDFPrecNum), key);
        f->RefreshAppearance();
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldFontName(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? folio::AnsiToWide(FSelDoc->AcroForm()->GetFontName(f->GetFontKey())) : u"";
      },
      std::u16string());
}

int32_t TTarnwick::SetFormFieldFont(int32_t Index, int32_t FontIndex) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        // FontIndex counts the form's fonts, not the document's, and starts at 1; AddFormFont puts
        // a document font into that list.
        if (!f || FontIndex < 1 || FontIndex > FSelDoc->AcroForm()->GetFontCount()) return 0;
        f->SetFontKey(FSelDoc->AcroForm()->GetFontKey(FontIndex), {});
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::SetFormFieldStandardFont(int32_t Index, int32_t StandardFontID) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f || StandardFontID < 0 || StandardFontID > 13) return 0;
        const char* name = kStandardFormFonts[static_cast<size_t>(StandardFontID)];
        // DA must name a font the form's resources hold.
        if (FSelDoc->AcroForm()->GetFontName(name).empty()) FSelDoc->StandardFont(StandardFontID);
        f->SetFontKey(name, {});
        f->RefreshAppearance();
        return 1;
      },
      0);
}

int32_t TTarnwick::GetFormFontCount() {
  return Trap([&] { return FSelDoc->HasFormData() ? FSelDoc->AcroForm()->GetFontCount() : 0; }, 0);
}

std::u16string TTarnwick::GetFormFontName(int32_t FontIndex) {
  return Trap(
      [&] { return FSelDoc->HasFormData() ? folio::AnsiToWide(FSelDoc->AcroForm()->GetFormFontName(FontIndex)) : u""; },
      std::u16string());
}

int32_t TTarnwick::AddFormFont(TTarnwickID FontID) {
  return Trap(
      [&] {
        TPDFFont* font = FontForID(FontID);
        if (!font || !font->IndRef()) return 0;
        // EnsureForm is not used here because it would give a new form a first font of its own
        // ahead of the one asked for.
        if (!FSelDoc->HasFormData()) {
          FSelDoc->NewAcroForm();
          if (!FSelDoc->HasFormData()) return 0;
        }
        return FSelDoc->AcroForm()->AddFont(font->Name(), font->IndRef());
      },
      0);
}

int32_t TTarnwick::SetNeedAppearances(int32_t NewValue) {
  Trap(
      [&] {
        if (!EnsureForm()) return false;
        // EnsureForm returns early for a form that already exists, and such a form can lack fonts,
        // so this is called again. After a form has just been created it normally finds the font
        // and does nothing.
        AddFirstFormFont();
        FSelDoc->AcroForm()->NeedAppearances(NewValue != 0);
        return true;
      },
      false);
  // The result is 1 even when no form could be made.
  return 1;
}

}  // namespace folio::pdf
