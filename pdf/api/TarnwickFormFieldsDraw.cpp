// The facade's form fields, continued: appearance streams, flattening into
// page content, deletion, actions, and widgets of the page joining the form.
#include <algorithm>
#include <cmath>

#include "pdf/api/Tarnwick.h"
#include "pdf/content/CapturedPage.h"
#include "pdf/content/Painter.h"
#include "pdf/core/Buffer.h"
#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "platform/Codepage.h"

namespace folio::pdf {

namespace {

// Where the form space of an appearance turned by Rotation puts its box's
// lower-left corner, for a box of Width x Height before the turn.
void TurnedOrigin(double Rotation, double Width, double Height, double& X, double& Y) {
  // Taking the remainder, adding 360 and taking it again brings negative and large angles into 0
  // to 359: -90 becomes 270 and 450 becomes 90. An angle that is not a quarter turn falls through
  // both cases below and leaves the corner at 0, 0.
  const int r = ((RoundToInt32Saturated(Rotation) % 360) + 360) % 360;
  // For a box of 100 x 20, a turn of 90 gives (-20, 0), 180 gives (-100, -20) and 270 gives (0,
  // -100).
  X = r == 90 ? -Height : r == 180 ? -Width : 0;
  Y = r == 180 ? -Height : r == 270 ? -Width : 0;
}

}  // namespace

int32_t TTarnwick::UpdateAppearanceStream(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->UpdateAppearanceStream(false);
        return 1;
      },
      0);
}

int32_t TTarnwick::RemoveAppearanceStream(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->RemoveAppearanceStream();
        return 1;
      },
      0);
}

// An appearance that a widget already has is drawn as it stands; FlattenField builds one just for
// widgets that have an area and none yet.
int32_t TTarnwick::FlattenFormField(int32_t Index) {
  return Trap([&]() -> int32_t { return FlattenField(Index, false); }, 0);
}

// Text, push button and choice widgets get a fresh appearance before drawing, so the page shows
// the current value. Checkboxes and radio buttons keep the one they have.
int32_t TTarnwick::UpdateAndFlattenFormField(int32_t Index) {
  return Trap([&]() -> int32_t { return FlattenField(Index, true); }, 0);
}

