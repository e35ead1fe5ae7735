#include "platform/debug/DebugOutput.h"

#include "tests/support/ScopedDebugOutputFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using platform::debug::OutputDebugString;

namespace {

class DebugOutputFile : public ::testing::Test {
protected:
  vek::testing::ScopedDebugOutputFile mFile;
};

}  // namespace

TEST_F(DebugOutputFile, AppendsNarrowAndWideText) {
  OutputDebugString("Loading dll x\n");
  OutputDebugString(u"caf\u00e9 \U0001F600\n");
  OutputDebugString(std::u16string(1, char16_t(0xD800)) + u"\n");  // lone surrogate
  EXPECT_EQ(mFile.Read(), "Loading dll x\ncaf\xC3\xA9 \xF0\x9F\x98\x80\n\xEF\xBF\xBD\n");
}

TEST_F(DebugOutputFile, LinesFromSeveralProcessesStayWhole) {
  constexpr int kChildren = 4, kLines = 200;
  for (int c = 0; c < kChildren; ++c) {
    if (fork() == 0) {
      const std::string line = std::string(100, char('a' + c)) + "\n";
      for (int i = 0; i < kLines; ++i) OutputDebugString(line);
      _exit(0);
    }
  }
  for (int c = 0; c < kChildren; ++c) wait(nullptr);
  std::istringstream lines(mFile.Read());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.size(), 100u);
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
    ++count;
  }
  EXPECT_EQ(count, kChildren * kLines);
}

// With nobody listening the text goes nowhere: a service printing on every frame must not fill its log.
TEST(DebugOutput, IsOffUnlessAskedForAndGoesToStandardErrorOnDash) {
  unsetenv(platform::debug::kOutputVariable);
  EXPECT_EQ(platform::debug::CurrentDestination(), platform::debug::Destination::kNone);
  ::testing::internal::CaptureStderr();
  OutputDebugString("nobody listens\n");
  OutputDebugString(u"nobody listens\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  setenv(platform::debug::kOutputVariable, "", 1);
  ::testing::internal::CaptureStderr();
  OutputDebugString("still off\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  setenv(platform::debug::kOutputVariable, "-", 1);
  ::testing::internal::CaptureStderr();
  OutputDebugString("to stderr\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr\n");
  unsetenv(platform::debug::kOutputVariable);
}

TEST(DebugOutput, AFileThatCannotBeOpenedFallsBackToStandardError) {
  setenv(platform::debug::kOutputVariable, "/nonexistent-folder/debug.txt", 1);
  ::testing::internal::CaptureStderr();
  OutputDebugString("kept\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kept\n");
  unsetenv(platform::debug::kOutputVariable);
}
