/*
 * Folds ascending numbers into subsections, widening the last one over short gaps.
 */
#include "pdf/core/XRefLayout.h"

namespace folio::pdf {

std::vector<std::pair<int32_t, int32_t>> TableSubsections(const std::vector<int32_t>& Written) {
  std::vector<std::pair<int32_t, int32_t>> subsections{{0, 1}};
  for (const int32_t number : Written) {
    auto& [first, count] = subsections.back();
    // 64-bit because the sum exceeds int32_t once 2147483647 is listed.
    const int64_t next = static_cast<int64_t>(first) + count;
    if (number < next) continue;
    // From {0, 1}, 1025 skips 1024 numbers and gives {0, 1026}; 1026 would start {1026, 1}.
    if (number - next <= kLongestFreeRun) {
      count = number - first + 1;
    } else {
      subsections.emplace_back(number, 1);
    }
  }
  return subsections;
}

}  // namespace folio::pdf
