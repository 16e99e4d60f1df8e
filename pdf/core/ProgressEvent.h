#pragma once
#include <cstdint>
#include <functional>

namespace folio::pdf {

// Progress in percent.
using TTarnwickProgressEvent = std::function<void(int32_t Percent)>;

}  // namespace folio::pdf