// Runs in two passes over the widgets: the first gathers their appearances, the second draws them.
// A widget whose appearance cannot be made therefore ends the call with 0 before a page is painted
// or the field deleted.
int32_t TTarnwick::FlattenField(int32_t Index, bool Update) {
  // Drawing selects the page of the widget at hand. The caller's page is noted here and selected
  // again after the inner Trap, so the early returns of 0 inside it restore the selection too.
  const int32_t kept = Tree().Page();
  const int32_t result = Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        const TPDFFieldType type = f->GetFieldType();
        if (type == TPDFFieldType::ftUnknown || type == TPDFFieldType::ftParent) return 0;
        // The widgets: the field itself, or each kid through a temporary child.
        std::vector<std::unique_ptr<TPDFField>> kids;
        // Plain pointers, next to the owning list in kids. The temporary children have to stay
        // alive through both loops, as widgets refers to them.
        std::vector<TPDFField*> widgets;
        if (f->KidCount() == 0) {
          widgets.push_back(f.Field);
        } else {
          for (int32_t k = 1; k <= f->KidCount(); ++k)
            if (auto kid = f->MakeTempChild(k)) {
              // The pointer has to be taken before the move empties kid. It stays valid
              // afterwards, because moving a unique_ptr does not move the child itself.
              widgets.push_back(kid.get());
              kids.push_back(std::move(kid));
            }
        }
        // Every widget with an area needs an appearance before anything is
        // drawn: a value with no appearance would be lost.
        std::vector<TPDFStream*> appearances;
        for (TPDFField* widget : widgets) {
          const bool textual =
              type == TPDFFieldType::ftText || type == TPDFFieldType::ftPushButton || type == TPDFFieldType::ftChoice;
          if (Update && textual) widget->UpdateAppearanceStream(true);
          TPDFStream* appearance = widget->NormalAppearance();
          // A widget without width or height may go without an appearance, as the drawing loop
          // skips it anyway.
          if (!appearance && widget->Width() > 0 && widget->Height() > 0) {
            widget->UpdateAppearanceStream(false);
            appearance = widget->NormalAppearance();
            // A checkbox or radio button may have no appearance for its present state; it is then
            // skipped when drawing. For the other types a visible widget without an appearance
            // stops the whole flattening.
            const bool buttonOff = (type == TPDFFieldType::ftCheckbox || type == TPDFFieldType::ftRadioButton);
            if (!appearance && !buttonOff) return 0;
          }
          // Null is stored as well, so that appearances[k] keeps matching widgets[k] in the
          // drawing loop.
          appearances.push_back(appearance);
        }
        for (size_t k = 0; k < widgets.size(); ++k) {
          TPDFField* widget = widgets[k];
          TPDFStream* appearance = appearances[k];
          // The page is looked for in three steps: the widget's own page reference, then the page
          // known for the field, and last a search through the pages. The second step is kept to
          // the field itself, because a kid may sit on another page than its parent.
          int32_t page = widget->GetPage([this](const TPDFIndRef* Ref) { return FSelDoc->FindPage(Ref); });
          if (page <= 0 && widget == f.Field) page = GetFormFieldPage(Index);
          if (page <= 0 && widget->IndRef) {
            const std::string text = widget->IndRef->Output();
            // The search compares the widget's reference, written out as text, with the entries of
            // the page's Annots array and stops at the first page that holds it.
            for (int32_t p = 1; p <= PageCount() && page <= 0; ++p) {
              auto* annots = FollowedValue<TPDFArray>(Tree().GetPage(p), "Annots");
              if (annots && annots->HasMatchingChild(text)) page = p;
            }
          }
          // Such a widget leaves nothing on a page but does not count as a failure: the field is
          // still deleted and the result is still 1.
          if (!appearance || page <= 0 || widget->Width() <= 0 || widget->Height() <= 0) continue;
          // Drawing a stream as a form XObject requires this subtype, and an appearance stream may
          // come without it.
          ReplaceEntry(*appearance->Dictionary(), "Subtype", FSelDoc->Structure()->NewName("Form"));
          // Has to come before UseXObject and DrawXObject, which go to the tree and painter of the
          // page selected now.
          SelectPage(page);
          TPDFCapturedPage captured;
          captured.XObject = NewRefTo(appearance);
          // The unique part keeps the resource names of several widgets flattened onto one page
          // from clashing.
          captured.XObjectName = "TarnwickField" + GenerateUniqueID();
          const double rotation = widget->GetRotation();
          // std::remainder by 180 gives 90 for 90, -90 for 270 and 0 for 0 and 180, so the
          // absolute value picks out the quarter turns that swap width and height.
          const bool turned = std::abs(std::remainder(rotation, 180.0)) == 90;
          captured.OriginalWidth = widget->Width();
          captured.OriginalHeight = widget->Height();
          // TurnedOrigin wants the box as it was before the turn, while the widget's size is the
          // one after it. A widget 20 wide and 100 high, turned by 90, is passed as 100 x 20 and
          // gets an XOffset of -20.
          TurnedOrigin(rotation, turned ? widget->Height() : widget->Width(),
                       turned ? widget->Width() : widget->Height(), captured.XOffset, captured.YOffset);
          Tree().UseXObject(captured.XObjectName, captured.XObject);
          Painter().DrawXObject(captured, widget->Left(), widget->Top(), widget->Width(), widget->Height());
          Tree().ReleaseField(*widget);
        }
        // The temporary children were made from the field, so they go before the field does. The
        // pointers to them in widgets are not used after this line.
        kids.clear();
        DeleteFormField(Index);
        return 1;
      },
      0);
  SelectPage(kept);
  return result;
}

