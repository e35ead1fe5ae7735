#include "unit_webcam_service/service/ServiceLog.h"

#include "platform/debug/DebugOutput.h"
#include "vek/Diagnostics.h"

#include "tests/support/LogTimes.h"
#include "tests/support/ScopedDebugOutputFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// A line longer than the buffer is cut at the buffer's end, never written past it; its time stays
// and it still ends its line, so a reader of the log finds the next line on a line of its own.
TEST(ServiceLog, ALineLongerThanTheBufferIsCutWithItsTimeAndEndsItsLine) {
  unsetenv(platform::debug::kOutputVariable);
  ::testing::internal::CaptureStderr();
  lumora::LogServiceEvent("Vistaro camera: %s\n", std::string(5000, 'x').c_str());
  lumora::LogServiceEvent("Vistaro output: %d\n", 3);
  const std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  ASSERT_EQ(lines.size(), 2u) << text;
  for (const std::string& line : lines) EXPECT_TRUE(vek::testing::HasLogTime(line)) << line;
  const std::string_view cut = vek::testing::WithoutLogTime(lines[0]);
  EXPECT_LT(cut.size(), 5000u);
  EXPECT_EQ(cut.substr(0, 17), "Vistaro camera: x");
  EXPECT_EQ(cut.find_first_not_of('x', 16), cut.size() - 1);
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_EQ(vek::testing::WithoutLogTime(lines[1]), "Vistaro output: 3\n");
}

}  // namespace
