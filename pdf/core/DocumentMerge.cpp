// Moving pages between documents: appending a whole document (Merge) and
// deep-copying selected pages (CopyPagesFromDoc). Objects cross between the
// two structures only as PDF text parsed into the target, so no object is
// ever shared by two documents.
//
// Interactive forms are not joined here yet: the engine has no form model.
// The widgets of copied pages come along as objects of their pages.
#include <algorithm>
#include <deque>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "pdf/core/Document.h"
#include "pdf/core/IndObj.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

// Calls Visit for every reference inside Value (nested containers and a
// stream's dictionary included), each container once.
template <typename TVisit>
void ForEachReference(TPDFObject* Value, const TVisit& Visit) {
  std::vector<TPDFObject*> pending{Value};
  std::unordered_set<const TPDFObject*> seen;
  while (!pending.empty()) {
    TPDFObject* object = pending.back();
    pending.pop_back();
    if (!object || !seen.insert(object).second) continue;
    if (auto* ref = dynamic_cast<TPDFIndRef*>(object)) {
      Visit(*ref);
    } else if (auto* array = dynamic_cast<TPDFArray*>(object)) {
      pending.insert(pending.end(), array->Items.begin(), array->Items.end());
    } else if (auto* dict = dynamic_cast<TPDFDictionary*>(object)) {
      for (const TPDFEntry& entry : dict->Entries) pending.push_back(entry.Value);
    } else if (auto* stream = dynamic_cast<TPDFStream*>(object)) {
      pending.push_back(stream->Dictionary());
    }
  }
}

// Value parsed into Target: a stream keeps its raw data under a parsed
// copy of its dictionary.
TPDFObject* CopyInto(TPDFStructure& Target, const TPDFObject& Value) {
  if (const auto* stream = dynamic_cast<const TPDFStream*>(&Value)) {
    auto* dict = dynamic_cast<TPDFDictionary*>(Target.Decode(stream->Dictionary()->Output()));
    if (!dict) dict = Target.NewDictionary();
    return Target.NewStreamWithDict(std::string(stream->Data()), dict);
  }
  return Target.Decode(Value.Output());
}

