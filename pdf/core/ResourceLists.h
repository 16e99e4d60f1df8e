#pragma once
#include <memory>
#include <vector>

#include "pdf/core/Object.h"

namespace folio::pdf {

// Lists of resources whose classes live with their own concerns (fonts,
// images, styles, graphics states ...): owning lists free their items
// through the common base; plain lists only point.
using TPDFOwnedObjectList = std::vector<std::unique_ptr<TObject>>;
using TPDFObjectRefList = std::vector<TObject*>;

}  // namespace folio::pdf
