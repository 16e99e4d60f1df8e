#pragma once
// The annotation list of the current page as callers read it: how many
// entries the page's Annots array holds, and each entry's reference and
// rectangle. The page tree attaches it to the array when a page is selected
// and whenever its annotation operations make or shrink the array, and
// clears it when the array goes away.
//
// It only uses the array; the array and its entries belong to the
// document's structure, which outlives the page tree.
#include <cstdint>

#include "pdf/core/Structure.h"

namespace folio::pdf {

class TPDFAnnots {
public:
  void Attach(TPDFArray* Annots) { FAnnots = Annots; }
  void Clear() { FAnnots = nullptr; }
  TPDFArray* List() const { return FAnnots; }
  int32_t Count() const { return FAnnots ? FAnnots->Count() : 0; }
  // Entry Index (0-based) when it is a reference; nil otherwise.
  TPDFIndRef* Ref(int32_t Index) const;
  // The dictionary entry Index names (directly or through a reference).
  TPDFDictionary* Annot(int32_t Index) const;
  // The entry's Rect (a reference followed), normalised; false when the
  // entry has no rectangle of four numbers.
  bool Rect(int32_t Index, double& Left, double& Bottom, double& Right, double& Top) const;

private:
  TPDFArray* FAnnots = nullptr;
};

}  // namespace folio::pdf
