// Link annotations on the current page, the page's open and close scripts,
// form-field widgets in its annotation list, and the upkeep of that list.
#include <algorithm>
#include <string>
#include <vector>

#include "pdf/core/Form.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/Scripts.h"
#include "pdf/core/StringUtils.h"
#include "pdf/core/Structure.h"

namespace folio::pdf {

// Writes link annotations, page scripts and form-field references into the current page's
// dictionary. The link methods first check that there is a page and a handler that numbers new
// objects, then build an action or destination and pass it to AddLinkAnnotation, which wraps it in
// an annotation and appends a reference to Annots. Page scripts go under the AA entry instead,
// keyed by trigger. FPageDict is the shared state; FAnnots is attached to its Annots array when
// that array is prepared or shortened by index, and cleared when the array is gone.
bool TPDFPageTree::CanAddAnnotation() const { return FPageDict && FStructure && FStructure->OnNewIndObj; }

// Runs the page lookup again for the current page number. The script methods call it before they
// touch FPageDict, and an exception from the lookup reaches them as a plain false.
bool TPDFPageTree::RelocateCurrentPage() {
  try {
    return GetPage(FPage) != nullptr;
  } catch (...) {
    // A lookup that fails on a damaged tree counts as no page.
    return false;
  }
}

// Returns the page's Annots array, putting an empty one in place when the entry is missing or is
// no array. FPageDict and FStructure must be set, which callers check first.
TPDFArray* TPDFPageTree::PrepareAnnots() {
  auto* annots = FollowedValue<TPDFArray>(FPageDict, "Annots");
  if (!annots) {
    FPageDict->PurgeKey("Annots");
    annots = FStructure->NewArray();
    FPageDict->Add("Annots", annots);
  }
  // Attached on each call, since the array may have just been created.
  FAnnots.Attach(annots);
  return annots;
}

// Annots gets a reference, not the dictionary itself. If the object cannot be numbered, nothing is
// added and the result is null.
TPDFIndRef* TPDFPageTree::AppendAnnotation(TPDFArray* Annots, TPDFDictionary* Annot) {
  TPDFIndRef* ref = NewIndirectObject(Annot);
  if (ref) Annots->Add(ref);
  return ref;
}

// Y is the top edge and H extends downwards: X 100, Y 700, W 50, H 20 gives the Rect 100 700 150
// 680. ActionKey is "A" for an action or "Dest" for a bare destination.
void TPDFPageTree::AddLinkAnnotation(double X, double Y, double W, double H, int32_t Options,
                                     std::string_view ActionKey, TPDFObject* Action) {
  TPDFStructure* s = FStructure;
  TPDFArray* annots = PrepareAnnots();
  TPDFDictionary* link = s->NewDictionary();
  link->Add("Type", s->NewName("Annot"));
  link->Add("Subtype", s->NewName("Link"));
  // Left, top, right, bottom in this order.
  link->Add("Rect", s->NewDoubleArray({X, Y, X + W, Y - H}));
  // Only the lowest option bit counts here: Options 3 gives a border of width 1, Options 2 a width
  // of 0, which draws none.
  link->Add("Border", s->NewIntArray({0, 0, (Options & 1) != 0 ? 1 : 0}));
  link->Add(ActionKey, Action);
  AppendAnnotation(annots, link);
}

// The name is stored twice: UF keeps the Unicode text, while F holds the ANSI form for readers
// that do not know UF.
TPDFDictionary* TPDFPageTree::NewFileSpecification(std::u16string_view FileName) {
  TPDFDictionary* spec = FStructure->NewDictionary();
  spec->Add("UF", FStructure->NewTextString(FileName));
  spec->Add("F", FStructure->NewString(WideToAnsi(FileName)));
  return spec;
}

void TPDFPageTree::AddLinkToWeb(double X, double Y, double W, double H, std::string_view Link, int32_t Options) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFDictionary* action = s->NewDictionary();
  action->Add("Type", s->NewName("Action"));
  action->Add("S", s->NewName("URI"));
  action->Add("URI", s->NewString(Link));
  AddLinkAnnotation(X, Y, W, H, Options, "A", action);
}

