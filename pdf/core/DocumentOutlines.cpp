// The document outline (bookmarks): items linked below the catalog's
// Outlines root through First, Last, Next, Prev and Parent, their Count
// entries, titles, looks, destinations and actions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {
namespace {

// Outline chains longer than this are taken for damage.
constexpr size_t kMaxOutlineSteps = 1000000;

TPDFDictionary* ItemDict(const TPDFIndRef* Ref) { return Ref ? dynamic_cast<TPDFDictionary*>(Ref->Obj()) : nullptr; }

// The entry as stored when it is a reference.
TPDFIndRef* RefEntry(const TPDFDictionary* Dict, std::string_view Key) {
  return Dict ? dynamic_cast<TPDFIndRef*>(Dict->FindValueByKeyName(Key)) : nullptr;
}

bool SameRef(const TPDFIndRef* A, const TPDFIndRef* B) {
  return A && B && A->ObjNum == B->ObjNum && A->GenNum == B->GenNum;
}

// A new reference with Ref's numbers (nil for nil), so that no two entries
// share one reference object.
TPDFIndRef* CopyOf(TPDFStructure& Structure, const TPDFIndRef* Ref) {
  return Ref ? Structure.NewIndirectRef(Ref->ObjNum, Ref->GenNum) : nullptr;
}

// Points entry Key of the item Ref designates at Target (removes it for nil).
void LinkEntry(TPDFStructure& Structure, const TPDFIndRef* Ref, std::string_view Key, const TPDFIndRef* Target) {
  if (TPDFDictionary* dict = ItemDict(Ref)) ReplaceEntry(*dict, Key, CopyOf(Structure, Target));
}

// The magnitude of a Count (a reference followed); 0 for no number.
int32_t CountMagnitude(const TPDFDictionary& Item) {
  const double count = NumberValue(Item.FindValueByKeyName("Count", true));
  return std::isnan(count) ? 0 : std::abs(RoundToInt32Saturated(count));
}

// Adds Delta to (or, negative, takes it from) the Count magnitude of the
// item Ref designates and of every ancestor reached through Parent
// references, keeping each sign. An absent Count becomes Delta when adding
// and stays absent when taking; a magnitude never goes below 0.
void AdjustCounts(TPDFStructure& Structure, TPDFIndRef* Ref, int64_t Delta) {
  std::unordered_set<const TPDFDictionary*> visited;
  for (TPDFDictionary* dict = ItemDict(Ref); dict && visited.insert(dict).second;
       dict = ItemDict(RefEntry(dict, "Parent"))) {
    const double count = NumberValue(dict->FindValueByKeyName("Count", true));
    if (std::isnan(count) && Delta < 0) continue;
    const int64_t value = std::isnan(count) ? 0 : RoundToInt32Saturated(count);
    const int64_t magnitude = std::clamp<int64_t>(std::abs(value) + Delta, 0, INT32_MAX);
    ReplaceEntry(*dict, "Count", Structure.NewNumeric(static_cast<double>(value < 0 ? -magnitude : magnitude)));
  }
}

// How many items an item takes with it: itself and its descendants.
int64_t Weight(const TPDFDictionary& Item) { return 1 + static_cast<int64_t>(CountMagnitude(Item)); }

// The neighbours and parent of an item, each when a reference.
struct TLinks {
  TPDFIndRef* Next = nullptr;
  TPDFIndRef* Prev = nullptr;
  TPDFIndRef* Parent = nullptr;
};

TLinks LinksOf(const TPDFDictionary& Item) {
  return {RefEntry(&Item, "Next"), RefEntry(&Item, "Prev"), RefEntry(&Item, "Parent")};
}

// Takes the item out of its parent's chain; its own links go, and with
// Children its First and Last too.
void Unlink(TPDFStructure& Structure, const TPDFIndRef* Ref, TPDFDictionary& Item, bool Children) {
  const TLinks links = LinksOf(Item);
  for (const char* key : {"Next", "Prev", "Parent"}) Item.DeleteEntryByKeyName(key);
  if (Children) {
    Item.DeleteEntryByKeyName("First");
    Item.DeleteEntryByKeyName("Last");
  }
  LinkEntry(Structure, links.Next, "Prev", links.Prev);
  LinkEntry(Structure, links.Prev, "Next", links.Next);
  TPDFDictionary* parent = ItemDict(links.Parent);
  if (!parent) return;
  if (SameRef(RefEntry(parent, "Last"), Ref)) ReplaceEntry(*parent, "Last", CopyOf(Structure, links.Prev));
  if (SameRef(RefEntry(parent, "First"), Ref)) ReplaceEntry(*parent, "First", CopyOf(Structure, links.Next));
  AdjustCounts(Structure, links.Parent, -Weight(Item));
}

// PDF file-name form of a Windows name: "/" escaped, "\" as "/", a drive
// letter as a first folder (C:\docs\a.pdf gives /C/docs/a.pdf). Names
// without ":" or "\" (Linux names) stay as they are.
std::string PDFFileNameForm(std::string_view Name) {
  if (Name.find_first_of(":\\") == std::string_view::npos) return std::string(Name);
  const auto converted = [](std::string_view Part) {
    std::string out;
    for (char c : Part) {
      if (c == '/') {
        out += "\\/";
      } else {
        out += c == '\\' ? '/' : c;
      }
    }
    return out;
  };
  if (Name.size() < 2 || Name[1] != ':' || Name[0] == '/' || Name[0] == '\\') return converted(Name);
  std::string rest = converted(Name.substr(2));
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return std::string("/") + Name[0] + "/" + rest;
}

bool IsName(const TPDFObject* Value, std::string_view Name) {
  const auto* name = dynamic_cast<const TPDFName*>(Value);
  return name && name->Name() == Name;
}

// The first destination item when it is a reference, from the item's Dest
// or from the D of its GoTo action.
TPDFIndRef* DestinationPageRef(const TPDFDictionary& Item) {
  if (Item.FindIndexByKeyName("Dest") >= 0) {
    const auto* dest = FollowedValue<TPDFArray>(&Item, "Dest");
    return dest ? dynamic_cast<TPDFIndRef*>(dest->GetItem(0)) : nullptr;
  }
  const auto* action = FollowedValue<TPDFDictionary>(&Item, "A");
  if (!action || !IsName(action->FindValueByKeyName("S"), "GoTo")) return nullptr;
  const auto* dest = FollowedValue<TPDFArray>(action, "D");
  return dest ? dynamic_cast<TPDFIndRef*>(dest->GetItem(0)) : nullptr;
}

}  // namespace

