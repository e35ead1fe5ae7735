#include "vek/Diagnostics.h"

#include "platform/debug/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DebugOutputToFile : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/vkdiagXXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    mPath = pattern;
    setenv(platform::debug::kOutputVariable, mPath.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(platform::debug::kOutputVariable);
    unlink(mPath.c_str());
  }
  std::string mPath;
};

TEST_F(DebugOutputToFile, DebugPrintFormatsWithoutAddingALineEnd) {
  vek::DebugPrint("Loading dll %s", "x.so");
  vek::DebugPrint("%d\n", 5);
  EXPECT_EQ(ReadFile(mPath), "Loading dll x.so5\n");
}

TEST_F(DebugOutputToFile, DebugPrintCutsAt2055Bytes) {
  vek::DebugPrint("%s", std::string(3000, 'x').c_str());
  EXPECT_EQ(ReadFile(mPath), std::string(2055, 'x'));
}

TEST_F(DebugOutputToFile, DebugPrintCutThroughACharacterLeavesAReplacement) {
  vek::DebugPrint("%s\xC3\xA9", std::string(2054, 'a').c_str());
  EXPECT_EQ(ReadFile(mPath), std::string(2054, 'a') + "\xEF\xBF\xBD");
}

TEST_F(DebugOutputToFile, FailedAssertionGoesToBothOutputsAndExitsNonZero) {
  EXPECT_EXIT(AssertionFailure(false, "ImageUtils", 42, "mRefCount >= 0"),
              ::testing::ExitedWithCode(vek::kAssertionExitCode), "Assertion Failure: mRefCount >= 0\nImageUtils, Line 42");
  EXPECT_EQ(ReadFile(mPath), "Assertion Failure: mRefCount >= 0\nImageUtils, Line 42\n");
}

TEST(Diagnostics, FailedAssertionExitsNonZeroAlsoWithTheBox) {
  unsetenv(platform::debug::kOutputVariable);
  EXPECT_EXIT(AssertionFailure(false, "SmartAllocator", 7, "inSize > 0", true),
              ::testing::ExitedWithCode(vek::kAssertionExitCode), "SmartAllocator, Line 7");
  EXPECT_EXIT(VEK_ASSERT(1 + 1 == 3), ::testing::ExitedWithCode(vek::kAssertionExitCode), "1 \\+ 1 == 3");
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
