#include "pdf/direct/SmartDocument.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/XRef.h"
#include "pdf/direct/ObjectCopy.h"
#include "pdf/direct/SmartRender.h"
#include "platform/Files.h"
#include "platform/WideFileStream.h"

namespace folio::pdf {

namespace {

// A number rounded half to even; Default when it is none.
int32_t RoundedOr(const TPDFObject* Value, int32_t Default) {
  return Value && Value->SpyType == 'n' ? static_cast<const TPDFNumeric*>(Value)->AsInteger() : Default;
}

}  // namespace

// ====================================================== TSmartPDFDocument

TSmartPDFDocument::TSmartPDFDocument(TSmartPDFReader& Reader)
    : FLocalStructure(std::make_unique<TPDFStructure>()),
      FReader(Reader),
      FFontCol(std::make_unique<TPDFFontCollection>()) {
  if (!FReader.TrailerDict()) return;
  FRootRef = FReader.FindDictRef("Root");
  FRootDict = FRootRef ? dynamic_cast<TPDFDictionary*>(GetObject(FRootRef->ObjNum)) : nullptr;
  FInfoRef = FReader.FindDictRef("Info");
  FInfoDict = FInfoRef ? dynamic_cast<TPDFDictionary*>(GetObject(FInfoRef->ObjNum)) : nullptr;
  // A direct information dictionary stays in the trailer, which takes its
  // changes (FixTrailer brings one of an older trailer into the newest).
  if (!FInfoRef) FInfoDict = FReader.FindDict("Info");
  if (!FRootDict) return;
  // Only a page-tree root given by reference is taken.
  FPagesRef = AsRef(FRootDict->FindValueByKeyName("Pages"));
  FPagesDict = FPagesRef ? dynamic_cast<TPDFDictionary*>(GetObject(FPagesRef->ObjNum)) : nullptr;
  TPDFObject* form = FRootDict->FindValueByKeyName("AcroForm");
  if (form && form->SpyType == 'D') {
    // A direct form becomes an object of its own.
    TPDFIndRef* ref = AppendNewObject(form);
    FRootDict->SetEntry(FRootDict->Owner()->NewCommonName("AcroForm"),
                        FRootDict->Owner()->NewIndirectRef(ref->ObjNum, ref->GenNum));
    UpdateObject(FRootRef->ObjNum, FRootDict);
    FAcroFormRef = ref;
    FAcroFormDict = static_cast<TPDFDictionary*>(form);
  } else if ((FAcroFormRef = AsRef(form))) {
    FAcroFormDict = dynamic_cast<TPDFDictionary*>(GetObject(FAcroFormRef->ObjNum));
  }
  LoadAcroForm();
}

TSmartPDFDocument::~TSmartPDFDocument() = default;

void TSmartPDFDocument::LoadAcroForm() {
  if (!FAcroFormDict) return;
  FAcroForm = std::make_unique<TPDFForm>();
  FAcroForm->SetOnFindObject([this](const TPDFIndRef* Ref) { return FindObject(Ref); });
  FAcroForm->Load(FAcroFormDict);
}

bool TSmartPDFDocument::Encrypted() const {
  return FSmartInfo && FSmartInfo->GetCrypt().Encrypted() == TSmartPDFEncrypted::spEncrypted;
}

// ------------------------------------------------------------ objects

bool TSmartPDFDocument::IsListed(int32_t ObjectNumber) const {
  return std::find(FNewObjNums.begin(), FNewObjNums.end(), ObjectNumber) != FNewObjNums.end();
}

void TSmartPDFDocument::Unlist(int32_t ObjectNumber) {
  const auto at = std::find(FNewObjNums.begin(), FNewObjNums.end(), ObjectNumber);
  if (at == FNewObjNums.end()) return;
  FNewObjects.erase(FNewObjects.begin() + (at - FNewObjNums.begin()));
  FNewObjNums.erase(at);
  ForgetPageCounts(ObjectNumber, false);
}

void TSmartPDFDocument::UpdateObject(int32_t ObjectNumber, TPDFObject* Obj) {
  const auto at = std::find(FNewObjNums.begin(), FNewObjNums.end(), ObjectNumber);
  if (at != FNewObjNums.end()) {
    FNewObjects[static_cast<size_t>(at - FNewObjNums.begin())] = Obj;
  } else {
    FNewObjNums.push_back(ObjectNumber);
    FNewObjects.push_back(Obj);
  }
  // A listed object may be a node of the page tree, or its "Kids".
  ForgetPageCounts(ObjectNumber, false);
}

TSmartPDFReader::TNewNumber TSmartPDFDocument::NewObjectNumber() const {
  // Above every number the file names and the list holds, so that a
  // reference to an object the file frees never finds a new one.
  const int32_t count = ObjectCount();
  if (count < TSmartPDFReader::kMaxObjectNumber) return {count + 1, 0};
  // Past the highest number a table holds: a number that holds no object,
  // with the next generation of its free entry. The numbers below
  // FLowestFreeNumber are known to be taken.
  const std::optional<TSmartPDFReader::TNewNumber> free =
      FReader.FreeNumberFrom(FLowestFreeNumber, [this](int32_t Number) { return IsListed(Number); });
  if (!free) return {TSmartPDFReader::kMaxObjectNumber + 1, 0};  // the writer refuses it
  FLowestFreeNumber = free->ObjNum;
  return *free;
}

TPDFIndRef* TSmartPDFDocument::AppendNewObject(TPDFObject* Obj) {
  const TSmartPDFReader::TNewNumber number = NewObjectNumber();
  TPDFIndRef* ref = FLocalStructure->NewIndirectRef(number.ObjNum, number.GenNum);
  if (number.GenNum != 0) FNewGenerations[number.ObjNum] = number.GenNum;
  FNewObjNums.push_back(number.ObjNum);
  FNewObjects.push_back(Obj);
  // Only a number the tree names already can change what it holds.
  ForgetPageCounts(number.ObjNum, true);
  return ref;
}

int32_t TSmartPDFDocument::ObjectCount() const {
  int32_t count = FReader.ObjectCount();
  for (const int32_t number : FNewObjNums) count = std::max(count, number);
  return count;
}

std::vector<int32_t> TSmartPDFDocument::ObjectNumbers() const {
  std::vector<int32_t> numbers = FReader.ObjectNumbers();
  numbers.insert(numbers.end(), FNewObjNums.begin(), FNewObjNums.end());
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

int32_t TSmartPDFDocument::GetGenNum(int32_t ObjectNumber) const {
  const auto added = FNewGenerations.find(ObjectNumber);
  return added != FNewGenerations.end() ? added->second : FReader.GetGenNum(ObjectNumber);
}

TPDFObject* TSmartPDFDocument::GetObject(int32_t ObjectNumber, TPDFStructure* Structure) {
  const auto at = std::find(FNewObjNums.begin(), FNewObjNums.end(), ObjectNumber);
  if (at != FNewObjNums.end()) return FNewObjects[static_cast<size_t>(at - FNewObjNums.begin())];
  return FReader.GetObject(ObjectNumber, Structure);
}

TPDFObject* TSmartPDFDocument::FindObject(const TPDFIndRef* Ref) {
  return Ref ? FReader.GetCachedObject(Ref->ObjNum) : nullptr;
}

TPDFObject* TSmartPDFDocument::FindTempObject(const TPDFIndRef* Ref) {
  return Ref && FTempStruct ? FReader.GetObject(Ref->ObjNum, FTempStruct) : nullptr;
}

TPDFObject* TSmartPDFDocument::Follow(TPDFObject* Value, TPDFStructure* Structure) {
  const TPDFIndRef* ref = AsRef(Value);
  return ref ? GetObject(ref->ObjNum, Structure) : Value;
}

// -------------------------------------------------------------- pages

int32_t TSmartPDFDocument::PageCount() {
  if (!FPagesDict) return 1;
  return RoundedOr(Follow(FPagesDict->FindValueByKeyName("Count")), 1);
}

TPDFArray* TSmartPDFDocument::PageKids() {
  if (!FPagesDict || !FPagesRef) return nullptr;
  TPDFObject* kids = FPagesDict->FindValueByKeyName("Kids");
  // Callers append to the array: its holder is recorded.
  if (const TPDFIndRef* ref = AsRef(kids)) {
    kids = GetObject(ref->ObjNum);
    if (kids) UpdateObject(ref->ObjNum, kids);
  } else {
    UpdateObject(FPagesRef->ObjNum, FPagesDict);
  }
  return dynamic_cast<TPDFArray*>(kids);
}

TPDFIndRef* TSmartPDFDocument::LocatePageRef(int32_t Page) {
  if (!FPagesDict || Page < 1) return nullptr;
  // Kids are passed over by the pages they hold, counted as DAGetPageCount
  // counts them (a kid listed twice counts twice, "Count" entries are not
  // trusted), so that page n is the n-th the count holds.
  TreePageCount();
  TPDFStructure walk;
  FLastPageNodeRef = FPagesRef;
  int64_t remaining = Page;
  TPDFDictionary* node = FPagesDict;
  std::unordered_set<int32_t> visited;
  if (FPagesRef) visited.insert(FPagesRef->ObjNum);
  for (int depth = 0; node && depth < kMaxTreeDepth; ++depth) {
    const auto* kids = dynamic_cast<const TPDFArray*>(Follow(node->FindValueByKeyName("Kids"), &walk));
    if (!kids) return nullptr;
    TPDFObject* inside = nullptr;
    for (TPDFObject* item : kids->Items) {
      const int64_t pages = KidPageCount(item, walk);
      if (remaining <= pages) {
        inside = item;
        break;
      }
      remaining -= pages;
    }
    if (!inside) return nullptr;
    TPDFIndRef* ref = AsRef(inside);
    auto* kid = dynamic_cast<TPDFDictionary*>(ref ? GetObject(ref->ObjNum, &walk) : inside);
    if (!kid) return nullptr;
    if (!IsPageTreeNode(*kid)) {
      // A page given directly in "Kids" has no reference to hand out.
      return ref ? FLocalStructure->NewIndirectRef(ref->ObjNum, ref->GenNum) : nullptr;
    }
    if (ref) {
      // A node met again would lead round in a circle.
      if (!visited.insert(ref->ObjNum).second) return nullptr;
      FLastPageNodeRef = FLocalStructure->NewIndirectRef(ref->ObjNum, ref->GenNum);
    }
    node = kid;
  }
  return nullptr;
}

TPDFIndRef* TSmartPDFDocument::GetNextPageRef(int32_t Page, TPDFIndRef* PrevRef) {
  if (PrevRef) {
    const auto* page = dynamic_cast<const TPDFDictionary*>(GetObject(PrevRef->ObjNum));
    const TPDFIndRef* parentRef = page ? AsRef(page->FindValueByKeyName("Parent")) : nullptr;
    const auto* parent = parentRef ? dynamic_cast<const TPDFDictionary*>(GetObject(parentRef->ObjNum)) : nullptr;
    const auto* kids = parent ? dynamic_cast<const TPDFArray*>(Follow(parent->FindValueByKeyName("Kids"))) : nullptr;
    // A page its parent lists twice has no one place to go on from.
    const std::string text = PrevRef->Output();
    const auto listed = [&](const TPDFObject* Item) { return Item->Output() == text; };
    if (kids && std::count_if(kids->Items.begin(), kids->Items.end(), listed) == 1) {
      for (int32_t j = 0; j + 1 < kids->Count(); ++j) {
        if (!listed(kids->Items[static_cast<size_t>(j)])) continue;
        TPDFIndRef* next = AsRef(kids->Items[static_cast<size_t>(j + 1)]);
        if (next && IsPage(next)) return next;
        break;
      }
    }
  }
  return LocatePageRef(Page);
}

TPDFIndRef* TSmartPDFDocument::FindPage(int32_t Page) {
  TPDFIndRef* answer = Page == LastPage + 1 ? GetNextPageRef(Page, LastPageRef) : LocatePageRef(Page);
  LastPage = Page;
  LastPageRef = answer;
  return answer;
}

int32_t TSmartPDFDocument::PageNumberOf(const TPDFIndRef* PageRef) {
  if (!PageRef || !FPagesDict) return 0;
  TreePageCount();
  TPDFStructure walk;
  // Depth-first in Kids order with an explicit stack. Before: the pages of
  // the node's kids passed so far; Size: the node's pages as its parent
  // passes over them. A kid not searched (a node searched in vain before,
  // one met again on its own path, one past the deepest level) is passed
  // over by its counted pages, as the numbered search passes over it.
  struct TFrame {
    int32_t Number;
    const TPDFArray* Kids;
    int32_t Next;
    int64_t Before;
    int64_t Size;
  };
  std::vector<TFrame> stack;
  std::unordered_set<int32_t> onPath, lacking;
  const auto open = [&](const TPDFDictionary& Node, int32_t Number, int64_t Size) {
    stack.push_back(
        {Number, dynamic_cast<const TPDFArray*>(Follow(Node.FindValueByKeyName("Kids"), &walk)), 0, 0, Size});
    if (Number > 0) onPath.insert(Number);
  };
  open(*FPagesDict, FPagesRef ? FPagesRef->ObjNum : 0, 0);
  std::optional<int64_t> found;
  while (!stack.empty() && !found) {
    TFrame& top = stack.back();
    if (!top.Kids || top.Next >= top.Kids->Count()) {
      const TFrame done = top;
      stack.pop_back();
      if (done.Number > 0) {
        onPath.erase(done.Number);
        lacking.insert(done.Number);
      }
      if (!stack.empty()) stack.back().Before += done.Size;
      continue;
    }
    TPDFObject* item = top.Kids->Items[static_cast<size_t>(top.Next++)];
    const TPDFIndRef* ref = AsRef(item);
    if (ref && (lacking.contains(ref->ObjNum) || onPath.contains(ref->ObjNum))) {
      top.Before += KidPageCount(item, walk);
      continue;
    }
    auto* kid = dynamic_cast<TPDFDictionary*>(ref ? GetObject(ref->ObjNum, &walk) : item);
    if (kid && IsPageTreeNode(*kid)) {
      if (stack.size() < static_cast<size_t>(kMaxTreeDepth)) {
        open(*kid, ref ? ref->ObjNum : 0, KidPageCount(item, walk));
      } else {
        top.Before += KidPageCount(item, walk);
      }
      continue;
    }
    if (!kid) continue;
    if (ref && ref->ObjNum == PageRef->ObjNum && ref->GenNum == PageRef->GenNum) {
      found = top.Before + 1;
      for (const TFrame& frame : stack) *found += &frame == &top ? 0 : frame.Before;
      break;
    }
    ++top.Before;
  }
  // Numbered as DAGetPageCount counts, whatever the root's Count claims.
  if (!found || *found > TreePageCount()) return 0;
  // A tree that meets itself may count a node otherwise on another path:
  // the number holds where the numbered search finds the page there.
  const TPDFIndRef* located = LocatePageRef(static_cast<int32_t>(*found));
  if (!located || located->ObjNum != PageRef->ObjNum || located->GenNum != PageRef->GenNum) return 0;
  return static_cast<int32_t>(*found);
}

bool TSmartPDFDocument::IsPage(const TPDFIndRef* Ref) {
  // As the page count takes a kid: a page whatever its "Type", unless it has "Kids".
  const auto* dict = Ref ? dynamic_cast<const TPDFDictionary*>(GetObject(Ref->ObjNum)) : nullptr;
  return dict && !IsPageTreeNode(*dict);
}

TPDFDictionary* TSmartPDFDocument::GetPageDict(const TPDFIndRef* Ref) {
  return Ref ? dynamic_cast<TPDFDictionary*>(GetObject(Ref->ObjNum)) : nullptr;
}

TPDFObject* TSmartPDFDocument::InheritedValue(TPDFDictionary* Dict, std::string_view Key, bool Record) {
  std::unordered_set<const TPDFDictionary*> visited;
  for (int depth = 0; Dict && depth < kMaxTreeDepth && visited.insert(Dict).second; ++depth) {
    if (TPDFObject* value = Dict->FindValueByKeyName(Key)) return value;
    const TPDFIndRef* parent = AsRef(Dict->FindValueByKeyName("Parent"));
    if (!parent) return nullptr;
    TPDFObject* up = GetObject(parent->ObjNum);
    if (up && Record) UpdateObject(parent->ObjNum, up);
    Dict = dynamic_cast<TPDFDictionary*>(up);
  }
  return nullptr;
}

TPDFObject* TSmartPDFDocument::GetInheritedValue(TPDFDictionary* Dict, std::string_view Key) {
  return InheritedValue(Dict, Key, true);
}

TPDFObject* TSmartPDFDocument::ReadInheritedValue(TPDFDictionary* Dict, std::string_view Key) {
  return InheritedValue(Dict, Key, false);
}

TPDFObject* TSmartPDFDocument::GetPageInheritedValue(const TPDFIndRef* PageRef, std::string_view Name) {
  if (!PageRef) return nullptr;
  auto* dict = dynamic_cast<TPDFDictionary*>(GetObject(PageRef->ObjNum));
  std::unordered_set<const TPDFDictionary*> visited;
  for (int depth = 0; dict && depth < kMaxTreeDepth && visited.insert(dict).second; ++depth) {
    if (TPDFObject* value = Follow(dict->FindValueByKeyName(Name))) return value;
    dict = dynamic_cast<TPDFDictionary*>(Follow(dict->FindValueByKeyName("Parent")));
  }
  return nullptr;
}

void TSmartPDFDocument::VisitPagesOnce(TPDFStructure& Walk, bool DirectNodes,
                                       const std::function<bool(const TPDFIndRef& Ref, TPDFDictionary& Page)>& Visit) {
  if (!FPagesDict) return;
  std::unordered_set<int32_t> visited;
  if (FPagesRef) visited.insert(FPagesRef->ObjNum);
  // Depth-first in Kids order, with an explicit stack of (kids, next index).
  std::vector<std::pair<const TPDFArray*, int32_t>> stack;
  if (const auto* kids = dynamic_cast<const TPDFArray*>(Follow(FPagesDict->FindValueByKeyName("Kids"), &Walk))) {
    stack.emplace_back(kids, 0);
  }
  while (!stack.empty()) {
    auto& [kids, index] = stack.back();
    if (index >= kids->Count()) {
      stack.pop_back();
      continue;
    }
    TPDFObject* item = kids->Items[static_cast<size_t>(index++)];
    const TPDFIndRef* ref = AsRef(item);
    if (ref ? !visited.insert(ref->ObjNum).second : !DirectNodes) continue;
    auto* dict = dynamic_cast<TPDFDictionary*>(ref ? GetObject(ref->ObjNum, &Walk) : item);
    if (!dict) continue;
    if (IsPageTreeNode(*dict)) {
      const auto* inner = dynamic_cast<const TPDFArray*>(Follow(dict->FindValueByKeyName("Kids"), &Walk));
      if (inner && stack.size() < static_cast<size_t>(kMaxTreeDepth)) stack.emplace_back(inner, 0);
      continue;
    }
    // A page given directly in "Kids" has no number to be recorded under.
    if (ref && !Visit(*ref, *dict)) return;
  }
}

void TSmartPDFDocument::GetPageInfo(TPDFPageInfoList& PageInfoList) {
  // Entries for the pages the walk meets, each once, up to the root's
  // "Count": a tree that lists its nodes twice at every level gives a list
  // of what it holds, not of what it claims.
  PageInfoList.clear();
  const auto limit = static_cast<size_t>(std::max(PageCount(), 0));
  TPDFStructure walk;
  VisitPagesOnce(walk, false, [&](const TPDFIndRef&, TPDFDictionary& Page) {
    if (PageInfoList.size() >= limit) return false;
    TPDFPageInfo& info = PageInfoList.emplace_back();
    const auto* box = dynamic_cast<const TPDFArray*>(GetInheritedValue(&Page, "MediaBox"));
    if (!box || box->Count() != 4 || !box->AllItemsNumeric()) return true;
    const auto at = [&](int k) {
      return static_cast<const TPDFNumeric*>(box->Items[static_cast<size_t>(k)])->AsDouble();
    };
    info.Width = std::max(at(0), at(2)) - std::min(at(0), at(2));
    info.Height = std::max(at(1), at(3)) - std::min(at(1), at(3));
    if (const TPDFObject* rotate = GetInheritedValue(&Page, "Rotate"); rotate && rotate->SpyType == 'n') {
      info.Rotate = static_cast<const TPDFNumeric*>(rotate)->AsInteger();
    }
    return true;
  });
}

bool TSmartPDFDocument::PageTreeIsSound() {
  if (!FPagesDict || !FPagesRef) return false;
  TPDFStructure walk;
  // Nodes reached so far, and kids known to be no node (a page listed again
  // is not read again).
  std::unordered_set<int32_t> nodes{FPagesRef->ObjNum};
  std::unordered_set<int32_t> leaves;
  // Nodes still to open, with their depth.
  std::vector<std::pair<TPDFDictionary*, int>> pending{{FPagesDict, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth >= kMaxTreeDepth) return false;
    const auto* kids = dynamic_cast<const TPDFArray*>(Follow(node->FindValueByKeyName("Kids"), &walk));
    if (!kids) return false;
    for (TPDFObject* item : kids->Items) {
      const TPDFIndRef* ref = AsRef(item);
      if (ref && leaves.contains(ref->ObjNum)) continue;
      // Every kid the page count takes as a node is opened, with or without
      // "Type", given directly or not: a node listed twice below one
      // without "Type" would otherwise give pages without end.
      auto* kid = dynamic_cast<TPDFDictionary*>(ref ? GetObject(ref->ObjNum, &walk) : item);
      if (!kid || !IsPageTreeNode(*kid)) {
        if (ref) leaves.insert(ref->ObjNum);
        continue;
      }
      if (ref && !nodes.insert(ref->ObjNum).second) return false;
      pending.emplace_back(kid, depth + 1);
    }
  }
  return true;
}

void TSmartPDFDocument::FixPages() {
  TPDFObject* defaultBox = FLocalStructure->Decode("[0 0 612 792]");
  // Each page the tree lists, once, in tree order: a tree that claims more
  // pages than it holds, or lists a page again, costs the pages it holds.
  TPDFStructure walk;
  VisitPagesOnce(walk, true, [&](const TPDFIndRef& Ref, TPDFDictionary&) {
    try {
      // The page as the document holds it, which takes the entries.
      TPDFDictionary* dict = GetPageDict(&Ref);
      if (!dict) return true;
      TPDFStructure& owner = *dict->Owner();
      bool changed = false;
      TPDFObject* pageBox = nullptr;
      if (dict->FindIndexByKeyName("MediaBox") >= 0) {
        pageBox = Follow(dict->FindValueByKeyName("MediaBox"));
        if (!pageBox || pageBox->SpyType != 'A') pageBox = defaultBox;
      } else {
        pageBox = Follow(GetInheritedValue(dict, "MediaBox"));
        if (!pageBox || pageBox->SpyType != 'A') pageBox = defaultBox;
        dict->Add("MediaBox", pageBox);
        changed = true;
      }
      if (dict->FindIndexByKeyName("CropBox") < 0) {
        TPDFObject* crop = Follow(GetInheritedValue(dict, "CropBox"));
        dict->Add("CropBox", crop && crop->SpyType == 'A' ? crop : pageBox);
        changed = true;
      }
      if (dict->FindIndexByKeyName("Rotate") < 0) {
        TPDFObject* rotate = Follow(GetInheritedValue(dict, "Rotate"));
        dict->Add("Rotate", rotate && rotate->SpyType == 'n' ? rotate : owner.NewNumeric(0));
        changed = true;
      }
      if (changed) UpdateObject(Ref.ObjNum, dict);
    } catch (const std::exception&) {
      // That page stays as it was; the next one follows.
    }
    return true;
  });
}

int32_t TSmartPDFDocument::RecountPages() {
  if (!FPagesDict || !FPagesRef) return 0;
  TPDFStructure walk;
  TPageCounts counts;
  return ClampedPageCount(CountPagesBelow(FPagesDict, FPagesRef->ObjNum, walk, counts, true));
}

int32_t TSmartPDFDocument::TreePageCount() {
  if (!FTreePageCount) {
    FPageCounts.clear();
    TPDFStructure walk;
    FTreePageCount =
        FPagesDict && FPagesRef ? CountPagesBelow(FPagesDict, FPagesRef->ObjNum, walk, FPageCounts, false) : 0;
  }
  return ClampedPageCount(*FTreePageCount);
}

std::optional<int32_t> TSmartPDFDocument::TreeNodePageCount(int32_t Number) {
  TreePageCount();
  const auto known = FPageCounts.find(Number);
  if (known == FPageCounts.end() || !known->second.Node) return std::nullopt;
  return ClampedPageCount(known->second.Pages);
}

void TSmartPDFDocument::ForgetPageCounts(int32_t ChangedNumber, bool KnownOnly) {
  const auto known = FPageCounts.find(ChangedNumber);
  if (known == FPageCounts.end()) {
    if (KnownOnly) return;
  } else if (!known->second.Node && known->second.Pages == 1) {
    // A page still holds itself while it has no "Kids" of its own.
    const auto* page = dynamic_cast<const TPDFDictionary*>(GetObject(ChangedNumber));
    if (page && !IsPageTreeNode(*page)) return;
  }
  FTreePageCount.reset();
  FPageCounts.clear();
}

bool TSmartPDFDocument::IsPageTreeNode(const TPDFDictionary& Kid) {
  const TPDFObject* kids = Kid.FindValueByKeyName("Kids");
  return kids && kids->SpyType != '0';
}

int32_t TSmartPDFDocument::ClampedPageCount(int64_t Count) {
  return static_cast<int32_t>(std::clamp<int64_t>(Count, 0, std::numeric_limits<int32_t>::max()));
}

int64_t TSmartPDFDocument::KidPageCount(TPDFObject* Item, TPDFStructure& Walk) {
  TPDFIndRef* ref = AsRef(Item);
  if (ref) {
    if (const auto known = FPageCounts.find(ref->ObjNum); known != FPageCounts.end()) return known->second.Pages;
  }
  auto* kid = dynamic_cast<TPDFDictionary*>(ref ? GetObject(ref->ObjNum, &Walk) : Item);
  if (!kid) return 0;
  if (!IsPageTreeNode(*kid)) return 1;
  return CountPagesBelow(kid, ref ? ref->ObjNum : 0, Walk, FPageCounts, false);
}

int64_t TSmartPDFDocument::CountPagesBelow(TPDFDictionary* Node, int32_t Number, TPDFStructure& Walk,
                                           TPageCounts& Counts, bool SetCounts) {
  // Depth-first with an explicit stack; a node's count is known once its
  // last kid is done, and kept by number, so that a node listed again costs
  // a lookup. A node met again on its own path (a cycle) counts nothing.
  struct TFrame {
    int32_t Number;
    const TPDFArray* Kids;
    int32_t Next;
    int64_t Count;
  };
  const auto add = [](int64_t& Sum, int64_t Pages) {
    Sum = Pages > std::numeric_limits<int64_t>::max() - Sum ? std::numeric_limits<int64_t>::max() : Sum + Pages;
  };
  std::vector<TFrame> stack;
  std::unordered_set<int32_t> onPath;
  const auto open = [&](const TPDFDictionary* Dict, int32_t DictNumber) {
    stack.push_back(
        {DictNumber, dynamic_cast<const TPDFArray*>(Follow(Dict->FindValueByKeyName("Kids"), &Walk)), 0, 0});
    if (DictNumber > 0) onPath.insert(DictNumber);
  };
  open(Node, Number);
  int64_t total = 0;
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Kids && top.Next < top.Kids->Count()) {
      TPDFObject* item = top.Kids->Items[static_cast<size_t>(top.Next++)];
      const TPDFIndRef* ref = AsRef(item);
      if (ref) {
        if (const auto known = Counts.find(ref->ObjNum); known != Counts.end()) {
          add(top.Count, known->second.Pages);
          continue;
        }
        if (onPath.contains(ref->ObjNum)) continue;
      }
      auto* kid = dynamic_cast<TPDFDictionary*>(ref ? GetObject(ref->ObjNum, &Walk) : item);
      if (kid && IsPageTreeNode(*kid)) {
        if (stack.size() < static_cast<size_t>(kMaxTreeDepth)) open(kid, ref ? ref->ObjNum : 0);
        continue;
      }
      // Any other dictionary is a page, with or without "Type"; anything
      // else holds none.
      const int64_t pages = kid ? 1 : 0;
      if (ref) Counts[ref->ObjNum] = {pages, false};
      add(top.Count, pages);
      continue;
    }
    const TFrame done = top;
    stack.pop_back();
    if (done.Number > 0) {
      onPath.erase(done.Number);
      Counts[done.Number] = {done.Count, true};
    }
    // The node as the document holds it (listed, else the reader's copy) takes its count.
    auto* node = !SetCounts || done.Number <= 0 ? nullptr
                 : FPagesRef && done.Number == FPagesRef->ObjNum
                     ? FPagesDict
                     : dynamic_cast<TPDFDictionary*>(GetObject(done.Number));
    const auto* count = node ? dynamic_cast<const TPDFNumeric*>(Follow(node->FindValueByKeyName("Count"))) : nullptr;
    const double pages = static_cast<double>(ClampedPageCount(done.Count));
    if (node && (!count || count->AsDouble() != pages)) {
      node->SetEntry(node->Owner()->NewCommonName("Count"), node->Owner()->NewNumeric(pages));
      UpdateObject(done.Number, node);
    }
    if (stack.empty()) {
      total = done.Count;
    } else {
      add(stack.back().Count, done.Count);
    }
  }
  return total;
}

