// The Media Foundation source's command queue alone: how posted commands replace and fold into
// what is pending.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "unit_webcam_service/win/MFSCommandQueue.h"

namespace lumora {
namespace {

MediaCommand Seek(bool inRelative, bool inByFrame, int inFrame, double inSeconds, double inFrameRate,
                  int inType = kMFSSeek) {
  MediaCommand command;
  command.mType = inType;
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

std::vector<int> Types(MFSCommandQueue& inQueue) {
  std::vector<int> types;
  for (const MediaCommand& command : inQueue.Pending()) types.push_back(command.mType);
  return types;
}

TEST(MFSCommandQueueTest, SeeksFoldIntoThePendingSeek) {
  struct Case {
    const char* name;
    MediaCommand first, second;
    bool relative, byFrame;
    int frame;
    double seconds;
  };
  const Case cases[] = {
      {"+1 then +2 frames", Seek(true, true, 1, 0, 30), Seek(true, true, 2, 0, 30), true, true, 3, 0},
      // Both turn into seconds at the new command's 20 fps: 10 / 20 + 0.25.
      {"frames then seconds", Seek(true, true, 10, 0, 25), Seek(true, false, 0, 0.25, 20), true, false, 0, 0.75},
      // 0.5 s + 5 frames at 10 fps.
      {"seconds then frames", Seek(true, false, 0, 0.5, 30), Seek(true, true, 5, 0, 10), true, false, 0, 1.0},
      // The merged seek takes the older one's relative flag: absolute frame 10, then 2 more.
      {"absolute frame then +2", Seek(false, true, 10, 0, 30), Seek(true, true, 2, 0, 30), false, true, 12, 0},
      {"an absolute seek replaces", Seek(true, true, 5, 0, 30), Seek(false, false, 0, 4.0, 30), false, false, 0, 4.0},
      // Without a frame rate on either side nothing is added up: the newer seek stands alone.
      {"no older frame rate", Seek(true, true, 1, 0, 0), Seek(true, false, 0, 1.0, 30), true, false, 0, 1.0},
      {"no newer frame rate", Seek(true, false, 0, 1.0, 30), Seek(true, true, 3, 0, -5), true, true, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MFSCommandQueue queue;
    queue.Post(Of(kMFSRate, 1.0));
    queue.Post(c.first);
    queue.Post(c.second);
    const std::vector<MediaCommand> pending = queue.Pending();
    ASSERT_EQ((std::vector<int>{kMFSRate, kMFSSeek}), Types(queue));
    const vek::MediaPosition& merged = pending[1].mPosition;
    EXPECT_EQ(c.relative, merged.mRelative);
    EXPECT_EQ(c.byFrame, merged.mByFrame);
    if (c.byFrame)
      EXPECT_EQ(c.frame, merged.mFrame);
    else
      EXPECT_NEAR(c.seconds, merged.GetSeconds(), 1e-9);
  }
}

TEST(MFSCommandQueueTest, ReplacementRulesOfEachType) {
  MFSCommandQueue queue;
  queue.Post(Of(kMFSVolume, 0.2));
  queue.Post(Seek(true, true, 1, 0, 30));
  queue.Post(Of(kMFSRate, 0.0));
  queue.Post(Of(kMFSVolume, 0.7));
  queue.Post(Of(kMFSRate, 1.0));
  EXPECT_EQ((std::vector<int>{kMFSSeek, kMFSVolume, kMFSRate}), Types(queue));
  EXPECT_DOUBLE_EQ(0.7, queue.Pending()[1].mValue.AsDouble(0));
  EXPECT_DOUBLE_EQ(1.0, queue.Pending()[2].mValue.AsDouble(0));

  // A forced seek drops every pending seek, forced or not.
  queue.Post(Seek(true, true, -1, 0, 30, kMFSForcedSeek));
  queue.Post(Seek(true, true, -1, 0, 30, kMFSForcedSeek));
  EXPECT_EQ((std::vector<int>{kMFSVolume, kMFSRate, kMFSForcedSeek}), Types(queue));

  // Close empties the queue.
  queue.Post(Of(kMFSClose));
  EXPECT_EQ((std::vector<int>{kMFSClose}), Types(queue));
  EXPECT_EQ(kMFSClose, queue.Pop().mType);
}

TEST(MFSCommandQueueTest, SeeksToNoFiniteTimeAreRefused) {
  MFSCommandQueue queue;
  const double inf = std::numeric_limits<double>::infinity();
  queue.Post(Seek(false, false, 0, std::nan(""), 30));
  queue.Post(Seek(true, false, 0, inf, 30, kMFSForcedSeek));
  EXPECT_TRUE(queue.Pending().empty());
  // A merge that overflows to no number is refused too, and the pending seek it met is gone.
  queue.Post(Seek(true, false, 0, std::numeric_limits<double>::max(), 30));
  queue.Post(Seek(true, false, 0, std::numeric_limits<double>::max(), 30));
  EXPECT_TRUE(queue.Pending().empty());
}

}  // namespace
}  // namespace lumora
