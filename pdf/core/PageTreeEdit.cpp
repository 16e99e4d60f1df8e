// Changing the tree's shape: inserting blank pages, deleting, moving, hiding
// and copying pages. Counts on the way to the root follow every change.
#include <algorithm>
#include <exception>

#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

// Room reserved ahead for a large insertion is only a hint; it never grows
// beyond this many slots at once.
constexpr int64_t kMaxReserve = int64_t{1} << 20;

int32_t ReserveHint(int64_t Wanted) { return static_cast<int32_t>(std::clamp<int64_t>(Wanted, 0, kMaxReserve)); }

const std::string_view kCategories[] = {"Font", "XObject", "Properties", "ExtGState", "Shading", "ColorSpace"};

// Everything reachable from Start, references followed, without climbing to
// pages ("Parent", an annotation's "P") or entering other page dictionaries.
void MarkReachable(TPDFObject* Start, std::unordered_set<const TPDFObject*>& Reached) {
  std::vector<TPDFObject*> pending{Start};
  while (!pending.empty()) {
    TPDFObject* obj = FollowRef(pending.back());
    pending.pop_back();
    if (!obj || !Reached.insert(obj).second) continue;
    if (auto* stream = dynamic_cast<TPDFStream*>(obj)) obj = stream->Dictionary();
    if (auto* dict = dynamic_cast<TPDFDictionary*>(obj)) {
      const std::string type = dict->DictType();
      if (dict != Start && (type == "Page" || type == "Pages")) continue;
      for (const TPDFEntry& entry : dict->Entries) {
        if (!entry.Key || entry.Key->Name() == "Parent" || entry.Key->Name() == "P") continue;
        pending.push_back(entry.Value);
      }
    } else if (auto* array = dynamic_cast<TPDFArray*>(obj)) {
      pending.insert(pending.end(), array->Items.begin(), array->Items.end());
    }
  }
}

}  // namespace

void TPDFPageTree::AdjustPageCounts(TPDFDictionary* Node, int32_t Delta) {
  for (TPDFDictionary* node : PageAncestorChain(Node)) {
    if (auto* count = FollowedValue<TPDFNumeric>(node, "Count"))
      count->SetTo(static_cast<double>(int64_t{count->AsInteger()} + Delta));
  }
}

TPDFDictionary* TPDFPageTree::NewPageDict(TPDFDictionary* Parent, double Width, double Height) {
  TPDFStructure* s = FStructure;
  TPDFDictionary* page = s->NewDictionary();
  page->Add("Type", s->NewCommonName("Page"));
  if (TPDFIndRef* parent = NewEntryRefTo(Parent)) page->Add("Parent", parent);
  page->Add("MediaBox", s->NewDoubleArray({0, 0, Width, Height}));
  page->Add("CropBox", s->NewDoubleArray({0, 0, Width, Height}));
  page->Add("Rotate", s->NewNumeric(0));
  page->Add("Resources", s->Decode("<< /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"));
  page->Add("Contents", s->NewArray());
  return page;
}

void TPDFPageTree::NewPages(int32_t StartPos, int32_t PageCount, double NewPageWidth, double NewPageHeight) {
  FlushLayer();
  const int32_t total = GetPageCount();
  TPDFArray* kids = nullptr;
  TPDFDictionary* parent = nullptr;
  int32_t index = 0;
  if (FPagesDict && PageCount >= 1) {
    if (StartPos == 1 || StartPos == total + 1) {
      kids = KidsArray();
      parent = FPagesDict;
      index = StartPos == 1 ? 0 : (kids ? kids->Count() : 0);
    } else {
      kids = FindPageParent(StartPos - 1, parent, index);
    }
  }
  if (kids && FStructure->OnNewIndObj) {
    kids->ReserveItems(ReserveHint(PageCount));
    // Cached pages from StartPos on move up by the number inserted.
    std::unordered_map<int32_t, TPDFDictionary*> moved;
    for (const auto& [number, page] : FKnownPages)
      moved[number >= StartPos ? static_cast<int32_t>(std::min<int64_t>(int64_t{number} + PageCount, INT32_MAX))
                               : number] = page;
    FKnownPages = std::move(moved);
    AdjustPageCounts(parent, PageCount);
    FStructure->ReserveObjects(ReserveHint(int64_t{PageCount} * 26));
    for (int32_t k = 0; k < PageCount; ++k) {
      TPDFDictionary* page = NewPageDict(parent, NewPageWidth, NewPageHeight);
      TPDFIndRef* ref = NewIndirectObject(page);
      if (!ref) break;
      FKnownPages[static_cast<int32_t>(std::min<int64_t>(int64_t{StartPos} + k, INT32_MAX))] = page;
      kids->Insert(index++, ref);
      TPDFIndRef* layerRef = nullptr;
      if (NewLayerStream(layerRef)) {
        static_cast<TPDFArray*>(page->FindValueByKeyName("Contents"))->Add(layerRef);
        CountUse(layerRef, 1);
      }
    }
  }
  SetPage(StartPos);
}

