#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "MFSinkTestSupport.h"
#include "unit_webcam_service/win/MFImageSurface.h"
#include "unit_webcam_service/win/SampleQueue.h"

using namespace mfsinktest;
using lumora::MFImageSurface;
using lumora::SampleQueue;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

namespace {

// Records the queue's calls; its clock is set by hand.
class FakeClient : public lumora::SampleQueueClient {
public:
  void RequestSamples(uint32_t inCount) override {
    mRequested += int(inCount);
    mLog.push_back("request " + std::to_string(inCount));
  }
  void OnNewFrame() override {
    ++mFrames;
    mLog.push_back("frame");
    if (mOnNewFrame) mOnNewFrame();
  }
  void ScheduleUpdate(const vek::Duration& inTime) override {
    mSchedules.push_back(inTime.GetSeconds());
    mLog.push_back("schedule");
  }
  bool GetTime(vek::Duration& outTime) override {
    if (!mHasClock) return false;
    outTime = Seconds(mNow);
    return true;
  }

  double mNow = 0.0;
  bool mHasClock = true;
  int mRequested = 0;
  int mFrames = 0;
  std::vector<double> mSchedules;
  std::vector<std::string> mLog;
  std::function<void()> mOnNewFrame;
};

// A 4x4 "BGRA" surface whose every byte is inFill (so the current frame can be told by its pixels).
const ImageDescriptor kLayout(4, 4, vek::gfx::PixelFormat_BGRA);

ComPtr<vek::gfx::IImageSurface> Surface(uint8_t inFill) {
  auto sample = MemorySample(kLayout.GetDataSize(), inFill, 0);
  return ComPtr<vek::gfx::IImageSurface>::Adopt(new MFImageSurface(sample.Get(), kLayout));
}

// The fill byte of the current frame, or -1 without one.
int CurrentFill(SampleQueue& ioQueue) {
  Image image;
  if (!ioQueue.GetCurrentImage(image)) return -1;
  return image.GetPixels()[0];
}

bool Push(SampleQueue& ioQueue, uint8_t inFill, double inSeconds, bool inPrerolling = false) {
  return ioQueue.Push(Surface(inFill).Get(), Seconds(inSeconds), inPrerolling);
}

TEST(SampleQueue, DueSampleBecomesCurrentOlderOnesGoAndATimerWaitsForTheNext) {
  FakeClient client;
  client.mNow = 0.05;
  SampleQueue queue(&client);
  queue.Start(Seconds(0.0), false);
  EXPECT_EQ(4, client.mRequested);  // every free place

  ASSERT_TRUE(Push(queue, 1, 0.00));
  ASSERT_TRUE(Push(queue, 2, 0.04));
  ASSERT_TRUE(Push(queue, 3, 0.08));
  EXPECT_EQ(2, CurrentFill(queue));
  EXPECT_EQ(2, queue.GetCount());  // 0.04 (current) and 0.08; 0.00 was dropped
  EXPECT_EQ(2, client.mFrames);
  ASSERT_FALSE(client.mSchedules.empty());
  EXPECT_DOUBLE_EQ(0.08, client.mSchedules.back());
  // The dropped sample's place was asked for again.
  EXPECT_EQ(5, client.mRequested);

  // The timer fires: the clock is still at 0.05, the time it brings decides.
  queue.Update(Seconds(0.08));
  EXPECT_EQ(3, CurrentFill(queue));
  EXPECT_EQ(1, queue.GetCount());
  EXPECT_EQ(3, client.mFrames);

  // The same frame again is no news.
  queue.Update(Seconds(0.09));
  EXPECT_EQ(3, client.mFrames);
}

TEST(SampleQueue, SamplesOnlyAgainstRequestsAndNeverMoreThanItsPlaces) {
  FakeClient client;
  SampleQueue queue(&client);
  EXPECT_FALSE(Push(queue, 1, 0.0));  // not started, nothing asked for
  EXPECT_TRUE(queue.HasUnrequestedSample());

  queue.Start(Seconds(0.0), false);
  EXPECT_FALSE(queue.HasUnrequestedSample());  // the start flushed the mark
  EXPECT_EQ(4, client.mRequested);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Push(queue, uint8_t(i), 1.0 + i, true));
  EXPECT_EQ(4, queue.GetCount());
  EXPECT_FALSE(Push(queue, 9, 9.0, true));
  EXPECT_TRUE(queue.HasUnrequestedSample());
  EXPECT_EQ(4, queue.GetCount());
  EXPECT_EQ(4, client.mRequested);
  EXPECT_EQ(0, client.mFrames);  // prerolled samples wait for the clock