void TSmartPDFDocument::AdjustPageCount(const TPDFIndRef* PageNodeRef, int32_t Change) {
  std::unordered_set<int32_t> visited;
  for (const TPDFIndRef* ref = PageNodeRef; ref && visited.insert(ref->ObjNum).second;) {
    auto* node = dynamic_cast<TPDFDictionary*>(GetObject(ref->ObjNum));
    if (!node) return;
    UpdateObject(ref->ObjNum, node);
    // A Count held as an object of its own is changed in place, and that
    // object is recorded too: owners write what is not recorded from the file.
    TPDFObject* value = node->FindValueByKeyName("Count");
    if (auto* count = dynamic_cast<TPDFNumeric*>(Follow(value))) {
      count->SetTo(count->AsInteger() + static_cast<double>(Change));
      if (const TPDFIndRef* holder = AsRef(value)) UpdateObject(holder->ObjNum, count);
    }
    ref = AsRef(node->FindValueByKeyName("Parent"));
  }
}

void TSmartPDFDocument::SetPagesParent(int32_t ObjNum, int32_t GenNum) {
  if (!FPagesDict || !FPagesRef) return;
  TPDFStructure& owner = *FPagesDict->Owner();
  UpdateObject(FPagesRef->ObjNum, FPagesDict);
  FPagesDict->SetEntry(owner.NewCommonName("Parent"), owner.NewIndirectRef(ObjNum, GenNum));
  if (FPagesDict->DictType() != "Pages") FPagesDict->SetEntry(owner.NewCommonName("Type"), owner.NewName("Pages"));
}

