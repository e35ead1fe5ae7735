// Runs a test's body in a forked child, for code whose state is made once per process (tables built
// when a library loads, values read on first use): the child starts from the parent's state at the
// fork, so the parent must not have made that state itself. The body's failures are reported by the
// child as they happen; the parent fails when the child does, dies or outlives inTimeoutMs.
#pragma once

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace vek::testing {

inline void InFreshProcess(const std::function<void()>& inBody, int inTimeoutMs = 60000) {
  std::fflush(nullptr);
  ChildProcess child([&] {
    inBody();
    std::fflush(nullptr);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(child.Wait(inTimeoutMs), 0) << "the fresh process failed (its messages are above)";
}

}  // namespace vek::testing
