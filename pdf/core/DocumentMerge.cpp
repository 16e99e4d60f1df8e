// Moving pages between documents: appending a whole document (Merge) and
// deep-copying selected pages (CopyPagesFromDoc). Objects cross between the
// two structures only as PDF text parsed into the target, so no object is
// ever shared by two documents. The interactive forms are joined too: the
// fields, the calculation order and the fonts of the default resources.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "pdf/core/Document.h"
#include "pdf/core/Form.h"
#include "pdf/core/IndObj.h"
#include "pdf/core/ObjectCopier.h"
#include "pdf/core/PageTree.h"
#include "pdf/core/TextStrings.h"

namespace folio::pdf {

namespace {

// The largest object number of the table, 0 when it is empty.
int32_t LargestObjNum(const TPDFDocument& Doc) {
  return Doc.FIndObjIndex.empty() ? 0 : std::max(Doc.FIndObjIndex.back(), 0);
}

// New indirect objects a merge may add before it renumbers: a form and a
// Pages reference here, a Pages reference in the other document.
constexpr int64_t kMergeHeadroom = 4;

// The catalog's Pages dictionary as an indirect object with a Kids array
// and a Count, made so when it is held directly or lacks them; its
// reference, nil when the document has no Pages dictionary.
TPDFIndRef* IndirectPageTree(TPDFDocument& Doc) {
  TPDFDictionary* pages = Doc.GetPagesDict();
  if (!pages) return nullptr;
  TPDFStructure& s = *Doc.Structure();
  if (!Doc.GetPagesRef()) {
    TPDFDictionary* root = Doc.GetRootDict();
    root->PurgeKey("Pages");
    root->Add("Pages", Doc.NewObjRef(pages));
  }
  if (!FollowedValue<TPDFArray>(pages, "Kids")) {
    pages->PurgeKey("Kids");
    pages->Add("Kids", s.NewArray());
  }
  if (!FollowedValue<TPDFNumeric>(pages, "Count")) {
    pages->PurgeKey("Count");
    pages->Add("Count", s.NewNumeric(Doc.PageCount()));
  }
  return Doc.GetPagesRef();
}

// Every reference item of From that Convert maps to a number above 0 is
// appended to Into as a reference to that number.
template <typename TConvert>
void AppendMappedRefs(TPDFStructure& Owner, const TPDFArray* From, TPDFArray* Into, const TConvert& Convert) {
  if (!From || !Into) return;
  for (const TPDFObject* item : From->Items) {
    const auto* ref = dynamic_cast<const TPDFIndRef*>(item);
    const int32_t number = ref ? Convert(*ref) : -1;
    if (number > 0) Into->Add(Owner.NewIndirectRef(number, 0));
  }
}

// The fonts of From's default resources join Into's: each entry of From's
// Font dictionary, converted by Copy, replaces Into's entry of that name;
// when Into has no Font dictionary, it gets a converted copy of From's.
template <typename TCopy>
void JoinFormFonts(TPDFForm& Into, const TPDFForm& From, const TCopy& Copy) {
  if (!Into.DRDict || !From.DRDict) return;
  const auto* fonts = FollowedValue<TPDFDictionary>(From.DRDict, "Font");
  if (!fonts) return;
  if (auto* own = FollowedValue<TPDFDictionary>(Into.DRDict, "Font")) {
    for (const TPDFEntry& entry : fonts->Entries) {
      if (!entry.Value) continue;
      own->PurgeKey(entry.Key->Name());
      own->Add(entry.Key->Name(), Copy(*entry.Value));
    }
  } else {
    Into.DRDict->PurgeKey("Font");
    Into.DRDict->Add("Font", Copy(*fonts));
  }
}

}  // namespace

TPDFIndRef* TPDFDocument::GetPagesRef() {
  return dynamic_cast<TPDFIndRef*>(GetRootDict()->FindValueByKeyName("Pages"));
}

bool TPDFDocument::Merge(TPDFDocument& Next) {
  // Both page trees must stand on their catalogs' Pages dictionaries.
  const auto treeOfCatalog = [](TPDFDocument& Doc) {
    return Doc.PageTree() && Doc.GetPagesDict() && Doc.PageTree()->PagesDict() == Doc.GetPagesDict();
  };
  if (&Next == this || !treeOfCatalog(*this) || !treeOfCatalog(Next)) return false;
  // Every copy keeps its number above this document's largest: a sum past
  // the 32-bit range is refused before either document changes.
  const int64_t largestSum = int64_t{LargestObjNum(*this)} + LargestObjNum(Next) + kMergeHeadroom;
  if (largestSum >= std::numeric_limits<int32_t>::max()) return false;
  OutlinesChanged();
  if (FPageTree) FPageTree->FlushLayer();
  if (Next.PageTree()) Next.PageTree()->FlushLayer();
  const TPDFIndRef* pagesRef = IndirectPageTree(*this);
  const TPDFIndRef* nextPagesRef = IndirectPageTree(Next);
  if (!pagesRef || !nextPagesRef) return false;

  // A form arrives in a document without one with its NeedAppearances.
  const bool nextHasForm = Next.HasFormData();
  if (!HasFormData() && nextHasForm) {
    NewAcroForm();
    if (HasFormData() && Next.AcroForm()->GetNeedAppearances() == "true") AcroForm()->NeedAppearances(true);
  }

  const int32_t offset = LargestObjNum(*this);
  Next.FixPageResources();
  if (Next.PageTree()) Next.PageTree()->FlushLayer();
  const int32_t nextPages = Next.PageCount();
  const int32_t nextPagesNum = nextPagesRef->ObjNum;

  // A reference of Next leads to the copy of its object, numbered above
  // this document's objects; one to a number Next does not use leads
  // nowhere.
  const auto shift = [&Next, offset](TPDFIndRef& Ref) {
    if (Ref.ObjNum < 1 || !Next.FindObj(Ref.ObjNum)) return false;
    Ref.ObjNum += offset;
    Ref.GenNum = 0;
    return true;
  };
  const auto copyShifted = [this, &shift](const TPDFObject& Value) {
    return RewriteReferences(*FStructure, CopyObjectInto(*FStructure, Value), shift);
  };

  // Every object of Next under its number + offset. Numbers Next leaves
  // free stay free: walking every number up to a large one would take
  // unbounded time and space.
  int32_t previous = 0;
  for (const int32_t n : std::vector<int32_t>(Next.FIndObjIndex)) {
    if (n < 1 || n == previous) continue;
    previous = n;
    TPDFObject* source = ReadableObject(Next, n);
    AddIndObjAt(n + offset, source ? copyShifted(*source) : FStructure->NewNull());
  }
  TPDFIndObj* rootRecord = FindObj(nextPagesNum + offset);
  if (auto* root = rootRecord ? dynamic_cast<TPDFDictionary*>(rootRecord->GetObj()) : nullptr) {
    root->PurgeKey("Parent");
    root->Add("Parent", FStructure->NewIndirectRef(pagesRef->ObjNum, pagesRef->GenNum));
  }
  FPageTree->KidsArray()->Add(FStructure->NewIndirectRef(nextPagesNum + offset, 0));
  if (auto* count = FollowedValue<TPDFNumeric>(PagesDict(), "Count")) count->SetTo(count->AsInteger() + nextPages);

  // The fields and calculation order of Next join this form, and so do the
  // fonts of its default resources.
  if (nextHasForm && HasFormData()) {
    const auto shifted = [&Next, offset](const TPDFIndRef& Ref) {
      return Ref.ObjNum > 0 && Next.FindObj(Ref.ObjNum) ? Ref.ObjNum + offset : -1;
    };
    const TPDFForm& from = *Next.AcroForm();
    AppendMappedRefs(*FStructure, from.FieldsArray, AcroForm()->FieldsArray, shifted);
    AppendMappedRefs(*FStructure, from.COArray, AcroForm()->COArray, shifted);
    JoinFormFonts(*AcroForm(), from, copyShifted);
  }
  FPageTree->ForgetPages();
  FPageTree->ContentsChanged();
  FPageTree->SetPage(FPageTree->Page());
  return true;
}

bool TPDFDocument::CopyPagesFromDoc(TPDFDocument& SourceDoc, std::string_view PageRanges, bool SortList,
                                    bool AllowDuplicates) {
  TPDFPageTree* sourceTree = SourceDoc.PageTree();
  if (!sourceTree || !FPageTree || &SourceDoc == this) return false;
  sourceTree->FlushLayer();
  const int32_t sourceCount = sourceTree->PageCount();
  const TTarnwickPageList list =
      ParsePageRange(PageRanges, 1, sourceCount, false, false, false, AllowDuplicates, SortList);
  if (list.empty()) return false;

  const int32_t first = FPageTree->PageCount();
  FPageTree->NewPages(first + 1, static_cast<int32_t>(list.size()), 612, 792);
  FPageTree->DeletePages(first, 1);
  FPageTree->ForgetPages();

  TPDFObjectCopier copier(*this, SourceDoc);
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
    // needs none of the source's page-tree nodes. Each is a copy: the
    // ancestor's object stays the ancestor's alone.
    TPDFStructure& from = *source->Owner();
    const auto inherited = [source, &from](std::string_view Key) -> TPDFObject* {
      TPDFObject* value = TPDFPageTree::FindInheritedValue(source, Key);
      return value ? from.Decode(value->Output()) : nullptr;
    };
    TPDFObject* media = inherited("MediaBox");
    if (!media) media = from.Decode("[ 0 0 612 792 ]");
    TPDFObject* crop = inherited("CropBox");
    TPDFObject* rotate = inherited("Rotate");
    TPDFObject* resources = inherited("Resources");
    const std::pair<std::string_view, TPDFObject*> attributes[] = {
        {"MediaBox", media},
        {"CropBox", crop ? crop : from.Decode(media->Output())},
        {"Rotate", rotate ? rotate : from.NewNumeric(0)},
        {"Resources", resources ? resources : from.NewDictionary()}};
    for (const auto& [key, value] : attributes)
      if (source->FindIndexByKeyName(key) < 0) source->Add(key, value);

    // The copy stays a page of this tree: it keeps its Type and Parent, and
    // the source's page-tree node would only come along as an orphan.
    TPDFObject* type = target->FindValueByKeyName("Type");
    TPDFObject* parent = target->FindValueByKeyName("Parent");
    target->Clear();
    if (type) target->Add("Type", type);
    for (const TPDFEntry& entry : source->Entries) {
      const std::string_view key = entry.Key->Name();
      if (key == "Parent" || key == "Type" || !entry.Value) continue;
      target->Add(key, copier.Copy(*entry.Value));
    }
    if (parent) target->Add("Parent", parent);
  }

  // The fields whose widgets came along join this form, with their
  // calculation order and the fonts of the default resources.
  if (SourceDoc.HasFormData()) {
    if (!HasFormData()) NewAcroForm();
    if (HasFormData()) {
      const TPDFForm& fromForm = *SourceDoc.AcroForm();
      const auto mapped = [&copier](const TPDFIndRef& Ref) { return copier.Mapped(Ref.ObjNum); };
      AppendMappedRefs(*FStructure, fromForm.FieldsArray, AcroForm()->FieldsArray, mapped);
      AppendMappedRefs(*FStructure, fromForm.COArray, AcroForm()->COArray, mapped);
      JoinFormFonts(*AcroForm(), fromForm, [&copier](const TPDFObject& Value) { return copier.Copy(Value); });
    }
    ReloadFormData();
  }
  FPageTree->ForgetPages();
  FPageTree->ContentsChanged();
  FPageTree->SetPage(first);
  return true;
}

}  // namespace folio::pdf