// -------------------------------------------------------------- the tree

TPDFIndRef* TPDFDocument::GetOutlineRoot() {
  TPDFDictionary* catalog = GetRootDict();
  if (auto* ref = dynamic_cast<TPDFIndRef*>(catalog->FindValueByKeyName("Outlines"))) {
    auto* root = dynamic_cast<TPDFDictionary*>(ref->Obj());
    if (!root) return ref;
    TPDFObject* type = root->FindValueByKeyName("Type");
    if (IsName(type, "Outline")) static_cast<TPDFName*>(type)->SetTo("Outlines");
    if (!type || IsName(type, "Outlines")) return ref;
  }
  // A document whose numbers are all taken has no outline: none can be made.
  if (!ObjectNumberLeft()) return nullptr;
  OutlinesChanged();
  TPDFIndRef* root = NewEmptyDictRef();
  ReplaceEntry(*catalog, "Outlines", root);
  return root;
}

TPDFIndRef* TPDFDocument::NewStaticOutline(TPDFIndRef* ParentRef, std::u16string_view Title) {
  TPDFIndRef* parentRef = ParentRef ? ParentRef : GetOutlineRoot();
  TPDFDictionary* parent = ItemDict(parentRef);
  if (!parent) return nullptr;
  OutlinesChanged();
  TPDFDictionary* item = FStructure->NewDictionary();
  item->Add("Title", FStructure->NewTextString(Title));
  item->Add("Parent", CopyOf(*FStructure, parentRef));
  TPDFIndRef* ref = NewObjRef(item);
  TPDFIndRef* last = RefEntry(parent, "Last");
  if (last) {
    item->Add("Prev", CopyOf(*FStructure, last));
    LinkEntry(*FStructure, last, "Next", ref);
  } else {
    ReplaceEntry(*parent, "First", CopyOf(*FStructure, ref));
  }
  ReplaceEntry(*parent, "Last", CopyOf(*FStructure, ref));
  AdjustCounts(*FStructure, parentRef, 1);
  return ref;
}

