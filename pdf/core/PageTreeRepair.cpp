// Repairing the shape of a page tree read from a file, so that every Count
// says how many pages its node really holds and every page can be reached
// once by number.
#include <functional>
#include <limits>

#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

class TPageTreeRepair {
public:
  TPageTreeRepair(TPDFStructure* Structure, const std::function<void(TPDFDictionary*)>& OnPageChecked)
      : S(Structure), FOnPageChecked(OnPageChecked) {}

  void Run(TPDFDictionary* Root) {
    FNodes.insert(Root);
    Node(Root, 0);
  }
  bool Changed = false;

private:
  int64_t Node(TPDFDictionary* NodeDict, int Depth);
  // Pages made in place of broken entries (blank pages, copies) are bounded,
  // so that a Kids array of millions of repeats cannot fill the memory.
  static constexpr int32_t kMaxMadePages = 65536;

  static bool IsNode(const TPDFDictionary* Dict) {
    const std::string type = Dict->DictType();
    return type == "Pages" || (type != "Page" && Dict->FindIndexByKeyName("Kids") >= 0);
  }
  // Registers Dict as a new indirect object in Kids' slot Index.
  TPDFIndRef* MakeIndirect(TPDFArray* Kids, int32_t Index, TPDFDictionary* Dict);
  TPDFDictionary* BlankPage();
  void SetParent(TPDFDictionary* Dict, const TPDFDictionary* Parent);
  void SetCount(TPDFDictionary* NodeDict, int64_t Count);

  // Whether Page is met for the first time. Indirect pages are known by
  // their number: a checked page may leave memory (OnPageChecked), and its
  // address may then be handed to another object.
  bool FirstVisit(const TPDFDictionary* Page) {
    return Page->IsIndirect() ? FPageNumbers.insert(Page->IndObjNum()).second : FDirectPages.insert(Page).second;
  }

  TPDFStructure* S;
  const std::function<void(TPDFDictionary*)>& FOnPageChecked;
  std::unordered_set<const TPDFDictionary*> FNodes;
  std::unordered_set<int32_t> FPageNumbers;
  std::unordered_set<const TPDFDictionary*> FDirectPages;
  int32_t FMadePages = 0;
};

TPDFIndRef* TPageTreeRepair::MakeIndirect(TPDFArray* Kids, int32_t Index, TPDFDictionary* Dict) {
  TPDFIndRef* ref = NewIndirectObject(Dict);
  if (ref) Kids->Replace(Index, ref);
  return ref;
}

TPDFDictionary* TPageTreeRepair::BlankPage() {
  TPDFDictionary* page = S->NewDictionary();
  page->Add("Type", S->NewCommonName("Page"));
  page->Add("Resources", S->NewDictionary());
  page->Add("MediaBox", S->NewIntArray({0, 0, 612, 792}));
  page->Add("CropBox", S->NewIntArray({0, 0, 612, 792}));
  page->Add("Rotate", S->NewNumeric(0));
  return page;
}

void TPageTreeRepair::SetParent(TPDFDictionary* Dict, const TPDFDictionary* Parent) {
  if (!Parent->IsIndirect()) return;
  const auto* parent = dynamic_cast<const TPDFIndRef*>(Dict->FindValueByKeyName("Parent"));
  if (parent && parent->ObjNum == Parent->IndObjNum() && parent->GenNum == Parent->IndGenNum()) return;
  Dict->Add("Parent", NewRefTo(Parent));
  Changed = true;
}

void TPageTreeRepair::SetCount(TPDFDictionary* NodeDict, int64_t Count) {
  const auto count = static_cast<double>(std::min<int64_t>(Count, std::numeric_limits<int32_t>::max()));
  const auto* current = FollowedValue<TPDFNumeric>(NodeDict, "Count");
  if (current && current->AsDouble() == count) return;
  NodeDict->Add("Count", S->NewNumeric(count));
  Changed = true;
}

int64_t TPageTreeRepair::Node(TPDFDictionary* NodeDict, int Depth) {
  auto* kids = FollowedValue<TPDFArray>(NodeDict, "Kids");
  if (!kids) {
    kids = S->NewArray();
    NodeDict->Add("Kids", kids);
    Changed = true;
  }
  int64_t total = 0;
  for (int32_t i = 0; i < kids->Count();) {
    TPDFObject* item = kids->GetItem(i);
    auto* ref = dynamic_cast<TPDFIndRef*>(item);
    auto* dict = dynamic_cast<TPDFDictionary*>(ref ? ref->Obj() : item);
    // A reference to nothing becomes a blank page, as the page lookup makes
    // it; anything else that is no dictionary holds no page.
    const bool missing = ref && !dict;
    if (missing && FMadePages < kMaxMadePages) {
      dict = BlankPage();
      ++FMadePages;
      ref = nullptr;
    }
    if (!dict) {
      kids->Delete(i);
      Changed = true;
      continue;
    }
    if (IsNode(dict)) {
      // A node met before closes a loop (or lists one subtree twice).
      if (Depth + 1 >= kMaxPageTreeDepth || !FNodes.insert(dict).second) {
        kids->Delete(i);
        Changed = true;
        continue;
      }
    } else if (!FirstVisit(dict)) {
      // One page listed twice: the second place gets a copy of its own.
      if (FMadePages >= kMaxMadePages) {
        kids->Delete(i);
        Changed = true;
        continue;
      }
      dict = dynamic_cast<TPDFDictionary*>(S->Decode(dict->Output()));
      ++FMadePages;
      ref = nullptr;
      if (!dict) {
        kids->Delete(i);
        Changed = true;
        continue;
      }
      FirstVisit(dict);
    }
    if (!ref) {
      // Kids hold references only.
      if (!MakeIndirect(kids, i, dict)) {
        kids->Delete(i);
        Changed = true;
        continue;
      }
      if (!IsNode(dict)) FirstVisit(dict);
      Changed = true;
    }
    SetParent(dict, NodeDict);
    if (IsNode(dict)) {
      total += Node(dict, Depth + 1);
    } else {
      if (dict->DictType() != "Page") {
        dict->Add("Type", S->NewCommonName("Page"));
        Changed = true;
      }
      ++total;
      if (FOnPageChecked) FOnPageChecked(dict);
    }
    ++i;
  }
  SetCount(NodeDict, total);
  return total;
}

}  // namespace

bool RepairPageTree(TPDFDictionary* Root, const std::function<void(TPDFDictionary*)>& OnPageChecked) {
  if (!Root) return false;
  TPageTreeRepair repair(Root->Owner(), OnPageChecked);
  repair.Run(Root);
  return repair.Changed;
}

}  // namespace folio::pdf
