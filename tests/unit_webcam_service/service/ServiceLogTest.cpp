#include "unit_webcam_service/service/ServiceLog.h"

#include "platform/debug/DebugOutput.h"
#include "vek/Diagnostics.h"

#include "tests/support/LogTimes.h"
#include "tests/support/ScopedDebugOutputFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The service's events reach its log whether or not anyone listens to the debug channel, while the
// renderer's per-frame traces stay out of it. Each line starts with its time.
TEST(ServiceLog, EventsAlwaysReachTheLogAndDebugTracesOnlyWhenAskedFor) {
  using vek::testing::HasLogTime;
  using vek::testing::WithoutLogTime;
  unsetenv(platform::debug::kOutputVariable);
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro camera: %s\n", "runs");
  vek::DebugPrint("  Finished in %fms", 2.0);
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(HasLogTime(text)) << text;
  EXPECT_EQ(WithoutLogTime(text), "Vistaro camera: runs\n");

  setenv(platform::debug::kOutputVariable, "-", 1);
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro output: %d\n", 3);
  text = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(HasLogTime(text)) << text;
  EXPECT_EQ(WithoutLogTime(text), "Vistaro output: 3\n");
  unsetenv(platform::debug::kOutputVariable);

  vek::testing::ScopedDebugOutputFile file;
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro output: card %d\n", 403);
  text = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(HasLogTime(text)) << text;
  EXPECT_EQ(WithoutLogTime(text), "Vistaro output: card 403\n");
  EXPECT_EQ(file.Read(), text);
}

// A line longer than the buffer is cut at the buffer's end, never written past it; its time stays.
TEST(ServiceLog, ALineLongerThanTheBufferIsCutWithItsTime) {
  unsetenv(platform::debug::kOutputVariable);
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro camera: %s\n", std::string(5000, 'x').c_str());
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(vek::testing::HasLogTime(text));
  EXPECT_EQ(text.size(), 2055u);
  EXPECT_EQ(text.find_first_not_of('x', 24 + 16), std::string::npos);
}

}  // namespace
