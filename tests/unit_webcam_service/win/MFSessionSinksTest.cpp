// The media session playing into the Media Foundation source's own sinks: the type they accept,
// frames published as the clock reaches them, a scrub while paused, and the end.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "tests/platform/mf/session/SessionFixture.h"
#include "unit_webcam_service/win/MFSMediaSink.h"

using namespace mfsession;

namespace {

class CountingOwner : public lumora::MFSOwner {
public:
  void PublishFrame() override {
    std::lock_guard lock(mMutex);
    ++mFrames;
    mChanged.notify_all();
  }
  HRESULT OnSessionEvent(IMFAsyncResult*) override { return E_NOTIMPL; }
  int Frames() {
    std::lock_guard lock(mMutex);
    return mFrames;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mFrames = 0;
};

class MFSessionSinks : public MfMediaSession {
protected:
  void TearDown() override {
    if (mSink) mSink->SetOwner(nullptr);
    MfMediaSession::TearDown();
  }

  // The grey of the current frame (its pixels are BGRA: the session's first offer).
  int CurrentGrey() {
    platform::com::ComPtr<lumora::MFSStreamSink> stream;
    if (!mSink->GetStreamSink(0, stream)) return -1;
    vek::gfx::Image image;
    if (!stream->GetQueue().GetCurrentImage(image)) return -1;
    return image.GetRow(image.GetHeight() / 2)[4 * (image.GetWidth() / 2) + 1];
  }

  CountingOwner mOwner;
  vek::CriticalSection mTimeline;
  ComPtr<lumora::MFSMediaSink> mSink;
};

TEST_F(MFSessionSinks, SessionPlaysIntoTheSourcesSinks) {
  mSink = ComPtr<lumora::MFSMediaSink>::Adopt(new lumora::MFSMediaSink(&mOwner, mTimeline));
  ComPtr<IMFStreamSink> stream;
  ASSERT_EQ(S_OK, mSink->AddStreamSink(0, nullptr, stream.ReleaseAndGetAddressOf()));
  ASSERT_EQ(S_OK, OpenSource(sGrey, mSource, mDescriptor));
  mTopology = MakeTopology(mSource.Get(), mDescriptor.Get(), {{0, ComPtr<IUnknown>(stream.Get())}});
  ASSERT_EQ(S_OK, mSession->SetTopology(0, mTopology.Get()));
  ASSERT_EQ(S_OK, Next(MESessionTopologyStatus).mStatus);
  platform::com::ComPtr<lumora::MFSStreamSink> ours;
  ASSERT_TRUE(mSink->GetStreamSink(0, ours));
  vek::gfx::ImageDescriptor format;
  ours->GetFormat(format);
  EXPECT_EQ(160u, format.mWidth);
  EXPECT_EQ(120u, format.mHeight);
  EXPECT_EQ(640, format.mStride);
  EXPECT_DOUBLE_EQ(10.0, ours->GetFrameRate());

  // To the end: every frame is published, the last one stays current (its grey 20 + 20 x 9).
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  ASSERT_EQ(S_OK, Next(MESessionEnded).mStatus);
  EXPECT_GE(mOwner.Frames(), 10);
  EXPECT_NEAR(200, CurrentGrey(), 3);
  EXPECT_FALSE(ours->GetQueue().HasUnrequestedSample());

  // A scrub while paused shows the frame at 0.3 s (grey 80).
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  ASSERT_EQ(S_OK, Next(MESessionStarted).mStatus);
  ASSERT_EQ(S_OK, mSession->Pause());
  ASSERT_EQ(S_OK, Next(MESessionPaused).mStatus);
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, MFGetService(mSession.Get(), MF_RATE_CONTROL_SERVICE, IidOf<IMFRateControl>,
                               rate.ReleaseAndGetVoidAddress()));
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 0.0f));
  ASSERT_EQ(S_OK, Next(MESessionRateChanged).mStatus);
  mSink->FlushAll();
  const PROPVARIANT scrubTo = At(3 * kSecond / 10);
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &scrubTo));
  ASSERT_EQ(S_OK, Next(MESessionScrubSampleComplete).mStatus);
  EXPECT_NEAR(80, CurrentGrey(), 3);

  ASSERT_EQ(S_OK, mSession->Close());
  EXPECT_EQ(S_OK, Next(MESessionClosed).mStatus);
}

}  // namespace