void TPDFPageTree::DeletePages(int32_t StartPage, int32_t PageCount) {
  FlushLayer();
  if (!FPagesDict || PageCount < 1) return;
  std::vector<TPageNode> nodes = CollectPageNodes(FPagesDict);
  nodes.resize(std::min<size_t>(nodes.size(), static_cast<size_t>(NodeCount(FPagesDict))));
  RemoveUnsharedResources(StartPage, PageCount);

  const int64_t endPage = int64_t{StartPage} + PageCount - 1;
  for (int64_t i = StartPage; i <= endPage && i <= GetPageCount(); ++i) {
    SetPage(static_cast<int32_t>(i));
    // A page without content has none to empty: no layer is made for it.
    if (FPage != i || FPageContent.empty()) continue;
    CombineLayers();
    // A layer that another page still shows keeps its data.
    if (!FPageContent.empty() && !IsSharedStream(FPageContent.front())) FPageContent.front()->SetTo("", false);
  }

  for (int64_t i = int64_t{StartPage} - 1; i <= endPage - 1 && i < static_cast<int64_t>(nodes.size()); ++i) {
    if (i < 0) continue;
    const TPageNode& node = nodes[static_cast<size_t>(i)];
    if (!node.Page || !node.Parent) continue;
    if (auto* kids = FollowedValue<TPDFArray>(node.Parent, "Kids")) kids->DeleteObj(node.Page);
    for (TPDFDictionary* ancestor : PageAncestorChain(node.Parent)) {
      auto* count = FollowedValue<TPDFNumeric>(ancestor, "Count");
      if (count && count->AsDouble() > 0) count->SetTo(std::max(0, count->AsInteger() - 1));
    }
  }
  // The pages taken out name their streams no more.
  ContentsChanged();
}

void TPDFPageTree::RemoveUnsharedResources(int32_t StartPage, int32_t PageCount) {
  FlushLayer();
  const int32_t total = GetPageCount();
  const int64_t endPage = int64_t{StartPage} + PageCount - 1;
  auto inRange = [&](int32_t page) { return page >= StartPage && page <= endPage; };

  // Whatever a kept page can show stays: its resources with everything they
  // use (fonts' programs, forms' own resources) and its annotations.
  std::unordered_set<const TPDFObject*> kept;
  for (int32_t page = 1; page <= total; ++page) {
    if (inRange(page)) continue;
    SetPage(page);
    if (FPage != page) continue;
    if (TPDFDictionary* resources = GetResources()) MarkReachable(resources, kept);
    if (TPDFObject* annots = FPageDict->FindValueByKeyName("Annots")) MarkReachable(annots, kept);
  }

  std::vector<TPDFObject*> candidates;
  std::unordered_set<const TPDFObject*> candidateSet;
  for (int32_t page = std::max(1, StartPage); page <= endPage && page <= total; ++page) {
    SetPage(page);
    if (FPage != page) continue;
    TPDFDictionary* resources = GetResources();
    if (!resources) continue;
    for (std::string_view category : kCategories) {
      auto* names = FollowedValue<TPDFDictionary>(resources, category);
      if (!names) continue;
      for (const TPDFEntry& entry : names->Entries) {
        TPDFObject* value = FollowRef(entry.Value);
        if (value && !kept.contains(value) && candidateSet.insert(value).second) candidates.push_back(value);
      }
    }
  }

  for (TPDFObject* candidate : candidates) {
    auto* stream = dynamic_cast<TPDFStream*>(candidate);
    if (!stream) continue;
    try {
      stream->SetTo("123", false);
    } catch (const std::exception&) {
      // The next candidate still gets its turn.
    }
  }
}

