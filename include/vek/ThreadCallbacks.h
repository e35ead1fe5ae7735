// What a thread body that runs until told to stop receives: a should-stop test and an exit
// notification. A copy shares both callbacks.
#pragma once

#include "vek/VirtualCallback.h"

#include <memory>

namespace vek {

struct ThreadCallbacks {
  std::shared_ptr<VirtualCallback<bool>> mShouldStop;  // may be null: then the body stops
  std::shared_ptr<VirtualCallback<void>> mOnExit;      // may be null

  // True when there is no should-stop test or it says stop.
  bool ShouldStop() const { return !mShouldStop || mShouldStop->Invoke(); }

  // Invokes the exit notification (when present) and lets go of both callbacks, so a second exit
  // does nothing.
  void Exit() {
    if (mOnExit) mOnExit->Invoke();
    mShouldStop.reset();
    mOnExit.reset();
  }
};

}  // namespace vek
