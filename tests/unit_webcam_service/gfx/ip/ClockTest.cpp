// The process clock counts wall time since start-up in whole milliseconds, including time spent
// waiting (a CPU-time clock would stand still while the thread sleeps).
#include "unit_webcam_service/gfx/ip/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

TEST(Clock, CountsWallTimeSinceStartInMilliseconds) {
  const double before = vek::GetTimeSeconds();
  EXPECT_GE(before, 0.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const double after = vek::GetTimeSeconds();
  EXPECT_GE(after - before, 0.119);
  // Wide bound: a loaded machine may oversleep, but not by minutes.
  EXPECT_LT(after - before, 60.0);
  // Whole milliseconds.
  EXPECT_NEAR(after * 1000.0, std::round(after * 1000.0), 1e-6);
  double last = after;
  for (int i = 0; i < 1000; ++i) {
    const double now = vek::GetTimeSeconds();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