void TSmartPDFDocument::AddPages(int32_t ObjNum, int32_t GenNum, int32_t Count) {
  TPDFArray* kids = PageKids();
  if (!kids) return;
  kids->Add(kids->Owner()->NewIndirectRef(ObjNum, GenNum));
  TPDFStructure& owner = *FPagesDict->Owner();
  FPagesDict->SetEntry(owner.NewCommonName("Count"), owner.NewNumeric(static_cast<double>(PageCount()) + Count));
  UpdateObject(FPagesRef->ObjNum, FPagesDict);
}

// -------------------------------------------------------- information

std::u16string TSmartPDFDocument::GetInformation(std::string_view Key) {
  if (!FInfoDict || !FSmartInfo) return {};
  TPDFObject* value = FInfoDict->FindValueByKeyName(Key);
  int32_t number = FInfoRef ? FInfoRef->ObjNum : 0;
  if (const TPDFIndRef* ref = AsRef(value)) {
    number = ref->ObjNum;
    value = GetObject(ref->ObjNum);
  }
  if (!value || (value->SpyType != 's' && value->SpyType != 'S')) return {};
  // A direct dictionary's strings in an encrypted file have no object key.
  if (number == 0 && Encrypted()) return {};
  return FSmartInfo->ValueText(value, number, GetGenNum(number));
}

