// The sound output on ALSA: the machine's own default device where one opens (skipped otherwise),
// and ALSA's null device made the default by a configuration of the test's own, which any machine
// has: the feeder thread, cursors that advance with it and stand when stopped, parts locked while it
// plays; and the renderer class, made only when the default device opens.
#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dsound/AlsaOutput.h"
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/dsound/DSoundRenderer.h"
#include "platform/dsound/DirectSoundImpl.h"
#include "tests/support/ScopedTempFolder.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace platform::dsound {
namespace {

using com::ComPtr;

constexpr DWORD kRing = 48000 * 4;  // a second of 48 kHz 16-bit stereo

// ALSA's default device, for the life of the object, as the test defines it.
class ScopedAlsaDefault {
public:
  explicit ScopedAlsaDefault(const std::string& inDefinition) {
    const std::string file = mFolder.File("asound.conf");
    std::ofstream(file) << "<" << snd_config_topdir() << "/alsa.conf>\npcm.!default " << inDefinition << "\n";
    setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
    snd_config_update_free_global();
  }
  ~ScopedAlsaDefault() {
    unsetenv("ALSA_CONFIG_PATH");
    snd_config_update_free_global();
  }

private:
  vek::testing::ScopedTempFolder mFolder;
};

WAVEFORMATEX Stereo16() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = kRing;
  return format;
}

ComPtr<IDirectSoundBuffer8> MakeBuffer(IDirectSound8* inDevice) {
  WAVEFORMATEX format = Stereo16();
  DSBUFFERDESC description{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2, kRing, 0, &format,
                           GUID_NULL};
  ComPtr<IDirectSoundBuffer> buffer;
  ComPtr<IDirectSoundBuffer8> eight;
  EXPECT_EQ(inDevice->CreateSoundBuffer(&description, buffer.ReleaseAndGetAddressOf(), nullptr), S_OK);
  if (buffer) buffer.As(eight);
  return eight;
}

DWORD PlayCursor(IDirectSoundBuffer8* inBuffer) {
  DWORD play = 0;
  EXPECT_EQ(inBuffer->GetCurrentPosition(&play, nullptr), S_OK);
  return play;
}

// Waits (at most 10 s) until the play cursor has moved at least inBytes from inFrom.
bool WaitForPlay(IDirectSoundBuffer8* inBuffer, DWORD inFrom, DWORD inBytes) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if ((PlayCursor(inBuffer) + kRing - inFrom) % kRing >= inBytes) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class AlsaOutputTest : public ::testing::Test {
protected:
  void SetUp() override { unsetenv("VEK_AUDIO_OUTPUT"); }
};

TEST_F(AlsaOutputTest, MachinesOwnDefaultDevicePlays) {
  if (!AlsaDefaultDeviceOpens()) GTEST_SKIP() << "no ALSA playback device opens on this machine";
  ComPtr<IDirectSound8> device;
  ASSERT_EQ(DirectSoundCreate8(nullptr, device.ReleaseAndGetAddressOf(), nullptr), S_OK);
  ASSERT_TRUE(static_cast<DirectSoundImpl*>(device.Get())->PlaysToAlsa());
  ComPtr<IDirectSoundBuffer8> buffer = MakeBuffer(device.Get());
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->SetVolume(DSBVOLUME_MIN), S_OK);  // nobody is to hear the test
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  EXPECT_TRUE(WaitForPlay(buffer.Get(), 0, 9600));
  EXPECT_EQ(buffer->Stop(), S_OK);
}

TEST_F(AlsaOutputTest, FeederPlaysTheRingOnTheNullDeviceAndStandsWhenStopped) {
  ScopedAlsaDefault alsa("{ type null }");
  ASSERT_TRUE(AlsaDefaultDeviceOpens());
  ComPtr<IDirectSound8> device;
  ASSERT_EQ(DirectSoundCreate8(nullptr, device.ReleaseAndGetAddressOf(), nullptr), S_OK);
  ASSERT_TRUE(static_cast<DirectSoundImpl*>(device.Get())->PlaysToAlsa());
  ComPtr<IDirectSoundBuffer8> buffer = MakeBuffer(device.Get());
  ASSERT_TRUE(buffer);

  // A part held while the ring plays round is the writer's alone (ThreadSanitizer watches this).
  void* held = nullptr;
  DWORD heldBytes = 0;
  ASSERT_EQ(buffer->Lock(kRing / 2, 19200, &held, &heldBytes, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(buffer->SetCurrentPosition(kRing - 4800), S_OK);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  ASSERT_TRUE(WaitForPlay(buffer.Get(), kRing - 4800, 9600));  // round the end
  std::memset(held, 0x40, heldBytes);
  ASSERT_EQ(buffer->SetVolume(-1200), S_OK);  // the feeder scales from now on
  ASSERT_EQ(buffer->Unlock(held, heldBytes, nullptr, 0), S_OK);

  // The write cursor runs ahead of the play cursor by what the device holds, no more.
  DWORD play = 0, write = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), S_OK);
  const DWORD lead = (write + kRing - play) % kRing;
  EXPECT_LE(lead, kRing / 10) << play << " " << write;

  ASSERT_EQ(buffer->Stop(), S_OK);
  const DWORD stopped = PlayCursor(buffer.Get());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PlayCursor(buffer.Get()), stopped);
  DWORD status = 1;
  ASSERT_EQ(buffer->GetStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);

  // It plays on from where it stood, and going away while playing stops the feeder first.
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  EXPECT_TRUE(WaitForPlay(buffer.Get(), stopped, 4800));
}

TEST_F(AlsaOutputTest, DeviceFallsBackToTheNullOutputWhenNoDefaultDeviceOpens) {
  ScopedAlsaDefault alsa("{ type hw card 97 }");
  EXPECT_FALSE(AlsaDefaultDeviceOpens());
  ComPtr<IDirectSound8> device;
  ASSERT_EQ(DirectSoundCreate8(nullptr, device.ReleaseAndGetAddressOf(), nullptr), S_OK);
  EXPECT_FALSE(static_cast<DirectSoundImpl*>(device.Get())->PlaysToAlsa());
  EXPECT_TRUE(MakeBuffer(device.Get()));
}

TEST_F(AlsaOutputTest, RendererClassIsMadeOnlyWhenTheDefaultDeviceOpens) {
  RegisterDirectSoundRenderer();
  ComPtr<dshow::IBaseFilter> filter;
  {
    ScopedAlsaDefault alsa("{ type null }");
    EXPECT_EQ(com::CoCreateInstanceAs(CLSID_DSoundRender, filter.ReleaseAndGetAddressOf()), S_OK);
    CLSID clsid{};
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_DSoundRender);
  }
  {
    ScopedAlsaDefault alsa("{ type hw card 97 }");
    EXPECT_EQ(com::CoCreateInstanceAs(CLSID_DSoundRender, filter.ReleaseAndGetAddressOf()), DSERR_NODRIVER);
    EXPECT_FALSE(filter);
    // The null output counts as a device when it is asked for.
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    EXPECT_EQ(com::CoCreateInstanceAs(CLSID_DSoundRender, filter.ReleaseAndGetAddressOf()), S_OK);
    unsetenv("VEK_AUDIO_OUTPUT");
  }
}

}  // namespace
}  // namespace platform::dsound
