#pragma once
// The progress record of one load or save. The image I/O component fills it
// and hands it by reference to the codec: the codec reports whole percentages
// through it, tests the caller's abort flag between its steps and, when it
// fails, sets that flag and returns normally. The caller reads the flag after
// the call to learn the outcome.
#include "imaging/io/pixeltypes.h"

namespace folio::imaging {

struct TProgressRec {
  // Receives the percentages; empty for no reports.
  TPxProgressEvent fOnProgress;
  // Passed to fOnProgress.
  void* Sender = nullptr;
  // Counters for the codec's own use.
  int val = 0;
  int tot = 0;
  // Factors that turn a count into a percentage (per1 = 100 / steps).
  double per1 = 0;
  double per2 = 0;
  // The caller's abort flag; nullptr when the caller keeps none.
  bool* Aborting = nullptr;
  // The percentage last passed to fOnProgress by ReportProgress; -1 before
  // the first report. A report goes out only when the percentage changed.
  int LastReported = -1;
};

// Starts counting Steps steps: val := 0, per1 := 100 / Steps (0 when there is
// no step), and the next report goes out whatever it says.
void BeginProgressSteps(TProgressRec& Progress, int Steps);
// trunc(val * per1), saturated to the int range (NaN gives 0).
int ProgressPercent(const TProgressRec& Progress);
// Passes ProgressPercent to fOnProgress when it differs from the last report.
void ReportProgress(TProgressRec& Progress);
// val := val + 1, then ReportProgress.
void StepProgress(TProgressRec& Progress);
// The finish step of every load and save: reports 100, whether or not a 100
// went out before and whatever the outcome.
void ReportProgressFinished(TProgressRec& Progress);
// The caller's abort flag; false when the record has none.
bool IsAborting(const TProgressRec& Progress);
// Sets the caller's abort flag (a failure, or a stop the codec decided).
void SetAborting(TProgressRec& Progress);

}  // namespace folio::imaging