void TSmartPDFDocument::SetInformation(std::string_view Key, const std::u16string& NewValue) {
  if (!FInfoDict) {
    // A file without an information dictionary gets one.
    FInfoDict = FLocalStructure->NewDictionary();
    FInfoRef = AppendNewObject(FInfoDict);
    if (TPDFDictionary* trailer = FReader.TrailerDict()) {
      TPDFStructure& owner = *trailer->Owner();
      trailer->SetEntry(owner.NewCommonName("Info"), owner.NewIndirectRef(FInfoRef->ObjNum, FInfoRef->GenNum));
    }
  }
  TPDFStructure& owner = *FInfoDict->Owner();
  TPDFString* text = owner.NewTextString(NewValue);
  const int32_t number = FInfoRef ? FInfoRef->ObjNum : 0;
  if (Encrypted() && number > 0 && !FReader.IsCompact(number)) {
    TSmartPDFCrypt& crypt = FSmartInfo->GetCrypt();
    crypt.EncryptValue(crypt.ObjectKey(number, GetGenNum(number)), text);
  }
  FInfoDict->SetEntry(owner.NewName(Key), text);
  if (number > 0) UpdateObject(number, FInfoDict);
}

bool TSmartPDFDocument::HasCatalogEntry(std::string_view EntryName) const {
  return FRootDict && FRootDict->FindIndexByKeyName(EntryName) >= 0;
}

