// Walks over the page tree that the page operations share. Files may hold
// cycles in Kids or Parent entries, or absurdly deep trees: every walk
// enters a node once and stops at kMaxPageTreeDepth.
#include <algorithm>
#include <cmath>
#include <limits>

#include "pdf/core/PageTree.h"

namespace folio::pdf {

// Resolves references, creates them, and walks the page tree both upwards and downwards. The
// upward walks follow Parent from a page to find inherited entries. The downward walks go through
// Kids, either visiting the pages in order or using each node's Count to skip to one page number.
// Sets of visited nodes and a depth limit make the walks end on damaged trees. FindPageParent also
// leaves the numbers of the last reference it tried in PageObjNum and PageGenNum.
TPDFObject* FollowRef(TPDFObject* Value) {
  if (auto* ref = dynamic_cast<TPDFIndRef*>(Value)) return ref->Obj();
  return Value;
}

// NaN marks a value that is no number, which keeps a real 0 distinct. NaN compares unequal even to
// itself, so callers need std::isnan.
double NumberValue(const TPDFObject* Value) {
  if (const auto* number = dynamic_cast<const TPDFNumeric*>(Value)) return number->AsDouble();
  return std::numeric_limits<double>::quiet_NaN();
}

// A negative Count is read as 0, so that adding it never moves a page counter backwards.
int32_t NodeCount(const TPDFDictionary* Node) { return std::max(0, Node->IntValue("Count")); }

// The result begins with Start and holds at most kMaxPageTreeDepth ancestors after it. A Parent
// loop ends at the first node seen again.
std::vector<TPDFDictionary*> PageAncestorChain(TPDFDictionary* Start) {
  std::vector<TPDFDictionary*> chain;
  std::unordered_set<const TPDFDictionary*> seen;
  for (TPDFDictionary* node = Start; node && chain.size() <= kMaxPageTreeDepth && seen.insert(node).second;
       node = FollowedValue<TPDFDictionary>(node, "Parent")) {
    chain.push_back(node);
  }
  return chain;
}

namespace {

// Visit receives the Kids item as stored, the page dictionary and the node that lists it. Only
// nodes are recorded in Visited, so a page listed twice is visited twice. Visit must not add or
// remove Kids entries while the loop runs over them.
void ForEachPageIn(TPDFDictionary* Node, int Depth, std::unordered_set<const TPDFObject*>& Visited,
                   const TPageVisitor& Visit) {
  auto* kids = FollowedValue<TPDFArray>(Node, "Kids");
  if (!kids || Depth >= kMaxPageTreeDepth) return;
  for (TPDFObject* item : kids->Items) {
    auto* dict = dynamic_cast<TPDFDictionary*>(FollowRef(item));
    if (!dict) continue;
    const std::string type = dict->DictType();
    if (type == "Pages") {
      if (Visited.insert(dict).second) ForEachPageIn(dict, Depth + 1, Visited, Visit);
    } else if (type == "Page") {
      Visit(item, dict, Node);
    }
  }
}

}  // namespace

void ForEachPage(TPDFDictionary* Root, const TPageVisitor& Visit) {
  if (!Root) return;
  std::unordered_set<const TPDFObject*> visited{Root};
  ForEachPageIn(Root, 0, visited, Visit);
}

std::vector<TPageNode> CollectPageNodes(TPDFDictionary* Root) {
  std::vector<TPageNode> pages;
  ForEachPage(Root, [&](TPDFObject* Item, TPDFDictionary*, TPDFDictionary* Parent) {
    // A page stored directly in Kids has no reference and is recorded with a null one.
    pages.push_back({dynamic_cast<TPDFIndRef*>(Item), Parent});
  });
  return pages;
}

// The structure's OnNewIndObj handler assigns the object and generation numbers. Without an
// object, an owner or a handler the result is null, so callers must test it.
TPDFIndRef* NewIndirectObject(TPDFObject* Obj, bool ForOneEntry) {
  TPDFStructure* s = Obj ? Obj->Owner() : nullptr;
  if (!s || !s->OnNewIndObj) return nullptr;
  int32_t objNum = 0, genNum = 0;
  s->OnNewIndObj(s, objNum, genNum, Obj);
  return ForOneEntry ? s->NewEntryRef(objNum, genNum) : s->NewIndirectRef(objNum, genNum);
}

// A direct object has no number to refer to, so it gives null.
TPDFIndRef* NewRefTo(const TPDFObject* Obj) {
  if (!Obj || !Obj->IsIndirect()) return nullptr;
  return Obj->Owner()->NewIndirectRef(Obj->IndObjNum(), Obj->IndGenNum());
}

TPDFIndRef* NewEntryRefTo(const TPDFObject* Obj) {
  if (!Obj || !Obj->IsIndirect()) return nullptr;
  return Obj->Owner()->NewEntryRef(Obj->IndObjNum(), Obj->IndGenNum());
}

// The nearest value wins, starting with Dict itself. The climb goes on only through a Parent that
// is a reference to a dictionary.
TPDFObject* TPDFPageTree::FindInheritedValue(TPDFDictionary* Dict, std::string_view Key) {
  std::unordered_set<const TPDFDictionary*> seen;
  for (TPDFDictionary* node = Dict; node && seen.size() <= kMaxPageTreeDepth && seen.insert(node).second;) {
    if (TPDFObject* value = node->FindValueByKeyName(Key)) return value;
    auto* parent = dynamic_cast<TPDFIndRef*>(node->FindValueByKeyName("Parent"));
    node = parent ? dynamic_cast<TPDFDictionary*>(parent->Obj()) : nullptr;
  }
  return nullptr;
}

// PageNum is 1-based. Parent and Index are written only when the page is found; on a null result
// they keep their old values.
TPDFArray* TPDFPageTree::FindPageParent(int32_t PageNum, TPDFDictionary*& Parent, int32_t& Index) {
  if (PageNum < 1 || PageNum > GetPageCount()) return nullptr;
  TPDFArray* kids = KidsArray();
  if (!kids) return nullptr;
  int32_t counter = 0;
  std::unordered_set<const TPDFObject*> visited{FPagesDict};
  return FindPageParentIn(kids, FPagesDict, PageNum, counter, 0, visited, Parent, Index);
}

// Like the page lookup, without repairs; the node whose Kids hold the page
// is its parent, whatever the page's own Parent entry says, so that Counts
// change along the path the page really lives on.
TPDFArray* TPDFPageTree::FindPageParentIn(TPDFArray* Kids, TPDFDictionary* Node, int32_t PageNum, int32_t& Counter,
                                          int Depth, std::unordered_set<const TPDFObject*>& Visited,
                                          TPDFDictionary*& Parent, int32_t& Index) {
  if (Depth >= kMaxPageTreeDepth) return nullptr;
  for (int32_t i = 0; i < Kids->Count(); ++i) {
    auto* entry = dynamic_cast<TPDFIndRef*>(Kids->GetItem(i));
    if (!entry) continue;
    PageObjNum = entry->ObjNum;
    PageGenNum = entry->GenNum;
    auto* dict = dynamic_cast<TPDFDictionary*>(entry->Obj());
    if (!dict) continue;
    const std::string type = dict->DictType();
    if (type == "Pages") {
      const int32_t count = NodeCount(dict);
      // Skips a whole subtree by its Count. With subtrees of 3 and 4 pages and PageNum 5, the
      // first is passed (3 is below 5) and the second entered (7 is not). The 64-bit sum cannot
      // overflow on a huge Count.
      if (static_cast<int64_t>(Counter) + count < PageNum) {
        Counter += count;
        continue;
      }
      auto* subKids = FollowedValue<TPDFArray>(dict, "Kids");
      if (!subKids || !Visited.insert(dict).second) continue;
      // The search does not come back to later siblings, so it relies on Count matching the pages
      // the subtree holds.
      return FindPageParentIn(subKids, dict, PageNum, Counter, Depth + 1, Visited, Parent, Index);
    }
    if (type == "Page") {
      if (Counter + 1 == PageNum) {
        Parent = Node;
        // Index is 1-based too: a page in the first Kids slot gives 1, so subtract 1 before
        // indexing the returned array.
        Index = i + 1;
        return Kids;
      }
      ++Counter;
    }
  }
  return nullptr;
}

}  // namespace folio::pdf