TPDFIndRef* TPDFDocument::NewOutline(TPDFIndRef* ParentRef, std::u16string_view Title, int32_t DestPage,
                                     double DestPosition) {
  TPDFIndRef* ref = NewStaticOutline(ParentRef, Title);
  if (TPDFDictionary* item = ItemDict(ref)) {
    item->Add("Dest",
              FStructure->NewArray({OutlinePageTarget(DestPage), FStructure->NewName("XYZ"), FStructure->NewNumeric(0),
                                    FStructure->NewNumeric(DestPosition), FStructure->NewNumeric(0)}));
  }
  return ref;
}

TPDFObject* TPDFDocument::OutlinePageTarget(int32_t Page) {
  TPDFIndRef* page =
      FPageTree && Page >= 1 && Page <= FPageTree->GetPageCount() ? FPageTree->CreatePageRef(Page) : nullptr;
  if (page) return page;
  return FStructure->NewNumeric(static_cast<double>(Page) - 1);
}

bool TPDFDocument::RemoveOutline(TPDFIndRef* OutlineRef) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return false;
  OutlinesChanged();
  Unlink(*FStructure, OutlineRef, *item, true);
  return true;
}

bool TPDFDocument::MoveOutline(TPDFIndRef* OutlineRef, TPDFIndRef* SiblingRef, bool Before) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return false;
  // Everything is checked before the item leaves its place: a sibling that
  // leads to no item (a damaged outline's reference to a missing object)
  // or that has no parent to take the item in (the root, an item outside
  // any tree) would leave the item in no tree at all.
  TPDFDictionary* sibling = ItemDict(SiblingRef);
  if (!sibling || !ItemDict(RefEntry(sibling, "Parent"))) return false;
  // A sibling that is the item or lies below it would close a loop.
  std::unordered_set<const TPDFDictionary*> visited;
  for (TPDFDictionary* node = sibling; node && visited.insert(node).second; node = ItemDict(RefEntry(node, "Parent")))
    if (node == item) return false;
  OutlinesChanged();
  Unlink(*FStructure, OutlineRef, *item, false);
  const TLinks links = LinksOf(*sibling);
  if (Before) {
    if (links.Prev) {
      LinkEntry(*FStructure, links.Prev, "Next", OutlineRef);
      ReplaceEntry(*item, "Prev", CopyOf(*FStructure, links.Prev));
    }
    ReplaceEntry(*sibling, "Prev", CopyOf(*FStructure, OutlineRef));
    ReplaceEntry(*item, "Next", CopyOf(*FStructure, SiblingRef));
  } else {
    if (links.Next) {
      LinkEntry(*FStructure, links.Next, "Prev", OutlineRef);
      ReplaceEntry(*item, "Next", CopyOf(*FStructure, links.Next));
    }
    ReplaceEntry(*sibling, "Next", CopyOf(*FStructure, OutlineRef));
    ReplaceEntry(*item, "Prev", CopyOf(*FStructure, SiblingRef));
  }
  if (TPDFDictionary* parent = ItemDict(links.Parent)) {
    const char* end = Before ? "First" : "Last";
    if (SameRef(RefEntry(parent, end), SiblingRef)) ReplaceEntry(*parent, end, CopyOf(*FStructure, OutlineRef));
    AdjustCounts(*FStructure, links.Parent, Weight(*item));
    ReplaceEntry(*item, "Parent", CopyOf(*FStructure, links.Parent));
  }
  return true;
}

void TPDFDocument::OpenOutline(TPDFIndRef* OutlineRef) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  auto* count = item ? dynamic_cast<TPDFNumeric*>(item->FindValueByKeyName("Count")) : nullptr;
  if (count && count->AsDouble() < 0) count->SetTo(-count->AsDouble());
}