bool TSmartPDFDocument::SearchForFilter(std::string_view FilterName, bool StopOnFirst) {
  TPDFStructure scratch;
  bool found = false;
  for (const int32_t n : ObjectNumbers()) {
    const auto* stream = dynamic_cast<const TPDFStream*>(GetObject(n, &scratch));
    if (!stream) continue;
    TPDFObject* filter = stream->Dictionary()->FindValueByKeyName("Filter");
    if (const TPDFIndRef* ref = AsRef(filter)) filter = FindObject(ref);
    std::vector<TPDFObject*> names;
    if (auto* list = dynamic_cast<TPDFArray*>(filter)) {
      for (TPDFObject* item : list->Items) {
        const TPDFIndRef* ref = AsRef(item);
        names.push_back(ref ? FindObject(ref) : item);
      }
    } else {
      names.push_back(filter);
    }
    for (const TPDFObject* name : names) {
      if (name && name->SpyType == 'N' && static_cast<const TPDFName*>(name)->Name() == FilterName) found = true;
    }
    if (found && StopOnFirst) break;
  }
  return found;
}

// ========================================================= TSmartPDFLink

TSmartPDFLink::TSmartPDFLink(folio::TStream& InputStream, const std::u16string& Password) {
  OpenOver(InputStream, Password);
}

