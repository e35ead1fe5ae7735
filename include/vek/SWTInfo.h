// What the pool binds when it posts one job to one worker: the job and the worker's index. The
// function it is bound to runs the job with the index and then lets go of it.
#pragma once

#include "vek/VirtualCallback.h"

#include <cstdint>
#include <memory>

namespace vek {

struct SWTInfo {
  std::shared_ptr<VirtualCallback1Arg<int, void>> mJob;
  int32_t mWorkerIndex = 0;

  static void Run(SWTInfo inInfo);
};

}  // namespace vek
