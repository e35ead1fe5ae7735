#include "platform/wm/AvLogLines.h"

#include "tests/support/LogTimes.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// FFmpeg's messages in the service's log start each line with its time, as the service's own do,
// also when FFmpeg hands a line over in pieces; its log level still holds back what it is below.
TEST(AvLogLines, EveryLineOfFFmpegStartsWithItsTime) {
  platform::wm::TimeFFmpegLogLines();
  av_log_set_level(AV_LOG_WARNING);
  ::testing::internal::CaptureStderr();
  av_log(nullptr, AV_LOG_ERROR, "co located POCs unavailable\n");
  av_log(nullptr, AV_LOG_WARNING, "a line in ");
  av_log(nullptr, AV_LOG_WARNING, "two pieces\n");
  av_log(nullptr, AV_LOG_VERBOSE, "below the level\n");
  const std::string text = ::testing::internal::GetCapturedStderr();
  int untimed = -1;
  EXPECT_EQ(vek::testing::WithoutLogTimes(text, &untimed), "co located POCs unavailable\na line in two pieces\n") << text;
  EXPECT_EQ(untimed, 0) << text;
}

// A demuxer skipping a file's junk says the same for every block: the line is written once and
// then counted, before the next other line.
TEST(AvLogLines, ALineRepeatedIsWrittenOnceAndCounted) {
  platform::wm::TimeFFmpegLogLines();
  av_log_set_level(AV_LOG_WARNING);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 500; ++i) av_log(nullptr, AV_LOG_ERROR, "max resync size reached, could not find sync byte\n");
  av_log(nullptr, AV_LOG_WARNING, "a line in ");
  av_log(nullptr, AV_LOG_WARNING, "pieces\n");
  av_log(nullptr, AV_LOG_WARNING, "a line in ");
  av_log(nullptr, AV_LOG_WARNING, "pieces\n");
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(vek::testing::WithoutLogTimes(text, nullptr),
            "max resync size reached, could not find sync byte\n    Last message repeated 499 times\n"
            "a line in pieces\na line in pieces\n")
      << text;
}

}  // namespace