TSmartPDFLink::TSmartPDFLink(const std::u16string& InputFile, const std::u16string& Password, bool ReadOnly,
                             const TSmartFileOpener& Opener) {
  if (!WideFileExists(InputFile)) {
    FOpenProblem = "FileNotFound";
    return;
  }
  const TSmartFileOpener open = Opener ? Opener : [](const std::u16string& FileName, bool Write) {
    try {
      return std::unique_ptr<folio::TStream>(std::make_unique<folio::TWideFileStream>(
          FileName,
          static_cast<uint16_t>((Write ? folio::fmOpenReadWrite : folio::fmOpenRead) | folio::fmShareDenyWrite)));
    } catch (const std::exception&) {
      return std::unique_ptr<folio::TStream>();
    }
  };
  try {
    if (!ReadOnly) FInputStream = open(InputFile, true);
    if (!FInputStream) {
      FInputStream = open(InputFile, false);
      FReadOnlyAccess = FInputStream && !ReadOnly;
    }
    if (!FInputStream) {
      FOpenProblem = "CouldNotOpen";
      return;
    }
    OpenOver(*FInputStream, Password);
  } catch (const std::exception&) {
    FOkay = false;
    FDoc.reset();
    FInfo.reset();
    FReader.reset();
  }
}

TSmartPDFLink::~TSmartPDFLink() {
  FDoc.reset();
  FInfo.reset();
  FReader.reset();
}

