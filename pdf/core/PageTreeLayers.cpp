// The current page's content streams ("layers"): choosing, adding, moving,
// deleting and combining them, their text, and compression.
//
// A layer whose data cannot be decoded (a filter the engine does not know,
// damaged compressed data) is never rewritten from partial text: combining
// refuses, compressing leaves it, and it is not loaded into the writer.
//
// The layer a selection counts but has not made yet (PageTree.h) is made
// by the operations that change Contents around it; queries, selecting it
// again, deleting or combining it need no stream for an empty layer.
#include <algorithm>

#include "pdf/core/PageTree.h"

namespace folio::pdf {

bool IsEngineLayer(const TPDFStream* Stream) {
  const auto* mark = dynamic_cast<const TPDFName*>(Stream->Dictionary()->FindValueByKeyName("LC"));
  return mark && mark->Name() == "vTWK";
}

TPDFArray* ReferredContentsArray(const TPDFDictionary& Page) {
  const auto* ref = dynamic_cast<const TPDFIndRef*>(Page.FindValueByKeyName("Contents"));
  return ref ? dynamic_cast<TPDFArray*>(ref->Obj()) : nullptr;
}

std::vector<TPDFIndRef*> ContentsReferences(const TPDFDictionary& Page) {
  std::vector<TPDFIndRef*> refs;
  TPDFObject* contents = Page.FindValueByKeyName("Contents");
  auto* list = dynamic_cast<TPDFArray*>(FollowRef(contents));
  if (!list) {
    if (auto* ref = dynamic_cast<TPDFIndRef*>(contents)) refs.push_back(ref);
    return refs;
  }
  for (TPDFObject* item : list->Items)
    if (auto* ref = dynamic_cast<TPDFIndRef*>(item)) refs.push_back(ref);
  return refs;
}

TPDFArray* OwnContentsArray(TPDFDictionary& Page) {
  TPDFArray* shared = ReferredContentsArray(Page);
  if (!shared) return nullptr;
  // The items themselves are shared: the structure owns them, and neither
  // array frees what it drops.
  TPDFArray* own = shared->Owner()->NewArray();
  for (TPDFObject* item : shared->Items) own->Add(item);
  ReplaceEntry(Page, "Contents", own);
  return own;
}

TPDFStream* TPDFPageTree::NewLayerStream(TPDFIndRef*& Ref) {
  Ref = nullptr;
  if (!FStructure) return nullptr;
  TPDFStream* stream = FStructure->NewStream("", false);
  stream->Dictionary()->Add("LC", FStructure->NewCommonName("vTWK"));
  Ref = NewIndirectObject(stream, true);
  return Ref ? stream : nullptr;
}

TPDFArray* TPDFPageTree::ContentsArray() const { return FollowedValue<TPDFArray>(FPageDict, "Contents"); }

// The page names the same streams through its own array as through the
// one it named: the uses stay as they were counted.
TPDFArray* TPDFPageTree::ContentsArrayToChange() {
  TPDFArray* own = FPageDict ? OwnContentsArray(*FPageDict) : nullptr;
  return own ? own : ContentsArray();
}

void TPDFPageTree::StartPendingLayer() {
  FPendingLayer = true;
  FLayer = GetLayerCount();
  LoadLayerText("");
  FCanDraw = true;
}

bool TPDFPageTree::MaterialisePendingLayer() {
  if (!FPendingLayer) return true;
  FPendingLayer = false;
  TPDFArray* list = ContentsArrayToChange();
  // Contents became something else since the selection: no place for it.
  TPDFIndRef* ref = nullptr;
  TPDFStream* layer = list || FPageDict->FindIndexByKeyName("Contents") < 0 ? NewLayerStream(ref) : nullptr;
  if (!layer) {
    FLayer = GetLayerCount();
    FCanDraw = false;
    return false;
  }
  if (!list) {
    list = FStructure->NewArray();
    FPageDict->Add("Contents", list);
  }
  list->Add(ref);
  CountUse(ref, 1);
  FPageContent.push_back(layer);
  FLayer = GetLayerCount();
  return true;
}

TPDFStream* TPDFPageTree::CurrentLayerStream() const {
  if (FPendingLayer || FLayer < 1 || FLayer > static_cast<int32_t>(FPageContent.size())) return nullptr;
  return FPageContent[static_cast<size_t>(FLayer - 1)];
}

void TPDFPageTree::CountStreamUses() {
  if (FStreamUsesKnown) return;
  FStreamUses.clear();
  FStreamUsesKnown = true;
  ForEachPage(FPagesDict, [this](TPDFObject*, TPDFDictionary* Page, TPDFDictionary*) {
    for (const TPDFIndRef* ref : ContentsReferences(*Page)) ++FStreamUses[ref->ObjNum];
  });
}

bool TPDFPageTree::IsSharedStream(const TPDFStream* Stream) {
  if (!Stream || !Stream->IsIndirect()) return false;
  CountStreamUses();
  const auto found = FStreamUses.find(Stream->IndObjNum());
  return found != FStreamUses.end() && found->second > 1;
}

void TPDFPageTree::CountUse(int32_t ObjNum, int32_t Delta) {
  if (FStreamUsesKnown) FStreamUses[ObjNum] += Delta;
}

void TPDFPageTree::CountUse(const TPDFObject* Item, int32_t Delta) {
  if (const auto* ref = dynamic_cast<const TPDFIndRef*>(Item)) CountUse(ref->ObjNum, Delta);
}

void TPDFPageTree::SetLayer(int32_t Value) {
  FlushLayer();
  const int32_t count = GetLayerCount();
  if (count == 0) {
    FLayer = 0;
    FCanDraw = false;
    return;
  }
  const int32_t target = std::clamp(Value, 1, count);
  if (FPendingLayer) {
    // Choosing the layer still to be made keeps it so; moving away makes
    // it, so that the page keeps the layer it has been counted with.
    if (target == FLayer) {
      StartPendingLayer();
      return;
    }
    MaterialisePendingLayer();
  }
  FLayer = target;
  FCanDraw = false;
  TPDFStream* layer = CurrentLayerStream();
  if (!layer) return;
  TPDFObject* filter = layer->Dictionary()->FindValueByKeyName("Filter");
  if (auto* list = dynamic_cast<TPDFArray*>(filter); list && list->Count() == 1) filter = list->GetItem(0);
  std::string text;
  if (!filter) {
    text = layer->Stream();
  } else {
    auto* name = dynamic_cast<TPDFName*>(filter);
    if (!name || name->Name() != "FlateDecode" || !layer->TryGetDecodedStream(text)) return;
  }
  LoadLayerText(text);
  FCanDraw = true;
}

int32_t TPDFPageTree::NewLayer() {
  FlushLayer();
  // The layer still to be made comes first, as it was counted.
  if (!MaterialisePendingLayer()) return 0;
  TPDFArray* list = ContentsArrayToChange();
  if (!list) return 0;
  TPDFIndRef* ref = nullptr;
  TPDFStream* layer = NewLayerStream(ref);
  if (!layer) return 0;
  list->Add(ref);
  CountUse(ref, 1);
  FPageContent.push_back(layer);
  SetLayer(GetLayerCount());
  return FLayer;
}

bool TPDFPageTree::MoveLayer(int32_t FromPos, int32_t ToPos) {
  FlushLayer();
  const int32_t count = GetLayerCount();
  if (FromPos < 1 || FromPos > count || ToPos < 1 || ToPos > count) return false;
  // Only the page's own array: one reached through a reference may be
  // shared. A page without Contents gets its own with the pending layer.
  const TPDFObject* contents = FPageDict->FindValueByKeyName("Contents");
  if (contents && !dynamic_cast<const TPDFArray*>(contents)) return false;
  if (!MaterialisePendingLayer()) return false;
  auto* list = dynamic_cast<TPDFArray*>(FPageDict->FindValueByKeyName("Contents"));
  if (!list || list->Count() != count) return false;
  list->Move(FromPos - 1, ToPos - 1);
  SetPage(FPage);
  return true;
}

bool TPDFPageTree::DeleteLayer() {
  FlushLayer();
  if (FPendingLayer) {
    // A layer never made has nothing to empty or take out of Contents.
    FPendingLayer = false;
    SetLayer(GetLayerCount());
    return true;
  }
  TPDFArray* list = ContentsArray();
  TPDFStream* layer = CurrentLayerStream();
  if (!list || !layer || list->Count() != GetLayerCount()) return false;
  list = ContentsArrayToChange();
  // A stream another entry still shows keeps its data.
  if (!IsSharedStream(layer)) {
    layer->Dictionary()->Clear();
    layer->SetStream(std::string());
  }
  CountUse(list->GetItem(FLayer - 1), -1);
  list->Delete(FLayer - 1);
  FPageContent.erase(FPageContent.begin() + (FLayer - 1));
  if (FLayer >= list->Count()) --FLayer;
  SetLayer(std::max(1, FLayer));
  return true;
}

bool TPDFPageTree::CombineLayers() {
  FlushLayer();
  LayersCombined = true;
  // A page whose only layer is still to be made needs it as the first.
  if (FPageContent.empty() && !MaterialisePendingLayer()) return false;
  TPDFArray* list = ContentsArray();
  if (!list || FPageContent.empty() || list->Count() != static_cast<int32_t>(FPageContent.size())) return false;
  std::string joined;
  for (TPDFStream* layer : FPageContent) {
    std::string text;
    if (!layer->TryGetDecodedStream(text)) return false;
    joined.push_back(' ');
    joined.append(text);
  }
  // The layer still to be made joins as the empty text it is, and is not
  // made only to be emptied again.
  if (FPendingLayer) joined.push_back(' ');
  FPendingLayer = false;
  // Streams other entries show keep their data; what is shared is told
  // before any use changes.
  std::vector<bool> shared;
  for (const TPDFStream* layer : FPageContent) shared.push_back(IsSharedStream(layer));
  list = ContentsArrayToChange();
  TPDFStream* first = FPageContent.front();
  if (shared.front()) {
    // The joined text goes into a stream of this page's own.
    TPDFIndRef* ref = nullptr;
    first = NewLayerStream(ref);
    if (!first) return false;
    CountUse(list->GetItem(0), -1);
    list->Replace(0, ref);
    CountUse(ref, 1);
  }
  FLayer = 1;
  for (size_t i = 1; i < FPageContent.size(); ++i)
    if (!shared[i]) FPageContent[i]->SetTo("", false);
  std::string text;
  text.reserve(joined.size() + 5);
  text.append("q\n").append(joined).append("\nQ\n");
  first->SetTo(text, false);
  first->Dictionary()->Add("LC", FStructure->NewCommonName("vTWK"));
  FPageContent.assign(1, first);
  while (list->Count() > 1) {
    CountUse(list->GetItem(list->Count() - 1), -1);
    list->Delete(list->Count() - 1);
  }
  // The writer still holds another text: callers select the page again.
  FCanDraw = false;
  return true;
}

std::string TPDFPageTree::ExtractContent() {
  FlushLayer();
  TPDFStream* layer = CurrentLayerStream();
  return layer ? layer->GetDecodedStream() : std::string();
}

void TPDFPageTree::SetContent(std::string_view S) {
  FlushLayer();
  if (!MaterialisePendingLayer()) return;
  if (TPDFStream* layer = CurrentLayerStream()) layer->SetTo(S, false);
}

void TPDFPageTree::Compress() {
  FlushLayer();
  // A layer still to be made is empty, which stays unfiltered anyway.
  for (TPDFStream* layer : FPageContent) {
    const TPDFObject* filter = layer->Dictionary()->FindValueByKeyName("Filter");
    if (filter) {
      const std::string written = filter->Output();
      if (written == "/FlateDecode" || written == "[ /FlateDecode ]") continue;
    }
    std::string text;
    if (!layer->TryGetDecodedStream(text)) continue;
    // Empty text stays unfiltered: zlib has no empty form for it.
    layer->SetTo(text, !text.empty());
  }
}

bool TPDFPageTree::TarnwickLayer() const {
  if (FPendingLayer) return true;
  const TPDFStream* layer = CurrentLayerStream();
  return layer && IsEngineLayer(layer);
}

void TPDFPageTree::SetPageTransparencyGroup(std::string_view CS, bool IsolateFlag, bool KnockoutFlag) {
  if (!FPageDict) return;
  TPDFStructure* s = FStructure;
  TPDFDictionary* group = s->NewDictionary();
  group->Add("Type", s->NewName("Group"));
  group->Add("S", s->NewName("Transparency"));
  group->Add("CS", s->NewName(CS));
  group->Add("I", s->NewBoolean(IsolateFlag));
  group->Add("K", s->NewBoolean(KnockoutFlag));
  FPageDict->PurgeKey("Group");
  FPageDict->Add("Group", group);
}

}  // namespace folio::pdf
