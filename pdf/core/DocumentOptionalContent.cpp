// Optional-content groups: the catalog's OCProperties with its list of
// groups (OCGs), the default configuration D and further configurations
// (Configs), the groups' usage entries, and the flattened layer-panel order.
#include <unordered_set>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

// Flattened Order lists stop growing here, so that shared sub-arrays cannot
// multiply into an unbounded list.
constexpr size_t kMaxOcgOrderItems = 100000;

TPDFDictionary* GroupDict(const TPDFIndRef* OCGRef) {
  return OCGRef ? dynamic_cast<TPDFDictionary*>(OCGRef->Obj()) : nullptr;
}

// The search uses the written form of the reference, such as "12 0 R", so a different reference
// object to the same group is found too.
bool ListsGroup(const TPDFArray* List, const TPDFIndRef* OCGRef) {
  return List && OCGRef && List->HasMatchingChild(OCGRef->Output());
}

// A group added to a list later is stored as a reference of its own.
void AddGroup(TPDFArray* List, const TPDFIndRef* OCGRef) {
  // The test keeps a group from being listed twice, so callers may add without looking first.
  if (!List || !OCGRef || ListsGroup(List, OCGRef)) return;
  List->Add(List->Owner()->NewIndirectRef(OCGRef->ObjNum, OCGRef->GenNum));
}

void RemoveGroup(TPDFArray* List, const TPDFIndRef* OCGRef) {
  if (List && OCGRef) List->DeleteObj(OCGRef, true);
}

// Key's array in Dict (a reference followed); a new direct one when Key is
// absent or, with ReplaceOther, holds something else. Nil when Key holds
// something else and ReplaceOther is false.
TPDFArray* EnsureArray(TPDFDictionary* Dict, std::string_view Key, bool ReplaceOther) {
  if (auto* list = FollowedValue<TPDFArray>(Dict, Key)) return list;
  if (Dict->FindValueByKeyName(Key) && !ReplaceOther) return nullptr;
  // The old entry goes before the new one is added, so that Key does not stand twice in the
  // dictionary.
  Dict->DeleteEntryByKeyName(Key);
  TPDFArray* list = Dict->Owner()->NewArray();
  Dict->Add(Key, list);
  return list;
}

// The name Key holds (a reference followed), or "".
std::string NameOf(const TPDFDictionary* Dict, std::string_view Key) {
  const auto* name = FollowedValue<TPDFName>(Dict, Key);
  return name ? name->Name() : std::string();
}

}  // namespace

// Builds the missing parts from the outside in: OCProperties, its default configuration D, then
// the OCGs and Order arrays. Entries of the wrong type are replaced, not refused. The group itself
// becomes an indirect object, because the lists hold groups by reference.
TPDFIndRef* TPDFDocument::NewOCG(std::u16string_view GroupName) {
  TPDFDictionary* root = GetRootDict();
  if (!root) return nullptr;
  TPDFStructure* s = Structure();
  auto* properties = FollowedValue<TPDFDictionary>(root, "OCProperties");
  if (!properties) {
    properties = s->NewDictionary();
    TPDFIndRef* ref = NewObjRef(properties);
    root->DeleteEntryByKeyName("OCProperties");
    root->Add("OCProperties", ref);
  }
  auto* config = FollowedValue<TPDFDictionary>(properties, "D");
  if (!config) {
    properties->DeleteEntryByKeyName("D");
    config = s->NewDictionary();
    properties->Add("D", config);
  }
  TPDFArray* groups = EnsureArray(properties, "OCGs", true);
  TPDFArray* order = EnsureArray(config, "Order", true);
  TPDFDictionary* group = s->NewDictionary();
  group->Add("Type", s->NewName("OCG"));
  group->Add("Name", s->NewTextString(GroupName));
  TPDFIndRef* ref = NewObjRef(group);
  groups->Add(ref);
  // The one reference object sits in "OCGs" and in "Order", so that both
  // roads to a new group lead to the same handle.
  if (!ListsGroup(order, ref)) order->Add(ref);
  // D must exist by now, since SetOCGAutoState does nothing without it. Being listed for both
  // events matters: GetOCGVisible and GetOCGPrintable treat a group as off when an application for
  // their event leaves it out.
  SetOCGAutoState(ref, "View", true);
  SetOCGAutoState(ref, "Print", true);
  return ref;
}

