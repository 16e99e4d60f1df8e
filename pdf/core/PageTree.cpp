// Navigation: page count, locating and selecting pages, page references and
// the page size.
#include "pdf/core/PageTree.h"

#include <cmath>
#include <exception>
#include <optional>

namespace folio::pdf {

namespace {

// Element Index of a box, 0 when it is no number.
double BoxElement(const TPDFArray* Box, int32_t Index) {
  const double value = NumberValue(Box->GetItem(Index));
  return std::isnan(value) ? 0 : value;
}

}  // namespace

TPDFPageTree::TPDFPageTree(TPDFDictionary* APages, const TPDFContentWriterFactory& WriterFactory, bool AUseUnsafeLayers)
    : FUseUnsafeLayers(AUseUnsafeLayers) {
  FPainter = WriterFactory ? WriterFactory(this) : nullptr;
  if (!FPainter) FPainter = std::make_unique<TPDFContentWriter>(this);
  FPainter->OnChange = [this](TObject*) { PainterChanged(); };
  if (APages) {
    FStructure = APages->Owner();
    FPagesDict = APages;
    SetPage(1);
  }
  FPainter->PDFPrecNum = FStructure ? FStructure->PDFPrecNum : 4;
}

TPDFPageTree::~TPDFPageTree() {
  // A drawing still pending is kept where a number is left for its layer;
  // where none is (a file that uses them all), it is lost, as nothing can
  // hold it, and no exception leaves the destructor.
  try {
    FlushLayer();
  } catch (const std::exception&) {
  }
}

int32_t TPDFPageTree::GetPageCount() {
  int32_t count = 0;
  if (FPagesDict) count = NodeCount(FPagesDict);
  if (count < FKnownPageCount) std::erase_if(FKnownPages, [count](const auto& entry) { return entry.first > count; });
  FKnownPageCount = count;
  return count;
}

TPDFDictionary* TPDFPageTree::CachedPage(int32_t PageNum) const {
  const auto found = FKnownPages.find(PageNum);
  return found == FKnownPages.end() ? nullptr : found->second;
}

TPDFArray* TPDFPageTree::KidsArray() const { return FollowedValue<TPDFArray>(FPagesDict, "Kids"); }

void TPDFPageTree::SetPageCount(int32_t NewPageCount) {
  if (!FPagesDict) return;
  if (auto* count = FollowedValue<TPDFNumeric>(FPagesDict, "Count")) count->SetTo(NewPageCount);
}

TPDFDictionary* TPDFPageTree::GetPage(int32_t PageNum) {
  if (PageNum < 1 || PageNum > GetPageCount()) return nullptr;
  FParentNode = FPagesDict;
  TPDFArray* kids = KidsArray();
  if (!kids) return nullptr;
  TPDFDictionary* result = nullptr;
  // A flat tree answers from its Kids entry directly.
  if (kids->Count() == FKnownPageCount) {
    if (auto* entry = dynamic_cast<TPDFIndRef*>(kids->GetItem(PageNum - 1))) {
      FPagePointerArray = kids;
      FPagePointer = entry;
      PageObjNum = entry->ObjNum;
      PageGenNum = entry->GenNum;
      auto* page = dynamic_cast<TPDFDictionary*>(entry->Obj());
      if (page && page->DictType() == "Page") result = page;
    }
  }
  if (!result) {
    int32_t counter = 0;
    std::unordered_set<const TPDFObject*> visited{FPagesDict};
    result = WalkKids(kids, FPagesDict, PageNum, counter, 0, visited);
  }
  if (result) {
    FKnownPages[PageNum] = result;
  } else {
    FKnownPages.erase(PageNum);
  }
  return result;
}

TPDFDictionary* TPDFPageTree::WalkKids(TPDFArray* Kids, TPDFDictionary* Node, int32_t PageNum, int32_t& Counter,
                                       int Depth, std::unordered_set<const TPDFObject*>& Visited) {
  if (Depth >= kMaxPageTreeDepth) return nullptr;
  for (int32_t i = 0; i < Kids->Count(); ++i) {
    auto* entry = dynamic_cast<TPDFIndRef*>(Kids->GetItem(i));
    if (!entry) continue;
    FPagePointerArray = Kids;
    FPagePointer = entry;
    PageObjNum = entry->ObjNum;
    PageGenNum = entry->GenNum;
    auto* dict = dynamic_cast<TPDFDictionary*>(entry->Obj());
    if (!dict) {
      dict = RepairKidsEntry(Kids, i, Node);
      if (!dict) continue;
    }
    std::string type = dict->DictType();
    if (type.empty() && dict->FindIndexByKeyName("Kids") >= 0) type = "Pages";
    if (type == "Pages") {
      const int32_t count = NodeCount(dict);
      if (static_cast<int64_t>(Counter) + count < PageNum) {
        Counter += count;
        continue;
      }
      auto* subKids = FollowedValue<TPDFArray>(dict, "Kids");
      // A node met twice (a cycle) holds nothing new.
      if (!subKids || !Visited.insert(dict).second) continue;
      FParentNode = dict;
      return WalkKids(subKids, dict, PageNum, Counter, Depth + 1, Visited);
    }
    if (type == "Page") {
      if (Counter + 1 == PageNum) return dict;
      ++Counter;
    }
  }
  return nullptr;
}

// A Kids entry that points at no dictionary becomes a blank page, so that
// the page numbers after it stay where the file's Counts put them.
TPDFDictionary* TPDFPageTree::RepairKidsEntry(TPDFArray* Kids, int32_t Index, TPDFDictionary* Node) {
  TPDFStructure* s = FStructure;
  TPDFDictionary* page = s->NewDictionary();
  page->Add("Type", s->NewCommonName("Page"));
  if (TPDFIndRef* parent = NewRefTo(Node)) page->Add("Parent", parent);
  page->Add("Resources", s->NewDictionary());
  page->Add("MediaBox", s->NewIntArray({0, 0, 612, 792}));
  page->Add("CropBox", s->NewIntArray({0, 0, 612, 792}));
  page->Add("Rotate", s->NewNumeric(0));
  TPDFIndRef* ref = NewIndirectObject(page);
  if (!ref) return nullptr;
  Kids->Replace(Index, ref);
  FPagePointer = ref;
  PageObjNum = ref->ObjNum;
  PageGenNum = ref->GenNum;
  return page;
}

void TPDFPageTree::SetPage(int32_t Value) {
  FlushLayer();
  GotPageWidth = false;
  GotPageHeight = false;
  if (Value < 1 || Value > GetPageCount()) Value = FPage;
  FCanDraw = false;
  TPDFDictionary* page = CachedPage(Value);
  if (!page) page = GetPage(Value);
  if (!page) {
    if (OnPageAccess) OnPageAccess(nullptr);
    return;
  }
  FPage = Value;
  FPageDict = page;
  FAnnots.Attach(FollowedValue<TPDFArray>(page, "Annots"));
  FPageContent.clear();
  FPendingLayer = false;
  FLayer = 0;

  TPDFStructure* s = FStructure;
  TPDFObject* contents = page->FindValueByKeyName("Contents");
  if (auto* ref = dynamic_cast<TPDFIndRef*>(contents); ref && !dynamic_cast<TPDFArray*>(ref->Obj())) {
    // A stream shows the same in an array of one.
    std::optional<TPDFStructure::TSameMeaning> same;
    if (dynamic_cast<TPDFStream*>(ref->Obj())) same.emplace(*s);
    page->DeleteEntryByKeyName("Contents");
    page->Add("Contents", s->NewArray({ref}));
  }

  // A page without Contents gets its array with its first layer, both made
  // on the first drawing; a direct stream (or any other value) gives no
  // layers. An array reached through a reference may be other pages'
  // Contents too, its last stream with it: the drawing goes into a layer of
  // this page's own, added to an array of its own (ContentsArrayToChange).
  // So it does when another Contents entry names the last stream.
  bool needsLayer = !contents;
  std::string lastText;
  if (TPDFArray* list = ContentsArray()) {
    auto* last = dynamic_cast<TPDFStream*>(FollowRef(list->GetItem(list->Count() - 1)));
    needsLayer = !last || ReferredContentsArray(*page) || (!FUseUnsafeLayers && !IsEngineLayer(last)) ||
                 (last->Data().size() > kMaxLayerBytes && !LayersCombined) || IsSharedStream(last) ||
                 !last->TryGetDecodedStream(lastText);
    for (int32_t i = 0; i < list->Count(); ++i) {
      TPDFObject* item = list->GetItem(i);
      auto* stream = dynamic_cast<TPDFStream*>(FollowRef(item));
      if (!stream) {
        // A Contents entry that names no stream becomes an empty stream,
        // in an array other pages may name too.
        stream = s->NewStream("", false);
        TPDFIndRef* ref = NewIndirectObject(stream);
        if (!ref) continue;
        list->Replace(i, ref);
        ContentsChanged();
      }
      FPageContent.push_back(stream);
    }
    if (!needsLayer && !FPageContent.empty()) {
      LoadLayerText(lastText);
      FLayer = GetLayerCount();
      FCanDraw = true;
    }
  }
  if (needsLayer) {
    if (s && s->OnNewIndObj) {
      StartPendingLayer();
    } else {
      // No layer can be made: the last one stays current, unloaded.
      FLayer = GetLayerCount();
    }
  }
  if (OnPageAccess) OnPageAccess(page);
}

void TPDFPageTree::LoadLayerText(const std::string& Text) {
  FPainter->PDFPrecNum = FStructure ? FStructure->PDFPrecNum : 4;
  TNotifyEvent handler = std::move(FPainter->OnChange);
  FPainter->OnChange = nullptr;
  FPainter->Clear();
  FPainter->OnChange = std::move(handler);
  FPainter->SetSource(Text);
  FWriterChanged = false;
}

// Storing the whole text after every drawing operation would copy it once
// per operation; it is stored when someone may look instead.
void TPDFPageTree::PainterChanged() {
  // Only a layer whose text the writer holds may take the writer's text;
  // any other layer would lose its own.
  if (FCanDraw) FWriterChanged = true;
}

void TPDFPageTree::FlushLayer() {
  if (!FWriterChanged) return;
  FWriterChanged = false;
  if (!FCanDraw) return;
  // A writer emptied again has drawn nothing worth a layer.
  if (FPendingLayer && FPainter->Source().empty()) return;
  if (!MaterialisePendingLayer()) return;
  if (TPDFStream* layer = CurrentLayerStream()) layer->SetTo(FPainter->Source(), false);
}

int32_t TPDFPageTree::FindPage(const TPDFIndRef* PageRef) {
  if (!PageRef) return 0;
  TPDFArray* kids = KidsArray();
  if (!kids) return 0;
  if (kids->Count() == GetPageCount()) {
    for (int32_t i = 0; i < kids->Count(); ++i) {
      const auto* entry = dynamic_cast<const TPDFIndRef*>(kids->GetItem(i));
      if (entry && entry->ObjNum == PageRef->ObjNum && entry->GenNum == PageRef->GenNum) return i + 1;
    }
  }
  return OnFindPage ? OnFindPage(const_cast<TPDFIndRef*>(PageRef)) : 0;
}

TPDFIndRef* TPDFPageTree::PageRef() {
  if (!FPageDict || !FPageDict->IsIndirect()) return nullptr;
  const uint64_t freed = FPageDict->Owner()->FreedCount();
  if (!FPageRef || FPageRefFreed != freed || FPageRef->ObjNum != FPageDict->IndObjNum() ||
      FPageRef->GenNum != FPageDict->IndGenNum()) {
    FPageRef = NewRefTo(FPageDict);
    FPageRefFreed = freed;
  }
  return FPageRef;
}

TPDFIndRef* TPDFPageTree::CreatePageRef(int32_t PageNum) {
  TPDFDictionary* page = nullptr;
  try {
    page = GetPage(PageNum);
  } catch (const std::exception&) {
    return nullptr;
  }
  return page ? NewRefTo(page) : nullptr;
}

TPDFIndRef* TPDFPageTree::GetPageRef(int32_t PageNumber) {
  const int32_t current = FPage;
  // A number that locates no page has no entry, whatever the walk visited.
  TPDFIndRef* entry = GetPage(PageNumber) ? FPagePointer : nullptr;
  GetPage(current);
  return entry;
}

void TPDFPageTree::LoadDefaultPageSize() {
  DefaultPageWidth = 612;
  DefaultPageHeight = 792;
  if (!FPagesDict) return;
  if (auto* box = dynamic_cast<TPDFArray*>(FPagesDict->FindValueByKeyName("MediaBox"))) {
    DefaultPageWidth = std::fabs(BoxElement(box, 2) - BoxElement(box, 0));
    DefaultPageHeight = std::fabs(BoxElement(box, 3) - BoxElement(box, 1));
  }
}

// The width or height of the current page's MediaBox, the nearest
// ancestor's when the page has none, the default size (then written onto
// the page) when no node has one.
double TPDFPageTree::PageBoxExtent(bool Width) {
  if (!FPageDict) return 0;
  for (TPDFDictionary* node : PageAncestorChain(FPageDict)) {
    if (auto* box = FollowedValue<TPDFArray>(node, "MediaBox"))
      return Width ? std::fabs(BoxElement(box, 2) - BoxElement(box, 0))
                   : std::fabs(BoxElement(box, 3) - BoxElement(box, 1));
  }
  LoadDefaultPageSize();
  FPageDict->PurgeKey("MediaBox");
  FPageDict->Add("MediaBox", FStructure->NewDoubleArray({0, 0, DefaultPageWidth, DefaultPageHeight}));
  return Width ? DefaultPageWidth : DefaultPageHeight;
}

double TPDFPageTree::GetPageWidth() {
  if (!GotPageWidth) {
    FPageWidth = PageBoxExtent(true);
    GotPageWidth = FPageDict != nullptr;
  }
  return FPageWidth;
}

double TPDFPageTree::GetPageHeight() {
  if (!GotPageHeight) {
    FPageHeight = PageBoxExtent(false);
    GotPageHeight = FPageDict != nullptr;
  }
  return FPageHeight;
}

void TPDFPageTree::SetPageSize(double Width, double Height) {
  FPageWidth = Width;
  FPageHeight = Height;
  GotPageWidth = true;
  GotPageHeight = true;
  for (const char* box : {"MediaBox", "CropBox"}) {
    // The replaced box goes too, unless something else holds it: a page set
    // up again and again would otherwise keep every size it had.
    TPDFObject* replaced = FPageDict->FindValueByKeyName(box);
    FPageDict->PurgeKey(box);
    FPageDict->Add(box, FStructure->NewDoubleArray({0, 0, Width, Height}));
    if (replaced) FStructure->ReleaseTree(replaced);
  }
}

void TPDFPageTree::SetPageWidth(double Value) {
  if (FPageDict) SetPageSize(Value, GetPageHeight());
}

void TPDFPageTree::SetPageHeight(double Value) {
  if (FPageDict) SetPageSize(GetPageWidth(), Value);
}

void TPDFPageTree::SetThumb(TPDFIndRef* ImageRef) {
  if (!FPageDict || !ImageRef) return;
  FPageDict->PurgeKey("Thumb");
  FPageDict->Add("Thumb", ImageRef);
}

void TPDFPageTree::Decrypt() {
  if (OnDecrypt) OnDecrypt(PageObjNum, PageGenNum);
}

}  // namespace folio::pdf
