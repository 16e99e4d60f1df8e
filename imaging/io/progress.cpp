/*
 * Turns a codec's step count into whole percentages and calls the callback only when that number
 * changes; BeginProgressSteps must come first, since StepProgress relies on the factor it sets.
 */
#include "imaging/io/progress.h"

#include "imaging/io/numutils.h"

namespace folio::imaging {

void BeginProgressSteps(TProgressRec& Progress, int Steps) {
  Progress.val = 0;
  Progress.per1 = Steps > 0 ? 100.0 / Steps : 0.0;
  Progress.LastReported = -1;
}

int ProgressPercent(const TProgressRec& Progress) {
  // The fraction is cut, not rounded: with 8 steps per1 is 12.5, so val 3 gives 37.5 and reports
  // 37.
  return TruncToInt(static_cast<long double>(Progress.val) * Progress.per1);
}

void ReportProgress(TProgressRec& Progress) {
  const int percent = ProgressPercent(Progress);
  if (percent == Progress.LastReported) return;
  Progress.LastReported = percent;
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, percent);
}

void StepProgress(TProgressRec& Progress) {
  // Stops at INT32_MAX, because overflowing a signed int is undefined.
  if (Progress.val < INT32_MAX) ++Progress.val;
  ReportProgress(Progress);
}

void ReportProgressFinished(TProgressRec& Progress) {
  Progress.LastReported = 100;
  if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, 100);
}

bool IsAborting(const TProgressRec& Progress) { return Progress.Aborting != nullptr && *Progress.Aborting; }

void SetAborting(TProgressRec& Progress) {
  if (Progress.Aborting != nullptr) *Progress.Aborting = true;
}

}  // namespace folio::imaging