  // No surface: counted against its request, not kept.
  queue.Start(Seconds(5.0), false);
  EXPECT_EQ(8, client.mRequested);
  EXPECT_FALSE(queue.Push(nullptr, Seconds(5.0), false));
  EXPECT_EQ(0, queue.GetCount());
  EXPECT_EQ(0, queue.GetStatistics().mReceived);
}

TEST(SampleQueue, ScrubbingShowsEachNewSampleAtOnce) {
  FakeClient client;
  client.mNow = 0.0;  // the clock stands before the samples
  SampleQueue queue(&client);
  queue.Start(Seconds(5.0), true);
  EXPECT_EQ(1, client.mRequested);  // one picture per scrub step
  ASSERT_TRUE(Push(queue, 1, 5.0));
  EXPECT_EQ(1, CurrentFill(queue));
  EXPECT_EQ(1, client.mFrames);
  EXPECT_TRUE(client.mSchedules.empty());  // no timers while scrubbing
  EXPECT_EQ(1, client.mRequested);         // and no further requests

  queue.Start(Seconds(6.0), true);
  EXPECT_EQ(2, client.mRequested);
  ASSERT_TRUE(Push(queue, 2, 6.0));
  EXPECT_EQ(2, CurrentFill(queue));
  EXPECT_EQ(1, queue.GetCount());

  // A sample delivered against the same step replaces the waiting one.
  queue.Start(Seconds(-1.0), true);
  ASSERT_TRUE(Push(queue, 3, 7.0));
  EXPECT_EQ(3, CurrentFill(queue));
  EXPECT_EQ(1, queue.GetCount());
}

TEST(SampleQueue, StartAtTheLastTimeKeepsWhatIsQueuedAnotherFlushesButKeepsTheFrame) {
  FakeClient client;
  client.mNow = 1.0;
  SampleQueue queue(&client);
  queue.Start(Seconds(1.0), false);
  ASSERT_TRUE(Push(queue, 1, 1.0));
  ASSERT_TRUE(Push(queue, 2, 1.5, true));
  EXPECT_EQ(1, CurrentFill(queue));
  EXPECT_EQ(2, queue.GetCount());

  queue.Start(Seconds(1.0), false);
  EXPECT_EQ(2, queue.GetCount());
  queue.Start(Seconds(-1.0), false);  // continue where it is
  EXPECT_EQ(2, queue.GetCount());

  queue.Start(Seconds(3.0), false);
  EXPECT_EQ(0, queue.GetCount());
  EXPECT_EQ(1, CurrentFill(queue));  // the last picture is still there for readers
  EXPECT_EQ(0, queue.GetStatistics().mReceived);
  EXPECT_EQ(-1, queue.GetStatistics().mReadFrameNumber);

  // A flush ends the stream's run until the next start.
  queue.Flush();
  EXPECT_FALSE(Push(queue, 3, 3.0));
  EXPECT_EQ(1, CurrentFill(queue));
}

TEST(SampleQueue, ReadsCountShownAndNotShownFrames) {
  FakeClient client;
  client.mNow = 0.0;
  SampleQueue queue(&client);
  queue.Start(Seconds(0.0), false);
  Image image;
  EXPECT_EQ(-1, queue.ReadCurrent(image));
  EXPECT_FALSE(image.IsValid());

  ASSERT_TRUE(Push(queue, 10, 0.0));
  client.mNow = 0.5;
  EXPECT_EQ(0, queue.ReadCurrent(image));
  EXPECT_EQ(10, image.GetPixels()[0]);
  EXPECT_EQ(0, queue.ReadCurrent(image));  // the same frame twice is shown once
  lumora::FrameStatistics statistics = queue.GetStatistics();
  EXPECT_EQ(1, statistics.mReceived);
  EXPECT_EQ(1, statistics.mRead);
  EXPECT_EQ(0, statistics.mSkippedByReader);
  EXPECT_EQ(0.0, statistics.mReadSlotTime.GetSeconds());
  EXPECT_EQ(5'000'000, statistics.mStreamTimeAtRead);  // the clock when it was read
  EXPECT_EQ(0, statistics.mReadFrameNumber);

  // Three frames become current and are replaced before the reader comes back.
  for (int i = 1; i <= 4; ++i) {
    client.mNow = 0.1 * i;
    ASSERT_TRUE(Push(queue, uint8_t(10 + i), 0.1 * i));
  }
  EXPECT_EQ(4, queue.GetCurrentSequence());
  EXPECT_EQ(4, queue.ReadCurrent(image));
  EXPECT_EQ(14, image.GetPixels()[0]);
  statistics = queue.GetStatistics();
  EXPECT_EQ(5, statistics.mReceived);
  EXPECT_EQ(2, statistics.mRead);
  EXPECT_EQ(3, statistics.mSkippedByReader);
  EXPECT_DOUBLE_EQ(0.4, statistics.mReadSlotTime.GetSeconds());
  EXPECT_DOUBLE_EQ(0.4, statistics.mReadPosition.GetSeconds());
  EXPECT_EQ(0, statistics.mDropped);
  EXPECT_EQ(0, statistics.mDropEvents);
  queue.ReleaseRead();
}

