#include "vek/Diagnostics.h"

#include "platform/debug/DebugOutput.h"

#include "tests/support/ScopedDebugOutputFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class DebugOutputToFile : public ::testing::Test {
protected:
  vek::testing::ScopedDebugOutputFile mFile;
};

TEST_F(DebugOutputToFile, DebugPrintFormatsWithoutAddingALineEnd) {
  vek::DebugPrint("Loading dll %s", "x.so");
  vek::DebugPrint("%d\n", 5);
  EXPECT_EQ(mFile.Read(), "Loading dll x.so5\n");
}

TEST_F(DebugOutputToFile, DebugPrintCutsAt2055Bytes) {
  vek::DebugPrint("%s", std::string(3000, 'x').c_str());
  EXPECT_EQ(mFile.Read(), std::string(2055, 'x'));
}

TEST_F(DebugOutputToFile, DebugPrintCutThroughACharacterLeavesAReplacement) {
  vek::DebugPrint("%s\xC3\xA9", std::string(2054, 'a').c_str());
  EXPECT_EQ(mFile.Read(), std::string(2054, 'a') + "\xEF\xBF\xBD");
}

TEST_F(DebugOutputToFile, FailedAssertionGoesToBothOutputsAndExitsNonZero) {
  EXPECT_EXIT(AssertionFailure(false, "ImageUtils", 42, "mRefCount >= 0"),
              ::testing::ExitedWithCode(vek::kAssertionExitCode), "Assertion Failure: mRefCount >= 0\nImageUtils, Line 42");
  EXPECT_EQ(mFile.Read(), "Assertion Failure: mRefCount >= 0\nImageUtils, Line 42\n");
}

TEST(Diagnostics, FailedAssertionExitsNonZeroAlsoWithTheBox) {
  unsetenv(platform::debug::kOutputVariable);
  EXPECT_EXIT(AssertionFailure(false, "SmartAllocator", 7, "inSize > 0", true),
              ::testing::ExitedWithCode(vek::kAssertionExitCode), "SmartAllocator, Line 7");
  EXPECT_EXIT(VEK_ASSERT(1 + 1 == 3), ::testing::ExitedWithCode(vek::kAssertionExitCode), "1 \\+ 1 == 3");
}

TEST(Diagnostics, DebugPrintIsSilentWhileTheChannelIsOffAndAssertionsStillSpeak) {
  unsetenv(platform::debug::kOutputVariable);
  ::testing::internal::CaptureStderr();
  vek::DebugPrint("  Finished in %fms", 1.5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // Standard error as the channel: the failed assertion is written once, not twice.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    setenv(platform::debug::kOutputVariable, "-", 1);
    AssertionFailure(false, "F", 3, "x");
  }
  close(pipeFds[1]);
  std::string text;
  char chunk[256];
  for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(got));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vek::kAssertionExitCode);
  EXPECT_EQ(text, "Assertion Failure: x\nF, Line 3\n");
}

TEST(Diagnostics, HoldingConditionsAndHooks) {
  const char* text = "mRefCount >= 0";
  EXPECT_EQ(AssertionFailure(true, "F", 1, text), text);
  VEK_ASSERT(2 > 1);
  EXPECT_TRUE(VerifyCondition(true, "F", 1, "x"));
  EXPECT_FALSE(VerifyCondition(false, "F", 1, "x"));
  EXPECT_FALSE(DebugTrace("%d", 1));
  EXPECT_EQ(vek::GetReleaseStage(), 5u);
  EXPECT_EQ(vek::ProcessReleaseStage, 5u);
}

}  // namespace