void TPDFDocument::CloseOutline(TPDFIndRef* OutlineRef) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  auto* count = item ? dynamic_cast<TPDFNumeric*>(item->FindValueByKeyName("Count")) : nullptr;
  if (count && count->AsDouble() > 0) count->SetTo(-count->AsDouble());
}

TPDFIndRef* TPDFDocument::FirstOutline() { return RefEntry(ItemDict(GetOutlineRoot()), "First"); }

TPDFIndRef* TPDFDocument::FirstChildOutline(TPDFIndRef* OutlineRef) { return RefEntry(ItemDict(OutlineRef), "First"); }

TPDFIndRef* TPDFDocument::NextOutline(TPDFIndRef* OutlineRef) { return RefEntry(ItemDict(OutlineRef), "Next"); }

TPDFIndRef* TPDFDocument::PrevOutline(TPDFIndRef* OutlineRef) { return RefEntry(ItemDict(OutlineRef), "Prev"); }

TPDFIndRef* TPDFDocument::ParentOutline(TPDFIndRef* OutlineRef) {
  TPDFIndRef* parentRef = RefEntry(ItemDict(OutlineRef), "Parent");
  if (!parentRef) return nullptr;
  const TPDFDictionary* parent = ItemDict(parentRef);
  return !parent || RefEntry(parent, "Parent") ? parentRef : nullptr;
}

void TPDFDocument::WalkOutlines(const std::function<bool(TPDFIndRef* Item, int32_t Level)>& Visit) {
  std::unordered_set<const TPDFDictionary*> visited;
  std::vector<std::pair<TPDFIndRef*, int32_t>> pending;
  if (TPDFIndRef* first = RefEntry(ItemDict(GetOutlineRoot()), "First")) pending.emplace_back(first, 1);
  while (!pending.empty() && visited.size() < kMaxOutlineSteps) {
    const auto [ref, level] = pending.back();
    pending.pop_back();
    const TPDFDictionary* item = ItemDict(ref);
    if (!item || !visited.insert(item).second) continue;
    if (!Visit(ref, level)) return;
    if (TPDFIndRef* next = RefEntry(item, "Next")) pending.emplace_back(next, level);
    if (TPDFIndRef* child = RefEntry(item, "First")) pending.emplace_back(child, level + 1);
  }
}

// A freed object may have held a link of the walk, so any freeing makes a
// new walk; the pointers kept are then all alive.
const std::vector<TPDFIndRef*>& TPDFDocument::OutlineOrder() {
  if (FOutlineOrder && FOutlineOrderFreed == FStructure->FreedCount()) return *FOutlineOrder;
  std::vector<TPDFIndRef*> order;
  WalkOutlines([&](TPDFIndRef* Item, int32_t) {
    order.push_back(Item);
    return true;
  });
  FOutlineOrder = std::move(order);
  FOutlineOrderFreed = FStructure->FreedCount();
  return *FOutlineOrder;
}

int32_t TPDFDocument::OutlineCount() { return static_cast<int32_t>(OutlineOrder().size()); }

TPDFIndRef* TPDFDocument::GetOutlineFromIndex(int32_t Index) {
  if (Index < 1) return nullptr;
  const std::vector<TPDFIndRef*>& order = OutlineOrder();
  return static_cast<size_t>(Index) <= order.size() ? order[static_cast<size_t>(Index) - 1] : nullptr;
}

// ------------------------------------------------------ titles and looks

std::u16string TPDFDocument::OutlineTitle(TPDFIndRef* OutlineRef) {
  const auto* title = FollowedValue<TPDFString>(ItemDict(OutlineRef), "Title");
  return title ? title->AsTextString() : std::u16string();
}

void TPDFDocument::SetOutlineTitle(TPDFIndRef* OutlineRef, std::u16string_view NewTitle) {
  if (TPDFDictionary* item = ItemDict(OutlineRef)) ReplaceEntry(*item, "Title", FStructure->NewTextString(NewTitle));
}

void TPDFDocument::SetOutlineColor(TPDFIndRef* OutlineRef, double Red, double Green, double Blue) {
  if (TPDFDictionary* item = ItemDict(OutlineRef))
    ReplaceEntry(*item, "C", FStructure->NewDoubleArray({Red, Green, Blue}));
}

