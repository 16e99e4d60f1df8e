// Destination arrays, named destinations in the catalog's Dests name tree,
// the destinations of link annotations, and a page's index from a reference.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {
namespace {

// A reference to Obj, which is made an indirect object of the document
// first when it is not one yet.
TPDFIndRef* IndirectRefTo(TPDFDocument& Doc, TPDFObject& Obj) {
  // An object that already has a number keeps it. Registering it again would give the one object
  // two numbers.
  if (Obj.IsIndirect() && Obj.IndObjNum() > 0) return Doc.Structure()->NewIndirectRef(Obj.IndObjNum(), Obj.IndGenNum());
  int32_t objNum = 0;
  int32_t genNum = 0;
  Doc.DoNewIndObj(Doc.Structure(), objNum, genNum, &Obj);
  return Doc.Structure()->NewIndirectRef(objNum, genNum);
}

// The index of the item named by Ref among its parent's kids plus the pages
// before them, up to the root; each node once, at most kMaxPageTreeDepth up.
int32_t PagesBefore(TPDFIndRef* Ref, std::unordered_set<const TPDFDictionary*>& Visited) {
  const auto* node = Ref ? dynamic_cast<const TPDFDictionary*>(Ref->Obj()) : nullptr;
  // Visited holds the ancestors met so far, so its size also measures how far the walk has
  // climbed.
  if (!node || Visited.size() > static_cast<size_t>(kMaxPageTreeDepth)) return 0;
  auto* parentRef = dynamic_cast<TPDFIndRef*>(node->FindValueByKeyName("Parent"));
  const auto* parent = parentRef ? dynamic_cast<const TPDFDictionary*>(parentRef->Obj()) : nullptr;
  // The root has no Parent and adds 0, which ends the climb. A parent met a second time means the
  // Parent entries form a loop, and that ends it too.
  if (!parent || !Visited.insert(parent).second) return 0;
  const auto* kids = FollowedValue<TPDFArray>(parent, "Kids");
  if (!kids) return 0;
  // Only siblings in front of Ref count. With root kids [A, B], where A holds 3 pages and B holds
  // pages [p, q], the walk for q counts p, then climbs to B and adds A's 3, which makes 4. The sum
  // is kept in 64 bits so that large subtree counts cannot overflow before the final cut to 32
  // bits.
  int64_t count = 0;
  for (int32_t i = 0; i < kids->Count(); ++i) {
    const auto* item = dynamic_cast<const TPDFIndRef*>(kids->GetItem(i));
    if (!item) continue;
    // Compared by object and generation number, since the reference in Kids need not be the same
    // object as Ref.
    if (item->ObjNum == Ref->ObjNum && item->GenNum == Ref->GenNum) break;
    const auto* kid = dynamic_cast<const TPDFDictionary*>(item->Obj());
    if (!kid) continue;
    const std::string type = kid->DictType();
    // A Pages sibling stands for its whole subtree, a Page for one, and a kid of another type for
    // none.
    if (type == "Pages") {
      count += NodeCount(kid);
    } else if (type == "Page") {
      ++count;
    }
  }
  count += PagesBefore(parentRef, Visited);
  return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// This only looks: a missing Names dictionary or tree gives nil and the catalog stays as it was.
// NameTreeRootForEdit is the counterpart that creates them.
TPDFDictionary* TPDFDocument::GetNameTreeRoot(std::string_view Key) {
  return FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(GetRootDict(), "Names"), Key);
}

// Walks from the catalog to Names and on to Key's tree, putting a new dictionary wherever a step
// is absent or is no dictionary. Use it only when something is about to be added.
TPDFDictionary& TPDFDocument::NameTreeRootForEdit(std::string_view Key) {
  TPDFDictionary* catalog = GetRootDict();
  auto* names = FollowedValue<TPDFDictionary>(catalog, "Names");
  if (!names) {
    names = FStructure->NewDictionary();
    ReplaceEntry(*catalog, "Names", names);
  }
  auto* root = FollowedValue<TPDFDictionary>(names, Key);
  if (!root) {
    root = FStructure->NewDictionary();
    // With an empty Names array the new root is a leaf at the same time, so a small tree needs no
    // Kids.
    root->Add("Names", FStructure->NewArray());
    ReplaceEntry(*names, Key, root);
  }
  return *root;
}

// The array starts with the page, then the fit name and the numbers that PDF prescribes for that
// name. An unknown DestType leaves the page alone in it. CreateReference makes the array an
// indirect object, yet the array itself is returned, not a reference.
TPDFArray* TPDFDocument::CreateDestination(TPDFObject* TargetPage, int32_t Zoom, int32_t DestType, double Left,
                                           double Top, double Right, double Bottom, bool CreateReference) {
  TPDFArray* dest = FStructure->NewArray();
  dest->Add(TargetPage);
  const auto add = [&](std::string_view Type, std::initializer_list<double> Numbers) {
    dest->Add(FStructure->NewName(Type));
    for (double number : Numbers) dest->Add(FStructure->NewNumeric(number));
  };
  switch (DestType) {
    case 1:
      // Zoom is a percentage, while PDF stores a factor: 150 becomes 1.5. A 0 stays 0, which in
      // PDF keeps the viewer's current zoom.
      add("XYZ", {Left, Top, Zoom / 100.0});
      break;
    case 2:
      add("Fit", {});
      break;
    case 3:
      add("FitH", {Top});
      break;
    case 4:
      add("FitV", {Left});
      break;
    case 5:
      // PDF wants left, bottom, right, top here, which is not the order of the parameters.
      add("FitR", {Left, Bottom, Right, Top});
      break;
    case 6:
      add("FitB", {});
      break;
    case 7:
      add("FitBH", {Top});
      break;
    case 8:
      add("FitBV", {Left});
      break;
    default:
      break;
  }
  if (CreateReference) AddIndObj(dest);
  return dest;
}

// True only when the name is new. For a name already in the tree, a stored reference is redirected
// to Dest and the result is still false.
bool TPDFDocument::NewNamedDestination(std::string_view DestName, TPDFArray* Dest) {
  if (!Dest) return false;
  TPDFDictionary* dests = &NameTreeRootForEdit("Dests");
  TPDFIndRef* ref = IndirectRefTo(*this, *Dest);
  TPDFNameTree tree(FStructure.get(), dests);
  if (tree.HasKey(DestName)) {
    if (auto* existing = dynamic_cast<TPDFIndRef*>(FindInNameTree(dests, DestName))) existing->CopyRef(ref);
    return false;
  }
  tree.AddKey(DestName, ref);
  return true;
}

// The result may be a destination array or a dictionary with the array under D; ResolveDestination
// unwraps both. A name in the catalog's own Dests dictionary hides the same name in the tree.
TPDFObject* TPDFDocument::GetNamedDestination(std::string_view DestName) {
  TPDFDictionary* catalog = GetRootDict();
  if (auto* oldDests = FollowedValue<TPDFDictionary>(catalog, "Dests")) {
    // The old form: a dictionary of names, keyed like PDF names.
    if (TPDFObject* found = oldDests->FindValueByKeyName(DestName, true)) return found;
  }
  return FollowRef(FindInNameTree(GetNameTreeRoot("Dests"), DestName));
}

// Compares references, not contents: a name matches when its tree value carries Dest's object and
// generation number. The first match in key order wins. A direct Dest is made an indirect object
// on the way.
std::string TPDFDocument::GetDestName(TPDFArray* Dest) {
  TPDFDictionary* root = GetNameTreeRoot("Dests");
  if (!root || !Dest) return {};
  const TPDFIndRef* ref = IndirectRefTo(*this, *Dest);
  const TPDFNameTree tree(FStructure.get(), root);
  const int32_t count = tree.KeyCount();
  for (int32_t index = 1; index <= count; ++index) {
    const std::string name = tree.KeyName(index);
    if (name.empty()) continue;
    const TPDFIndRef* value = tree.FindKey(name);
    if (value && value->ObjNum == ref->ObjNum && value->GenNum == ref->GenNum) return name;
  }
  return {};
}

TPDFArray* TPDFDocument::GetAnnotDest(TPDFIndRef* AnnotRef) {
  const auto* annot = AnnotRef ? dynamic_cast<const TPDFDictionary*>(AnnotRef->Obj()) : nullptr;
  if (!annot) return nullptr;
  // Dest takes precedence: once it is present, the action under A is not consulted, even if Dest
  // leads to no array.
  if (TPDFObject* dest = annot->FindValueByKeyName("Dest", true)) {
    if (const auto* name = dynamic_cast<const TPDFString*>(dest)) {
      if (TPDFDictionary* root = GetNameTreeRoot("Dests")) dest = FindInNameTree(root, name->AsString());
      dest = FollowRef(dest);
      if (const auto* dict = dynamic_cast<const TPDFDictionary*>(dest)) dest = dict->FindValueByKeyName("D", true);
    }
    return dynamic_cast<TPDFArray*>(dest);
  }
  const auto* action = FollowedValue<TPDFDictionary>(annot, "A");
  if (!action) return nullptr;
  const auto* kind = dynamic_cast<const TPDFName*>(action->FindValueByKeyName("S"));
  // Of the actions, only these two name a destination in D. It must be an array here; a named one
  // gives nil.
  if (!kind || (kind->Name() != "GoTo" && kind->Name() != "GoToR")) return nullptr;
  return FollowedValue<TPDFArray>(action, "D");
}

// Accepts an array, a dictionary with D, or a name given as string or name object. The lookup is
// done once: a name whose value is another name gives nil, so names that lead to each other cannot
// loop.
TPDFArray* TPDFDocument::ResolveDestination(TPDFObject* Dest) {
  Dest = FollowRef(Dest);
  if (auto* array = dynamic_cast<TPDFArray*>(Dest)) return array;
  if (auto* dict = dynamic_cast<TPDFDictionary*>(Dest)) return FollowedValue<TPDFArray>(dict, "D");
  std::string name;
  if (const auto* str = dynamic_cast<const TPDFString*>(Dest)) {
    name = str->AsString();
  } else if (const auto* pdfName = dynamic_cast<const TPDFName*>(Dest)) {
    name = pdfName->Name();
  } else {
    return nullptr;
  }
  TPDFObject* found = FollowRef(GetNamedDestination(name));
  if (auto* array = dynamic_cast<TPDFArray*>(found)) return array;
  if (auto* dict = dynamic_cast<TPDFDictionary*>(found)) return FollowedValue<TPDFArray>(dict, "D");
  return nullptr;
}

// Pages are numbered from 1 and 0 means none. A stored page number counts from 0, so 4 stands for
// page 5.
int32_t TPDFDocument::GetDestPage(TPDFArray* Dest, bool Remote) {
  if (!Dest || Dest->Count() == 0) return 0;
  TPDFObject* target = Dest->GetItem(0);
  if (auto* page = dynamic_cast<TPDFIndRef*>(target)) return FindPage(page);
  const double number = NumberValue(target);
  // NaN fails every comparison and so needs its own test. The upper bound is checked before the
  // conversion, so that the added 1 still fits 32 bits.
  if (std::isnan(number) || number < 0 || number + 1 > std::numeric_limits<int32_t>::max()) return 0;
  const auto result = static_cast<int32_t>(std::lround(number)) + 1;
  // A page that did not exist when the destination was made; another
  // file's page number stays a number.
  if (!Remote && FPageTree && result <= FPageTree->GetPageCount())
    if (TPDFIndRef* page = FPageTree->CreatePageRef(result)) Dest->Replace(0, page);
  return result;
}

// A GoToR action needs an explicit array, and its page number stays as stored. Other actions, also
// those without S, are resolved within this document.
int32_t TPDFDocument::GetActionDestPage(TPDFDictionary* Action) {
  if (!Action) return 0;
  const auto* kind = dynamic_cast<const TPDFName*>(Action->FindValueByKeyName("S", true));
  TPDFObject* dest = Action->FindValueByKeyName("D", true);
  // Names of another file's destinations are not this file's to look up.
  if (kind && kind->Name() == "GoToR") return GetDestPage(dynamic_cast<TPDFArray*>(dest), true);
  return GetDestPage(ResolveDestination(dest), false);
}

// Counts the pages in front, so the first page gives 0 and the fifth gives 4. A nil reference
// gives 0 as well.
int32_t TPDFDocument::GetPageFromRef(TPDFIndRef* Ref) {
  std::unordered_set<const TPDFDictionary*> visited;
  return PagesBefore(Ref, visited);
}

}  // namespace folio::pdf