void TPDFPageTree::MovePage(int32_t OldPosition, int32_t NewPosition) {
  FlushLayer();
  auto* rootCount = FollowedValue<TPDFNumeric>(FPagesDict, "Count");
  if (!rootCount) return;
  const int32_t b = rootCount->AsInteger();
  if (OldPosition < 1 || OldPosition > b) return;
  NewPosition = std::clamp(NewPosition, 1, b);

  TPDFDictionary* parent1 = nullptr;
  int32_t index1 = 0;
  TPDFArray* kids1 = FindPageParent(OldPosition, parent1, index1);
  auto* ref = kids1 ? dynamic_cast<TPDFIndRef*>(kids1->GetItem(index1 - 1)) : nullptr;
  if (!ref) return;
  const int32_t removedAt = kids1->ItemIndexMatch(ref);
  kids1->Delete(removedAt);
  AdjustPageCounts(parent1, -1);
  ForgetPages();

  TPDFDictionary* parent2 = nullptr;
  int32_t index2 = 0;
  TPDFArray* kids2 = nullptr;
  if (NewPosition == GetPageCount() + 1) {
    kids2 = FindPageParent(NewPosition - 1, parent2, index2);
    ++index2;
  } else {
    kids2 = FindPageParent(NewPosition, parent2, index2);
  }
  if (!kids2) {
    // The new place cannot be resolved: the page goes back where it was.
    kids1->Insert(std::min(removedAt, kids1->Count()), ref);
    AdjustPageCounts(parent1, +1);
    return;
  }
  kids2->Insert(index2 - 1, ref);
  AdjustPageCounts(parent2, +1);

  // A new reference rather than an edit in place: the old one may also be
  // the catalog's Pages entry or another page's Parent.
  auto* page = dynamic_cast<TPDFDictionary*>(ref->Obj());
  if (page && dynamic_cast<TPDFIndRef*>(page->FindValueByKeyName("Parent"))) {
    if (TPDFIndRef* parentRef = NewRefTo(parent2)) page->Add("Parent", parentRef);
  }
}

void TPDFPageTree::HidePage() {
  FlushLayer();
  TPDFDictionary* parent = nullptr;
  int32_t index = 0;
  TPDFArray* kids = FindPageParent(FPage, parent, index);
  if (!kids) return;
  kids->Delete(index - 1);
  if (parent) AdjustPageCounts(parent, -1);
  ForgetPages();
  ContentsChanged();
}

void TPDFPageTree::ClonePages(int32_t StartPage, int32_t EndPage, int32_t RepeatCount) {
  FlushLayer();
  const int32_t before = GetPageCount();
  // The uses are counted before the copies exist, and a copy's entry that
  // its source shares counts once the copy has its new layer: the copy gets
  // that one layer after the shared stream, as when nothing is shared.
  CountStreamUses();
  std::vector<int32_t> shared;
  if (StartPage >= 1 && StartPage <= EndPage && EndPage <= before) {
    for (int32_t r = 0; r < RepeatCount; ++r)
      for (int32_t p = StartPage; p <= EndPage; ++p) ClonePage(p, shared);
  }
  for (int32_t p = before + 1; p <= GetPageCount(); ++p) {
    SetPage(p);
    NewLayer();
  }
  for (const int32_t number : shared) CountUse(number, 1);
  SetPage(before + 1);
}

void TPDFPageTree::ClonePage(int32_t PageNum, std::vector<int32_t>& SharedEntries) {
  TPDFArray* kids = KidsArray();
  auto* count = FollowedValue<TPDFNumeric>(FPagesDict, "Count");
  if (!kids || !count || !FStructure->OnNewIndObj) return;
  TPDFDictionary* page = GetPage(PageNum);
  if (!page) return;
  auto* copy = dynamic_cast<TPDFDictionary*>(FStructure->Decode(page->Output()));
  if (!copy) return;

  // The copy lives right under the root: what the page inherits from nodes
  // below the root would otherwise be lost.
  const std::vector<TPDFDictionary*> chain = PageAncestorChain(page);
  for (std::string_view key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
    if (copy->FindIndexByKeyName(key) >= 0) continue;
    for (size_t i = 1; i < chain.size() && chain[i] != FPagesDict; ++i) {
      if (TPDFObject* value = chain[i]->FindValueByKeyName(key)) {
        copy->Add(key, FStructure->Decode(value->Output()));
        break;
      }
    }
  }

  TPDFIndRef* ref = NewIndirectObject(copy);
  if (!ref) return;
  kids->Add(ref);
  count->SetTo(count->AsInteger() + 1);
  if (TPDFIndRef* parent = NewRefTo(FPagesDict)) {
    copy->Add("Parent", parent);
  } else {
    copy->PurgeKey("Parent");
  }

  TPDFObject* contents = copy->FindValueByKeyName("Contents");
  TPDFObject* first = nullptr;
  if (auto* list = dynamic_cast<TPDFArray*>(contents)) {
    while (list->Count() > 1) list->Delete(list->Count() - 1);
    first = list->GetItem(0);
  } else if (auto* sharedList = dynamic_cast<TPDFArray*>(FollowRef(contents))) {
    TPDFArray* own = FStructure->NewArray();
    first = sharedList->GetItem(0);
    if (first) own->Add(first);
    copy->Add("Contents", own);
  } else {
    first = contents;
  }
  if (const auto* firstRef = dynamic_cast<const TPDFIndRef*>(first)) SharedEntries.push_back(firstRef->ObjNum);
}

}  // namespace folio::pdf