double TPDFDocument::GetOutlineColor(TPDFIndRef* OutlineRef, int32_t ColorComponent) {
  const TPDFDictionary* item = ItemDict(OutlineRef);
  const auto* color = item ? dynamic_cast<const TPDFArray*>(item->FindValueByKeyName("C")) : nullptr;
  if (!color || (color->Count() != 1 && color->Count() != 3)) return 0;
  const int32_t index = color->Count() == 1 ? 0 : std::clamp(ColorComponent, 0, 2);
  const double value = NumberValue(color->GetItem(index));
  return std::isnan(value) ? 0 : value;
}

void TPDFDocument::SetOutlineStyle(TPDFIndRef* OutlineRef, bool Italic, bool Bold) {
  if (TPDFDictionary* item = ItemDict(OutlineRef))
    ReplaceEntry(*item, "F", FStructure->NewNumeric((Italic ? 1 : 0) + (Bold ? 2 : 0)));
}

namespace {

int32_t OutlineFlags(const TPDFDictionary* Item) {
  const auto* flags = Item ? dynamic_cast<const TPDFNumeric*>(Item->FindValueByKeyName("F")) : nullptr;
  return flags ? flags->AsInteger() : 0;
}

}  // namespace

bool TPDFDocument::OutlineIsBold(TPDFIndRef* OutlineRef) { return (OutlineFlags(ItemDict(OutlineRef)) & 2) != 0; }

bool TPDFDocument::OutlineIsItalic(TPDFIndRef* OutlineRef) { return (OutlineFlags(ItemDict(OutlineRef)) & 1) != 0; }

// ---------------------------------------------------------- destinations

void TPDFDocument::SetOutlineDest(TPDFIndRef* OutlineRef, int32_t DestPage, double DestPosition, int32_t Zoom) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return;
  item->DeleteEntryByKeyName("Dest");
  TPDFArray* dest = FStructure->NewArray({OutlinePageTarget(DestPage)});
  if (Zoom == -1) {
    dest->Add(FStructure->NewName("Fit"));
  } else if (Zoom == -2) {
    dest->Add(FStructure->NewName("FitH"));
    dest->Add(FStructure->NewNumeric(DestPosition));
  } else if (Zoom >= 0 && Zoom <= kMaxZoomPercent) {
    dest->Add(FStructure->NewName("XYZ"));
    dest->Add(FStructure->NewNumeric(0));
    dest->Add(FStructure->NewNumeric(DestPosition));
    dest->Add(FStructure->NewNumeric(Zoom / 100.0));
  }
  item->Add("Dest", dest);
  item->DeleteEntryByKeyName("A");
}

void TPDFDocument::SetOutlineDestFull(TPDFIndRef* OutlineRef, int32_t DestPage, int32_t Zoom, int32_t DestType,
                                      double Left, double Top, double Right, double Bottom) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return;
  ReplaceEntry(*item, "Dest",
               CreateDestination(OutlinePageTarget(DestPage), Zoom, DestType, Left, Top, Right, Bottom, false));
  item->DeleteEntryByKeyName("A");
}

void TPDFDocument::SetOutlineNamedDest(TPDFIndRef* OutlineRef, std::string_view DestName) {
  if (TPDFDictionary* item = ItemDict(OutlineRef)) ReplaceEntry(*item, "Dest", FStructure->NewString(DestName));
}

int32_t TPDFDocument::GetOutlinePage(TPDFIndRef* OutlineRef) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return 0;
  if (item->FindIndexByKeyName("Dest") < 0) {
    TPDFIndRef* page = DestinationPageRef(*item);
    return page ? GetPageFromRef(page) + 1 : 0;
  }
  auto* dest = FollowedValue<TPDFArray>(item, "Dest");
  if (!dest) return 0;
  if (auto* page = dynamic_cast<TPDFIndRef*>(dest->GetItem(0))) return GetPageFromRef(page) + 1;
  const auto* number = dynamic_cast<const TPDFNumeric*>(dest->GetItem(0));
  if (!number) return 0;
  const int64_t result = static_cast<int64_t>(number->AsInteger()) + 1;
  if (FPageTree && result >= 1 && result <= FPageTree->GetPageCount()) {
    // The page a number named when the item was made exists now.
    if (TPDFIndRef* page = FPageTree->CreatePageRef(static_cast<int32_t>(result))) dest->Replace(0, page);
  }
  return static_cast<int32_t>(std::min<int64_t>(result, INT32_MAX));
}

