// Copying objects between documents as PDF text, with what they reach.
#include "pdf/core/ObjectCopier.h"

#include <exception>

#include "pdf/core/IndObj.h"

namespace folio::pdf {

TPDFObject* ReadableObject(TPDFDocument& Doc, int32_t ObjNum) {
  TPDFIndObj* record = Doc.FindObj(ObjNum);
  if (!record) return nullptr;
  try {
    return record->GetObj();
  } catch (const std::exception&) {
    return nullptr;
  }
}

TPDFObject* TPDFObjectCopier::Copy(const TPDFObject& Value) {
  TPDFObject* copy = Rewrite(CopyObjectInto(*FTarget.Structure(), Value));
  // Objects met on the way are copied one after the other, not by
  // recursion: a long chain of references must not exhaust the stack.
  while (!FPending.empty()) {
    const auto [sourceNum, targetNum] = FPending.front();
    FPending.pop_front();
    TPDFObject* source = ReadableObject(FSource, sourceNum);
    TPDFObject* object = source ? CopyObjectInto(*FTarget.Structure(), *source) : FTarget.Structure()->NewNull();
    FTarget.ReplaceObj(targetNum, 0, Rewrite(object));
  }
  return copy;
}

TPDFObject* TPDFObjectCopier::Rewrite(TPDFObject* Value) {
  return RewriteReferences(*FTarget.Structure(), Value, [this](TPDFIndRef& Ref) {
    // An excluded object (a page that is not copied): the reference leads
    // nowhere, and a viewer ignores a link or destination to null.
    if (FExcluded.contains(Ref.ObjNum)) return false;
    if (const auto found = FMap.find(Ref.ObjNum); found != FMap.end()) {
      Ref.ObjNum = found->second;
    } else {
      const int32_t number = FTarget.CreateNewObject();
      FMap.emplace(Ref.ObjNum, number);
      FPending.emplace_back(Ref.ObjNum, number);
      Ref.ObjNum = number;
    }
    Ref.GenNum = 0;
    return true;
  });
}

}  // namespace folio::pdf
