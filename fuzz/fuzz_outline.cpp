// What a reader of a whole document uses, from a hostile file: the outline
// is walked and read item by item, the named destinations, page labels and
// attached files are read; then an item, a named destination, a label and
// an attached file are added (which raises only once no object number is
// left), the document saved and loaded again. Every input ends without a
// crash or a hang, the walks agree with the counts and the saved copy loads.
#include <algorithm>
#include <cstdint>
#include <string>

#include "pdf/core/Document.h"
#include "pdf/core/NameTree.h"
#include "pdf/core/PageTree.h"
#include "platform/Exceptions.h"

using namespace folio::pdf;

namespace {

// An item, a named destination, a label and an attached file.
void AddEverything(TPDFDocument& doc) {
  TPDFIndRef* item = doc.NewOutline(nullptr, u"fuzz item", 1, 100);
  doc.CloseOutline(item);
  if (TPDFIndRef* first = doc.FirstOutline()) doc.MoveOutline(item, first, true);
  TPDFIndRef* page = doc.PageTree() ? doc.PageTree()->CreatePageRef(1) : nullptr;
  if (page) doc.NewNamedDestination("fuzz-dest", doc.CreateDestination(page, 0, 2, 0, 0, 0, 0, true));
  doc.AddPageLabelEntry(1, "r", 2, u"F-");
  TPDFDictionary* spec = doc.Structure()->NewDictionary();
  spec->Add("Type", doc.Structure()->NewName("Filespec"));
  doc.AttachFile("fuzz-file", doc.NewObjRef(spec));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPDFDocument doc;
  if (doc.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != TTWKLoadResult::lrOkay)
    return 0;
  int32_t walked = 0;
  doc.WalkOutlines([&](TPDFIndRef* Item, int32_t Level) {
    if (Level < 1) __builtin_trap();
    ++walked;
    doc.OutlineTitle(Item);
    doc.GetOutlinePage(Item);
    doc.GetOutlineJS(Item);
    doc.GetOutlineWebLink(Item);
    doc.GetOutlineOpenFile(Item);
    doc.GetOutlineColor(Item, 1);
    doc.ParentOutline(Item);
    return walked < 2000;
  });
  const int32_t count = doc.OutlineCount();
  if (walked < 2000 && walked != count) __builtin_trap();
  if (count > 0 && !doc.GetOutlineFromIndex(count)) __builtin_trap();
  if (doc.GetOutlineFromIndex(count + 1)) __builtin_trap();

  if (TPDFDictionary* dests = doc.GetNameTreeRoot("Dests")) {
    const TPDFNameTree tree(doc.Structure(), dests);
    for (int32_t i = 1; i <= std::min(tree.KeyCount(), 200); ++i) doc.GetNamedDestination(tree.KeyName(i));
  }
  for (int32_t page = 1; page <= std::min(doc.PageCount(), 50); ++page) doc.GetPageLabel(page);
  for (int32_t index = 1; index <= std::min(doc.EmbeddedFileCount(), 20); ++index) {
    for (int32_t tag = 1; tag <= 7; ++tag) doc.GetEmbeddedFileStrProperty(index, tag);
    doc.GetEmbeddedFileContentToString(index);
  }
  doc.GetOpenActionDestination();
  doc.GetOpenActionJavaScript();
  for (int32_t i = 1; i <= std::min(doc.GlobalJavaScriptCount(), 20); ++i)
    doc.GetGlobalJavaScript(doc.GlobalJavaScriptPackageName(i));

  // Adding raises only once no number is left for a new object (a file
  // may use them up), as AddIndObj says.
  try {
    AddEverything(doc);
  } catch (const folio::Exception&) {
    if (doc.ObjectNumberLeft()) __builtin_trap();
    return 0;
  }

  const std::string saved = doc.SaveToString();
  if (saved.empty()) return 0;
  TPDFDocument again;
  // What loaded and was saved loads again.
  if (again.LoadFromString(saved, u"") != TTWKLoadResult::lrOkay) __builtin_trap();
  again.OutlineCount();
  again.EmbeddedFileCount();
  return 0;
}
