// Name trees and number trees, worked on in place.
#include "pdf/core/NameTree.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "pdf/core/PageTree.h"

namespace folio::pdf {
namespace {

// A key given as an indirect reference is no string here and is not matched.
const TPDFString* AsString(const TPDFObject* Item) { return dynamic_cast<const TPDFString*>(Item); }

// The bytes of a string item, empty for anything else.
std::string_view StringBytes(const TPDFObject* Item) {
  const TPDFString* string = AsString(Item);
  return string ? std::string_view(string->AsString()) : std::string_view();
}

// The index of the last pair's key; an odd last item is no key.
int32_t LastKeyIndex(const TPDFArray& Names) { return (Names.Count() / 2 - 1) * 2; }

// The node's Limits when it is an array of exactly two items, else nil.
TPDFArray* PairLimits(const TPDFDictionary& Node) {
  auto* limits = FollowedValue<TPDFArray>(&Node, "Limits");
  return limits && limits->Count() == 2 ? limits : nullptr;
}

// Descends by Limits and returns the value as stored, a reference left unfollowed. The start node
// must be the dictionary itself, and a node must have exactly one of Kids and Names; both or
// neither end the search with nil.
TPDFObject* Lookup(TPDFObject* Node, std::string_view Name, int Depth) {
  auto* dict = dynamic_cast<TPDFDictionary*>(Node);
  if (!dict || Depth > kMaxNameTreeDepth) return nullptr;
  const bool hasKids = dict->FindIndexByKeyName("Kids") >= 0;
  const bool hasNames = dict->FindIndexByKeyName("Names") >= 0;
  if (hasKids == hasNames) return nullptr;
  if (hasNames) {
    auto* names = FollowedValue<TPDFArray>(dict, "Names");
    if (!names) return nullptr;
    TPDFObject* found = nullptr;
    // Runs to the end, so of equal keys the last pair gives the value.
    for (int32_t i = 0; i + 1 < names->Count(); i += 2)
      if (AsString(names->GetItem(i)) && StringBytes(names->GetItem(i)) == Name) found = names->GetItem(i + 1);
    return found;
  }
  auto* kids = FollowedValue<TPDFArray>(dict, "Kids");
  if (!kids) return nullptr;
  for (int32_t i = 0; i < kids->Count(); ++i) {
    if (!dynamic_cast<TPDFIndRef*>(kids->GetItem(i))) continue;
    auto* kid = dynamic_cast<TPDFDictionary*>(FollowRef(kids->GetItem(i)));
    if (!kid) continue;
    const TPDFArray* limits = PairLimits(*kid);
    if (!limits || !AsString(limits->GetItem(0)) || !AsString(limits->GetItem(1))) continue;
    // Both bounds are inclusive: Limits (b) (f) cover b, d and f, but not g.
    if (NameTreeKeyLess(Name, StringBytes(limits->GetItem(0))) ||
        NameTreeKeyLess(StringBytes(limits->GetItem(1)), Name))
      continue;
    // Only the first kid whose Limits cover the name is searched; a cycle
    // of Kids ends at the depth limit.
    return Lookup(kid, Name, Depth + 1);
  }
  return nullptr;
}

// Walks depth first and appends pairs in the order met, unsorted. Visited spans the whole walk, so
// a node reached twice gives its pairs once and a cycle of Kids ends. A Kids array hides the same
// node's Nums.
void CollectNumbers(TPDFDictionary* Node, TPDFNumTreeList& List, std::unordered_set<const TPDFDictionary*>& Visited,
                    int Depth) {
  if (!Node || Depth > kMaxNameTreeDepth || !Visited.insert(Node).second) return;
  if (auto* kids = FollowedValue<TPDFArray>(Node, "Kids")) {
    for (int32_t i = 0; i < kids->Count(); ++i) {
      if (!dynamic_cast<TPDFIndRef*>(kids->GetItem(i))) continue;
      CollectNumbers(dynamic_cast<TPDFDictionary*>(FollowRef(kids->GetItem(i))), List, Visited, Depth + 1);
    }
    return;
  }
  auto* nums = FollowedValue<TPDFArray>(Node, "Nums");
  if (!nums || nums->Count() < 2) return;
  for (int32_t i = 0; i + 1 < nums->Count(); ++i)
    if (const auto* number = dynamic_cast<const TPDFNumeric*>(nums->GetItem(i)))
      List.push_back({number->AsInteger(), nums->GetItem(i + 1)});
}

}  // namespace

// Unsigned byte order, with a string before any longer one that begins with it: "ab" comes before
// "abc". memcmp is skipped when there is nothing to compare, since an empty view may hold a null
// pointer.
bool NameTreeKeyLess(std::string_view A, std::string_view B) {
  const size_t common = std::min(A.size(), B.size());
  const int order = common == 0 ? 0 : std::memcmp(A.data(), B.data(), common);
  return order < 0 || (order == 0 && A.size() < B.size());
}

// ------------------------------------------------------------ TPDFNameTree

TPDFNameTree::TPDFNameTree(TPDFStructure* Parent, TPDFDictionary* Root) : FRoot(Root), FStructure(Parent) {
  // An empty root becomes a leaf, so that AddKey has an array for the first key. Without a root
  // FLeaves stays empty and adding does nothing.
  if (FRoot && FRoot->Count() == 0) FRoot->Add("Names", FStructure->NewArray());
  FSingleNode = FRoot && FRoot->FindIndexByKeyName("Names") >= 0;
  std::vector<TPDFDictionary*> path;
  std::vector<const TPDFDictionary*> visited;
  // The leaf list is built once, here, and points to the arrays themselves: pairs changed in place
  // show up later, leaves hung into the tree from elsewhere do not.
  if (FRoot) CollectLeaves(FRoot, path, visited);
}

// Lists the leaves in Kids order, each with a copy of the nodes between it and the root, whose
// Limits AddKey must widen. A node with several parents is listed once, with the path that reached
// it first.
void TPDFNameTree::CollectLeaves(TPDFDictionary* Node, std::vector<TPDFDictionary*>& Path,
                                 std::vector<const TPDFDictionary*>& Visited) {
  if (Path.size() > static_cast<size_t>(kMaxNameTreeDepth)) return;
  if (std::find(Visited.begin(), Visited.end(), Node) != Visited.end()) return;
  Visited.push_back(Node);
  if (auto* kids = FollowedValue<TPDFArray>(Node, "Kids")) {
    // The root of a PDF name tree carries no Limits, so it is kept off the path. The pop below
    // must use the same test.
    if (Node != FRoot) Path.push_back(Node);
    for (int32_t i = 0; i < kids->Count(); ++i) {
      if (!dynamic_cast<TPDFIndRef*>(kids->GetItem(i))) continue;
      if (auto* kid = dynamic_cast<TPDFDictionary*>(FollowRef(kids->GetItem(i)))) CollectLeaves(kid, Path, Visited);
    }
    if (Node != FRoot) Path.pop_back();
  } else if (auto* names = FollowedValue<TPDFArray>(Node, "Names")) {
    FLeaves.push_back({Node, names, Path});
  }
}

// Searches the leaves without using Limits, so a key outside its node's range is still found. The
// last match wins, but a reference value goes before other values: [(a) 1 (a) 5 0 R (a) 7] gives
// index 2. Index 4 would come back only if no value were a reference and AnyValue were set.
TPDFNameTree::TPosition TPDFNameTree::FindPosition(std::string_view Name, bool AnyValue) const {
  TPosition found, foundAny;
  for (size_t leaf = 0; leaf < FLeaves.size(); ++leaf) {
    const TPDFArray& names = *FLeaves[leaf].Names;
    for (int32_t i = 0; i + 1 < names.Count(); i += 2) {
      if (!AsString(names.GetItem(i)) || StringBytes(names.GetItem(i)) != Name) continue;
      foundAny = {static_cast<int32_t>(leaf), i};
      if (dynamic_cast<TPDFIndRef*>(names.GetItem(i + 1))) found = foundAny;
    }
  }
  return found.Leaf < 0 && AnyValue ? foundAny : found;
}

// Item 0 is the lower bound, 1 the upper. An existing string is changed in place, so whatever else
// holds that string object sees the new text.
void TPDFNameTree::SetLimit(TPDFDictionary& Node, int32_t Item, std::string_view Name) {
  TPDFArray* limits = PairLimits(Node);
  if (!limits) return;
  if (auto* string = dynamic_cast<TPDFString*>(limits->GetItem(Item))) {
    string->SetTo(Name);
  } else {
    limits->Replace(Item, FStructure->NewString(Name));
  }
}

// Bounds only move outwards: adding (h) under Limits (b) (f) gives (b) (h).
void TPDFNameTree::WidenPathLimits(const TLeaf& Leaf, std::string_view Name) {
  // Viewers descend by Limits: a key outside an ancestor's range is never
  // found unless every kid on the way covers it.
  for (TPDFDictionary* node : Leaf.Path) {
    const TPDFArray* limits = PairLimits(*node);
    if (!limits) continue;
    if (AsString(limits->GetItem(0)) && NameTreeKeyLess(Name, StringBytes(limits->GetItem(0))))
      SetLimit(*node, 0, Name);
    if (AsString(limits->GetItem(1)) && NameTreeKeyLess(StringBytes(limits->GetItem(1)), Name))
      SetLimit(*node, 1, Name);
  }
}

// Puts the pair into the first leaf whose upper bound lies above Name, else at the end of the last
// leaf. With leaves (a) to (c) and (f) to (k), key (d) goes to the front of the second, whose
// lower bound becomes (d). An equal key already there is not replaced, so adding a name twice
// leaves two pairs.
void TPDFNameTree::AddKey(std::string_view Name, TPDFObject* Value) {
  if (FLeaves.empty()) return;
  for (const TLeaf& leaf : FLeaves) {
    TPDFArray& names = *leaf.Names;
    std::string_view lower;
    std::string_view upper;
    // A Limits array without exactly two items leaves both bounds empty and the leaf is passed
    // over; only a leaf with no Limits array is measured by its own first and last keys.
    if (const TPDFArray* limits = PairLimits(*leaf.Dict)) {
      lower = StringBytes(limits->GetItem(0));
      upper = StringBytes(limits->GetItem(1));
    } else if (!FollowedValue<TPDFArray>(leaf.Dict, "Limits") && names.Count() >= 2) {
      lower = StringBytes(names.GetItem(0));
      upper = StringBytes(names.GetItem(LastKeyIndex(names)));
    }
    if (lower.empty() || upper.empty() || !NameTreeKeyLess(Name, upper)) continue;

    int32_t at = 0;
    for (int32_t i = 0; i + 1 < names.Count(); i += 2)
      if (AsString(names.GetItem(i)) && NameTreeKeyLess(StringBytes(names.GetItem(i)), Name)) at = i + 2;
    // The value goes in first; the key then takes the same index and pushes the value behind it.
    names.Insert(at, Value);
    names.Insert(at, FStructure->NewString(Name));
    if (at == 0) {
      if (!FollowedValue<TPDFArray>(leaf.Dict, "Limits")) {
        const std::string last(StringBytes(names.GetItem(LastKeyIndex(names))));
        // The bounds are new strings, not the key objects, because SetLimit rewrites them in
        // place.
        leaf.Dict->Add("Limits", FStructure->NewArray({FStructure->NewString(Name), FStructure->NewString(last)}));
      }
      SetLimit(*leaf.Dict, 0, Name);
    }
    WidenPathLimits(leaf, Name);
    return;
  }
  // After the last pair: before an item left over at the end of a Names
  // array of odd length, where the key would read as a value.
  const TLeaf& last = FLeaves.back();
  // Five items give 4; an empty Names gives 0, which is how the first key of a new tree gets in.
  const int32_t at = last.Names->Count() - last.Names->Count() % 2;
  last.Names->Insert(at, Value);
  last.Names->Insert(at, FStructure->NewString(Name));
  SetLimit(*last.Dict, 1, Name);
  WidenPathLimits(last, Name);
}

// The kind of value does not matter, so this can be true where FindKey, which wants a reference,
// gives nil.
bool TPDFNameTree::HasKey(std::string_view Name) const {
  for (const TLeaf& leaf : FLeaves)
    for (int32_t i = 0; i + 1 < leaf.Names->Count(); i += 2)
      if (StringBytes(leaf.Names->GetItem(i)) == Name) return true;
  return false;
}

TPDFIndRef* TPDFNameTree::FindKey(std::string_view Name) const {
  const TPosition position = FindPosition(Name);
  if (position.Leaf < 0) return nullptr;
  return dynamic_cast<TPDFIndRef*>(FLeaves[position.Leaf].Names->GetItem(position.Index + 1));
}

// Once the key is gone its value has moved to the same index, hence the repeated call. Limits are
// not narrowed, and an emptied leaf stays in the list.
bool TPDFNameTree::DeletePair(const TPosition& Position) {
  if (Position.Leaf < 0) return false;
  TPDFArray& names = *FLeaves[Position.Leaf].Names;
  names.Delete(Position.Index);
  names.Delete(Position.Index);
  return true;
}

// Removes one pair, and only one whose value is a reference; other pairs of the same name stay.
bool TPDFNameTree::DeleteKey(std::string_view Name) { return DeletePair(FindPosition(Name)); }

TPDFObject* TPDFNameTree::FindValue(std::string_view Name) const {
  const TPosition position = FindPosition(Name, true);
  return position.Leaf < 0 ? nullptr : FLeaves[position.Leaf].Names->GetItem(position.Index + 1);
}

bool TPDFNameTree::DeleteKeyWithAnyValue(std::string_view Name) { return DeletePair(FindPosition(Name, true)); }

// Uses the same walk and test as KeyName, whose valid numbers therefore run from 1 to this count.
int32_t TPDFNameTree::KeyCount() const {
  int32_t count = 0;
  for (const TLeaf& leaf : FLeaves)
    for (int32_t i = 0; i + 1 < leaf.Names->Count(); i += 2)
      if (AsString(leaf.Names->GetItem(i))) ++count;
  return count;
}

// Index starts at 1; zero, a negative or too large a number gives an empty string. Adding or
// deleting a pair shifts the numbers of the keys after it.
std::string TPDFNameTree::KeyName(int32_t Index) const {
  int32_t count = 0;
  for (const TLeaf& leaf : FLeaves)
    for (int32_t i = 0; i + 1 < leaf.Names->Count(); i += 2)
      if (AsString(leaf.Names->GetItem(i)) && ++count == Index) return std::string(StringBytes(leaf.Names->GetItem(i)));
  return {};
}

// ------------------------------------------------------------- lookups

TPDFObject* FindInNameTree(TPDFObject* Node, std::string_view Name) { return Lookup(Node, Name, 0); }

// ------------------------------------------------------------ number trees

void SetNumberTreeEntry(TPDFStructure& Structure, TPDFDictionary& Node, int32_t Key, TPDFObject* Value) {
  // Only this node's own Nums is edited; Kids are not followed.
  auto* nums = FollowedValue<TPDFArray>(&Node, "Nums");
  if (!nums) {
    Node.DeleteEntryByKeyName("Nums");
    Node.Add("Nums", Structure.NewArray({Structure.NewNumeric(Key), Value}));
    return;
  }
  // Ends as the index of Key itself or of the last smaller key. With neither it stays -2, which
  // the +2 below turns into index 0, the front.
  int32_t position = -2;
  bool exact = false;
  for (int32_t i = 0; i < nums->Count(); ++i) {
    const auto* number = dynamic_cast<const TPDFNumeric*>(nums->GetItem(i));
    if (!number) continue;
    const int32_t num = number->AsInteger();
    if (num < Key) {
      position = i;
      exact = false;
    } else if (num == Key) {
      position = i;
      exact = true;
    }
  }
  if (exact) {
    if (position + 1 < nums->Count()) {
      nums->Replace(position + 1, Value);
    } else {
      nums->Add(Value);
    }
    return;
  }
  // A Nums that ends in a key without its value puts the pair at the end.
  const int32_t at = std::min(position + 2, nums->Count());
  // Key 3 put into [0 A 5 B] has position 0, so the pair goes in at 2 and gives [0 A 3 V 5 B].
  nums->Insert(at, Value);
  nums->Insert(at, Structure.NewNumeric(Key));
}

// Node may be a reference or the dictionary itself; pairs are added after what List already holds.
void CollectNumberTree(TPDFObject* Node, TPDFNumTreeList& List) {
  std::unordered_set<const TPDFDictionary*> visited;
  CollectNumbers(dynamic_cast<TPDFDictionary*>(FollowRef(Node)), List, visited, 0);
}

}  // namespace folio::pdf
