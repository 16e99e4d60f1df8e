// The form fields handed to poppler: walked here once, as poppler's form
// reads them (FormField's constructor, Page::loadStandaloneFields), each
// object read from the file once.
#include "pdf/render/FieldTree.h"

#include <Catalog.h>
#include <ErrorCodes.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace folio::pdf {

namespace {

// The deepest a field may stand below the root of its tree, and the most
// /Parent links up from a field: poppler follows both by recursion.
constexpr int kMaxFieldDepth = 64;

// The most annotations poppler reads on a page (Page's own limit).
constexpr int kMaxPageAnnotations = 10000;

uint64_t KeyOf(Ref Which) {
  return static_cast<uint64_t>(static_cast<uint32_t>(Which.num)) << 32 | static_cast<uint32_t>(Which.gen);
}

// Whether poppler builds Kid, an entry of a field's /Kids, as a field: it
// has a /Parent.
bool IsFieldKid(const Object& Kid) {
  const Object& parent = Kid.dictLookupNF("Parent");
  return parent.isRef() || parent.isDict();
}

bool IsWidget(const Object& Entry) { return Entry.dictLookup("Subtype").isName("Widget"); }

}  // namespace

class TFieldTree::TImpl {
public:
  explicit TImpl(PDFDoc& Doc) : FDoc(Doc), FXref(*Doc.getXRef()) {}

  PDFDoc& Doc() { return FDoc; }

  // The AcroForm's /Fields as poppler's form reads them: a reference to a
  // dictionary names a root field, each once.
  void PruneForm() {
    Object* form = FDoc.getCatalog()->getAcroForm();
    if (!form || !form->isDict()) return;
    const Object fields = form->dictLookup("Fields");
    if (!fields.isArray()) return;
    std::vector<bool> kept(static_cast<size_t>(fields.arrayGetLength()), true);
    bool pruned = false;
    for (int i = 0; i < fields.arrayGetLength(); ++i) {
      const Object& entry = fields.arrayGetNF(i);
      if (!entry.isRef()) continue;
      const Ref ref = entry.getRef();
      if (FBuilt.count(ref.num) > 0) {
        kept[static_cast<size_t>(i)] = false;
        pruned = true;
        continue;
      }
      const Object field = Read(ref);
      if (!field.isDict()) continue;
      if (ParentLinks(field) > kMaxFieldDepth) {
        kept[static_cast<size_t>(i)] = false;
        pruned = true;
        continue;
      }
      FBuilt.insert(ref.num);
      Visit(field, ref, 1);
    }
    if (!pruned) return;
    // The catalog's own reading of the AcroForm, which the form is built from.
    Object prunedForm(form->getDict()->copy(&FXref));
    prunedForm.dictSet("Fields", KeptOf(fields, kept));
    *form = std::move(prunedForm);
    FFormPruned = true;
    FChanged = true;
  }

  void PreparePage(Page& ThePage) {
    if (!FPages.insert(ThePage.getNum()).second) return;
    // Built now from the tree as pruned, before its objects change below.
    FDoc.getCatalog()->getForm();
    const Object annotations = ThePage.getAnnotsObject();
    if (!annotations.isArray() || annotations.arrayGetLength() > kMaxPageAnnotations) return;
    for (int i = 0; i < annotations.arrayGetLength(); ++i) {
      // poppler builds fields only of widgets named by reference.
      const Object& entry = annotations.arrayGetNF(i);
      if (!entry.isRef() || FWidgets.count(KeyOf(entry.getRef())) > 0) continue;
      const Object widget = Read(entry.getRef());
      if (widget.isDict() && IsWidget(widget)) PrepareAlone(widget, entry.getRef());
    }
  }

  // Whether the form or a widget was changed since the last call; the
  // pruned AcroForm, which the catalog holds in memory only, made an object
  // the file's update holds: its own, or the catalog's.
  bool TakeChanges() {
    if (!FChanged) return false;
    FChanged = false;
    if (!FFormPruned || FFormKept) return true;
    FFormKept = true;
    const Ref root{FXref.getRootNum(), FXref.getRootGen()};
    const Object catalog = FXref.fetch(root);
    const Object* form = FDoc.getCatalog()->getAcroForm();
    if (!catalog.isDict() || !form) return false;
    if (const Object& entry = catalog.dictLookupNF("AcroForm"); entry.isRef()) {
      FXref.setModifiedObject(form, entry.getRef());
    } else {
      Object changed(catalog.getDict()->copy(&FXref));
      changed.dictSet("AcroForm", form->copy());
      FXref.setModifiedObject(&changed, root);
    }
    return true;
  }

private:
  // The object Which names, read from the file once: a dictionary is kept
  // in poppler's table of objects, whose later reads share it.
  Object Read(Ref Which) {
    Object object = FXref.fetch(Which);
    if (object.isDict() && FRead.insert(Which.num).second) FXref.setModifiedObject(&object, Which);
    return object;
  }

