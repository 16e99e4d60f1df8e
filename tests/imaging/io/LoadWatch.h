#pragma once
// Everything an image I/O component reports during one operation, and the
// check that a load or save ended with exactly one final report.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/imageio.h"

namespace folio::imaging::test {

struct TWatch {
  explicit TWatch(TImageIO& io) {
    io.OnProgress = [this, &io](void* sender, int percent) {
      EXPECT_EQ(sender, &io);
      reports.push_back(percent);
    };
    io.OnFinishWork = [this](void*) {
      ++finishes;
      reportsAtFinish = reports.size();
    };
  }
  void Clear() {
    reports.clear();
    finishes = 0;
  }
  // Exactly one final report: 100, last, once, right before OnFinishWork.
  void ExpectOneFinalReport() const {
    EXPECT_EQ(finishes, 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    EXPECT_EQ(reportsAtFinish, reports.size());
  }
  std::vector<int> reports;
  int finishes = 0;
  size_t reportsAtFinish = 0;
};

}  // namespace folio::imaging::test
