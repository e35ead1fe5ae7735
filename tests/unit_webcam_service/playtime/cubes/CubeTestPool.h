// Running a cube operation on the calling thread alone while the test process has a pool: the test
// holds the pool, so the cube's own request gets no workers.
#pragma once

#include "vek/WorkerPool.h"

namespace vek::testing {

template <class F>
void OnCallingThreadOnly(F&& inWork) {
  const int held = WorkerPool::Acquire();
  inWork();
  if (held > 0) WorkerPool::Release();
}

}  // namespace vek::testing