  // The kids of Field (at Depth) as poppler reads them: a kid with a
  // /Parent is a field, else a widget when its /Subtype says so; a field's
  // kids are fields or widgets, whichever comes first, the others passed
  // over. A kid poppler builds is visited in turn; one it built before
  // (elsewhere, or as an ancestor of the kid, which it passes over), or
  // that stands or links too deep, is left out of Field's /Kids.
  void Visit(const Object& Field, Ref FieldRef, int Depth) {
    const Object kids = Field.dictLookup("Kids");
    if (!kids.isArray()) {
      if (IsWidget(Field)) FWidgets.insert(KeyOf(FieldRef));
      return;
    }
    std::vector<bool> kept(static_cast<size_t>(kids.arrayGetLength()), true);
    bool pruned = false, widgets = false;
    int built = 0;
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
      const Object& entry = kids.arrayGetNF(i);
      if (!entry.isRef()) continue;
      const Ref ref = entry.getRef();
      bool keep = true;
      if (FBuilt.count(ref.num) > 0) {
        keep = false;
      } else if (const Object kid = Read(ref); kid.isDict()) {
        if (IsFieldKid(kid)) {
          if (!widgets) {
            if (Depth >= kMaxFieldDepth || ParentLinks(kid) > kMaxFieldDepth) {
              keep = false;
            } else {
              FBuilt.insert(ref.num);
              ++built;
              Visit(kid, ref, Depth + 1);
            }
          }
        } else if ((widgets || built == 0) && IsWidget(kid)) {
          FBuilt.insert(ref.num);
          FWidgets.insert(KeyOf(ref));
          widgets = true;
          ++built;
        }
      }
      kept[static_cast<size_t>(i)] = keep;
      pruned = pruned || !keep;
    }
    if (!pruned) return;
    Object field(Field.getDict()->copy(&FXref));
    field.dictSet("Kids", KeptOf(kids, kept));
    FXref.setModifiedObject(&field, FieldRef);
    FChanged = true;
  }

  // Widget, outside the form, as poppler builds it into a field of its own
  // (from scratch, each time a page lists it): its result is kept only
  // when it holds one widget, which a widget whose first kid is a field
  // never does.
  void PrepareAlone(const Object& Widget, Ref WidgetRef) {
    const bool unlinked = ParentLinks(Widget) > kMaxFieldDepth;
    bool childless = false;
    if (const Object kids = Widget.dictLookup("Kids"); kids.isArray()) {
      for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object& entry = kids.arrayGetNF(i);
        if (!entry.isRef()) continue;
        const Object kid = Read(entry.getRef());
        if (!kid.isDict()) continue;
        if (IsFieldKid(kid)) {
          childless = true;
          break;
        }
        if (IsWidget(kid)) break;
      }
    }
    if (!unlinked && !childless) return;
    Object alone(Widget.getDict()->copy(&FXref));
    if (unlinked) alone.dictRemove("Parent");
    if (childless) alone.dictSet("Kids", Object(new Array(&FXref)));
    FXref.setModifiedObject(&alone, WidgetRef);
    FChanged = true;
  }

  // How many /Parent links poppler follows up from Field when it looks for
  // an inherited value (each object once), counted up to kMaxFieldDepth + 1.
  // Counts that ran to their end are kept for each object met.
  int ParentLinks(const Object& Field) {
    std::vector<std::pair<int, int>> met;  // object number, links up to it
    Object node = Field.copy();
    int links = 0;
    bool whole = true;
    for (;;) {
      Object parent = node.dictLookupNF("Parent").copy();
      if (parent.isDict()) {
        node = std::move(parent);
      } else if (parent.isRef()) {
        const int number = parent.getRef().num;
        if (const auto known = FParentLinks.find(number); known != FParentLinks.end()) {
          links += 1 + known->second;
          break;
        }
        bool again = false;
        for (const auto& [seen, at] : met) again = again || seen == number;
        if (again) {
          // poppler reads no object twice on the way up.
          whole = false;
          break;
        }
        met.emplace_back(number, links + 1);
        node = Read(parent.getRef());
      } else {
        break;
      }
      if (++links > kMaxFieldDepth) {
        whole = false;
        break;
      }
      if (!node.isDict()) break;
    }
    if (whole) {
      for (const auto& [number, at] : met) FParentLinks.emplace(number, links - at);
    }
    return links;
  }

  // The entries of Entries that are Kept.
  Object KeptOf(const Object& Entries, const std::vector<bool>& Kept) {
    Object kept(new Array(&FXref));
    for (int i = 0; i < Entries.arrayGetLength(); ++i) {
      if (Kept[static_cast<size_t>(i)]) kept.arrayAdd(Entries.arrayGetNF(i).copy());
    }
    return kept;
  }

  PDFDoc& FDoc;
  XRef& FXref;
  // The objects poppler builds a field or widget of in its form; the
  // widgets among them; the objects read; the /Parent links up from an
  // object, where they ran to their end; the pages prepared.
  std::unordered_set<int> FBuilt;
  std::unordered_set<uint64_t> FWidgets;
  std::unordered_set<int> FRead;
  std::unordered_map<int, int> FParentLinks;
  std::unordered_set<int> FPages;
  bool FFormPruned = false, FFormKept = false, FChanged = false;
};

TFieldTree::TFieldTree(PDFDoc& Doc) : FImpl(std::make_unique<TImpl>(Doc)) { FImpl->PruneForm(); }
TFieldTree::~TFieldTree() = default;

void TFieldTree::PreparePage(Page& ThePage) { FImpl->PreparePage(ThePage); }

std::optional<std::string> TFieldTree::FileWithChanges() {
  if (!FImpl->TakeChanges()) return std::nullopt;
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  if (!file) return std::nullopt;
  int result = errNone;
  {
    FileOutStream out(file, 0);
    result = FImpl->Doc().saveAs(&out, writeForceIncremental);
  }
  const bool written = std::fclose(file) == 0 && result == errNone;
  std::optional<std::string> mended;
  if (written && data) mended.emplace(data, size);
  std::free(data);
  return mended;
}

}  // namespace folio::pdf
