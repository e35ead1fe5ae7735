// The sink side under load: each stream fed on a thread of its own against its requests (as the
// media session does), timers fired by a clock that a thread moves, paused and restarted, readers
// taking frames all the while, and a shutdown racing all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "MFSinkTestSupport.h"
#include "tests/platform/mf/MfTestSupport.h"
#include "unit_webcam_service/win/MFSMediaSink.h"
#include "unit_webcam_service/win/MFSStreamSink.h"

using namespace mfsinktest;
using lumora::MFSMediaSink;
using lumora::MFSStreamSink;
using vek::gfx::Image;

namespace {

constexpr UINT32 kWidth = 64;
constexpr UINT32 kHeight = 32;
constexpr DWORD kNV12Bytes = kWidth * kHeight * 3 / 2;
constexpr int kStreams = 2;
constexpr int kSamples = 60;
constexpr MFTIME kFrameTime = 40 * kMillisecond;

// Every byte of a frame is its sample's number, so a torn or freed frame shows.
bool FrameIsWhole(const Image& inImage) {
  const uint8_t* pixels = inImage.GetPixels();
  for (DWORD i = 1; i < kNV12Bytes; ++i) {
    if (pixels[i] != pixels[0]) return false;
  }
  return true;
}

class MFSinkConcurrency : public ::testing::Test {
protected:
  void SetUp() override {
    mSink = ComPtr<MFSMediaSink>::Adopt(new MFSMediaSink(&mOwner, mSharedLock));
    ASSERT_EQ(S_OK, MFCreatePresentationClock(mClock.ReleaseAndGetAddressOf()));
    auto source = ComPtr<mftest::HandMovedTimeSource>::Adopt(new mftest::HandMovedTimeSource(mNow));
    ASSERT_EQ(S_OK, mClock->SetTimeSource(source.Get()));
    for (DWORD id = 0; id < kStreams; ++id) {
      ComPtr<IMFStreamSink> added;
      ASSERT_EQ(S_OK, mSink->AddStreamSink(id, nullptr, added.ReleaseAndGetAddressOf()));
      ComPtr<IMFMediaTypeHandler> handler;
      ASSERT_EQ(S_OK, added->GetMediaTypeHandler(handler.ReleaseAndGetAddressOf()));
      ASSERT_EQ(S_OK, handler->SetCurrentMediaType(VideoType(MFVideoFormat_NV12, kWidth, kHeight).Get()));
      mStreams.emplace_back(dynamic_cast<MFSStreamSink*>(added.Get()));
    }
    ASSERT_EQ(S_OK, mSink->SetPresentationClock(mClock.Get()));
    ASSERT_EQ(S_OK, mSink->NotifyPreroll(0));
  }

  void TearDown() override {
    mStop = true;
    mSink->Shutdown();  // lets the feeders' waits for events go
    for (std::thread& thread : mThreads) thread.join();
    ComPtr<IMFShutdown> shutdown;
    if (SUCCEEDED(mClock.As(shutdown))) shutdown->Shutdown();
  }

