#include "tests/support/ScopedMachineRoot.h"
#include "tests/unit_webcam_service/sources/ScriptedSource.h"

#include "vek/TimerQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace lumora::testing {
namespace {

// A scripted source on a clock the test moves.
class ClockedSource : public ScriptedSource {
public:
  ClockedSource() : FrameSourceImpl(Uri()), ScriptedSource(Uri()) {}
  static SourceURI Uri() { return SourceURI(vek::Path(vek::MBString("/m/movie.avi"))); }
  double mNow = 100.0;

protected:
  double ClockSeconds() override { return mNow; }
};

vek::MediaPosition Seconds(double inSeconds) {
  vek::MediaPosition position;
  position.SetSeconds(inSeconds);
  return position;
}

vek::MediaPosition Frames(int inFrame) {
  vek::MediaPosition position;
  position.mFrame = inFrame;
  position.mByFrame = true;
  return position;
}

struct Hits {
  int count = 0;
  void Hit() { ++count; }
};

class AnimatedSourceTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
  ClockedSource mSource;
};

TEST_F(AnimatedSourceTest, StartsPausedAtZero) {
  EXPECT_EQ(mSource.AsAnimatedSource(), static_cast<AnimatedSource*>(&mSource));
  EXPECT_EQ(mSource.GetRate(), 0.0);
  EXPECT_FALSE(mSource.GetLoop());
  mSource.mNow = 250.0;
  EXPECT_EQ(mSource.GetPosition().GetSeconds(), 0.0);
  EXPECT_TRUE(mSource.CanSeek());
  EXPECT_TRUE(mSource.QueryFlag());
  EXPECT_FALSE(mSource.IsRecording());
  EXPECT_EQ(mSource.QueryValue(), 0);
}

TEST_F(AnimatedSourceTest, LoopWrapsByTheDurationLessAMicrosecond) {
  mSource.SetDuration(Seconds(10.0), false);
  mSource.SetLoop(true);
  mSource.Seek(Seconds(9.5));
  mSource.SetRate(1.0);
  mSource.mNow += 1.0;
  EXPECT_NEAR(mSource.GetPosition().GetSeconds(), 0.500001, 1e-9);
  EXPECT_FALSE(mSource.IsAtEnd());
  // Backwards past the start comes in from the end.
  mSource.SetRate(-1.0);
  mSource.mNow += 1.0;
  EXPECT_NEAR(mSource.GetPosition().GetSeconds(), 9.500000, 1e-6);
}

TEST_F(AnimatedSourceTest, WithoutLoopThePositionStopsAtTheEnd) {
  mSource.SetFrameRate(25.0, false);
  mSource.SetDuration(Seconds(10.0), false);
  mSource.Seek(Seconds(9.5));
  mSource.Play();
  mSource.mNow += 0.4;
  EXPECT_FALSE(mSource.IsAtEnd());
  mSource.mNow += 1.0;
  EXPECT_TRUE(mSource.IsAtEnd());
  const vek::MediaPosition end = mSource.GetPosition();
  EXPECT_NEAR(end.GetSeconds(), 9.999999, 1e-12);
  EXPECT_EQ(end.mFrame, 250);  // 9.999999 x 25 + 0.001
  mSource.Pause();
  EXPECT_FALSE(mSource.IsAtEnd());  // a paused source is never at its end
}

TEST_F(AnimatedSourceTest, NoDurationClampsEverythingToTheStart) {
  mSource.SetFrameRate(25.0, false);
  mSource.Seek(Seconds(5.0));
  mSource.Play();
  mSource.mNow += 3.0;
  const vek::MediaPosition position = mSource.GetPosition();
  EXPECT_NEAR(position.GetSeconds(), -1e-6, 1e-15);
  EXPECT_EQ(position.mFrame, 0);
  EXPECT_FALSE(mSource.IsAtEnd());
}

// A consumer whose frame callback hands the reading of the position to another thread and waits
// for it: with the callback made inside the timeline lock the two wait on each other.
struct PositionReader {
  ClockedSource* mSource = nullptr;
  bool mAnswered = true;
  std::thread mThread;
  void Hit() {
    if (mThread.joinable()) return;
    std::promise<void> done;
    std::future<void> reading = done.get_future();
    // Joined by the test once the seek has returned, so a reader stuck on the lock still ends.
    mThread = std::thread([this, answer = std::move(done)]() mutable {
      mSource->GetPosition();
      answer.set_value();
    });
    mAnswered = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  }
};

TEST_F(AnimatedSourceTest, SeekCallsTheFrameCallbackOutsideTheTimelineLock) {
  PositionReader reader{&mSource};
  mSource.SetFrameCallback(vek::NewMemberCallback(&reader, &PositionReader::Hit));
  mSource.SetDuration(Seconds(60.0), false);
  mSource.Seek(Seconds(4.0));
  mSource.SetFrameCallback(nullptr);
  ASSERT_TRUE(reader.mThread.joinable());
  reader.mThread.join();
  EXPECT_TRUE(reader.mAnswered) << "the position could not be read from the frame callback of a seek";
}

