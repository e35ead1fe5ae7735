// The device and its buffers on the null output, with a clock the tests move by hand: formats,
// cursors while playing, looping and not, parts across the end of the ring, volume and loss.
#include "platform/com/ComPtr.h"
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/dsound/DirectSoundImpl.h"
#include "platform/dsound/NullOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::dsound {
namespace {

using com::ComPtr;

// 48 kHz 16-bit stereo: 192000 bytes a second, 1920 bytes a 10 ms lead.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBytesPerSecond = kRate * 4;
constexpr uint32_t kLead = 1920;

WAVEFORMATEX Pcm(WORD inChannels, DWORD inRate, WORD inBits) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = inChannels;
  format.nSamplesPerSec = inRate;
  format.wBitsPerSample = inBits;
  format.nBlockAlign = WORD(inChannels * inBits / 8);
  format.nAvgBytesPerSec = inRate * format.nBlockAlign;
  return format;
}

class SoundBufferTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    NullOutput::SetClock([this] { return mNow.load(); });
    ASSERT_EQ(DirectSoundCreate8(nullptr, mDevice.ReleaseAndGetAddressOf(), nullptr), S_OK);
    ASSERT_EQ(mDevice->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), S_OK);
  }
  void TearDown() override {
    NullOutput::SetClock(nullptr);
    NullOutput::LoseAll(true);
  }

  // A secondary buffer of inBytes in the format.
  HRESULT Make(const WAVEFORMATEX& inFormat, DWORD inBytes, ComPtr<IDirectSoundBuffer8>& outBuffer,
               DWORD inFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2) {
    WAVEFORMATEX format = inFormat;
    DSBUFFERDESC description{sizeof(DSBUFFERDESC), inFlags, inBytes, 0, &format, GUID_NULL};
    ComPtr<IDirectSoundBuffer> buffer;
    const HRESULT hr = mDevice->CreateSoundBuffer(&description, buffer.ReleaseAndGetAddressOf(), nullptr);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(buffer.As(outBuffer), S_OK);
    }
    return hr;
  }

  void Advance(int64_t inMilliseconds) { mNow += inMilliseconds * 1000000; }

  static std::pair<DWORD, DWORD> Cursors(IDirectSoundBuffer8* inBuffer) {
    DWORD play = 0, write = 0;
    EXPECT_EQ(inBuffer->GetCurrentPosition(&play, &write), S_OK);
    return {play, write};
  }

  std::atomic<int64_t> mNow{1000000000};
  ComPtr<IDirectSound8> mDevice;
};

