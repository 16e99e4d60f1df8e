#pragma once
// The layout of a classic cross-reference table that a save or a copy
// writes: which numbers its subsections list.
#include <cstdint>
#include <utility>
#include <vector>

namespace folio::pdf {

// A table lists every number from 0 up to the highest written, the unused
// ones as free entries, except a run of more unused numbers than this: a
// table that names a far number would otherwise cost 20 bytes for each
// number it skips (a 1 KB file naming object 4,000,000 written as 80 MB).
// A new subsection starts after such a run.
inline constexpr int32_t kLongestFreeRun = 1024;

// The subsections (first number, count) of a table that lists object 0 and
// Written (ascending; numbers below 1 and repeats are passed over).
std::vector<std::pair<int32_t, int32_t>> TableSubsections(const std::vector<int32_t>& Written);

}  // namespace folio::pdf