TPDFObject* TPDFDocument::GetOutlineDest(TPDFIndRef* OutlineRef) {
  const TPDFDictionary* item = ItemDict(OutlineRef);
  return item ? item->FindValueByKeyName("Dest", true) : nullptr;
}

TPDFDictionary* TPDFDocument::GetOutlineAction(TPDFIndRef* OutlineRef) {
  return FollowedValue<TPDFDictionary>(ItemDict(OutlineRef), "A");
}

void TPDFDocument::UnlinkOutlineFromPageList(TPDFIndRef* OutlineRef, const std::vector<TPDFIndRef*>& PageRefs) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return;
  const TPDFIndRef* page = DestinationPageRef(*item);
  if (!page ||
      std::none_of(PageRefs.begin(), PageRefs.end(), [&](const TPDFIndRef* Ref) { return SameRef(Ref, page); }))
    return;
  item->DeleteEntryByKeyName(item->FindIndexByKeyName("Dest") >= 0 ? "Dest" : "A");
}

// --------------------------------------------------------------- actions

TPDFDictionary& TPDFDocument::OutlineActionForEdit(TPDFDictionary& Item) {
  if (auto* action = FollowedValue<TPDFDictionary>(&Item, "A")) return *action;
  TPDFDictionary* action = FStructure->NewDictionary();
  ReplaceEntry(Item, "A", NewObjRef(action));
  return *action;
}

void TPDFDocument::SetOutlineJS(TPDFIndRef* OutlineRef, std::u16string_view JavaScript) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return;
  item->DeleteEntryByKeyName("Dest");
  TPDFDictionary& action = OutlineActionForEdit(*item);
  if (!RewriteJavaScriptValue(action.FindValueByKeyName("JS"), JavaScript))
    ReplaceEntry(action, "JS", NewJavaScriptValue(JavaScript));
  // A script kept under another action type would never run.
  if (!IsName(action.FindValueByKeyName("S"), "JavaScript")) {
    ReplaceEntry(action, "Type", FStructure->NewName("Action"));
    ReplaceEntry(action, "S", FStructure->NewName("JavaScript"));
  }
}

std::u16string TPDFDocument::GetOutlineJS(TPDFIndRef* OutlineRef) {
  const TPDFDictionary* action = GetOutlineAction(OutlineRef);
  return action ? ReadJavaScriptValue(action->FindValueByKeyName("JS")) : std::u16string();
}

void TPDFDocument::SetOutlineWebLink(TPDFIndRef* OutlineRef, std::string_view Link) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return;
  item->DeleteEntryByKeyName("Dest");
  TPDFDictionary* action = FStructure->NewDictionary();
  action->Add("Type", FStructure->NewName("Action"));
  action->Add("S", FStructure->NewName("URI"));
  action->Add("URI", FStructure->NewString(Link));
  ReplaceEntry(*item, "A", action);
}

void TPDFDocument::SetOutlineOpenFile(TPDFIndRef* OutlineRef, std::string_view FileName) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return;
  item->DeleteEntryByKeyName("Dest");
  TPDFDictionary& action = OutlineActionForEdit(*item);
  ReplaceEntry(action, "Type", FStructure->NewName("Action"));
  ReplaceEntry(action, "S", FStructure->NewName("Launch"));
  ReplaceEntry(action, "F", FStructure->NewString(PDFFileNameForm(FileName)));
}

void TPDFDocument::SetOutlineRemoteDestination(TPDFIndRef* OutlineRef, std::string_view FileName, int32_t OpenPage,
                                               int32_t Zoom, int32_t DestType, double Left, double Top, double Right,
                                               double Bottom, bool NewWindow) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  if (!item) return;
  item->DeleteEntryByKeyName("Dest");
  TPDFDictionary& action = OutlineActionForEdit(*item);
  ReplaceEntry(action, "Type", FStructure->NewName("Action"));
  ReplaceEntry(action, "S", FStructure->NewName("GoToR"));
  ReplaceEntry(action, "F", FStructure->NewString(PDFFileNameForm(FileName)));
  ReplaceEntry(action, "D",
               CreateDestination(FStructure->NewNumeric(OpenPage), Zoom, DestType, Left, Top, Right, Bottom, false));
  ReplaceEntry(action, "NewWindow", FStructure->NewBoolean(NewWindow));
}

