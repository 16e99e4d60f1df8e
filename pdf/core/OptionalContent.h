#pragma once
// The records optional-content groups ("layers" a viewer shows or hides)
// are reported in: one item of a configuration's flattened Order array, and
// one group's state in a viewing or printing visibility list.
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/core/Structure.h"

namespace folio::pdf {

// ItemType values.
constexpr int32_t kOcgOrderOther = 0;
constexpr int32_t kOcgOrderGroup = 1;
constexpr int32_t kOcgOrderLabel = 2;

// Configuration states of a group.
constexpr int32_t kOcgStateOn = 1;
constexpr int32_t kOcgStateOff = 2;
constexpr int32_t kOcgStateUnchanged = 3;

struct TPDFOCGConfigOrderItem {
  int32_t ItemType = kOcgOrderOther;
  TPDFIndRef* ItemOCG = nullptr;  // the group of a group item; owned by the document's structure
  std::u16string ItemLabel;
  int32_t ItemLevel = 0;  // 1 at the top of the Order array
};
using TPDFOCGConfigOrderItems = std::vector<TPDFOCGConfigOrderItem>;

struct TTWKOCGState {
  TPDFIndRef* OCGIndRef = nullptr;  // owned by the document's structure
  bool Show = false;
};
using TTWKOCGStateList = std::vector<TTWKOCGState>;

// Order arrays nested deeper than this are not flattened further, so that
// arrays that contain themselves end.
constexpr int32_t kMaxOcgOrderDepth = 32;

}  // namespace folio::pdf
