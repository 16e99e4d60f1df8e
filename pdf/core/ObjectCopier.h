#pragma once
// Copying objects from one document into another. Objects cross between
// the two structures only as PDF text parsed into the target, so no object
// is ever shared by two documents; what a copy refers to is copied along.
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/Document.h"

namespace folio::pdf {

// Calls Visit for every reference inside Value (nested containers and a
// stream's dictionary included), each container once. A reference for
// which Visit answers false is replaced by null in its container; the
// result is Value, or null when Value itself is such a reference.
template <typename TVisit>
TPDFObject* RewriteReferences(TPDFStructure& Owner, TPDFObject* Value, const TVisit& Visit) {
  const auto keep = [&](TPDFObject* Item) {
    auto* ref = dynamic_cast<TPDFIndRef*>(Item);
    return !ref || Visit(*ref);
  };
  if (!keep(Value)) return Owner.NewNull();
  std::vector<TPDFObject*> pending{Value};
  std::unordered_set<const TPDFObject*> seen;
  while (!pending.empty()) {
    TPDFObject* object = pending.back();
    pending.pop_back();
    if (!object || !seen.insert(object).second) continue;
    if (auto* array = dynamic_cast<TPDFArray*>(object)) {
      for (int32_t i = 0; i < array->Count(); ++i) {
        TPDFObject* item = array->GetItem(i);
        if (!keep(item)) array->Replace(i, item = Owner.NewNull());
        pending.push_back(item);
      }
    } else if (auto* dict = dynamic_cast<TPDFDictionary*>(object)) {
      for (int32_t i = 0; i < dict->Count(); ++i) {
        TPDFObject* value = dict->GetEntry(i).Value;
        if (!keep(value)) dict->SetValueAt(i, value = Owner.NewNull());
        pending.push_back(value);
      }
    } else if (auto* stream = dynamic_cast<TPDFStream*>(object)) {
      pending.push_back(stream->Dictionary());
    }
  }
  // Visit renumbers references in place.
  Owner.NoteChange();
  return Value;
}

// The document's object of that number, nil when it has none or it cannot
// be read.
TPDFObject* ReadableObject(TPDFDocument& Doc, int32_t ObjNum);

// Copies objects of a source document into a target document with
// everything they reach, giving every source object one copy per copier.
// Both documents are only used, and must outlive the copier.
class TPDFObjectCopier {
public:
  TPDFObjectCopier(TPDFDocument& Target, TPDFDocument& Source) : FTarget(Target), FSource(Source) {}

  // A reference to source object SourceNum leads to target object
  // TargetNum, which is not copied.
  void Map(int32_t SourceNum, int32_t TargetNum) { FMap.emplace(SourceNum, TargetNum); }
  // A reference to source object SourceNum becomes null.
  void Exclude(int32_t SourceNum) { FExcluded.insert(SourceNum); }
  // The number of the copy of a source object, -1 when it has none.
  int32_t Mapped(int32_t SourceNum) const {
    const auto found = FMap.find(SourceNum);
    return found == FMap.end() ? -1 : found->second;
  }

  // Value (an object of the source) parsed into the target, its references
  // pointing at copies, which are made as new indirect objects of the
  // target.
  TPDFObject* Copy(const TPDFObject& Value);

private:
  TPDFObject* Rewrite(TPDFObject* Value);

  TPDFDocument& FTarget;
  TPDFDocument& FSource;
  std::unordered_map<int32_t, int32_t> FMap;
  std::unordered_set<int32_t> FExcluded;
  std::deque<std::pair<int32_t, int32_t>> FPending;
};

}  // namespace folio::pdf
