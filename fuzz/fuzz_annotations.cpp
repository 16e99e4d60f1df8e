// The annotation list and optional content of a loaded PDF: on every page
// the list, its rectangles, the page scripts, geospatial entries and
// viewports are read and the list is checked; every group and configuration
// is queried. Then a link and a note are added to page 1, the document is
// saved and the result loaded again. Every input ends, and what the
// operations promise holds.
#include <algorithm>
#include <cstdint>
#include <string>

#include "pdf/core/Document.h"
#include "pdf/core/PageTree.h"

using namespace folio::pdf;

namespace {

constexpr int32_t kMaxPages = 64;
constexpr int32_t kMaxGroups = 64;

void ReadPage(TPDFPageTree& Tree) {
  const TPDFAnnots& annots = Tree.Annots();
  const int32_t count = annots.Count();
  for (int32_t i = 0; i < count; ++i) {
    double left = 0, bottom = 0, right = 0, top = 0;
    if (annots.Rect(i, left, bottom, right, top) && (left > right || bottom > top)) __builtin_trap();
    (void)annots.Ref(i);
  }
  (void)Tree.GetPageJavaScript("O");
  (void)Tree.GetPageJavaScript("C");
  for (int32_t i = 0; i < std::min(Tree.GetLGIDictCount(), 16); ++i) (void)Tree.GetLGIDictContent(i);
  for (int32_t i = 0; i < std::min(Tree.GetViewPortCount(), 16); ++i) (void)Tree.GetViewPort(i);
  // An index past the end changes nothing.
  const int32_t before = Tree.Annots().Count();
  if (Tree.DeleteAnnotation(before) || Tree.Annots().Count() != before) __builtin_trap();
  Tree.CheckPageAnnots();
  if (Tree.Annots().Count() > before) __builtin_trap();
}

void QueryGroups(TPDFDocument& Doc) {
  const int32_t groups = std::min(Doc.OCGCount(), kMaxGroups);
  const int32_t configs = std::min(Doc.GetOptionalContentConfigCount(), 8);
  for (int32_t i = 1; i <= groups; ++i) {
    TPDFIndRef* group = Doc.OCGRef(i);
    (void)Doc.OCGName(group);
    (void)Doc.GetOCGVisible(group);
    (void)Doc.GetOCGPrintable(group);
    for (int32_t c = 1; c <= configs + 1; ++c) {
      const int32_t state = Doc.GetOptionalContentConfigState(c, group);
      if (state < 0 || state > 3 || (state == 0) != (Doc.GetOptionalContentConfigDict(c) == nullptr)) __builtin_trap();
      (void)Doc.GetOptionalContentConfigLocked(c, group);
    }
  }
  for (int32_t c = 1; c <= configs; ++c) {
    const int32_t items = Doc.GetOptionalContentConfigOrderCount(c);
    if (items < 0 || items > 100000) __builtin_trap();
    for (int32_t i = 1; i <= std::min(items, 16); ++i) {
      const int32_t type = Doc.GetOptionalContentConfigOrderItemType(c, i);
      if (type < 0 || type > 2 || Doc.GetOptionalContentConfigOrderItemLevel(c, i) < 1) __builtin_trap();
    }
  }
  if (static_cast<int32_t>(Doc.GetViewOCGList().size()) != Doc.OCGCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument doc;
  if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != TTWKLoadResult::lrOkay) {
    return 0;
  }
  TPDFPageTree* tree = doc.PageTree();
  if (!tree) return 0;
  const int32_t pages = std::min(tree->PageCount(), kMaxPages);
  for (int32_t page = 1; page <= pages; ++page) {
    tree->SetPage(page);
    if (tree->Page() == page) ReadPage(*tree);
  }
  QueryGroups(doc);
  if (pages >= 1) {
    tree->SetPage(1);
    if (tree->Page() == 1 && tree->ThisPage()) {
      const int32_t before = tree->Annots().Count();
      tree->AddLinkToWeb(10, 100, 50, 10, "https://example.com", 1);
      tree->AddNoteAnnotation(10, 200, 0, 50, 200, 100, 50, u"Title", u"Note", 1, 1, 0, true);
      // The list the page now holds has the link, the note and its pop-up
      // after what it held.
      auto* annots = FollowedValue<TPDFArray>(tree->ThisPage(), "Annots");
      if (!annots || tree->Annots().List() != annots || annots->Count() != before + 3) __builtin_trap();
    }
  }
  const std::string saved = doc.SaveToString();
  if (saved.empty()) return 0;
  TPDFDocument again;
  if (again.LoadFromString(saved, u"") == TTWKLoadResult::lrOkay && again.PageTree()) {
    again.PageTree()->SetPage(1);
    (void)again.PageTree()->Annots().Count();
  }
  return 0;
}
