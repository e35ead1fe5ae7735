// The fixture of the session suites: a session on its own machine root (it registers transform
// names in the machine hive), with its events recorded, and movies the suites write once.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/mf/session/MfSessionApi.h"
#include "tests/platform/mf/session/SessionTestSupport.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestMovies.h"

namespace mfsession {

inline PROPVARIANT At(MFTIME inTime) {
  PROPVARIANT position;
  PropVariantInit(&position);
  position.vt = VT_I8;
  position.hVal = inTime;
  return position;
}

inline PROPVARIANT Current() {
  PROPVARIANT position;
  PropVariantInit(&position);
  return position;
}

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
  SessionEvents::Event Next(MediaEventType inType, std::chrono::milliseconds inWindow = kWatchdog) {
    const int index = mEvents->WaitFor(inType, mSeen, inWindow);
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
inline vek::testing::ScopedTempFolder* MfMediaSession::sFolder = nullptr;
inline std::string MfMediaSession::sGrey;
inline bool MfMediaSession::sWritten = false;

}  // namespace mfsession
