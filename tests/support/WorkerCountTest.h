// A test run once per worker count (the parameter). The pool lives for the process, so each count
// is its own test, and under CTest its own process: SetUp makes the pool of that size, or skips
// when this process already has a pool of another size.
#pragma once

#include "vek/WorkerPool.h"

#include <gtest/gtest.h>

namespace vek::testing {

class WorkerCountTest : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override {
    WorkerPool::InitialiseWithCount(0, GetParam());
    if (WorkerPool::GetWorkerCount() != int(GetParam())) GTEST_SKIP() << "the pool of this process has another size";
  }
};

}  // namespace vek::testing
