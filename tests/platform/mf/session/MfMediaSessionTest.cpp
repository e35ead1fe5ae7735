#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/mf/session/MfSessionApi.h"
#include "tests/platform/mf/session/SessionTestSupport.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestMovies.h"

using namespace mfsession;

namespace {

PROPVARIANT At(MFTIME inTime) {
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  position.hVal = inTime;
  return position;
}

PROPVARIANT Current() {
  PROPVARIANT position;
  PropVariantInit(&position);
  return position;
}

// A session on its own machine root (it registers transform names in the machine hive), with its
// events recorded, playing movies the suite writes.
class MfMediaSession : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sFolder = new vek::testing::ScopedTempFolder;
    // 1 s of 10 frames whose brightness tells them apart.
    sGrey = sFolder->Path() + "/grey.avi";
    sWritten = vek::test::WriteGreyMovie(sGrey, 160, 120, 10, 10, [](int inFrame) { return uint8_t(20 + 20 * inFrame); });
  }
  static void TearDownTestSuite() {
    delete sFolder;
    sFolder = nullptr;
  }

  void SetUp() override {
    if (!sWritten) GTEST_SKIP() << "GStreamer could not write the test movie";
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    ASSERT_EQ(S_OK, MFCreateMediaSession(nullptr, mSession.ReleaseAndGetAddressOf()));
    mEvents = ComPtr<SessionEvents>::Adopt(new SessionEvents(mSession.Get()));
    ASSERT_EQ(S_OK, mSession->BeginGetEvent(mEvents.Get(), nullptr));
  }

  void TearDown() override {
    if (mSession) mSession->Shutdown();
    if (mMediaSink) mMediaSink->Shutdown();
    if (mSource) mSource->Shutdown();
    unsetenv("VEK_AUDIO_OUTPUT");
  }

  // Opens the movie and sets a topology of its first stream into a scripted sink.
  void OpenWithSink(const std::string& inMovie, StreamScript inScript = {}) {
    ASSERT_EQ(S_OK, OpenSource(inMovie, mSource, mDescriptor));
    mMediaSink = ComPtr<ScriptedMediaSink>::Adopt(new ScriptedMediaSink(inScript));
    mStream = mMediaSink->AddStream(0);
    ComPtr<IUnknown> object(static_cast<IMFStreamSink*>(mStream.Get()));
    mTopology = MakeTopology(mSource.Get(), mDescriptor.Get(), {{0, object}});
    ASSERT_TRUE(mTopology);
    ASSERT_EQ(S_OK, mSession->SetTopology(0, mTopology.Get()));
  }

  // Waits for the next event of the type after those seen so far and returns it.
  SessionEvents::Event Next(MediaEventType inType) {
    const int index = mEvents->WaitFor(inType, mSeen);
    EXPECT_GE(index, 0) << "no event " << inType;
    if (index < 0) return {};
    mSeen = static_cast<size_t>(index) + 1;
    return mEvents->All()[index];
  }

  vek::testing::ScopedMachineRoot mRoot;
  ComPtr<IMFMediaSession> mSession;
  ComPtr<SessionEvents> mEvents;
  size_t mSeen = 0;
  ComPtr<IMFMediaSource> mSource;
  ComPtr<IMFPresentationDescriptor> mDescriptor;
  ComPtr<ScriptedMediaSink> mMediaSink;
  ComPtr<ScriptedStreamSink> mStream;
  ComPtr<IMFTopology> mTopology;

  static vek::testing::ScopedTempFolder* sFolder;
  static std::string sGrey;
  static bool sWritten;
};
vek::testing::ScopedTempFolder* MfMediaSession::sFolder = nullptr;
std::string MfMediaSession::sGrey;
bool MfMediaSession::sWritten = false;

TEST_F(MfMediaSession, EventsOfOpenStartPauseSeekScrubEndAndClose) {
  OpenWithSink(sGrey);
  const auto ready = Next(MESessionTopologyStatus);
  EXPECT_EQ(S_OK, ready.mStatus);
  EXPECT_EQ(MF_TOPOSTATUS_READY, ready.mTopologyStatus.value_or(0));

  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);
  ASSERT_TRUE(mStream->WaitForSamples(1));
  ASSERT_EQ(S_OK, mSession->Pause());
  EXPECT_EQ(S_OK, Next(MESessionPaused).mStatus);
  const PROPVARIANT half = At(kSecond / 2);
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &half));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);

  // Scrubbing: rate 0, and a start shows the frame at its position while the clock stands.
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, mSession->QueryInterface(IidOf<IMFGetService>, rate.ReleaseAndGetVoidAddress()));
  ASSERT_EQ(S_OK, MFGetService(mSession.Get(), MF_RATE_CONTROL_SERVICE, IidOf<IMFRateControl>,
                               rate.ReleaseAndGetVoidAddress()));
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 0.0f));
  EXPECT_EQ(S_OK, Next(MESessionRateChanged).mStatus);
  const PROPVARIANT scrubTo = At(3 * kSecond / 10);
  const size_t beforeScrub = mStream->Samples().size();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &scrubTo));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);
  EXPECT_EQ(S_OK, Next(MESessionScrubSampleComplete).mStatus);
  const auto scrubbed = mStream->Samples();
  ASSERT_EQ(beforeScrub + 1, scrubbed.size());
  EXPECT_TRUE(scrubbed.back().mScrubbing);
  EXPECT_EQ(3 * kSecond / 10, scrubbed.back().mTime);

  // Playing on from there to the end.
  ASSERT_EQ(S_OK, mSession->Pause());
  EXPECT_EQ(S_OK, Next(MESessionPaused).mStatus);
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 1.0f));
  EXPECT_EQ(S_OK, Next(MESessionRateChanged).mStatus);
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);
  const auto ended = Next(MESessionTopologyStatus);
  EXPECT_EQ(MF_TOPOSTATUS_ENDED, ended.mTopologyStatus.value_or(0));
  EXPECT_EQ(S_OK, Next(MESessionEnded).mStatus);
  ASSERT_EQ(S_OK, mSession->Close());
  EXPECT_EQ(S_OK, Next(MESessionClosed).mStatus);

  const std::vector<MediaEventType> expected = {
      MESessionTopologySet, MESessionTopologyStatus, MESessionStarted,      MESessionPaused,
      MESessionStarted,     MESessionRateChanged,    MESessionStarted,      MESessionScrubSampleComplete,
      MESessionPaused,      MESessionRateChanged,    MESessionStarted,      MESessionTopologyStatus,
      MESessionEnded,       MESessionClosed};
  EXPECT_EQ(expected, mEvents->Types());
  for (const auto& event : mEvents->All()) EXPECT_EQ(S_OK, event.mStatus) << event.mType;

  // After the scrub frame, playing went on with the next frame, not the scrub frame again, and
  // reached the last frame.
  const auto samples = mStream->Samples();
  ASSERT_GT(samples.size(), scrubbed.size());
  EXPECT_EQ(4 * kSecond / 10, samples[scrubbed.size()].mTime);
  EXPECT_EQ(9 * kSecond / 10, samples.back().mTime);
  EXPECT_EQ(0, mStream->Unrequested());
}

}  // namespace
