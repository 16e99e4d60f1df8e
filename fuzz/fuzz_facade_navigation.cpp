// The facade's reading of a hostile file's navigation: every annotation of
// the first pages analysed through all property tags and quad points, the
// destinations and actions behind them followed, the outline walked by id,
// attached files read; items' actions cloned and items moved beside their
// neighbours, attached files renamed and removed; then an item, a link and
// a note added and saved. Every input ends without a crash or a hang, a
// clone reads as its original, a refused move changes nothing, a removed
// file leaves the list, and ids of the file's objects never outlive it.
#include <algorithm>
#include <cstdint>
#include <string>

#include "pdf/api/Tarnwick.h"

using namespace folio::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TVeltranePDFLibrary0912 pdf;
  if (pdf.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), u"") != 1) return 0;
  const TTarnwickID doc = pdf.SelectedDocument();
  TTarnwickID kept = 0;
  for (int32_t page = 1; page <= std::min(pdf.PageCount(), 5); ++page) {
    pdf.SelectPage(page);
    const int32_t count = pdf.AnnotationCount();
    for (int32_t index = 1; index <= std::min(count, 50); ++index) {
      for (int32_t tag = 101; tag <= 134; ++tag) {
        pdf.GetAnnotIntProperty(index, tag);
        pdf.GetAnnotDblProperty(index, tag);
        pdf.GetAnnotStrProperty(index, tag);
      }
      for (int32_t point = 0; point <= 9; ++point) pdf.GetAnnotQuadPoints(index, 1, point);
      const TTarnwickID dest = pdf.GetAnnotDest(index);
      pdf.GetDestPage(dest);
      pdf.GetDestType(dest);
      pdf.GetDestValue(dest, 2);
      const TTarnwickID action = pdf.GetAnnotActionID(index);
      pdf.GetActionType(action);
      pdf.GetActionURL(action);
      pdf.GetDestPage(pdf.GetActionDest(action));
      if (action) kept = action;
    }
    if (pdf.AnnotationCount() != count) __builtin_trap();
    pdf.CheckPageAnnots();
  }
  const int32_t items = pdf.OutlineCount();
  for (int32_t index = 1; index <= std::min(items, 500); ++index) {
    const TTarnwickID item = pdf.GetOutlineID(index);
    if (!item) __builtin_trap();
    pdf.OutlineTitle(item);
    pdf.GetOutlinePage(item);
    pdf.GetDestPage(pdf.GetOutlineDest(item));
    pdf.GetParentOutline(item);
    kept = item;
  }
  if (pdf.GetOutlineID(items + 1) != 0) __builtin_trap();
  for (int32_t index = 1; index <= std::min(items, 20); ++index) {
    const TTarnwickID item = pdf.GetOutlineID(index);
    const std::u16string script = pdf.GetOutlineJavaScript(item), link = pdf.GetOutlineWebLink(item);
    pdf.CloneOutlineAction(item);
    if (pdf.GetOutlineJavaScript(item) != script || pdf.GetOutlineWebLink(item) != link) __builtin_trap();
    for (const TTarnwickID sibling : {pdf.GetPrevOutline(item), pdf.GetNextOutline(item), pdf.GetParentOutline(item)}) {
      const int32_t before = pdf.OutlineCount();
      if (pdf.MoveOutlineAfter(item, sibling) == 0 && pdf.OutlineCount() != before) __builtin_trap();
    }
  }
  const int32_t files = pdf.EmbeddedFileCount();
  for (int32_t index = 1; index <= std::min(files, 10); ++index) {
    for (int32_t tag = 1; tag <= 7; ++tag) pdf.GetEmbeddedFileStrProperty(index, tag);
    pdf.GetEmbeddedFileContentToString(index);
    pdf.SetEmbeddedFileStrProperty(index, 5, u"fuzz title");
    pdf.SetEmbeddedFileStrProperty(index, 7, u"fuzz description");
  }
  for (const int32_t tag : {1, 5, 7})
    if (pdf.SetEmbeddedFileStrProperty(files + 1, tag, u"beyond") != 0) __builtin_trap();
  const int32_t listed = pdf.EmbeddedFileCount();
  if (listed > 0 && pdf.RemoveEmbeddedFile(1) == 1 && pdf.EmbeddedFileCount() != listed - 1) __builtin_trap();
  pdf.GetDestPage(pdf.GetOpenActionDestination());
  pdf.SelectPage(1);
  pdf.AddLinkToPage(10, 100, 50, 20, 1, 0, 1);
  pdf.AddNoteAnnotation(10, 200, 0, 50, 200, 100, 50, u"t", u"c", 1, 0, 0, 1);
  pdf.SetAnnotQuadPoints(pdf.AnnotationCount(), 2, 1, 2, 3, 4, 5, 6, 7, 8);
  pdf.NewOutline(kept, u"fuzz", 1, 0);
  pdf.SaveToString();
  // The document gone, its objects' ids name nothing.
  pdf.NewDocument();
  pdf.RemoveDocument(doc);
  if (kept && (pdf.OutlineTitle(kept) != u"" || pdf.GetActionType(kept) != u"")) __builtin_trap();
  return 0;
}