void TSmartPDFLink::OpenOver(folio::TStream& InputStream, const std::u16string& Password) {
  FReader = std::make_unique<TSmartPDFReader>(InputStream);
  if (FReader->ErrorCode() != TSmartPDFErrorCode::ecNone) {
    FOpenProblem = "BadStructure";
    FReader.reset();
    return;
  }
  FInfo = std::make_unique<TSmartPDFInfo>(*FReader, std::string(), false);
  const std::optional<std::string> password = FInfo->EncodedPassword(Password);
  switch (FInfo->Encrypted()) {
    case TSmartPDFEncrypted::spEncrypted:
      FOkay = password && FInfo->CheckPassword(*password);
      if (!FOkay) FOpenProblem = "BadPassword";
      break;
    case TSmartPDFEncrypted::spDecrypted:
      FOkay = true;
      break;
    default:
      FOkay = false;
      break;
  }
  if (!FOkay) {
    FInfo.reset();
    FReader.reset();
    return;
  }
  FInfo->SetPassword(password.value_or(std::string()));
  FDoc = std::make_unique<TSmartPDFDocument>(*FReader);
  FDoc->SetSmartInfo(FInfo.get());
}

// ============================================================= rewriting

bool RewriteSmartDocument(TSmartPDFDocument& Doc, TSmartPDFWriter& Writer, const std::function<void(int32_t)>& Progress,
                          std::string_view Version, bool TreeCounts) {
  TSmartPDFReader& reader = Doc.Reader();
  reader.FixTrailer();
  if (!NamesCatalog(reader.TrailerDict(), [&](int32_t ObjNum) { return Doc.GetObject(ObjNum); })) return false;
  TSmartPDFInfo* info = Doc.SmartInfo();
  const bool encrypted = info && info->GetCrypt().Encrypted() == TSmartPDFEncrypted::spEncrypted;
  const int32_t count = Doc.ObjectCount();
  if (Version.empty()) Version = reader.Version().empty() ? std::string_view("1.4") : reader.Version();
  Writer.New(Version);
  TSmartObjectCopy copy;
  copy.Source = [&](int32_t ObjNum, TPDFStructure& Scratch) -> TPDFObject* {
    TPDFObject* obj = Doc.GetObject(ObjNum, &Scratch);
    // Objects of object streams are plain: a listed one is copied before
    // it is enciphered for its own number.
    if (obj && encrypted && reader.IsCompact(ObjNum) && obj->Owner() != &Scratch) obj = Scratch.Decode(obj->Output());
    const std::optional<int32_t> pages = TreeCounts ? Doc.TreeNodePageCount(ObjNum) : std::nullopt;
    auto* node = pages ? dynamic_cast<TPDFDictionary*>(obj) : nullptr;
    const auto* claim = node ? dynamic_cast<const TPDFNumeric*>(node->FindValueByKeyName("Count")) : nullptr;
    if (node && (!claim || claim->AsDouble() != *pages)) {
      // A copy takes the count: the document keeps what it holds.
      if (node->Owner() != &Scratch) node = static_cast<TPDFDictionary*>(CopyObjectInto(Scratch, *node));
      node->SetEntry(Scratch.NewCommonName("Count"), Scratch.NewNumeric(static_cast<double>(*pages)));
      obj = node;
    }
    return obj;
  };
  copy.GenNum = [&](int32_t ObjNum) { return Doc.GetGenNum(ObjNum); };
  copy.Transform = [&](TPDFObject* Obj, int32_t ObjNum, int32_t GenNum) {
    if (encrypted && reader.IsCompact(ObjNum)) info->CryptObject(Obj, ObjNum, GenNum);
  };
  copy.Progress = Progress;
  copy.Count = count;
  copy.Reader = &reader;
  if (!CopySmartObjects(Writer, Doc.ObjectNumbers(), copy)) return false;
  EndSmartCopy(Writer, reader);
  return true;
}

}  // namespace folio::pdf