namespace {

// The first non-empty Read of the actions of the chain from A through Next
// whose Type is absent or Action and whose S is one of Kinds.
std::string FromActionChain(const TPDFDictionary* Item, std::initializer_list<std::string_view> Kinds,
                            const std::function<std::string(const TPDFDictionary&)>& Read) {
  std::unordered_set<const TPDFDictionary*> visited;
  std::string result;
  for (const auto* action = FollowedValue<TPDFDictionary>(Item, "A");
       action && result.empty() && visited.insert(action).second;
       action = FollowedValue<TPDFDictionary>(action, "Next")) {
    const TPDFObject* type = action->FindValueByKeyName("Type");
    const auto* kind = FollowedValue<TPDFName>(action, "S");
    if (type && !IsName(type, "Action")) continue;
    if (kind && std::find(Kinds.begin(), Kinds.end(), kind->Name()) != Kinds.end()) result = Read(*action);
  }
  return result;
}

std::string StringBytes(const TPDFObject* Value) {
  const auto* string = dynamic_cast<const TPDFString*>(Value);
  return string ? string->AsString() : std::string();
}

}  // namespace

std::string TPDFDocument::GetOutlineWebLink(TPDFIndRef* OutlineRef) {
  return FromActionChain(ItemDict(OutlineRef), {"URI"}, [](const TPDFDictionary& Action) {
    return StringBytes(Action.FindValueByKeyName("URI", true));
  });
}

std::string TPDFDocument::GetOutlineOpenFile(TPDFIndRef* OutlineRef) {
  return FromActionChain(ItemDict(OutlineRef), {"Launch", "GoToR"}, [](const TPDFDictionary& Action) {
    TPDFObject* file = Action.FindValueByKeyName("F", true);
    if (const auto* spec = dynamic_cast<const TPDFDictionary*>(file)) {
      const auto* name = FollowedValue<TPDFString>(spec, "F");
      return name ? name->AsString() : StringBytes(spec->FindValueByKeyName("DOS", true));
    }
    return StringBytes(file);
  });
}

void TPDFDocument::CloneOutlineAction(TPDFIndRef* OutlineRef) {
  TPDFDictionary* item = ItemDict(OutlineRef);
  const TPDFDictionary* action = FollowedValue<TPDFDictionary>(item, "A");
  if (!action) return;
  // The copy shares no object with the original, so that editing one (its
  // script, its file or web address) leaves the other as it was: direct
  // values are copied through their text, and the dictionaries and streams
  // the action refers to directly get indirect copies of their own.
  auto* copy = dynamic_cast<TPDFDictionary*>(FStructure->Decode(action->Output()));
  if (!copy) return;
  ReplaceEntry(*item, "A", NewObjRef(copy));
  for (int32_t i = 0; i < copy->Count(); ++i) {
    const TPDFIndRef* ref = AsRef(copy->GetEntry(i).Value);
    const TPDFObject* referenced = ref ? ref->Obj() : nullptr;
    if (!referenced || referenced == action) continue;
    if (const auto* dict = dynamic_cast<const TPDFDictionary*>(referenced)) {
      if (auto* inner = dynamic_cast<TPDFDictionary*>(FStructure->Decode(dict->Output())))
        copy->SetValueAt(i, NewObjRef(inner));
    } else if (dynamic_cast<const TPDFStream*>(referenced)) {
      auto* stream = static_cast<TPDFStream*>(CopyObjectInto(*FStructure, *referenced));
      // A Length held by reference would be shared with the original.
      ReplaceEntry(*stream->Dictionary(), "Length", FStructure->NewNumeric(static_cast<double>(stream->Data().size())));
      copy->SetValueAt(i, NewObjRef(stream));
    }
  }
}

}  // namespace folio::pdf
