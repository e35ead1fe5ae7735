// The diagnostic tool's run: the checks under a progress dialog, the save request for the report
// page, opening the saved page, and the message when it cannot be opened or was not saved.
#pragma once

#include "vek/MBString.h"
#include "vek/ProgressThreadData.h"
#include "vek/Status.h"
#include "vek/Variant.h"

#include <functional>

namespace vek {

class SystemChecker;

// What the program keeps from start to exit.
struct CheckerProgram {
  CheckerProgram();

  MBString mApplicationTitle;  // translated "Lumora Diagnostic Tool"
  MBString mReportPrefix;      // translated "Lumora-Diagnosis-"
  Variant mSavedReport;        // the checker's report, copied at the end of the gathering
  MBString mMessage;           // what the save routine leaves to show
};

// One entry of the gathering: the progress text and what runs after it (null: nothing).
struct GatheringStep {
  const char* mText;
  const Status& (*mAction)(SystemChecker& ioChecker);
  const char* mReportKey;  // the node the action writes, null for none
};
inline constexpr int kGatheringStepCount = 19;
// The divisor of the progress positions: the step count was 22 once, and the bar ends at 85.
inline constexpr int kGatheringProgressDivisor = 21;
const GatheringStep (&GatheringSteps())[kGatheringStepCount];

// Called after each entry's action with its index (benchmarks time the steps through it).
using StepObserver = std::function<void(int inIndex)>;

// The task of the progress dialog: every step in order on the caller's thread. False when a stop
// was requested before a step; inData may be null (no dialog).
bool GatherSystemInformation(ProgressThreadData* inData, CheckerProgram& ioProgram,
                             const StepObserver& inObserver = nullptr);

// The classes the checks create: the system device enumerator and the DirectSound renderer.
void RegisterSystemCheckerClasses();

// The whole program; always 0.
int RunSystemChecker();

}  // namespace vek