int32_t TTarnwick::DeleteFormField(int32_t Index) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        if (f.Temp) {
          f->DeleteFromParent();
          return 0;
        }
        // The page has to let go of the widget first, while the field can still be asked for its
        // page reference; DeleteField ends the use of f.
        Tree().ReleaseFieldFromPage(*f, f->GetPageRef());
        TPDFForm* form = FSelDoc->AcroForm();
        form->DeleteField(form->IndexOf(f.Field));
        return 1;
      },
      0);
}

// ---------------------------------------------------------------- actions

int32_t TTarnwick::FormFieldJavaScriptAction(int32_t Index, const std::u16string& ActionType,
                                             const std::u16string& JavaScript) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        if (!f) return 0;
        const TPDFStorageMode mode = FSelDoc->FJavaScriptMode;
        // The mode becomes two flags: smString sets the first, smCompressedStream the second, and
        // another mode leaves both false. The script is passed on in wide characters, while the
        // action type is narrowed.
        f->AddJavaScriptAction(folio::WideToAnsiLossy(ActionType), JavaScript, mode == TPDFStorageMode::smString,
                               mode == TPDFStorageMode::smCompressedStream);
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldJavaScript(int32_t Index, const std::u16string& ActionType) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, false);
        // An index that resolves to no field gives an empty string, so the caller gets no separate
        // sign of a wrong index.
        return f ? f->GetJavaScriptAction(folio::WideToAnsiLossy(ActionType)) : u"";
      },
      std::u16string());
}

int32_t TTarnwick::FormFieldWebLinkAction(int32_t Index, const std::u16string& ActionType, const std::u16string& Link) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        // Both the action type and the link are narrowed to the ANSI code page, so characters
        // outside it do not survive.
        f->AddWebLinkAction(folio::WideToAnsiLossy(ActionType), folio::WideToAnsiLossy(Link));
        return 1;
      },
      0);
}

std::u16string TTarnwick::GetFormFieldWebLink(int32_t Index, const std::u16string& ActionType) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        return f ? folio::AnsiToWide(f->GetWebLinkAction(folio::WideToAnsiLossy(ActionType))) : u"";
      },
      std::u16string());
}

int32_t TTarnwick::SetFormFieldSubmitAction(int32_t Index, const std::u16string& ActionType,
                                            const std::u16string& Link) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        if (!f) return 0;
        f->AddAction(folio::WideToAnsiLossy(ActionType), folio::WideToAnsiLossy(Link));
        return 1;
      },
      0);
}

TTarnwickID TTarnwick::GetFormFieldActionID(int32_t Index, const std::u16string& TriggerEvent) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        TPDFDictionary* action = f ? f->GetAction(folio::WideToAnsiLossy(TriggerEvent)) : nullptr;
        // FSelDoc is recorded as the owner, which lets ForgetDocumentObjects retire the ID
        // together with the document. A field without such an action gives 0.
        return action ? IDForObject(action, FSelDoc) : 0;
      },
      0);
}

int32_t TTarnwick::SetFormFieldOptional(int32_t Index, TTarnwickID OptionalContentGroupID) {
  return Trap(
      [&] {
        TFieldRef f = ResolveField(Index, true);
        auto* group = dynamic_cast<TPDFIndRef*>(ObjectForID(OptionalContentGroupID));
        // The cast takes nothing but an indirect reference, so an unknown ID or one of a directly
        // held object is refused before the field is changed.
        if (!f || !group) return 0;
        // The field gets a new reference to the group's object and not the one behind the ID, so
        // the two places do not share one reference object.
        f->SetOptional(NewRefTo(group->Obj()));
        return 1;
      },
      0);
}

// ------------------------------------------------- page widgets and form

