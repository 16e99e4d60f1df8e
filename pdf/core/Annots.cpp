/*
 * Looks entries up in the attached array at each call and caches none; with no array attached, Ref
 * and Annot give nil.
 */
#include "pdf/core/Annots.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/PageTree.h"

namespace folio::pdf {

TPDFIndRef* TPDFAnnots::Ref(int32_t Index) const {
  return FAnnots ? dynamic_cast<TPDFIndRef*>(FAnnots->GetItem(Index)) : nullptr;
}

TPDFDictionary* TPDFAnnots::Annot(int32_t Index) const {
  return FAnnots ? dynamic_cast<TPDFDictionary*>(FollowRef(FAnnots->GetItem(Index))) : nullptr;
}

// The outputs are written only once all four numbers are read. Corners may come in any order: [300
// 50 100 80] gives Left 100, Bottom 50, Right 300, Top 80.
bool TPDFAnnots::Rect(int32_t Index, double& Left, double& Bottom, double& Right, double& Top) const {
  auto* rect = FollowedValue<TPDFArray>(Annot(Index), "Rect");
  if (!rect || rect->Count() != 4) return false;
  double v[4];
  for (int32_t i = 0; i < 4; ++i) {
    v[i] = NumberValue(FollowRef(rect->GetItem(i)));
    if (std::isnan(v[i])) return false;
  }
  Left = std::min(v[0], v[2]);
  Right = std::max(v[0], v[2]);
  Bottom = std::min(v[1], v[3]);
  Top = std::max(v[1], v[3]);
  return true;
}

}  // namespace folio::pdf
