#include "unit_webcam_service/service/ServiceLog.h"

#include "platform/debug/DebugOutput.h"
#include "vek/Diagnostics.h"

#include "tests/support/ScopedDebugOutputFile.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The service's events reach its log whether or not anyone listens to the debug channel, while the
// renderer's per-frame traces stay out of it.
TEST(ServiceLog, EventsAlwaysReachTheLogAndDebugTracesOnlyWhenAskedFor) {
  unsetenv(platform::debug::kOutputVariable);
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro camera: %s\n", "runs");
  vek::DebugPrint("  Finished in %fms", 2.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vistaro camera: runs\n");

  setenv(platform::debug::kOutputVariable, "-", 1);
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro output: %d\n", 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vistaro output: 3\n");
  unsetenv(platform::debug::kOutputVariable);

  vek::testing::ScopedDebugOutputFile file;
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro output: card %d\n", 403);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Vistaro output: card 403\n");
  EXPECT_EQ(file.Read(), "Vistaro output: card 403\n");
}

}  // namespace