int32_t TTarnwick::IsAnnotFormField(int32_t Index) {
  // Answers 1 for a widget the form already lists, 2 for a widget it does not know, and 0 for
  // everything else. AttachAnnotToForm builds on the 2.
  return Trap(
      [&] {
        if (!FSelDoc->HasFormData()) return 0;
        auto* annots = FollowedValue<TPDFArray>(Tree().ThisPage(), "Annots");
        if (!annots || Index < 1 || Index > annots->Count()) return 0;
        // Index counts from 1 and the array from 0. An annotation written directly into the array
        // answers 0, since the form is searched by reference.
        auto* ref = dynamic_cast<TPDFIndRef*>(annots->GetItem(Index - 1));
        auto* annot = ref ? dynamic_cast<TPDFDictionary*>(ref->Obj()) : nullptr;
        auto* subtype = annot ? FollowedValue<TPDFName>(annot, "Subtype") : nullptr;
        // A widget with a Parent is a kid of some field and belongs to the form through that
        // parent, not as an entry of its own.
        if (!subtype || subtype->Name() != "Widget" || annot->FindIndexByKeyName("Parent") >= 0) return 0;
        return FSelDoc->AcroForm()->FindFormField(ref) ? 1 : 2;
      },
      0);
}

int32_t TTarnwick::AttachAnnotToForm(int32_t Index) {
  return Trap(
      [&] {
        // A 2 also proves that the form data and the Annots array exist, that Index is in range
        // and that the item is a reference, so the lines below do not test again.
        if (IsAnnotFormField(Index) != 2) return 0;
        auto* annots = FollowedValue<TPDFArray>(Tree().ThisPage(), "Annots");
        auto* ref = dynamic_cast<TPDFIndRef*>(annots->GetItem(Index - 1));
        // The form gets a reference object of its own, pointing to the same widget as the page's,
        // so the Annots array keeps the one it holds.
        TPDFIndRef* entry = FSelDoc->Structure()->NewIndirectRef(0, 0);
        entry->CopyRef(ref);
        return FSelDoc->AcroForm()->AttachField(entry) ? 1 : 0;
      },
      0);
}

}  // namespace folio::pdf

namespace folio::pdf {

// Turns the widgets of the selected page against Rotation by rewriting the R entry of their MK
// dictionary. Without a rotation, annotations or form data nothing is changed.
void TTarnwick::TurnPageFields(int32_t Rotation) {
  Trap(
      [&] {
        auto* annots = FollowedValue<TPDFArray>(Tree().ThisPage(), "Annots");
        if (Rotation == 0 || !annots || !FSelDoc->HasFormData()) return false;
        TPDFForm* form = FSelDoc->AcroForm();
        auto turn = [&](TPDFField& Widget) {
          // Fields come from the whole form, so those whose reference is not in this page's Annots
          // array are passed over.
          if (!Widget.IndRef || !annots->HasMatchingChild(Widget.IndRef->Output())) return;
          // An upright widget and a Rotation of 90 give -90, stored as 270. The 64-bit subtraction
          // cannot overflow even when the rounded angle is at the end of the int32 range.
          const int32_t angle = static_cast<int32_t>(
              ((static_cast<int64_t>(RoundToInt32Saturated(Widget.GetRotation())) - Rotation) % 360 + 360) % 360);
          ReplaceEntry(*Widget.MK(true), "R", FSelDoc->Structure()->NewNumeric(angle));
          // The bounds are read again after R has changed and before the appearance is rebuilt, so
          // the new appearance starts from the turned state.
          Widget.ReadBounds();
          Widget.RefreshAppearance();
        };
        // A kid that the form also lists as a field has its own pass in this loop. Turning it
        // under its parent as well would count twice: with a Rotation of 90 it would go from 0 to
        // 270 and on to 180.
        for (int32_t k = 0; k < form->GetCount(); ++k) {
          TPDFField* field = form->Field(k);
          turn(*field);
          // Widget kids that are not fields of their own.
          for (int32_t kid = 1; kid <= field->KidCount(); ++kid)
            if (auto child = field->MakeTempChild(kid); child && !form->FindFormField(child->IndRef)) turn(*child);
        }
        return true;
      },
      false);
}

}  // namespace folio::pdf
