// What a viewer runs on opening: the catalog's open action, the document's
// trigger scripts (AA) and named scripts (the JavaScript name tree), a
// page's open action, and the base URI. Also the one way scripts are
// stored and read, which outline items and annotations share.
#include <cstdint>
#include <string>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {
namespace {

// Dict's entry Key (reference followed) when a dictionary, else a new direct
// one stored there.
TPDFDictionary& DictionaryEntry(TPDFStructure& Structure, TPDFDictionary& Dict, std::string_view Key) {
  // When the entry is a reference, the caller gets the referenced dictionary itself, so edits show
  // up wherever else that object is used.
  if (auto* found = FollowedValue<TPDFDictionary>(&Dict, Key)) return *found;
  TPDFDictionary* made = Structure.NewDictionary();
  ReplaceEntry(Dict, Key, made);
  return *made;
}

}  // namespace

// --------------------------------------------------------------- scripts

TPDFObject* TPDFDocument::NewJavaScriptValue(std::u16string_view Text) {
  // In string mode the text sits directly in the action. The other modes return a reference,
  // because a PDF stream must be an indirect object and cannot be a dictionary's direct value.
  if (FJavaScriptMode == TPDFStorageMode::smString) return FStructure->NewTextString(Text);
  return NewObjRef(FStructure->NewTextStream(Text, FJavaScriptMode == TPDFStorageMode::smCompressedStream));
}

// Changes the existing object in place, so references to it stay valid. The kind of storage is
// kept: a string stays a string even if FJavaScriptMode now asks for streams, and the mode only
// decides whether a stream is compressed. Anything that is neither kind is left alone and gives
// false.
bool TPDFDocument::RewriteJavaScriptValue(TPDFObject* Value, std::u16string_view Text) {
  Value = FollowRef(Value);
  if (auto* stream = dynamic_cast<TPDFStream*>(Value)) {
    stream->SetToTextString(Text, FJavaScriptMode == TPDFStorageMode::smCompressedStream);
    return true;
  }
  if (auto* string = dynamic_cast<TPDFString*>(Value)) {
    string->SetToTextString(Text);
    return true;
  }
  return false;
}

// Accepts both forms NewJavaScriptValue can produce, whatever the current storage mode. An
// unusable value or a stream that fails to decode gives an empty string, which callers cannot tell
// from an empty script.
std::u16string TPDFDocument::ReadJavaScriptValue(TPDFObject* Value) {
  Value = FollowRef(Value);
  if (const auto* string = dynamic_cast<const TPDFString*>(Value)) return string->AsTextString();
  auto* stream = dynamic_cast<TPDFStream*>(Value);
  std::string decoded;
  if (!stream || !stream->TryGetDecodedStream(decoded)) return {};
  return PDFTextStringToWide(decoded);
}

// ---------------------------------------------------------- open actions

namespace {

// S selects what the viewer does. Type is optional for PDF actions, so Typed = false leaves it
// out, as the page menu action and the named scripts do.
TPDFDictionary* NewAction(TPDFStructure& Structure, std::string_view Kind, bool Typed = true) {
  TPDFDictionary* action = Structure.NewDictionary();
  if (Typed) action->Add("Type", Structure.NewName("Action"));
  action->Add("S", Structure.NewName(Kind));
  return action;
}

TPDFDictionary* NewMenuAction(TPDFStructure& Structure, std::string_view MenuItem, bool Typed) {
  TPDFDictionary* action = NewAction(Structure, "Named", Typed);
  action->Add("N", Structure.NewName(MenuItem));
  return action;
}

}  // namespace

// The catalog holds one OpenAction, so this replaces a destination or script set earlier; the
// other open action setters do the same in turn.
bool TPDFDocument::SetOpenActionMenu(std::string_view MenuItem) {
  ReplaceEntry(*GetRootDict(), "OpenAction", NewMenuAction(*FStructure, MenuItem, true));
  return true;
}