TEST_F(SoundBufferTest, DeviceIsTheDefaultOneOnTheNullOutputWhenAsked) {
  EXPECT_FALSE(static_cast<DirectSoundImpl*>(mDevice.Get())->PlaysToAlsa());
  ComPtr<IDirectSound8> other;
  const GUID elsewhere = MakeGuid("11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(DirectSoundCreate8(&elsewhere, other.ReleaseAndGetAddressOf(), nullptr), DSERR_NODRIVER);
  EXPECT_EQ(DirectSoundCreate8(&DSDEVID_DefaultPlayback, other.ReleaseAndGetAddressOf(), nullptr), S_OK);
  EXPECT_EQ(DirectSoundCreate8(nullptr, other.ReleaseAndGetAddressOf(), mDevice.Get()), DSERR_NOAGGREGATION);
  EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(mDevice->SetCooperativeLevel(nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundBufferTest, PrimaryBufferTakesTheFormatFromThePriorityLevelOn) {
  DSBUFFERDESC description{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
  ComPtr<IDirectSoundBuffer> primary;
  ASSERT_EQ(mDevice->CreateSoundBuffer(&description, primary.ReleaseAndGetAddressOf(), nullptr), S_OK);
  ComPtr<IDirectSoundBuffer8> eight;
  EXPECT_EQ(primary.As(eight), E_NOINTERFACE);
  const WAVEFORMATEX format = Pcm(2, 44100, 16);
  EXPECT_EQ(primary->SetFormat(&format), S_OK);
  const std::vector<uint8_t> kept = static_cast<DirectSoundImpl*>(mDevice.Get())->GetPrimaryFormat();
  ASSERT_EQ(kept.size(), sizeof(WAVEFORMATEX));
  EXPECT_EQ(std::memcmp(kept.data(), &format, sizeof format), 0);
  WAVEFORMATEX wrong = format;
  wrong.nAvgBytesPerSec += 1;
  EXPECT_EQ(primary->SetFormat(&wrong), DSERR_BADFORMAT);
  DWORD play = 0;
  EXPECT_EQ(primary->GetCurrentPosition(&play, nullptr), DSERR_INVALIDCALL);
  ASSERT_EQ(mDevice->SetCooperativeLevel(nullptr, DSSCL_NORMAL), S_OK);
  EXPECT_EQ(primary->SetFormat(&format), DSERR_PRIOLEVELNEEDED);

  // The primary buffer has neither a size nor a format of its own; descriptions are checked.
  description.dwBufferBytes = 4096;
  EXPECT_EQ(mDevice->CreateSoundBuffer(&description, primary.ReleaseAndGetAddressOf(), nullptr), DSERR_INVALIDPARAM);
  description = {20, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
  EXPECT_EQ(mDevice->CreateSoundBuffer(&description, primary.ReleaseAndGetAddressOf(), nullptr), DSERR_INVALIDPARAM);
}

TEST_F(SoundBufferTest, SecondaryBuffersTakePlayableFormatsOnly) {
  auto extensible = [](WORD inBits, WORD inValid, const GUID& inSubFormat) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format = Pcm(6, 48000, inBits);
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.cbSize = 22;
    format.wValidBitsPerSample = inValid;
    format.dwChannelMask = 0x3F;
    format.SubFormat = inSubFormat;
    return format;
  };
  struct Case {
    const char* mName;
    WAVEFORMATEXTENSIBLE mFormat;
    DWORD mBytes;
    HRESULT mResult;
  };
  auto plain = [](WAVEFORMATEX inFormat) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format = inFormat;
    return format;
  };
  WAVEFORMATEX floating = Pcm(2, 48000, 32);
  floating.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  WAVEFORMATEX badAlign = Pcm(2, 48000, 16);
  badAlign.nBlockAlign = 3;
  WAVEFORMATEX compressed = Pcm(2, 48000, 16);
  compressed.wFormatTag = 0x55;
  WAVEFORMATEX floatOf16 = Pcm(2, 48000, 16);
  floatOf16.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  const Case cases[] = {
      {"16-bit stereo", plain(Pcm(2, 44100, 16)), 529200, S_OK},
      {"8-bit mono", plain(Pcm(1, 8000, 8)), 8000, S_OK},
      {"24-bit", plain(Pcm(2, 96000, 24)), 6000, S_OK},
      {"float", plain(floating), 8000, S_OK},
      {"extensible 24 in 32", extensible(32, 24, KSDATAFORMAT_SUBTYPE_PCM), 2400, S_OK},
      {"extensible float", extensible(32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), 2400, S_OK},
      {"extensible of another kind", extensible(16, 16, MakeGuid("00000055-0000-0010-8000-00AA00389B71")), 1200,
       DSERR_BADFORMAT},
      {"12 bits", plain(Pcm(2, 48000, 12)), 4800, DSERR_BADFORMAT},
      {"block alignment", plain(badAlign), 4800, DSERR_BADFORMAT},
      {"compressed", plain(compressed), 4800, DSERR_BADFORMAT},
      {"float of 16 bits", plain(floatOf16), 4800, DSERR_BADFORMAT},
      {"nine channels", plain(Pcm(9, 48000, 16)), 1800, DSERR_BADFORMAT},
      {"rate 0", plain(Pcm(2, 0, 16)), 4800, DSERR_BADFORMAT},
      {"not whole frames", plain(Pcm(2, 48000, 16)), 4802, DSERR_INVALIDPARAM},
      {"empty", plain(Pcm(2, 48000, 16)), 0, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    DSBUFFERDESC description{sizeof(DSBUFFERDESC), 0, c.mBytes, 0, &const_cast<Case&>(c).mFormat.Format, GUID_NULL};
    ComPtr<IDirectSoundBuffer> buffer;
    EXPECT_EQ(mDevice->CreateSoundBuffer(&description, buffer.ReleaseAndGetAddressOf(), nullptr), c.mResult) << c.mName;
  }
  ComPtr<IDirectSoundBuffer8> buffer;
  ASSERT_EQ(Make(Pcm(2, 48000, 16), 19200, buffer), S_OK);
  const WAVEFORMATEX format = Pcm(1, 8000, 8);
  EXPECT_EQ(buffer->SetFormat(&format), DSERR_INVALIDCALL);
}

TEST_F(SoundBufferTest, CursorsFollowTheClockRoundTheRingAndStandWhenStopped) {
  const DWORD ring = kBytesPerSecond;  // one second
  ComPtr<IDirectSoundBuffer8> buffer;
  ASSERT_EQ(Make(Pcm(2, kRate, 16), ring, buffer), S_OK);
  EXPECT_EQ(Cursors(buffer.Get()), std::make_pair(DWORD(0), DWORD(0)));
  // Positions are whole frames.
  ASSERT_EQ(buffer->SetCurrentPosition(1003), S_OK);
  EXPECT_EQ(Cursors(buffer.Get()).first, 1000u);
  EXPECT_EQ(buffer->SetCurrentPosition(ring), DSERR_INVALIDPARAM);

  ASSERT_EQ(buffer->SetCurrentPosition(96000), S_OK);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  DWORD status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), S_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  EXPECT_EQ(Cursors(buffer.Get()), std::make_pair(DWORD(96000), DWORD(96000 + kLead)));
  Advance(250);
  EXPECT_EQ(Cursors(buffer.Get()), std::make_pair(DWORD(144000), DWORD(144000 + kLead)));
  // Round the end of the ring: 96000 + 1.3 s of 192000 bytes = 345600, less the ring.
  Advance(1050);
  EXPECT_EQ(Cursors(buffer.Get()), std::make_pair(DWORD(153600), DWORD(153600 + kLead)));
  // Just before the end the write cursor has gone round already.
  Advance(195);  // 37440 bytes more
  EXPECT_EQ(Cursors(buffer.Get()), std::make_pair(DWORD(191040), DWORD(960)));

  ASSERT_EQ(buffer->Stop(), S_OK);
  Advance(500);
  EXPECT_EQ(Cursors(buffer.Get()), std::make_pair(DWORD(191040), DWORD(191040)));
  ASSERT_EQ(buffer->GetStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);

  // Moved while playing, it plays on from there.
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  Advance(100);
  ASSERT_EQ(buffer->SetCurrentPosition(4000), S_OK);
  Advance(10);
  EXPECT_EQ(Cursors(buffer.Get()).first, 4000u + 1920u);
}

TEST_F(SoundBufferTest, BufferNotLoopingStopsAtItsEndAndStartsAgainFromTheBeginning) {
  ComPtr<IDirectSoundBuffer8> buffer;
  ASSERT_EQ(Make(Pcm(2, kRate, 16), kBytesPerSecond / 2, buffer), S_OK);
  ASSERT_EQ(buffer->SetCurrentPosition(48000), S_OK);
  ASSERT_EQ(buffer->Play(0, 0, 0), S_OK);
  Advance(200);
  EXPECT_EQ(Cursors(buffer.Get()).first, 48000u + 38400u);
  Advance(300);  // 48000 + 96000 passes the 96000-byte ring
  EXPECT_EQ(Cursors(buffer.Get()), std::make_pair(DWORD(0), DWORD(0)));
  DWORD status = 1;
  ASSERT_EQ(buffer->GetStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);
}

TEST_F(SoundBufferTest, LockHandsOutTheRingInTwoPartsAcrossItsEnd) {
  const DWORD ring = 19200;
  ComPtr<IDirectSoundBuffer8> buffer;
  ASSERT_EQ(Make(Pcm(2, kRate, 16), ring, buffer), S_OK);
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  ASSERT_EQ(buffer->Lock(ring - 100, 300, &part1, &bytes1, &part2, &bytes2, 0), S_OK);
  EXPECT_EQ(bytes1, 100u);
  EXPECT_EQ(bytes2, 200u);
  ASSERT_NE(part2, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(part1) - static_cast<uint8_t*>(part2), ptrdiff_t(ring - 100));
  std::memset(part1, 0x11, bytes1);
  std::memset(part2, 0x22, bytes2);
  // A part that is locked is not handed out again until it is unlocked.
  void* other = nullptr;
  DWORD otherBytes = 0;
  EXPECT_EQ(buffer->Lock(150, 100, &other, &otherBytes, nullptr, nullptr, 0), DSERR_INVALIDCALL);
  EXPECT_EQ(buffer->Unlock(part2, bytes2, nullptr, 0), DSERR_INVALIDPARAM);
  ASSERT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), S_OK);

  // The whole ring reads back what was written; within the ring no second part is handed out.
  ASSERT_EQ(buffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER), S_OK);
  ASSERT_EQ(bytes1, ring);
  EXPECT_EQ(bytes2, 0u);
  EXPECT_EQ(part2, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(part1);
  const uint8_t* const base = bytes;
  EXPECT_EQ(bytes[199], 0x22);
  EXPECT_EQ(bytes[200], 0x00);
  EXPECT_EQ(bytes[ring - 101], 0x00);
  EXPECT_EQ(bytes[ring - 100], 0x11);
  ASSERT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), S_OK);

  // From the write cursor.
  ASSERT_EQ(buffer->SetCurrentPosition(400), S_OK);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
  ASSERT_EQ(buffer->Lock(0, 40, &part1, &bytes1, &part2, &bytes2, DSBLOCK_FROMWRITECURSOR), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(part1) - base, ptrdiff_t(400 + kLead));
  ASSERT_EQ(buffer->Unlock(part1, bytes1, part2, bytes2), S_OK);

  // Out of range, or a second part with nowhere to go.
  EXPECT_EQ(buffer->Lock(ring, 4, &part1, &bytes1, &part2, &bytes2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, ring + 4, &part1, &bytes1, &part2, &bytes2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->Lock(ring - 4, 8, &part1, &bytes1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundBufferTest, VolumeNeedsItsControlAndStaysInRange) {
  ComPtr<IDirectSoundBuffer8> buffer;
  ASSERT_EQ(Make(Pcm(2, kRate, 16), 19200, buffer), S_OK);
  EXPECT_EQ(buffer->SetVolume(-602), S_OK);
  LONG volume = 0;
  ASSERT_EQ(buffer->GetVolume(&volume), S_OK);
  EXPECT_EQ(volume, -602);
  EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
  ComPtr<IDirectSoundBuffer8> plain;
  ASSERT_EQ(Make(Pcm(2, kRate, 16), 19200, plain, 0), S_OK);
  EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

TEST_F(SoundBufferTest, LostBufferRefusesWritesUntilRestoredAndComesBackSilent) {
  ComPtr<IDirectSoundBuffer8> buffer;
  ASSERT_EQ(Make(Pcm(2, kRate, 16), 19200, buffer), S_OK);
  void* part1 = nullptr;
  DWORD bytes1 = 0;
  ASSERT_EQ(buffer->Lock(0, 64, &part1, &bytes1, nullptr, nullptr, 0), S_OK);
  std::memset(part1, 0x5A, bytes1);
  ASSERT_EQ(buffer->Unlock(part1, bytes1, nullptr, 0), S_OK);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);

  NullOutput::LoseAll(false);
  DWORD status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), S_OK);
  EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
  EXPECT_EQ(buffer->Lock(0, 64, &part1, &bytes1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
  EXPECT_EQ(buffer->Restore(), DSERR_BUFFERLOST);

  NullOutput::LoseAll(true);
  ASSERT_EQ(buffer->Restore(), S_OK);
  ASSERT_EQ(buffer->GetStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(buffer->Lock(0, 64, &part1, &bytes1, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(static_cast<uint8_t*>(part1)[0], 0);
  ASSERT_EQ(buffer->Unlock(part1, bytes1, nullptr, 0), S_OK);
  EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), S_OK);
}

}  // namespace
}  // namespace platform::dsound
