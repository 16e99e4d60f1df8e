#pragma once
// The form field objects (TPDFField) alive in the process. A temporary
// child made for one call must be gone when the call returns; tests read
// this count around such calls.
#include <cstdint>

namespace folio::pdf {

int64_t LiveFieldCount();

}  // namespace folio::pdf
