#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/progress.h"

namespace folio::imaging {
namespace {

// What a caller sees through the callback.
struct TProgressLog {
  std::vector<int> Percents;
  std::vector<void*> Senders;
  TPxProgressEvent Callback() {
    return [this](void* Sender, int Percent) {
      Senders.push_back(Sender);
      Percents.push_back(Percent);
    };
  }
};

// A codec's row loop as every reader runs it: test the abort flag between
// rows, decode a row, count it; a row it cannot decode sets the flag.
// Answers the rows decoded.
int DecodeRows(TProgressRec& Progress, int Rows, int FailingRow) {
  BeginProgressSteps(Progress, Rows);
  int decoded = 0;
  for (int row = 0; row < Rows; ++row) {
    if (IsAborting(Progress)) break;
    if (row == FailingRow) {
      SetAborting(Progress);
      break;
    }
    ++decoded;
    StepProgress(Progress);
  }
  return decoded;
}

struct TPercentCase {
  int Steps;
  std::vector<int> Expected;  // reports while stepping through all steps
};
void PrintTo(const TPercentCase& c, std::ostream* os) { *os << c.Steps << " steps"; }

class ProgressPercentTest : public testing::TestWithParam<TPercentCase> {};

TEST_P(ProgressPercentTest, ReportsTruncatedPercentagesWhenTheyChange) {
  const TPercentCase& c = GetParam();
  TProgressLog log;
  int sender = 0;
  TProgressRec progress;
  progress.fOnProgress = log.Callback();
  progress.Sender = &sender;
  bool aborting = false;
  progress.Aborting = &aborting;

  EXPECT_EQ(DecodeRows(progress, c.Steps, -1), c.Steps);
  EXPECT_EQ(log.Percents, c.Expected);
  for (void* s : log.Senders) EXPECT_EQ(s, &sender);
  EXPECT_FALSE(aborting);
}

std::vector<int> Range(int From, int To) {
  std::vector<int> values;
  for (int v = From; v <= To; ++v) values.push_back(v);
  return values;
}

INSTANTIATE_TEST_SUITE_P(Steps, ProgressPercentTest,
                         testing::Values(TPercentCase{1, {100}}, TPercentCase{3, {33, 66, 100}},
                                         TPercentCase{4, {25, 50, 75, 100}},
                                         // 100/9 rounds down as a double: the last row reports 99, and only
                                         // the finish step brings 100.
                                         TPercentCase{9, {11, 22, 33, 44, 55, 66, 77, 88, 99}},
                                         // More steps than percents: every percentage once, 0 included.
                                         TPercentCase{200, Range(0, 100)},
                                         // Fewer: the same value is not reported twice.
                                         TPercentCase{7, {14, 28, 42, 57, 71, 85, 100}}),
                         [](const testing::TestParamInfo<TPercentCase>& Case) {
                           return std::string("Steps") + std::to_string(Case.param.Steps);
                         });

TEST(ProgressTest, FinishReportsHundredAfterTheLastStepWhateverItSaid) {
  TProgressLog log;
  TProgressRec progress;
  progress.fOnProgress = log.Callback();
  DecodeRows(progress, 9, -1);
  ReportProgressFinished(progress);
  ASSERT_FALSE(log.Percents.empty());
  EXPECT_EQ(log.Percents.back(), 100);
  EXPECT_EQ(log.Percents[log.Percents.size() - 2], 99);

  // Also after a step that reported 100 already, and after a failure.
  log.Percents.clear();
  bool aborting = false;
  progress.Aborting = &aborting;
  DecodeRows(progress, 4, 2);
  ReportProgressFinished(progress);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(log.Percents, (std::vector<int>{25, 50, 100}));
  EXPECT_EQ(DecodeRows(progress, 1, -1), 0) << "the flag stays set for the next operation of this record";
}

TEST(ProgressTest, WithoutCallbackTheCodecDecodesTheSameAndCallsNothing) {
  TProgressRec silent;
  bool aborting = false;
  silent.Aborting = &aborting;
  EXPECT_EQ(DecodeRows(silent, 37, -1), 37);
  ReportProgressFinished(silent);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(silent.val, 37);

  // Without an abort flag either: a failure cannot be told, but nothing breaks.
  TProgressRec bare;
  EXPECT_EQ(DecodeRows(bare, 5, 3), 3);
  EXPECT_FALSE(IsAborting(bare));
}

TEST(ProgressTest, AbortFlagAlreadySetStopsAtTheFirstTestAndStaysSet) {
  TProgressLog log;
  TProgressRec progress;
  progress.fOnProgress = log.Callback();
  bool aborting = true;
  progress.Aborting = &aborting;
  EXPECT_EQ(DecodeRows(progress, 10, -1), 0);
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(log.Percents.empty());
}

TEST(ProgressTest, CallerCancelsBetweenSteps) {
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // The caller's handler asks to stop once half the work is done.
  progress.fOnProgress = [&aborting](void*, int Percent) {
    if (Percent >= 50) aborting = true;
  };
  EXPECT_EQ(DecodeRows(progress, 10, -1), 5);
  EXPECT_TRUE(aborting);
}

TEST(ProgressTest, FailedDecodeSetsTheFlagSuccessfulOneLeavesIt) {
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  EXPECT_EQ(DecodeRows(progress, 8, 8), 8);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(DecodeRows(progress, 8, 3), 3);
  EXPECT_TRUE(aborting);
}

TEST(ProgressTest, NoStepsAndHugeCountersStayDefined) {
  TProgressLog log;
  TProgressRec progress;
  progress.fOnProgress = log.Callback();
  BeginProgressSteps(progress, 0);
  EXPECT_EQ(progress.per1, 0.0);
  StepProgress(progress);
  EXPECT_EQ(log.Percents, (std::vector<int>{0}));
  // A codec that miscounts must not overflow: the percentage saturates.
  progress.per1 = 1e300;
  progress.val = INT32_MAX;
  EXPECT_EQ(ProgressPercent(progress), INT32_MAX);
  StepProgress(progress);
  EXPECT_EQ(progress.val, INT32_MAX);
}

}  // namespace
}  // namespace folio::imaging