// Page counts from 1. Zoom is a percentage from 0 to kMaxZoomPercent, or -1 to fit the whole page,
// or -2 to fit its width. A bad page number returns false before anything is changed.
bool TPDFDocument::SetOpenActionDestination(int32_t Page, int32_t Zoom) {
  if (!FPageTree || Page < 1 || Page > FPageTree->GetPageCount()) return false;
  // The size and rotation queries below take no page number, so the target page has to be selected
  // first. It stays selected after the call.
  FPageTree->SetPage(Page);
  TPDFIndRef* pageRef = FPageTree->CreatePageRef(Page);
  if (!pageRef) return false;
  const double width = FPageTree->GetPageWidth();
  const double height = FPageTree->GetPageHeight();
  TPDFArray* dest = FStructure->NewArray({pageRef});
  if (Zoom == -1) {
    dest->Add(FStructure->NewName("Fit"));
  } else if (Zoom == -2) {
    dest->Add(FStructure->NewName("FitH"));
    dest->Add(FStructure->NewNumeric(height));
  } else if (Zoom >= 0 && Zoom <= kMaxZoomPercent) {
    // The top left corner as the viewer shows the rotated page.
    double left = 0;
    double top = height;
    // The corner is in unrotated page coordinates. With a width of 600 and a height of 800, left
    // and top become 0, 800 without rotation, 0, 0 at 90, 600, 0 at 180 and 600, 800 at 270.
    switch (PageRotation()) {
      case 90:
        top = 0;
        break;
      case 180:
        left = width;
        top = 0;
        break;
      case 270:
        left = width;
        break;
      default:
        break;
    }
    dest->Add(FStructure->NewName("XYZ"));
    dest->Add(FStructure->NewNumeric(left));
    dest->Add(FStructure->NewNumeric(top));
    // XYZ takes a factor, not a percentage: 150 is written as 1.5. A zoom of 0 stays 0, which
    // tells the viewer to keep its current magnification.
    dest->Add(FStructure->NewNumeric(Zoom / 100.0));
  }
  TPDFDictionary* action = NewAction(*FStructure, "GoTo");
  action->Add("D", dest);
  ReplaceEntry(*GetRootDict(), "OpenAction", action);
  return true;
}

bool TPDFDocument::SetOpenActionDestinationFull(int32_t Page, int32_t Zoom, int32_t DestType, double Left, double Top,
                                                double Right, double Bottom) {
  if (!FPageTree || Page < 1 || Page > FPageTree->GetPageCount()) return false;
  // Selects the page as SetOpenActionDestination does, and likewise leaves it selected.
  FPageTree->SetPage(Page);
  TPDFIndRef* pageRef = FPageTree->CreatePageRef(Page);
  if (!pageRef) return false;
  TPDFDictionary* action = NewAction(*FStructure, "GoTo");
  action->Add("D", CreateDestination(pageRef, Zoom, DestType, Left, Top, Right, Bottom, false));
  ReplaceEntry(*GetRootDict(), "OpenAction", action);
  return true;
}

bool TPDFDocument::SetOpenActionJavaScript(std::u16string_view JavaScript) {
  TPDFDictionary* action = NewAction(*FStructure, "JavaScript");
  action->Add("JS", NewJavaScriptValue(JavaScript));
  ReplaceEntry(*GetRootDict(), "OpenAction", action);
  return true;
}

// Does not look at the action's kind; whatever has a readable JS entry counts. An open action
// stored as a bare destination array gives an empty string.
std::u16string TPDFDocument::GetOpenActionJavaScript() {
  const auto* action = FollowedValue<TPDFDictionary>(GetRootDict(), "OpenAction");
  return action ? ReadJavaScriptValue(action->FindValueByKeyName("JS")) : std::u16string();
}

TPDFArray* TPDFDocument::GetOpenActionDestination() {
  TPDFObject* openAction = GetRootDict()->FindValueByKeyName("OpenAction", true);
  // A destination array in place of an action (Ghostscript writes one).
  if (auto* dest = dynamic_cast<TPDFArray*>(openAction)) return dest;
  const auto* action = dynamic_cast<const TPDFDictionary*>(openAction);
  if (!action) return nullptr;
  const auto* type = dynamic_cast<const TPDFName*>(action->FindValueByKeyName("Type"));
  // A missing Type is accepted because it is optional, but one that is present must be the name
  // Action.
  if (action->FindIndexByKeyName("Type") >= 0 && (!type || type->Name() != "Action")) return nullptr;
  const auto* kind = FollowedValue<TPDFName>(action, "S");
  if (!kind || kind->Name() != "GoTo") return nullptr;
  // Only an explicit array is returned; a D entry holding a named destination gives nullptr.
  return FollowedValue<TPDFArray>(action, "D");
}

// Returns true whether or not there was an open action to remove.
bool TPDFDocument::RemoveOpenAction() {
  GetRootDict()->DeleteEntryByKeyName("OpenAction");
  return true;
}

// Works on the currently selected page, so select it first. The page's whole AA dictionary is
// replaced, leaving O, the page-open trigger, as its only entry.
bool TPDFDocument::SetPageActionMenu(std::string_view MenuItem) {
  TPDFDictionary* page = FPageTree ? FPageTree->ThisPage() : nullptr;
  if (!page) return false;
  TPDFDictionary* triggers = FStructure->NewDictionary();
  triggers->Add("O", NewMenuAction(*FStructure, MenuItem, false));
  ReplaceEntry(*page, "AA", triggers);
  return true;
}

// ------------------------------------------------------ document scripts

