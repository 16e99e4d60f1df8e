// Document operations on the page tree as a whole: walking the pages,
// finding, rotating and fixing them, queries over every page's resources,
// shared content streams, and the catalog's Names lookup.
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"

namespace folio::pdf {

namespace {

// Serves page-level requests by two routes: through FPageTree, which finds pages by number from 1
// and keeps one selected, and by following Kids and Parent links down from the trailer's Root.
// FirstPage and NextPage make up the second route, and RemoveSharedLayers walks the document with
// them, so it needs no page tree to find its pages. Methods on the first route give false, zero or
// an empty result when there is no page tree. Object identity is mostly judged by object and
// generation number, because separate reference objects can point at the same page.
bool IsSameRef(const TPDFObject* Item, int32_t ObjNum, int32_t GenNum) {
  const auto* ref = dynamic_cast<const TPDFIndRef*>(Item);
  return ref && ref->ObjNum == ObjNum && ref->GenNum == GenNum;
}

// The numbers of the indirect objects a page shows: its content streams
// and the images of its XObject resources with their masks.
std::vector<int32_t> PageStreamNumbers(TPDFDictionary* Page) {
  std::vector<int32_t> numbers;
  for (const TPDFIndRef* ref : ContentsReferences(*Page)) numbers.push_back(ref->ObjNum);
  auto* resources = FollowedValue<TPDFDictionary>(Page, "Resources");
  auto* xobjects = resources ? FollowedValue<TPDFDictionary>(resources, "XObject") : nullptr;
  if (!xobjects) return numbers;
  for (const TPDFEntry& entry : xobjects->Entries) {
    const auto* ref = dynamic_cast<const TPDFIndRef*>(entry.Value);
    auto* image = ref ? dynamic_cast<TPDFStream*>(FollowRef(entry.Value)) : nullptr;
    const auto* subtype = image ? FollowedValue<TPDFName>(image->Dictionary(), "Subtype") : nullptr;
    // Only images are taken: a form XObject's stream is left out, and so is whatever its own
    // resources name.
    if (!subtype || subtype->Name() != "Image") continue;
    numbers.push_back(ref->ObjNum);
    for (const char* mask : {"SMask", "Mask"})
      if (const auto* maskRef = dynamic_cast<const TPDFIndRef*>(image->Dictionary()->FindValueByKeyName(mask)))
        numbers.push_back(maskRef->ObjNum);
  }
  return numbers;
}

}  // namespace

// Spools the page's own record and those of its decoded streams and images. False means either
// that nothing was tried or that at least one record failed, so some may be spooled even then.
bool TPDFDocument::SpoolPage(int32_t PageNumber) {
  if (!HasTempFile() || !FPageTree || PageNumber == FPageTree->Page()) return false;
  TPDFDictionary* selected = FPageTree->ThisPage();
  TPDFDictionary* page = FPageTree->GetPage(PageNumber);
  // GetPage points the tree's navigation at the page it found: back to the
  // selected page, whose objects stay.
  if (FPageTree->Page() > 0) FPageTree->GetPage(FPageTree->Page());
  if (!page || page == selected || !page->IsIndirect()) return false;
  // Objects with a handle, or on the selected page, are in use: they stay.
  std::unordered_set<int32_t> inUse;
  for (const auto& image : FImages)
    if (const TPDFIndRef* ref = image->ResourceRef()) inUse.insert(ref->ObjNum);
  if (selected) {
    for (const int32_t number : PageStreamNumbers(selected)) inUse.insert(number);
  }
  // The records are collected while the page dictionary is still in memory, since
  // PageStreamNumbers has to read it; the page itself is spooled only afterwards.
  std::vector<TPDFIndObj*> records;
  for (const int32_t number : PageStreamNumbers(page)) {
    TPDFIndObj* record = FindObj(number);
    if (record && record->FDecoded && !inUse.contains(number)) records.push_back(record);
  }
  TPDFIndObj* pageRecord = FindObj(page->IndObjNum());
  // The record must hold this very dictionary, or spooling it would act on a different object from
  // the page examined above.
  if (!pageRecord || pageRecord->FObj != page) return false;
  // The tree keeps pointers to the pages it found.
  FPageTree->ForgetPages();
  bool spooled = pageRecord->Spool();
  // Spool stands left of the && so that each record is still tried after an earlier one has
  // failed.
  for (TPDFIndObj* record : records) spooled = record->Spool() && spooled;
  return spooled;
}

std::unique_ptr<TPDFPageTree> TPDFDocument::NewPageTree(TPDFDictionary* Pages) {
  auto tree = std::make_unique<TPDFPageTree>(Pages, ContentWriterFactory, FUseUnsafeLayers);
  // The callback captures this document, so the tree must not call it once the document is gone.
  // FindPage searches FPageTree, whichever tree makes the call.
  tree->OnFindPage = [this](TPDFIndRef* PageRef) { return FindPage(PageRef); };
  return tree;
}

void TPDFDocument::SetUseUnsafeLayers(bool Value) {
  // The value is stored as well as passed on, because NewPageTree hands it to trees made later.
  FUseUnsafeLayers = Value;
  if (FPageTree) FPageTree->SetUseUnsafeLayers(Value);
}

TPDFDictionary* TPDFDocument::FirstPage() {
  auto* root = FTrailer ? FollowedValue<TPDFDictionary>(FTrailer, "Root") : nullptr;
  auto* pages = FollowedValue<TPDFDictionary>(root, "Pages");
  return pages ? FirstPageFrom(pages) : nullptr;
}

TPDFDictionary* TPDFDocument::FirstPageFrom(TPDFDictionary* Start) {
  std::unordered_set<const TPDFDictionary*> visited;
  // The visited set ends the descent when damaged Kids lead back to a node already seen, and its
  // size also caps the depth.
  for (TPDFDictionary* node = Start; node && visited.size() <= kMaxPageTreeDepth && visited.insert(node).second;) {
    auto* kids = FollowedValue<TPDFArray>(node, "Kids");
    auto* first = kids ? dynamic_cast<TPDFIndRef*>(kids->GetItem(0)) : nullptr;
    auto* dict = first ? dynamic_cast<TPDFDictionary*>(first->Obj()) : nullptr;
    if (!dict) return nullptr;
    if (dict->DictType() == "Page") return dict;
    node = dict;
  }
  return nullptr;
}

// Looks for the node in its parent's Kids and takes the entry after it, climbing a level when the
// node is last. Say the root's Kids are A and B, A holds pages 1 and 2, and B holds page 3: from
// page 2 the walk climbs to A, finds B next to it, and FirstPageFrom(B) gives page 3. From page 3
// it climbs to the root, which has no Parent, and returns null.
TPDFDictionary* TPDFDocument::NextPage(TPDFDictionary* Start) {
  std::unordered_set<const TPDFDictionary*> visited;
  for (TPDFDictionary* node = Start; node && visited.size() <= kMaxPageTreeDepth && visited.insert(node).second;) {
    auto* parent = FollowedValue<TPDFDictionary>(node, "Parent");
    auto* kids = FollowedValue<TPDFArray>(parent, "Kids");
    if (!kids || kids->Count() == 0) return nullptr;
    int32_t index = -1;
    for (int32_t i = 0; i < kids->Count() && index < 0; ++i)
      if (IsSameRef(kids->GetItem(i), node->IndObjNum(), node->IndGenNum())) index = i;
    if (index < 0 || !node->IsIndirect()) return nullptr;
    if (index == kids->Count() - 1) {
      node = parent;
      continue;
    }
    auto* next = dynamic_cast<TPDFIndRef*>(kids->GetItem(index + 1));
    auto* dict = next ? dynamic_cast<TPDFDictionary*>(next->Obj()) : nullptr;
    if (!dict) return nullptr;
    const std::string type = dict->DictType();
    if (type == "Pages") return FirstPageFrom(dict);
    return type == "Page" ? dict : nullptr;
  }
  return nullptr;
}

// Returns the page number counted from 1, or 0 when no page matches.
int32_t TPDFDocument::FindPage(const TPDFIndRef* PageRef) {
  if (!FPageTree || !PageRef) return 0;
  const int32_t count = FPageTree->GetPageCount();
  for (int32_t page = 1; page <= count; ++page) {
    const TPDFIndRef* ref = FPageTree->GetPageRef(page);
    if (ref && ref->ObjNum == PageRef->ObjNum && ref->GenNum == PageRef->GenNum) return page;
  }
  return 0;
}

bool TPDFDocument::RotatePage(int32_t PageRotation) {
  TPDFDictionary* page = FPageTree ? FPageTree->ThisPage() : nullptr;
  // Any multiple of 90 passes and is stored as given: 450 and -90 are accepted, 45 is refused.
  if (PageRotation % 90 != 0 || !page) return false;
  // The entry is set on the page itself, so pages that inherit Rotate from the same parent keep
  // their angle.
  page->PurgeKey("Rotate");
  page->Add("Rotate", FStructure->NewNumeric(PageRotation));
  return true;
}

int32_t TPDFDocument::PageRotation() {
  TPDFDictionary* page = FPageTree ? FPageTree->ThisPage() : nullptr;
  const auto* rotate = dynamic_cast<const TPDFNumeric*>(GetPageInheritedValue(page, "Rotate"));
  return rotate ? rotate->AsInteger() : 0;
}

TPDFObject* TPDFDocument::GetPageInheritedValue(TPDFDictionary* Start, std::string_view Key) {
  for (TPDFDictionary* node : PageAncestorChain(Start)) {
    // The nearest node that has the key decides: a page with Rotate 90 under a parent with 180
    // gives 90.
    if (node->FindIndexByKeyName(Key) >= 0) return node->FindValueByKeyName(Key, true);
  }
  return nullptr;
}

void TPDFDocument::FixPageResources() {
  if (!FPageTree) return;
  const int32_t count = FPageTree->GetPageCount();
  for (int32_t page = 1; page <= count; ++page) {
    FPageTree->SetPage(page);
    // If SetPage could not reach the page, another is still selected and must not be cloned in its
    // place. The selection is not put back after the loop.
    if (FPageTree->Page() == page) FPageTree->CloneResources(false);
  }
}

bool TPDFDocument::HasFontResources() {
  if (!FPageTree) return false;
  const int32_t count = FPageTree->GetPageCount();
  for (int32_t page = 1; page <= count; ++page) {
    // The try sits inside the loop so that one unreadable page does not end the search of the
    // others.
    try {
      auto* resources = FollowedValue<TPDFDictionary>(FPageTree->GetPage(page), "Resources");
      if (FollowedValue<TPDFDictionary>(resources, "Font")) return true;
    } catch (const std::exception&) {
      // A page that cannot be read has no fonts to report.
    }
  }
  return false;
}

// Lists the resource categories, not the resources in them: one page with Font and XObject and
// another with Font and ExtGState give three lines, each ended by CR LF.
std::string TPDFDocument::GetResourceList() {
  if (!FPageTree) return {};
  TTarnwickStringList keys;
  const int32_t count = FPageTree->GetPageCount();
  for (int32_t page = 1; page <= count; ++page) {
    try {
      auto* resources = FollowedValue<TPDFDictionary>(FPageTree->GetPage(page), "Resources");
      if (!resources) continue;
      for (const TPDFEntry& entry : resources->Entries)
        if (entry.Key && keys.IndexOf(entry.Key->Name()) < 0) keys.Add(entry.Key->Name());
    } catch (const std::exception&) {
      // Such a page adds nothing.
    }
  }
  std::string text;
  for (int32_t i = 0; i < keys.Count(); ++i) text.append(keys.GetString(i)).append("\r\n");
  return text;
}

TPDFDictionary* TPDFDocument::GetNamesDict(std::string_view Key) {
  auto* root = FTrailer ? FollowedValue<TPDFDictionary>(FTrailer, "Root") : nullptr;
  return FollowedValue<TPDFDictionary>(FollowedValue<TPDFDictionary>(root, "Names"), Key);
}

// Gives each page its own copy of any content stream used more than once. If pages 1 and 2 both
// name stream 7, the second meeting marks it as shared, and the second pass gives both pages a new
// stream. False means nothing was shared or a shared stream could not be decoded; no reference has
// been replaced then.
bool TPDFDocument::RemoveSharedLayers() {
  if (FPageTree) FPageTree->FlushLayer();
  std::unordered_set<int32_t> seen;
  // The decoded data of each shared stream, by object number.
  std::unordered_map<int32_t, std::string> shared;
  // How many pages name each Contents array reached through a reference.
  std::unordered_map<const TPDFArray*, int32_t> arrayUsers;
  std::unordered_set<const TPDFDictionary*> walked;
  for (TPDFDictionary* page = FirstPage(); page && walked.insert(page).second; page = NextPage(page)) {
    if (const TPDFArray* list = ReferredContentsArray(*page)) ++arrayUsers[list];
    for (TPDFIndRef* ref : ContentsReferences(*page)) {
      auto* stream = dynamic_cast<TPDFStream*>(ref->Obj());
      // The first meeting only records the number; data are decoded at the second, and once per
      // stream.
      if (!stream || seen.insert(ref->ObjNum).second || shared.contains(ref->ObjNum)) continue;
      std::string data;
      // Copies made from partial text would lose content: share nothing then.
      if (!stream->TryGetDecodedStream(data)) return false;
      shared.emplace(ref->ObjNum, std::move(data));
    }
  }
  if (shared.empty()) return false;

  // Without this the second walk would stop at its first page, which the first walk has already
  // entered.
  walked.clear();
  for (TPDFDictionary* page = FirstPage(); page && walked.insert(page).second; page = NextPage(page)) {
    // The copies go into an array of the page's own: replaced in an array
    // that pages share, one copy would serve them all.
    if (const TPDFArray* list = ReferredContentsArray(*page); list && arrayUsers[list] > 1) OwnContentsArray(*page);
    // Read only after OwnContentsArray, which may have given the page a different array.
    TPDFObject* contents = page->FindValueByKeyName("Contents");
    auto copyOf = [&](const TPDFIndRef* ref) -> TPDFIndRef* {
      const auto found = shared.find(ref->ObjNum);
      if (found == shared.end() || !dynamic_cast<TPDFStream*>(ref->Obj())) return nullptr;
      // Empty text stays unfiltered: zlib has no empty form for it.
      return NewObjRef(FStructure->NewStream(found->second, !found->second.empty()));
    };
    if (auto* list = dynamic_cast<TPDFArray*>(FollowRef(contents))) {
      for (int32_t i = 0; i < list->Count(); ++i) {
        auto* ref = dynamic_cast<TPDFIndRef*>(list->GetItem(i));
        if (TPDFIndRef* copy = ref ? copyOf(ref) : nullptr) list->Replace(i, copy);
      }
    } else if (auto* ref = dynamic_cast<TPDFIndRef*>(contents)) {
      if (TPDFIndRef* copy = copyOf(ref)) page->Add("Contents", copy);
    }
  }
  // The references were replaced directly in the dictionaries and arrays, so the tree has to be
  // told.
  if (FPageTree) FPageTree->ContentsChanged();
  return true;
}

}  // namespace folio::pdf
