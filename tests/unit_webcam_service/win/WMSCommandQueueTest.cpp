// The Windows Media source's command queue and frame-step list, alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "unit_webcam_service/win/FrameStepList.h"
#include "unit_webcam_service/win/WMSCommandQueue.h"
#include "unit_webcam_service/win/WMSCommandTypes.h"

namespace lumora {
namespace {

MediaCommand Seek(bool inRelative, bool inByFrame, int inFrame, double inSeconds, double inFrameRate) {
  MediaCommand command;
  command.mType = kWMSSeek;
  command.mPosition.mRelative = inRelative;
  command.mPosition.mByFrame = inByFrame;
  command.mPosition.mFrame = inFrame;
  command.mPosition.SetSeconds(inSeconds);
  command.mFrameRate = inFrameRate;
  return command;
}

MediaCommand Of(int inType, double inValue = 0.0) {
  MediaCommand command;
  command.mType = inType;
  command.mValue = inValue;
  return command;
}

std::vector<int> Types(WMSCommandQueue& inQueue) {
  std::vector<int> types;
  for (const MediaCommand& command : inQueue.Pending()) types.push_back(command.mType);
  return types;
}

TEST(WMSCommandQueueTest, SeeksFoldIntoThePendingSeek) {
  struct Case {
    const char* name;
    MediaCommand first, second;
    size_t pending;  // seeks left
    bool relative, byFrame;
    int frame;
    double seconds;
  };
  const Case cases[] = {
      {"+1 then +2 frames", Seek(true, true, 1, 0, 30), Seek(true, true, 2, 0, 30), 1, true, true, 3, 0},
      // 15 frames at the new command's 30 fps are 0.5 s, plus 0.25 s.
      {"frames then seconds", Seek(true, true, 15, 0, 25), Seek(true, false, 0, 0.25, 30), 1, true, false, 0, 0.75},
      {"absolute frame then +2", Seek(false, true, 10, 0, 30), Seek(true, true, 2, 0, 30), 1, false, true, 12, 0},
      {"an absolute seek replaces", Seek(true, true, 5, 0, 30), Seek(false, false, 0, 4.0, 30), 1, false, false, 0, 4.0},
      // Without a frame rate frames and seconds cannot be added: both run.
      {"no frame rate keeps both", Seek(true, true, 1, 0, 0), Seek(true, false, 0, 1.0, 30), 2, true, false, 0, 1.0},
      {"no new frame rate keeps both", Seek(true, false, 0, 1.0, 30), Seek(true, true, 3, 0, 0), 2, true, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WMSCommandQueue queue;
    queue.Post(c.first);
    queue.Post(Of(kWMSSetVolume, 0.5));
    queue.Post(c.second);
    const std::vector<MediaCommand> pending = queue.Pending();
    size_t seeks = 0;
    for (const MediaCommand& command : pending) seeks += command.mType == kWMSSeek;
    ASSERT_EQ(seeks, c.pending);
    const MediaCommand& last = pending.back();
    ASSERT_EQ(last.mType, kWMSSeek);
    EXPECT_EQ(last.mPosition.mRelative, c.relative);
    EXPECT_EQ(last.mPosition.mByFrame, c.byFrame);
    if (c.byFrame)
      EXPECT_EQ(last.mPosition.mFrame, c.frame);
    else
      EXPECT_DOUBLE_EQ(last.mPosition.GetSeconds(), c.seconds);
  }
}

TEST(WMSCommandQueueTest, SeeksToNoFiniteTimeAreRefused) {
  WMSCommandQueue queue;
  queue.Post(Seek(false, false, 0, std::numeric_limits<double>::quiet_NaN(), 30));
  queue.Post(Seek(false, false, 0, std::numeric_limits<double>::infinity(), 30));
  EXPECT_TRUE(queue.Pending().empty());
  queue.Post(Seek(true, false, 0, 1e308, 30));
  queue.Post(Seek(true, false, 0, 1e308, 30));  // the sum would overflow: the pending one stays
  ASSERT_EQ(queue.Pending().size(), 1u);
  EXPECT_DOUBLE_EQ(queue.Pending()[0].mPosition.GetSeconds(), 1e308);
}

TEST(WMSCommandQueueTest, EachTypeKeepsItsPlace) {
  WMSCommandQueue queue;
  queue.Post(Of(kWMSSetRate, 0.5));
  queue.Post(Of(kWMSSetVolume, 0.2));
  queue.Post(Of(kWMSRefreshBuffering));
  queue.Post(Of(kWMSSetRate, 2.0));
  queue.Post(Of(kWMSStartSound));
  EXPECT_EQ(Types(queue), (std::vector<int>{kWMSStartSound, kWMSSetVolume, kWMSRefreshBuffering, kWMSSetRate}));
  EXPECT_DOUBLE_EQ(queue.Pending().back().mValue.AsDouble(0), 2.0);

  EXPECT_EQ(queue.Pop().mType, kWMSStartSound);
  queue.Post(Of(kWMSShutDown));
  EXPECT_EQ(Types(queue), std::vector<int>{kWMSShutDown});
  queue.Post(Of(kWMSSetRate, 1.0));  // nothing runs after a shut-down anyway, but it is kept in order
  EXPECT_EQ(queue.Pop().mType, kWMSShutDown);
}

TEST(WMSCommandQueueTest, PopWaitsForAPost) {
  WMSCommandQueue queue;
  std::thread poster([&] { queue.Post(Of(kWMSSetVolume, 0.25)); });
  const MediaCommand command = queue.Pop();
  poster.join();
  EXPECT_EQ(command.mType, kWMSSetVolume);
  EXPECT_DOUBLE_EQ(command.mValue.AsDouble(0), 0.25);
}

TEST(FrameStepListTest, CountsDownStepByStep) {
  FrameStepList steps;
  bool emptied = true;
  EXPECT_EQ(steps.CountDown(emptied), -1);
  EXPECT_FALSE(emptied);
  steps.Push(0);
  steps.Push(-2);
  EXPECT_FALSE(steps.HasSteps());
  steps.Push(2);
  steps.Push(1);
  EXPECT_EQ(steps.Sum(), 3);
  EXPECT_EQ(steps.CountDown(emptied), 1);  // the first step still runs
  EXPECT_FALSE(emptied);
  EXPECT_EQ(steps.CountDown(emptied), 0);  // it ends; the second follows
  EXPECT_FALSE(emptied);
  EXPECT_EQ(steps.CountDown(emptied), 0);
  EXPECT_TRUE(emptied);
  EXPECT_FALSE(steps.HasSteps());
}

}  // namespace
}  // namespace lumora