// The source's object of that number, nil when it has none or it cannot be
// read.
TPDFObject* SourceObject(TPDFDocument& Source, int32_t ObjNum) {
  TPDFIndObj* record = Source.FindObj(ObjNum);
  if (!record) return nullptr;
  try {
    return record->GetObj();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Copies page content and everything it reaches from a source document,
// giving every source object one copy per copier.
class TPageCopier {
public:
  TPageCopier(TPDFDocument& Target, TPDFDocument& Source) : FTarget(Target), FSource(Source) {}

  void Map(int32_t SourceNum, int32_t TargetNum) { FMap.emplace(SourceNum, TargetNum); }
  void Exclude(int32_t SourceNum) { FExcluded.insert(SourceNum); }

  // Value parsed into the target, its references pointing at copies.
  TPDFObject* Copy(const TPDFObject& Value) {
    TPDFObject* copy = CopyInto(*FTarget.Structure(), Value);
    Rewrite(copy);
    // Objects met on the way are copied one after the other, not by
    // recursion: a long chain of references must not exhaust the stack.
    while (!FPending.empty()) {
      const auto [sourceNum, targetNum] = FPending.front();
      FPending.pop_front();
      TPDFObject* source = SourceObject(FSource, sourceNum);
      TPDFObject* object = source ? CopyInto(*FTarget.Structure(), *source) : FTarget.Structure()->NewNull();
      Rewrite(object);
      FTarget.ReplaceObj(targetNum, 0, object);
    }
    return copy;
  }

private:
  void Rewrite(TPDFObject* Value) {
    ForEachReference(Value, [this](TPDFIndRef& Ref) {
      if (FExcluded.contains(Ref.ObjNum)) {
        // A page that is not copied: object 1 stands in, as a reference
        // that leads to no page.
        Ref.ObjNum = 1;
      } else if (const auto found = FMap.find(Ref.ObjNum); found != FMap.end()) {
        Ref.ObjNum = found->second;
      } else {
        const int32_t number = FTarget.CreateNewObject();
        FMap.emplace(Ref.ObjNum, number);
        FPending.emplace_back(Ref.ObjNum, number);
        Ref.ObjNum = number;
      }
      Ref.GenNum = 0;
    });
  }

  TPDFDocument& FTarget;
  TPDFDocument& FSource;
  std::unordered_map<int32_t, int32_t> FMap;
  std::unordered_set<int32_t> FExcluded;
  std::deque<std::pair<int32_t, int32_t>> FPending;
};

// The largest object number of the table, 0 when it is empty.
int32_t LargestObjNum(const TPDFDocument& Doc) { return Doc.FIndObjIndex.empty() ? 0 : Doc.FIndObjIndex.back(); }

}  // namespace

TPDFIndRef* TPDFDocument::GetPagesRef() {
  return dynamic_cast<TPDFIndRef*>(GetRootDict()->FindValueByKeyName("Pages"));
}

bool TPDFDocument::Merge(TPDFDocument& Next) {
  if (FPageTree) FPageTree->FlushLayer();
  TPDFIndRef* pagesRef = GetPagesRef();
  TPDFIndRef* nextPagesRef = Next.GetPagesRef();
  TPDFArray* kids = FPageTree ? FPageTree->KidsArray() : nullptr;
  // A document without a page tree of references has nothing to hang the
  // other's pages on.
  if (!pagesRef || !nextPagesRef || !kids) return true;
  const int32_t offset = LargestObjNum(*this);
  Next.FixPageResources();
  if (Next.PageTree()) Next.PageTree()->FlushLayer();
  const int32_t nextPages = Next.PageCount();
  const int32_t nextPagesNum = nextPagesRef->ObjNum;

  // Every object of Next under its number + offset, in order, so that
  // each copy receives exactly that number; a gap becomes a null object.
  const int32_t largest = LargestObjNum(Next);
  ReserveIndObj(largest);
  for (int32_t n = 1; n <= largest; ++n) {
    TPDFObject* source = SourceObject(Next, n);
    TPDFObject* copy = source ? CopyInto(*FStructure, *source) : FStructure->NewNull();
    ForEachReference(copy, [offset](TPDFIndRef& Ref) {
      Ref.ObjNum = Ref.ObjNum > 0 ? Ref.ObjNum + offset : Ref.ObjNum;
      Ref.GenNum = 0;
    });
    AddIndObj(copy);
  }
  TPDFIndObj* rootRecord = FindObj(nextPagesNum + offset);
  if (auto* root = rootRecord ? dynamic_cast<TPDFDictionary*>(rootRecord->GetObj()) : nullptr) {
    root->PurgeKey("Parent");
    root->Add("Parent", FStructure->NewIndirectRef(pagesRef->ObjNum, pagesRef->GenNum));
  }
  kids->Add(FStructure->NewIndirectRef(nextPagesNum + offset, 0));
  if (auto* count = FollowedValue<TPDFNumeric>(PagesDict(), "Count")) count->SetTo(count->AsInteger() + nextPages);
  FPageTree->ForgetPages();
  FPageTree->SetPage(FPageTree->Page());
  return true;
}

bool TPDFDocument::CopyPagesFromDoc(TPDFDocument& SourceDoc, std::string_view PageRanges, bool SortList,
                                    bool AllowDuplicates) {
  TPDFPageTree* sourceTree = SourceDoc.PageTree();
  if (!sourceTree || !FPageTree) return false;
  sourceTree->FlushLayer();
  const int32_t sourceCount = sourceTree->PageCount();
  const TTarnwickPageList list =
      ParsePageRange(PageRanges, 1, sourceCount, false, false, false, AllowDuplicates, SortList);
  if (list.empty()) return false;

  const int32_t first = FPageTree->PageCount();
  FPageTree->NewPages(first + 1, static_cast<int32_t>(list.size()), 612, 792);
  FPageTree->DeletePages(first, 1);
  FPageTree->ForgetPages();

  TPageCopier copier(*this, SourceDoc);
  // A reference to a copied page leads to its (first) copy; one to a page
  // that is not copied leads to no page.
  std::unordered_map<int32_t, int32_t> firstCopy;
  for (size_t k = 0; k < list.size(); ++k) firstCopy.emplace(list[k], first + static_cast<int32_t>(k));
  for (int32_t page = 1; page <= sourceCount; ++page) {
    const TPDFIndRef* ref = sourceTree->GetPageRef(page);
    if (!ref) continue;
    const auto copied = firstCopy.find(page);
    const TPDFIndRef* target = copied == firstCopy.end() ? nullptr : FPageTree->GetPageRef(copied->second);
    if (target) {
      copier.Map(ref->ObjNum, target->ObjNum);
    } else {
      copier.Exclude(ref->ObjNum);
    }
  }

  for (size_t k = 0; k < list.size(); ++k) {
    TPDFDictionary* source = sourceTree->GetPage(list[k]);
    TPDFDictionary* target = FPageTree->GetPage(first + static_cast<int32_t>(k));
    if (!source || !target) continue;
    // The page's inherited attributes become its own, so that the copy
    // needs none of the source's page-tree nodes.
    const auto inherited = [source](std::string_view Key) { return TPDFPageTree::FindInheritedValue(source, Key); };
    TPDFStructure& from = *source->Owner();
    TPDFObject* media = inherited("MediaBox");
    if (!media) media = from.Decode("[ 0 0 612 792 ]");
    TPDFObject* crop = inherited("CropBox");
    TPDFObject* rotate = inherited("Rotate");
    TPDFObject* resources = inherited("Resources");
    const std::pair<std::string_view, TPDFObject*> attributes[] = {
        {"MediaBox", media},
        {"CropBox", crop ? crop : media},
        {"Rotate", rotate ? rotate : from.NewNumeric(0)},
        {"Resources", resources ? resources : from.NewDictionary()}};
    for (const auto& [key, value] : attributes)
      if (source->FindIndexByKeyName(key) < 0) source->Add(key, value);

    TPDFObject* parent = target->FindValueByKeyName("Parent");
    target->Clear();
    for (const TPDFEntry& entry : source->Entries) {
      const std::string_view key = entry.Key->Name();
      // The source's page-tree node would only come along as an orphan.
      if (key == "Parent" || !entry.Value) continue;
      target->Add(key, copier.Copy(*entry.Value));
    }
    if (parent) target->Add("Parent", parent);
  }
  FPageTree->ForgetPages();
  FPageTree->SetPage(first);
  return true;
}

}  // namespace folio::pdf