bool TPDFDocument::DocJavaScriptAction(std::string_view ActionType, std::u16string_view JavaScript) {
  // Existing triggers are kept here; only the one under ActionType is replaced.
  TPDFDictionary& triggers = DictionaryEntry(*FStructure, *GetRootDict(), "AA");
  TPDFDictionary* action = NewAction(*FStructure, "JavaScript");
  action->Add("JS", NewJavaScriptValue(JavaScript));
  ReplaceEntry(triggers, ActionType, action);
  return true;
}

std::u16string TPDFDocument::GetDocJavaScript(std::string_view ActionType) {
  const auto* action = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(GetRootDict(), "AA"), ActionType);
  return action ? ReadJavaScriptValue(action->FindValueByKeyName("JS")) : std::u16string();
}

namespace {

// The script dictionary a named script's key leads to; nil when the value
// is no reference to a dictionary.
TPDFDictionary* ScriptAction(const TPDFNameTree& Tree, std::string_view Key) {
  const TPDFIndRef* ref = Tree.FindKey(Key);
  return ref ? dynamic_cast<TPDFDictionary*>(ref->Obj()) : nullptr;
}

}  // namespace

// A name already in the tree keeps its key and action, and only the script text is rewritten. A
// second entry under the same name is never added.
void TPDFDocument::AddGlobalJavaScript(std::u16string_view PackageName, std::u16string_view JavaScript) {
  TPDFNameTree tree(FStructure.get(), &NameTreeRootForEdit("JavaScript"));
  // Reading and removing encode the name the same way; lookups depend on all three agreeing.
  const std::string key = WideToPDFTextString(PackageName);
  if (tree.HasKey(key)) {
    if (TPDFDictionary* action = ScriptAction(tree, key))
      RewriteJavaScriptValue(action->FindValueByKeyName("JS"), JavaScript);
    return;
  }
  TPDFDictionary* action = NewAction(*FStructure, "JavaScript", false);
  action->Add("JS", NewJavaScriptValue(JavaScript));
  // Stored as a reference because ScriptAction finds a script only through one.
  tree.AddKey(key, NewObjRef(action));
}

std::u16string TPDFDocument::GetGlobalJavaScript(std::u16string_view PackageName) {
  TPDFDictionary* root = GetNameTreeRoot("JavaScript");
  if (!root) return {};
  const TPDFNameTree tree(FStructure.get(), root);
  const TPDFDictionary* action = ScriptAction(tree, WideToPDFTextString(PackageName));
  return action ? ReadJavaScriptValue(action->FindValueByKeyName("JS")) : std::u16string();
}

// A document without a JavaScript name tree counts as 0, and asking does not go through
// NameTreeRootForEdit.
int32_t TPDFDocument::GlobalJavaScriptCount() {
  TPDFDictionary* root = GetNameTreeRoot("JavaScript");
  return root ? TPDFNameTree(FStructure.get(), root).KeyCount() : 0;
}

std::u16string TPDFDocument::GlobalJavaScriptPackageName(int32_t Index) {
  TPDFDictionary* root = GetNameTreeRoot("JavaScript");
  return root ? PDFTextStringToWide(TPDFNameTree(FStructure.get(), root).KeyName(Index)) : std::u16string();
}

bool TPDFDocument::RemoveGlobalJavaScript(std::u16string_view PackageName) {
  TPDFNameTree tree(FStructure.get(), &NameTreeRootForEdit("JavaScript"));
  const std::string key = WideToPDFTextString(PackageName);
  if (!tree.HasKey(key)) return false;
  if (TPDFDictionary* action = ScriptAction(tree, key)) {
    // The script is emptied while the key still leads to it. The reference is followed because in
    // the stream modes JS holds only a reference, which neither cast below would match.
    TPDFObject* script = action->FindValueByKeyName("JS", true);
    if (auto* stream = dynamic_cast<TPDFStream*>(script)) stream->SetTo({}, false);
    if (auto* string = dynamic_cast<TPDFString*>(script)) string->SetTo({});
  }
  // A key whose value is no reference stays: nothing was removed then.
  return tree.DeleteKey(key);
}

// -------------------------------------------------------------- base URI

void TPDFDocument::SetBaseURL(std::string_view NewBaseURL) {
  // Reuses an existing URI dictionary, so its other entries survive and only Base changes.
  ReplaceEntry(DictionaryEntry(*FStructure, *GetRootDict(), "URI"), "Base", FStructure->NewString(NewBaseURL));
}

std::string TPDFDocument::GetBaseURL() {
  const auto* base = FollowedValue<TPDFString>(FollowedValue<TPDFDictionary>(GetRootDict(), "URI"), "Base");
  return base ? base->AsString() : std::string();
}

}  // namespace folio::pdf