TEST(SampleQueue, ReaderLoansAreMatchedOneForOne) {
  FakeClient client;
  SampleQueue queue(&client);
  queue.Start(Seconds(0.0), false);
  auto sample = MemorySample(kLayout.GetDataSize(), 7, 0);
  auto* surface = new MFImageSurface(sample.Get(), kLayout);
  auto held = ComPtr<vek::gfx::IImageSurface>::Adopt(surface);
  ASSERT_TRUE(queue.Push(surface, Seconds(0.0), false));

  {
    Image image;
    queue.ReadCurrent(image);
    EXPECT_EQ(2, surface->GetLoanCount());  // the queue's and the image's own
    queue.ReadCurrent(image);               // the earlier loan is given back first
    EXPECT_EQ(2, surface->GetLoanCount());
    queue.ReleaseRead();
    EXPECT_EQ(1, surface->GetLoanCount());  // the image still holds the pixels
    queue.ReleaseRead();                    // nothing left to give back
    EXPECT_EQ(1, surface->GetLoanCount());
  }
  EXPECT_EQ(0, surface->GetLoanCount());

  Image image;
  EXPECT_TRUE(queue.GetCurrentImage(image));
  EXPECT_EQ(1, surface->GetLoanCount());
  image.Reset();
  EXPECT_EQ(0, surface->GetLoanCount());

  // The end of the stream gives back what it lent.
  queue.ReadCurrent(image);
  image.Reset();
  EXPECT_EQ(1, surface->GetLoanCount());
  queue.Stop();
  EXPECT_EQ(0, surface->GetLoanCount());
  EXPECT_EQ(-1, queue.GetCurrentSequence());
  EXPECT_FALSE(queue.GetCurrentImage(image));
}

TEST(SampleQueue, StopEndsEveryClientCall) {
  FakeClient client;
  SampleQueue queue(&client);
  queue.Start(Seconds(0.0), false);
  ASSERT_TRUE(Push(queue, 1, 0.0));
  const size_t calls = client.mLog.size();
  queue.Stop();
  queue.Start(Seconds(1.0), false);
  queue.Update(Seconds(5.0));
  EXPECT_FALSE(Push(queue, 2, 1.0));
  EXPECT_EQ(calls, client.mLog.size());
}

TEST(SampleQueue, WithoutAClockOnlyTheTimeItIsGivenCounts) {
  FakeClient client;
  client.mHasClock = false;
  SampleQueue queue(&client);
  queue.Start(Seconds(0.0), false);
  ASSERT_TRUE(Push(queue, 1, 0.0));  // due at time 0
  ASSERT_TRUE(Push(queue, 2, 1.0));
  EXPECT_EQ(1, CurrentFill(queue));
  queue.Update(Seconds(1.0));
  EXPECT_EQ(2, CurrentFill(queue));
}

// The client is called with the queue's lock released, and a client that throws leaves it
// released too: another thread can always get in.
TEST(SampleQueue, ClientCallsRunWithoutTheQueueLock) {
  FakeClient client;
  SampleQueue queue(&client);
  auto countFromAnotherThread = [&] {
    auto count = std::async(std::launch::async, [&] { return queue.GetCount(); });
    return count.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };
  bool freeDuringCall = false;
  client.mOnNewFrame = [&] { freeDuringCall = countFromAnotherThread(); };
  queue.Start(Seconds(0.0), false);
  ASSERT_TRUE(Push(queue, 1, 0.0));
  EXPECT_TRUE(freeDuringCall);

  client.mOnNewFrame = [] { throw std::runtime_error("client failed"); };
  client.mNow = 1.0;
  EXPECT_THROW(Push(queue, 2, 1.0), std::runtime_error);
  EXPECT_TRUE(countFromAnotherThread());
  EXPECT_EQ(2, CurrentFill(queue));
}

}  // namespace
