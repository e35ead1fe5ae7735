#include "tests/platform/mf/session/SessionFixture.h"

using namespace mfsession;

namespace {

// Sound on the audio device that plays nothing at the clock's pace (machines without sound).
class MfSessionSound : public MfMediaSession {
protected:
  void SetUp() override {
    MfMediaSession::SetUp();
    if (IsSkipped()) return;
    setenv("VEK_AUDIO_OUTPUT", "silent", 1);
    mMovie = sFolder->Path() + "/sound.mkv";
    ASSERT_TRUE(WriteMatroska(mMovie, 160, 120, 10, 10, {100000}, true));
  }

  // The picture into a scripted sink, the sound into the audio renderer.
  void OpenWithSound() {
    ASSERT_EQ(S_OK, OpenSource(mMovie, mSource, mDescriptor));
    mMediaSink = ComPtr<ScriptedMediaSink>::Adopt(new ScriptedMediaSink({{}, 2, true}));
    mStream = mMediaSink->AddStream(0);
    ComPtr<IMFActivate> renderer;
    ASSERT_EQ(S_OK, MFCreateAudioRendererActivate(renderer.ReleaseAndGetAddressOf()));
    mTopology = MakeTopology(mSource.Get(), mDescriptor.Get(),
                             {{0, ComPtr<IUnknown>(static_cast<IMFStreamSink*>(mStream.Get()))},
                              {1, ComPtr<IUnknown>(renderer.Get())}});
    ASSERT_EQ(S_OK, mSession->SetTopology(0, mTopology.Get()));
    ASSERT_EQ(S_OK, Next(MESessionTopologyStatus).mStatus);
  }

  std::string mMovie;
};

TEST_F(MfSessionSound, AudioRendererNeedsADevice) {
  ComPtr<IMFMediaSink> renderer;
  setenv("VEK_AUDIO_OUTPUT", "null", 1);
  EXPECT_EQ(MF_E_NO_AUDIO_PLAYBACK_DEVICE, MFCreateAudioRenderer(nullptr, renderer.ReleaseAndGetAddressOf()));
  EXPECT_FALSE(renderer);
  setenv("VEK_AUDIO_OUTPUT", "silent", 1);
  ASSERT_EQ(S_OK, MFCreateAudioRenderer(nullptr, renderer.ReleaseAndGetAddressOf()));
  DWORD characteristics = 0;
  EXPECT_EQ(S_OK, renderer->GetCharacteristics(&characteristics));
  EXPECT_EQ(MEDIASINK_FIXED_STREAMS | MEDIASINK_CAN_PREROLL, characteristics);
  ComPtr<IMFStreamSink> stream;
  EXPECT_EQ(MF_E_STREAMSINKS_FIXED, renderer->AddStreamSink(0, nullptr, stream.ReleaseAndGetAddressOf()));
  EXPECT_EQ(S_OK, renderer->Shutdown());
  EXPECT_EQ(MF_E_SHUTDOWN, renderer->GetCharacteristics(&characteristics));
}

TEST_F(MfSessionSound, PlaysPictureAndSoundToTheEndAtTheChosenVolume) {
  OpenWithSound();
  ComPtr<IMFSimpleAudioVolume> volume;
  ASSERT_EQ(S_OK, MFGetService(mSession.Get(), MR_POLICY_VOLUME_SERVICE, IidOf<IMFSimpleAudioVolume>,
                               volume.ReleaseAndGetVoidAddress()));
  EXPECT_EQ(E_INVALIDARG, volume->SetMasterVolume(1.5f));
  ASSERT_EQ(S_OK, volume->SetMasterVolume(0.25f));
  float level = 0;
  EXPECT_EQ(S_OK, volume->GetMasterVolume(&level));
  EXPECT_EQ(0.25f, level);
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(S_OK, Next(MESessionEnded).mStatus);
  EXPECT_EQ(10u, mStream->Samples().size());
  EXPECT_EQ(10, mStream->Presented());
  // The full topology holds the sound's path too.
  ComPtr<IMFTopology> full;
  ASSERT_EQ(S_OK, mSession->GetFullTopology(MFSESSION_GETFULLTOPOLOGY_CURRENT, 0, full.ReleaseAndGetAddressOf()));
  WORD count = 0;
  full->GetNodeCount(&count);
  EXPECT_GE(count, 5);
}

TEST_F(MfSessionSound, LostDeviceIsReportedAsInvalidated) {
  OpenWithSound();
  ScopedInjectedFailure lost("AudioRenderer::Render", E_FAIL, 1, 2);
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(MF_E_AUDIO_PLAYBACK_DEVICE_INVALIDATED, Next(MEAudioSessionDeviceRemoved).mStatus);
}

}  // namespace