void TPDFPageTree::AddLinkToPage(double X, double Y, double W, double H, int32_t Page, double Position,
                                 int32_t Options) {
  if (!CanAddAnnotation()) return;
  // Resolved before anything is built, so a page number without a reference leaves the page
  // unchanged.
  TPDFIndRef* target = CreatePageRef(Page);
  if (!target) return;
  TPDFStructure* s = FStructure;
  TPDFDictionary* action = s->NewDictionary();
  action->Add("Type", s->NewName("Action"));
  action->Add("S", s->NewName("GoTo"));
  // The view starts at left edge 0 with Position as its top. A zoom of 0 in an XYZ destination
  // keeps the reader's current zoom.
  action->Add("D",
              s->NewArray({target, s->NewName("XYZ"), s->NewNumeric(0), s->NewNumeric(Position), s->NewNumeric(0)}));
  AddLinkAnnotation(X, Y, W, H, Options, "A", action);
}

void TPDFPageTree::AddLinkToJavaScript(double X, double Y, double W, double H, std::u16string_view JavaScript,
                                       int32_t Options, bool AsString, bool Compress) {
  if (!CanAddAnnotation() || !RelocateCurrentPage()) return;
  TPDFDictionary* action = FStructure->NewDictionary();
  // The script stream is numbered before the annotation.
  if (!SetJavaScriptAction(action, JavaScript, AsString, Compress)) return;
  AddLinkAnnotation(X, Y, W, H, Options, "A", action);
}

// Page is 1-based for the caller: page 3 is written as index 2. The page is not checked against
// the other file.
void TPDFPageTree::AddLinkToFile(double X, double Y, double W, double H, std::u16string_view FileName, int32_t Page,
                                 double Position, bool NewWindow, int32_t Options) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFDictionary* action = s->NewDictionary();
  action->Add("Type", s->NewName("Action"));
  action->Add("S", s->NewName("GoToR"));
  action->Add("F", NewFileSpecification(FileName));
  action->Add("NewWindow", s->NewBoolean(NewWindow));
  // Pages of another file are named by their 0-based index.
  action->Add("D", s->NewArray({s->NewNumeric(static_cast<double>(Page) - 1), s->NewName("XYZ"), s->NewNumeric(0),
                                s->NewNumeric(Position), s->NewNumeric(0)}));
  AddLinkAnnotation(X, Y, W, H, Options, "A", action);
}

void TPDFPageTree::AddLinkToLocalFile(double X, double Y, double W, double H, std::u16string_view FileName,
                                      int32_t Options) {
  if (!CanAddAnnotation()) return;
  TPDFStructure* s = FStructure;
  TPDFDictionary* action = s->NewDictionary();
  action->Add("Type", s->NewName("Action"));
  action->Add("S", s->NewName("Launch"));
  // The second option bit asks for a new window, independently of the border bit, so Options 3
  // sets both.
  action->Add("NewWindow", s->NewBoolean((Options & 2) != 0));
  action->Add("F", NewFileSpecification(FileName));
  AddLinkAnnotation(X, Y, W, H, Options, "A", action);
}

void TPDFPageTree::AddLinkToDestination(double X, double Y, double W, double H, TPDFArray* Dest, int32_t Options) {
  if (!Dest || !CanAddAnnotation()) return;
  // An indirect destination is shared by reference. A direct one is written out and parsed again,
  // which gives the annotation an array of its own.
  TPDFObject* dest = Dest->IsIndirect() ? static_cast<TPDFObject*>(NewRefTo(Dest)) : FStructure->Decode(Dest->Output());
  if (!dest) return;
  AddLinkAnnotation(X, Y, W, H, Options, "Dest", dest);
}

void TPDFPageTree::PageActionJavaScript(std::string_view ActionType, std::u16string_view JavaScript, bool AsString,
                                        bool Compress) {
  if (!CanAddAnnotation() || !RelocateCurrentPage()) return;
  TPDFStructure* s = FStructure;
  // Existing dictionaries are reused at both levels, so scripts for other triggers stay. A value
  // of another type is deleted before its replacement is added under the same key.
  auto* triggers = FollowedValue<TPDFDictionary>(FPageDict, "AA");
  if (!triggers) {
    FPageDict->DeleteEntryByKeyName("AA");
    triggers = s->NewDictionary();
    FPageDict->Add("AA", triggers);
  }
  auto* action = FollowedValue<TPDFDictionary>(triggers, ActionType);
  if (!action) {
    triggers->DeleteEntryByKeyName(ActionType);
    action = s->NewDictionary();
    triggers->Add(ActionType, action);
  }
  SetJavaScriptAction(action, JavaScript, AsString, Compress);
}