int32_t TPDFDocument::OCGCount() {
  auto* groups = FollowedValue<TPDFArray>(FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties"), "OCGs");
  return groups ? groups->Count() : 0;
}

// Index counts from 1, like the loops over OCGCount. An item that is not a reference gives nil.
TPDFIndRef* TPDFDocument::OCGRef(int32_t Index) {
  auto* groups = FollowedValue<TPDFArray>(FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties"), "OCGs");
  return groups ? dynamic_cast<TPDFIndRef*>(groups->GetItem(Index - 1)) : nullptr;
}

std::u16string TPDFDocument::OCGName(TPDFIndRef* OCGRef) {
  auto* name = FollowedValue<TPDFString>(GroupDict(OCGRef), "Name");
  return name ? name->AsTextString() : std::u16string();
}

// Changes the existing string object in place. A group without a Name string is not given one, and
// the result is false.
bool TPDFDocument::SetOCGName(TPDFIndRef* OCGRef, std::u16string_view NewName) {
  auto* name = FollowedValue<TPDFString>(GroupDict(OCGRef), "Name");
  if (!name) return false;
  name->SetToTextString(NewName);
  return true;
}

// Writes the state two levels down: Key "Print" with Value "OFF" sets PrintState to OFF in the
// Print dictionary of the group's Usage. Missing levels are created, but an entry of another type
// is left alone and gives false.
bool TPDFDocument::SetOCGUsage(TPDFIndRef* OCGRef, std::string_view Key, std::string_view Value) {
  TPDFDictionary* group = GroupDict(OCGRef);
  if (!group) return false;
  TPDFStructure* s = Structure();
  auto* usage = FollowedValue<TPDFDictionary>(group, "Usage");
  if (!usage) {
    if (group->FindValueByKeyName("Usage")) return false;
    usage = s->NewDictionary();
    group->Add("Usage", usage);
  }
  TPDFObject* entry = usage->FindValueByKeyName(Key);
  auto* category = dynamic_cast<TPDFDictionary*>(entry);
  if (!category) {
    if (entry) return false;
    category = s->NewDictionary();
    usage->Add(Key, category);
  }
  const std::string stateKey = std::string(Key) + "State";
  if (category->FindValueByKeyName(stateKey) && !FollowedValue<TPDFName>(category, stateKey)) return false;
  // A new name object: names may be shared between dictionaries.
  category->DeleteEntryByKeyName(stateKey);
  category->Add(stateKey, s->NewName(Value));
  return true;
}

// Edits the AS array of the default configuration, where each application dictionary ties an Event
// to the groups it covers. True is returned on every path, also when D is missing or AS is no
// array, so the result does not tell whether anything changed.
bool TPDFDocument::SetOCGAutoState(TPDFIndRef* OCGRef, std::string_view Key, bool Include) {
  auto* config = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties"), "D");
  if (!config) return true;
  TPDFStructure* s = Structure();
  TPDFObject* entry = config->FindValueByKeyName("AS");
  if (!entry) {
    entry = s->NewArray();
    config->Add("AS", entry);
  }
  auto* applications = dynamic_cast<TPDFArray*>(entry);
  if (!applications) return true;
  TPDFDictionary* application = nullptr;
  // The loop runs to the end, so of several applications for the same event the last one is
  // edited.
  for (int32_t i = 0; i < applications->Count(); ++i) {
    auto* candidate = dynamic_cast<TPDFDictionary*>(FollowRef(applications->GetItem(i)));
    if (candidate && candidate->StringValue("Event") == Key) application = candidate;
  }
  if (!application) {
    application = s->NewDictionary();
    application->Add("Event", s->NewName(Key));
    application->Add("Category", s->NewArray({s->NewName(Key)}));
    application->Add("OCGs", s->NewArray());
    applications->Add(application);
  }
  // Only an absent list is created. If OCGs holds something other than an array, it stays and the
  // group is not entered.
  TPDFObject* listed = application->FindValueByKeyName("OCGs", true);
  if (!listed) {
    application->DeleteEntryByKeyName("OCGs");
    listed = s->NewArray();
    application->Add("OCGs", listed);
  }
  auto* groups = dynamic_cast<TPDFArray*>(listed);
  if (!groups) return true;
  if (Include) {
    AddGroup(groups, OCGRef);
  } else {
    RemoveGroup(groups, OCGRef);
  }
  return true;
}

// One request is written in three places: the ON and OFF lists, the View application in AS, and
// ViewState in the group's own Usage. Without a default configuration only the Usage is written,
// and the result is false.
bool TPDFDocument::SetOCGVisible(TPDFIndRef* OCGRef, bool Visible) {
  bool result = false;
  auto* config = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties"), "D");
  if (config) {
    TPDFArray* on = EnsureArray(config, "ON", true);
    TPDFArray* off = EnsureArray(config, "OFF", true);
    // Adding to one list goes with removal from the other, so the group does not end up in both.
    AddGroup(Visible ? on : off, OCGRef);
    RemoveGroup(Visible ? off : on, OCGRef);
    SetOCGAutoState(OCGRef, "View", Visible);
    result = true;
  }
  SetOCGUsage(OCGRef, "View", Visible ? "ON" : "OFF");
  return result;
}

// Two tests must pass: the ON or OFF list against the base state, then the View applications in
// AS. A nil configuration means not visible.
bool TPDFDocument::GetOCGVisible(TPDFIndRef* OCGRef) {
  auto* properties = FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties");
  if (!properties) return false;
  auto* config = FollowedValue<TPDFDictionary>(properties, "D");
  if (!config) return false;
  // Only an explicit OFF turns the base off; a missing or other BaseState counts as on. With the
  // base on, the OFF list alone decides, and with the base off, the ON list alone.
  const bool baseOn = NameOf(config, "BaseState") != "OFF";
  bool visible = baseOn ? !ListsGroup(FollowedValue<TPDFArray>(config, "OFF"), OCGRef)
                        : ListsGroup(FollowedValue<TPDFArray>(config, "ON"), OCGRef);
  TPDFDictionary* group = GroupDict(OCGRef);
  const std::string name = group ? group->StringValue("Name") : std::string();
  TPDFObject* entry = config->FindValueByKeyName("AS");
  // Asking for the state can change the document: a configuration without AS gets an empty array
  // here.
  if (!entry) {
    entry = Structure()->NewArray();
    config->Add("AS", entry);
  }
  auto* applications = dynamic_cast<TPDFArray*>(entry);
  // This loop can only hide a group, not show one, and it stops at the first View application that
  // does not name it. A group "Notes" that is absent from OFF starts visible, but becomes hidden
  // if a View application lists only "Grid".
  for (int32_t i = 0; visible && applications && i < applications->Count(); ++i) {
    auto* application = dynamic_cast<TPDFDictionary*>(FollowRef(applications->GetItem(i)));
    if (!application || application->StringValue("Event") != "View") continue;
    auto* groups = dynamic_cast<TPDFArray*>(application->FindValueByKeyName("OCGs"));
    if (!groups) continue;
    bool named = false;
    for (int32_t j = 0; !named && j < groups->Count(); ++j) {
      auto* listed = dynamic_cast<TPDFDictionary*>(FollowRef(groups->GetItem(j)));
      // Groups are compared by Name here, not by reference, so two groups of the same name count
      // as one.
      named = listed && listed->StringValue("Name") == name;
    }
    visible = named;
  }
  return visible;
}

// Writes PrintState and the Print application, the two places GetOCGPrintable reads. The ON and
// OFF lists belong to viewing and are not touched.
bool TPDFDocument::SetOCGPrintable(TPDFIndRef* OCGRef, bool Printable) {
  SetOCGUsage(OCGRef, "Print", Printable ? "ON" : "OFF");
  SetOCGAutoState(OCGRef, "Print", Printable);
  return true;
}

// An explicit PrintState of OFF settles it. Otherwise each Print application must list the group,
// this time by reference; with no such application the group prints.
bool TPDFDocument::GetOCGPrintable(TPDFIndRef* OCGRef) {
  TPDFDictionary* group = GroupDict(OCGRef);
  if (!group) return false;
  auto* print = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(group, "Usage"), "Print");
  if (NameOf(print, "PrintState") == "OFF") return false;
  auto* config = FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties"), "D");
  auto* applications = FollowedValue<TPDFArray>(config, "AS");
  for (int32_t i = 0; applications && i < applications->Count(); ++i) {
    auto* application = dynamic_cast<TPDFDictionary*>(FollowRef(applications->GetItem(i)));
    if (!application || application->StringValue("Event") != "Print") continue;
    if (!ListsGroup(FollowedValue<TPDFArray>(application, "OCGs"), OCGRef)) return false;
  }
  return true;
}

// True means that an OCGs array exists, not that the group was in it.
bool TPDFDocument::DeleteOCG(TPDFIndRef* OCGRef) {
  auto* properties = FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties");
  auto* groups = FollowedValue<TPDFArray>(properties, "OCGs");
  RemoveGroup(groups, OCGRef);
  RemoveGroup(FollowedValue<TPDFArray>(FollowedValue<TPDFDictionary>(properties, "D"), "OFF"), OCGRef);
  return groups != nullptr;
}

// Entries follow the order of the OCGs array, so the entry at position 0 is group 1.
TTWKOCGStateList TPDFDocument::GetViewOCGList() {
  TTWKOCGStateList list;
  for (int32_t i = 1, count = OCGCount(); i <= count; ++i) list.push_back({OCGRef(i), GetOCGVisible(OCGRef(i))});
  return list;
}

TTWKOCGStateList TPDFDocument::GetPrintOCGList() {
  TTWKOCGStateList list;
  for (int32_t i = 1, count = OCGCount(); i <= count; ++i) list.push_back({OCGRef(i), GetOCGPrintable(OCGRef(i))});
  return list;
}

// ----------------------------------------------------------- configurations

int32_t TPDFDocument::GetOptionalContentConfigCount() {
  auto* properties = FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties");
  if (!properties || !FollowedValue<TPDFDictionary>(properties, "D")) return 0;
  auto* configs = FollowedValue<TPDFArray>(properties, "Configs");
  return 1 + (configs ? configs->Count() : 0);
}

// ID 1 is D, and further IDs map to Configs from its first item: ID 2 reads item 0, ID 3 item 1.
// With two items, ID 4 is past the end and gives nil.
TPDFDictionary* TPDFDocument::GetOptionalContentConfigDict(int32_t ConfigID) {
  auto* properties = FollowedValue<TPDFDictionary>(GetRootDict(), "OCProperties");
  if (!properties) return nullptr;
  if (ConfigID == 1) return FollowedValue<TPDFDictionary>(properties, "D");
  auto* configs = FollowedValue<TPDFArray>(properties, "Configs");
  if (!configs || ConfigID < 2 || ConfigID - 1 > configs->Count()) return nullptr;
  return dynamic_cast<TPDFDictionary*>(FollowRef(configs->GetItem(ConfigID - 2)));
}

namespace {

// The default configuration counts as on whatever its BaseState says. Elsewhere a missing or
// unknown BaseState also means on.
int32_t BaseStateOf(int32_t ConfigID, const TPDFDictionary* Config) {
  if (ConfigID == 1) return kOcgStateOn;
  const std::string base = NameOf(Config, "BaseState");
  if (base == "Unchanged") return kOcgStateUnchanged;
  return base == "OFF" ? kOcgStateOff : kOcgStateOn;
}

}  // namespace

int32_t TPDFDocument::GetOptionalContentConfigState(int32_t ConfigID, TPDFIndRef* OCGRef) {
  TPDFDictionary* config = GetOptionalContentConfigDict(ConfigID);
  if (!config) return 0;
  int32_t state = BaseStateOf(ConfigID, config);
  // OFF is tested last, so a group in both lists is off. One in neither keeps the base state. A
  // result of 0 means that there is no such configuration.
  if (ListsGroup(FollowedValue<TPDFArray>(config, "ON"), OCGRef)) state = kOcgStateOn;
  if (ListsGroup(FollowedValue<TPDFArray>(config, "OFF"), OCGRef)) state = kOcgStateOff;
  return state;
}

bool TPDFDocument::SetOptionalContentConfigState(int32_t ConfigID, TPDFIndRef* OCGRef, int32_t NewState) {
  TPDFDictionary* config = GetOptionalContentConfigDict(ConfigID);
  if (!config) return false;
  const int32_t base = BaseStateOf(ConfigID, config);
  // Unchanged cannot be expressed by a list; it is only what remains for an unlisted group under
  // an unchanged base.
  if (NewState == kOcgStateUnchanged && base != kOcgStateUnchanged) return false;
  // A state other than the base one is listed; under an unchanged base
  // both on and off need the list, or the request would change nothing.
  const bool wantOff = NewState == kOcgStateOff && base != kOcgStateOff;
  const bool wantOn = NewState == kOcgStateOn && base != kOcgStateOn;
  // With the base on, a request for off puts the group in OFF and takes it out of ON. A request
  // for on wants neither list, so the group leaves both and falls back to the base.
  TPDFArray* on = FollowedValue<TPDFArray>(config, "ON");
  if (!on && !config->FindValueByKeyName("ON")) on = EnsureArray(config, "ON", false);
  TPDFArray* off = EnsureArray(config, "OFF", false);
  // This is settled before either list is edited, so a false result leaves the group's listing as
  // it was.
  if (!off) return false;
  if (on) {
    if (wantOn) {
      AddGroup(on, OCGRef);
    } else {
      RemoveGroup(on, OCGRef);
    }
  }
  if (wantOff) {
    AddGroup(off, OCGRef);
  } else {
    RemoveGroup(off, OCGRef);
  }
  return true;
}

bool TPDFDocument::GetOptionalContentConfigLocked(int32_t ConfigID, TPDFIndRef* OCGRef) {
  return ListsGroup(FollowedValue<TPDFArray>(GetOptionalContentConfigDict(ConfigID), "Locked"), OCGRef);
}

bool TPDFDocument::SetOptionalContentConfigLocked(int32_t ConfigID, TPDFIndRef* OCGRef, bool Locked) {
  TPDFDictionary* config = GetOptionalContentConfigDict(ConfigID);
  if (!config) return false;
  // A Locked entry of another type is refused, not overwritten.
  TPDFArray* locked = EnsureArray(config, "Locked", false);
  if (!locked) return false;
  if (Locked) {
    AddGroup(locked, OCGRef);
  } else {
    RemoveGroup(locked, OCGRef);
  }
  return true;
}

// ------------------------------------------------------------------ order

namespace {

// Turns a nested Order array into one flat list by a depth-first walk, so that items can be
// addressed by index. Nesting survives as a level number in each item. Items are appended to the
// caller's list, which must outlive the object.
class TOrderFlattener {
public:
  TOrderFlattener(TPDFDocument& Doc, TPDFOCGConfigOrderItems& Items) : FDoc(Doc), FItems(Items) {}

  // Level is what the items report, while Depth only limits the recursion. From level 1, [A,
  // [(Details), B, C], D] gives A at 1, the label Details at 2, B and C at 3, and D at 1 again.
  void Flatten(TPDFArray* Source, int32_t Level, int32_t Depth) {
    // An array already open further up is left at once, and its entry in FOpen stays, since the
    // outer call still needs it.
    if (!Source || Depth > kMaxOcgOrderDepth || !FOpen.insert(Source).second) return;
    int32_t labelStep = 0;
    for (int32_t i = 0; i < Source->Count() && FItems.size() < kMaxOcgOrderItems; ++i) {
      TPDFObject* item = Source->GetItem(i);
      // Only a string in first place is a label. It moves the rest of its array one level deeper;
      // a string further on is an item of the other kind.
      if (auto* label = dynamic_cast<TPDFString*>(item); label && i == 0) {
        FItems.push_back({kOcgOrderLabel, nullptr, label->AsTextString(), Level});
        labelStep = 1;
        continue;
      }
      TPDFObject* target = item;
      auto* ref = dynamic_cast<TPDFIndRef*>(item);
      // An array may stand in Order directly or behind a reference; both are flattened the same
      // way.
      if (ref) target = ref->Obj();
      if (auto* nested = dynamic_cast<TPDFArray*>(target)) {
        Flatten(nested, Level + labelStep + 1, Depth + 1);
      } else if (ref && dynamic_cast<TPDFDictionary*>(target)) {
        FItems.push_back({kOcgOrderGroup, ref, FDoc.OCGName(ref), Level + labelStep});
      } else {
        FItems.push_back({kOcgOrderOther, nullptr, {}, Level + labelStep});
      }
    }
    // FOpen covers the current path only. An array shared by two branches is therefore flattened
    // in both, which is why the length of the list has its own limit.
    FOpen.erase(Source);
  }

private:
  TPDFDocument& FDoc;
  TPDFOCGConfigOrderItems& FItems;
  // The arrays being flattened: an array inside itself is not entered again.
  std::unordered_set<const TPDFArray*> FOpen;
};

}  // namespace

void TPDFDocument::BuildOptionalContentConfigOrderArray(TPDFArray* Source, TPDFOCGConfigOrderItems& ItemList,
                                                        int32_t Level) {
  // New items go after whatever ItemList already holds, and those earlier items count towards the
  // limit.
  TOrderFlattener(*this, ItemList).Flatten(Source, Level, 0);
}

namespace {

// Flattens afresh on each call, so the result reflects the current Order and an index is valid
// only until Order changes. Top-level items get level 1; a missing configuration or Order gives an
// empty list.
TPDFOCGConfigOrderItems OrderItemsOf(TPDFDocument& Doc, int32_t ConfigID) {
  TPDFOCGConfigOrderItems items;
  auto* order = FollowedValue<TPDFArray>(Doc.GetOptionalContentConfigDict(ConfigID), "Order");
  if (order) Doc.BuildOptionalContentConfigOrderArray(order, items, 1);
  return items;
}

// ItemIndex counts from 1. The result points into Items, so callers must keep the list alive while
// they use it.
const TPDFOCGConfigOrderItem* OrderItemAt(const TPDFOCGConfigOrderItems& Items, int32_t ItemIndex) {
  return ItemIndex >= 1 && static_cast<size_t>(ItemIndex) <= Items.size() ? &Items[ItemIndex - 1] : nullptr;
}

}  // namespace

int32_t TPDFDocument::GetOptionalContentConfigOrderCount(int32_t ConfigID) {
  return static_cast<int32_t>(OrderItemsOf(*this, ConfigID).size());
}

TPDFIndRef* TPDFDocument::GetOptionalContentConfigOrderItemOCG(int32_t ConfigID, int32_t ItemIndex) {
  const auto items = OrderItemsOf(*this, ConfigID);
  const auto* item = OrderItemAt(items, ItemIndex);
  // The reference belongs to the document, not to the local list, so it stays valid after the list
  // is gone.
  return item && item->ItemType == kOcgOrderGroup ? item->ItemOCG : nullptr;
}

std::u16string TPDFDocument::GetOptionalContentConfigOrderItemLabel(int32_t ConfigID, int32_t ItemIndex) {
  const auto items = OrderItemsOf(*this, ConfigID);
  const auto* item = OrderItemAt(items, ItemIndex);
  // For a group this is its name, for a label its text, and for an item of another kind it is
  // empty.
  return item ? item->ItemLabel : std::u16string();
}

int32_t TPDFDocument::GetOptionalContentConfigOrderItemLevel(int32_t ConfigID, int32_t ItemIndex) {
  const auto items = OrderItemsOf(*this, ConfigID);
  const auto* item = OrderItemAt(items, ItemIndex);
  // Levels start at 1, so 0 marks an index without an item.
  return item ? item->ItemLevel : 0;
}

int32_t TPDFDocument::GetOptionalContentConfigOrderItemType(int32_t ConfigID, int32_t ItemIndex) {
  const auto items = OrderItemsOf(*this, ConfigID);
  const auto* item = OrderItemAt(items, ItemIndex);
  return item ? item->ItemType : 0;
}

}  // namespace folio::pdf