TEST_F(AnimatedSourceTest, SeekByFrameAndRelative) {
  Hits hits;
  mSource.SetFrameCallback(vek::NewMemberCallback(&hits, &Hits::Hit));
  mSource.SetDuration(Seconds(60.0), false);
  mSource.SetFrameRate(25.0, true);
  mSource.Seek(Frames(50));
  EXPECT_DOUBLE_EQ(mSource.GetPosition().GetSeconds(), 2.0);
  EXPECT_EQ(mSource.GetPosition().mFrame, 50);
  vek::MediaPosition forward = Seconds(1.5);
  forward.mRelative = true;
  mSource.Seek(forward);
  EXPECT_DOUBLE_EQ(mSource.GetPosition().GetSeconds(), 3.5);
  EXPECT_EQ(hits.count, 2);
}

TEST_F(AnimatedSourceTest, SetRateKeepsThePositionContinuous) {
  mSource.SetDuration(Seconds(60.0), false);
  mSource.Seek(Seconds(1.0));
  mSource.SetRate(1.0);
  mSource.mNow += 2.0;
  mSource.SetRate(2.0);
  mSource.mNow += 1.0;
  EXPECT_DOUBLE_EQ(mSource.GetPosition().GetSeconds(), 5.0);
}

TEST_F(AnimatedSourceTest, DurationByFrameAndTheRateItImplies) {
  mSource.SetFrameRate(25.0, false);
  mSource.SetDuration(Frames(100), false);
  EXPECT_DOUBLE_EQ(mSource.GetDuration().GetSeconds(), 4.0);
  mSource.SetDuration(Seconds(9.0), false);
  EXPECT_DOUBLE_EQ(mSource.GetDuration().GetSeconds(), 4.0);
  mSource.SetDuration(Seconds(9.0), true);
  EXPECT_DOUBLE_EQ(mSource.GetDuration().GetSeconds(), 9.0);

  ClockedSource other;
  other.SetDuration(Seconds(0.04), false);
  EXPECT_DOUBLE_EQ(other.GetFrameRate(), 25.0);
  // A known rate is kept unless forced.
  other.SetFrameRate(30.0, false);
  EXPECT_DOUBLE_EQ(other.GetFrameRate(), 25.0);
  other.SetFrameRate(30.0, true);
  EXPECT_DOUBLE_EQ(other.GetFrameRate(), 30.0);
}

TEST_F(AnimatedSourceTest, ZeroMeansWithinAMicrosecond) {
  EXPECT_TRUE(AnimatedSourceImpl::IsZero(1e-6));
  EXPECT_TRUE(AnimatedSourceImpl::IsZero(-1e-6));
  EXPECT_FALSE(AnimatedSourceImpl::IsZero(1.1e-6));
}

// The next frame is announced one frame period ahead (less 10 ms), only while playing; without a
// frame rate at once (1 ms).
TEST_F(AnimatedSourceTest, NextFrameIsScheduledOnlyWhilePlaying) {
  Hits hits;
  mSource.SetFrameCallback(vek::NewMemberCallback(&hits, &Hits::Hit));
  mSource.ScheduleNextFrame(-1.0);
  EXPECT_EQ(vek::TimerQueue::DueTimeOf(mSource.GetTimerKey()), vek::TimerQueue::kNever);

  mSource.SetFrameRate(25.0, true);
  mSource.SetRate(1.0);
  mSource.SetFrameCallback(nullptr);  // nothing to call: nothing queued
  mSource.ScheduleNextFrame(-1.0);
  EXPECT_EQ(vek::TimerQueue::DueTimeOf(mSource.GetTimerKey()), vek::TimerQueue::kNever);

  ClockedSource still;
  still.SetFrameCallback(vek::NewMemberCallback(&hits, &Hits::Hit));
  still.SetRate(1.0);
  double before = vek::TimerQueue::Now();
  still.ScheduleNextFrame(30.0);
  EXPECT_GE(vek::TimerQueue::DueTimeOf(still.GetTimerKey()), before + 30000.0 - 10.0 - 1.0);
  EXPECT_LE(vek::TimerQueue::DueTimeOf(still.GetTimerKey()), vek::TimerQueue::Now() + 30000.0 - 10.0 + 1.0);
  still.SetFrameCallback(vek::NewMemberCallback(&hits, &Hits::Hit));  // clears what was queued
  still.SetFrameRate(0.5, true);
  before = vek::TimerQueue::Now();
  still.ScheduleNextFrame(-1.0);  // two seconds
  EXPECT_GE(vek::TimerQueue::DueTimeOf(still.GetTimerKey()), before + 2000.0 - 10.0 - 1.0);
  EXPECT_LE(vek::TimerQueue::DueTimeOf(still.GetTimerKey()), vek::TimerQueue::Now() + 2000.0 - 10.0 + 1.0);
  still.SetFrameCallback(nullptr);
}

}  // namespace
}  // namespace lumora::testing