  // Feeds a stream against its requests until it has delivered every sample, then keeps taking
  // its events until the stream shuts down.
  void StartFeeder(MFSStreamSink* inStream) {
    mThreads.emplace_back([this, inStream] {
      int delivered = 0;
      for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(inStream->GetEvent(0, event.ReleaseAndGetAddressOf()))) return;
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        if (type != MEStreamSinkRequestSample || delivered == kSamples) continue;
        auto sample = MemorySample(kNV12Bytes, uint8_t(delivered), delivered * kFrameTime);
        if (inStream->ProcessSample(sample.Get()) == MF_E_SHUTDOWN) return;
        if (++delivered == kSamples) ++mFedStreams;
      }
    });
  }

  // Moves the clock until told to stop, pausing and restarting it now and then.
  void StartMover() {
    mThreads.emplace_back([this] {
      ComPtr<IMFRateControl> rate;
      mClock.As(rate);
      for (int step = 1; !mStop; ++step) {
        mNow += kMillisecond;
        if (step % 37 == 0) {
          mClock->Pause();
          rate->SetRate(FALSE, step % 2 == 0 ? 2.0f : 1.0f);
          mClock->Start(PRESENTATION_CURRENT_POSITION);
        }
        std::this_thread::yield();
      }
    });
  }

  void StartReader(int inSeed) {
    mThreads.emplace_back([this, inSeed] {
      for (int turn = inSeed; !mStop; ++turn) {
        MFSStreamSink* stream = mStreams[turn % kStreams].Get();
        Image image;
        if (stream->GetQueue().ReadCurrent(image) >= 0 && image.IsValid() && !FrameIsWhole(image)) ++mTornFrames;
        if (turn % 3 == 0) stream->GetQueue().ReleaseRead();
        Image current;
        if (stream->GetQueue().GetCurrentImage(current) && !FrameIsWhole(current)) ++mTornFrames;
        vek::gfx::ImageDescriptor format;
        stream->GetFormat(format);
        lumora::FrameStatistics statistics;
        stream->GetStatistics(statistics);
        std::this_thread::yield();
      }
    });
  }

  std::atomic<MFTIME> mNow{1000 * kSecond};
  vek::CriticalSection mSharedLock;
  RecordingOwner mOwner;
  ComPtr<MFSMediaSink> mSink;
  ComPtr<IMFPresentationClock> mClock;
  std::vector<ComPtr<MFSStreamSink>> mStreams;
  std::vector<std::thread> mThreads;
  std::atomic<bool> mStop{false};
  std::atomic<int> mFedStreams{0};
  std::atomic<int> mTornFrames{0};
};

TEST_F(MFSinkConcurrency, DeliveryTimersAndReadersRunTogether) {
  ASSERT_EQ(S_OK, mClock->Start(0));
  for (auto& stream : mStreams) StartFeeder(stream.Get());
  StartMover();
  StartReader(0);
  StartReader(1);

  ASSERT_TRUE(mftest::Eventually([&] { return mFedStreams == kStreams; }));
  // Every stream shows its last sample once the clock gets there.
  ASSERT_TRUE(mftest::Eventually([&] {
    for (auto& stream : mStreams) {
      Image image;
      if (!stream->GetQueue().GetCurrentImage(image) || image.GetPixels()[0] != uint8_t(kSamples - 1)) return false;
    }
    return true;
  }));
  for (auto& stream : mStreams) {
    lumora::FrameStatistics statistics;
    stream->GetStatistics(statistics);
    EXPECT_GT(statistics.mRead, 0);
    EXPECT_LE(statistics.mRead + statistics.mSkippedByReader, kSamples);
  }
  EXPECT_GE(mOwner.Frames(), kStreams);
  EXPECT_EQ(0, mTornFrames);
}

TEST_F(MFSinkConcurrency, ShutdownWhileSamplesTimersAndReadersRun) {
  ASSERT_EQ(S_OK, mClock->Start(0));
  for (auto& stream : mStreams) StartFeeder(stream.Get());
  StartMover();
  StartReader(0);
  StartReader(1);
  ASSERT_TRUE(mOwner.WaitForFrames(10));

  mSink->SetOwner(nullptr);  // the source closes while everything runs
  const int frames = mOwner.Frames();
  for (auto& stream : mStreams) {
    vek::gfx::ImageDescriptor format;
    stream->GetFormat(format);
    EXPECT_EQ(0u, format.mWidth);
  }
  mStop = true;
  for (std::thread& thread : mThreads) thread.join();
  mThreads.clear();
  EXPECT_EQ(frames, mOwner.Frames());  // nothing reaches the owner once the shutdown returned
  EXPECT_EQ(0, mTornFrames);
}

}  // namespace
