// Timing helpers shared by the benchmark drivers that time runs themselves.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace folio::bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of the runs' figures (the upper one of an even count).
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace folio::bench
