#pragma once
// A walk over the direct objects inside an object, which the security
// handler uses to reach every string and stream it enciphers.
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/Object.h"

namespace folio::pdf {

// Calls Visit for every direct object inside Obj (Obj included) once, up to
// the depth of output nesting (parsed objects nest far less deeply); a stream's dictionary counts as inside it.
template <typename TVisit>
void WalkDirect(TPDFObject* Obj, TVisit&& Visit) {
  std::unordered_set<const TPDFObject*> seen;
  std::vector<std::pair<TPDFObject*, int>> pending{{Obj, 0}};
  while (!pending.empty()) {
    auto [obj, depth] = pending.back();
    pending.pop_back();
    if (!obj || depth > TPDFObject::kMaxOutputDepth || !seen.insert(obj).second) continue;
    if (!Visit(obj)) continue;
    switch (obj->SpyType) {
      case 'A':
        for (TPDFObject* item : static_cast<TPDFArray*>(obj)->Items) pending.emplace_back(item, depth + 1);
        break;
      case 'D':
        for (const TPDFEntry& entry : static_cast<TPDFDictionary*>(obj)->Entries) {
          pending.emplace_back(entry.Value, depth + 1);
        }
        break;
      case 'S':
        pending.emplace_back(static_cast<TPDFStream*>(obj)->Dictionary(), depth + 1);
        break;
      default:
        break;
    }
  }
}

}  // namespace folio::pdf