// An empty result can mean no page, no such trigger or an empty script; the caller cannot tell
// these apart.
std::u16string TPDFPageTree::GetPageJavaScript(std::string_view ActionType) {
  if (!CanAddAnnotation() || !RelocateCurrentPage()) return {};
  auto* action = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(FPageDict, "AA"), ActionType);
  return action ? ScriptText(action->FindValueByKeyName("JS")) : std::u16string();
}

void TPDFPageTree::UseField(const TPDFField& Field) {
  if (!FPageDict || !FStructure || !Field.IndRef) return;
  TPDFArray* annots = PrepareAnnots();
  // Compares written references, so using a field twice on one page lists it once.
  if (annots->HasMatchingChild(Field.IndRef->Output())) return;
  annots->Add(FStructure->NewIndirectRef(Field.IndRef->ObjNum, Field.IndRef->GenNum));
}

// Removes the field's own reference and those of its direct Kids, since a field's widgets may be
// separate objects. Deeper descendants are not searched, and the array stays even when it becomes
// empty.
void TPDFPageTree::ReleaseFieldFrom(TPDFArray* Annots, const TPDFField& Field) {
  if (!Annots) return;
  if (Field.IndRef) Annots->Delete(Annots->ItemIndexMatch(Field.IndRef));
  auto* kids = FollowedValue<TPDFArray>(Field.SourceDict(), "Kids");
  if (!kids) return;
  for (int32_t i = 0; i < kids->Count(); ++i) {
    if (auto* kid = dynamic_cast<TPDFIndRef*>(kids->GetItem(i))) Annots->Delete(Annots->ItemIndexMatch(kid));
  }
}

void TPDFPageTree::ReleaseField(const TPDFField& Field) {
  if (FPageDict) ReleaseFieldFrom(FollowedValue<TPDFArray>(FPageDict, "Annots"), Field);
}

void TPDFPageTree::ReleaseFieldFromPage(const TPDFField& Field, const TPDFIndRef* PageRef) {
  auto* page = PageRef ? dynamic_cast<TPDFDictionary*>(PageRef->Obj()) : nullptr;
  if (page) ReleaseFieldFrom(FollowedValue<TPDFArray>(page, "Annots"), Field);
}

// Index is 0-based: with three annotations, 2 is accepted and 3 is refused. Only the list entry
// goes; the annotation object is not touched here.
bool TPDFPageTree::DeleteAnnotation(int32_t Index) {
  if (!FPageDict) return false;
  auto* annots = FollowedValue<TPDFArray>(FPageDict, "Annots");
  if (!annots) {
    FAnnots.Clear();
    return false;
  }
  if (Index < 0 || Index >= annots->Count()) return false;
  // Removing the last annotation drops the whole Annots entry rather than leaving an empty array.
  if (annots->Count() == 1) {
    FPageDict->DeleteEntryByKeyName("Annots");
    FAnnots.Clear();
  } else {
    annots->Delete(Index);
    FAnnots.Attach(annots);
  }
  return true;
}

bool TPDFPageTree::CheckPageAnnots() {
  if (!CanAddAnnotation()) return false;
  auto* annots = FollowedValue<TPDFArray>(FPageDict, "Annots");
  if (!annots) return false;
  // Bad entries are noted in written form first and deleted afterwards, because deleting during
  // the scan would shift the indices still to be read.
  std::vector<std::string> invalid;
  for (int32_t i = 0; i < annots->Count(); ++i) {
    auto* ref = dynamic_cast<TPDFIndRef*>(annots->GetItem(i));
    auto* annot = ref ? dynamic_cast<TPDFDictionary*>(ref->Obj()) : nullptr;
    if (!annot) continue;
    const TPDFObject* type = annot->FindValueByKeyName("Type", true);
    const auto* typeName = dynamic_cast<const TPDFName*>(type);
    // A missing Type is accepted, as the entry is optional in an annotation; only a Type that is
    // present and differs from Annot counts against it.
    const bool typedOther = type && !(typeName && typeName->Name() == "Annot");
    if (typedOther || !FollowedValue<TPDFArray>(annot, "Rect")) invalid.push_back(ref->Output());
  }
  for (const std::string& written : invalid) {
    for (int32_t i = 0; i < annots->Count(); ++i) {
      if (TPDFObject* item = annots->GetItem(i); item && item->Output() == written) {
        annots->Delete(i);
        break;
      }
    }
  }
  return false;
}

}  // namespace folio::pdf
