#include "pdf/direct/ObjectCopy.h"

#include <memory>
#include <string>

namespace folio::pdf {

void WriteSmartObject(TSmartPDFWriter& Writer, int32_t ObjNum, int32_t GenNum, TPDFObject* Obj) {
  if (!Obj) {
    Writer.AddObject(ObjNum, GenNum, "null");
    return;
  }
  if (Obj->SpyType == 'S') {
    auto* stream = static_cast<TPDFStream*>(Obj);
    TPDFDictionary* dict = stream->Dictionary();
    TPDFStructure* owner = dict->Owner();
    // A Length repaired while reading, or one held elsewhere, is written as it is now.
    dict->SetEntry(owner->NewCommonName("Length"), owner->NewNumeric(static_cast<double>(stream->Data().size())));
    std::string head;
    if (stream->OutputHeadTo(head)) {
      Writer.AddObject(ObjNum, GenNum, {head, stream->Data(), TPDFStream::kTail});
    } else {
      Writer.AddObject(ObjNum, GenNum, head);
    }
    return;
  }
  Writer.AddObject(ObjNum, GenNum, Obj->Output());
}

void CopySmartObjects(TSmartPDFWriter& Writer, const std::vector<int32_t>& Numbers, const TSmartObjectCopy& Copy) {
  auto scratch = std::make_unique<TPDFStructure>();
  int32_t parsed = 0;
  int64_t heldBytes = 0;
  for (const int32_t n : Numbers) {
    if (Copy.Progress && Copy.Count > 0) {
      Copy.Progress(static_cast<int32_t>(static_cast<int64_t>(n) * 100 / Copy.Count));
    }
    const int32_t generation = Copy.GenNum ? Copy.GenNum(n) : 0;
    TPDFObject* obj = Copy.Source(n, *scratch);
    if (obj && Copy.Transform) Copy.Transform(obj, n, generation);
    if (obj || !Copy.SkipMissing) WriteSmartObject(Writer, n + Copy.Offset, generation, obj);
    if (obj) {
      ++parsed;
      if (obj->SpyType == 'S') heldBytes += static_cast<int64_t>(static_cast<TPDFStream*>(obj)->Data().size());
    }
    // Large streams renew it sooner, so that their data do not pile up.
    if (parsed > kScratchObjectLimit || heldBytes > kScratchByteLimit) {
      scratch = std::make_unique<TPDFStructure>();
      parsed = 0;
      heldBytes = 0;
    }
  }
}

}  // namespace folio::pdf
