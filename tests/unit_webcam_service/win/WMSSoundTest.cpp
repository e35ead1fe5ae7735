// The Windows Media source's sound on the null output, against a stream clock the tests move by
// hand together with the output's clock: the ring for 44.1 kHz 16-bit stereo (B 176400, A 4,
// R 529200), where samples land, silence ahead of the listener and the alarms, starting and
// stopping, late sound and the early-delivery lead, and formats that play silently.
//
// Expected values are worked out by hand from the sound's rules: a byte offset is t x B / 10^7 (t
// in 100-ns units) rounded down to whole blocks; the listener is 0.02 s behind the stream clock;
// the null output's write cursor runs 10 ms (1764 bytes) ahead of its play cursor.
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dsound/DSoundTypes.h"
#include "platform/dsound/NullOutput.h"
#include "unit_webcam_service/win/AlarmCommand.h"
#include "unit_webcam_service/win/WMSCommandTypes.h"
#include "unit_webcam_service/win/WMSSound.h"
#include "vek/AutoLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace lumora {
namespace {

using namespace platform::com;
using namespace platform::wm;
using platform::dsound::NullOutput;
using platform::dsound::WAVEFORMATEX;

constexpr int64_t kSecond = 10000000;  // of the stream clock
constexpr int64_t kB = 176400;
constexpr int64_t kRing = 529200;
constexpr int64_t kWriteLead = 1764;
constexpr DWORD kAudioOutput = 1;

WAVEFORMATEX Format(WORD inTag, WORD inChannels, DWORD inRate, WORD inBits) {
  WAVEFORMATEX format{};
  format.wFormatTag = inTag;
  format.nChannels = inChannels;
  format.nSamplesPerSec = inRate;
  format.wBitsPerSample = inBits;
  format.nBlockAlign = WORD(inChannels * inBits / 8);
  format.nAvgBytesPerSec = inRate * format.nBlockAlign;
  return format;
}

// The stream clock: a time the test sets, and the timers asked of it (their commands are the
// test's to free).
class FakeStreamClock final : public ComObject<IWMReaderStreamClock> {
public:
  HRESULT GetTime(QWORD* outNow) override {
    *outNow = QWORD(mNow.load());
    return S_OK;
  }
  HRESULT SetTimer(QWORD inWhen, void* inParam, DWORD* outId) override {
    mTimers.push_back({inWhen, std::unique_ptr<MediaCommand>(static_cast<MediaCommand*>(inParam))});
    *outId = DWORD(mTimers.size());
    return S_OK;
  }
  HRESULT KillTimer(DWORD) override { return E_NOTIMPL; }

  struct Timer {
    QWORD mWhen;
    std::unique_ptr<MediaCommand> mCommand;
  };
  std::atomic<int64_t> mNow{0};
  std::vector<Timer> mTimers;
};

// The reader's second advanced side: only the output settings matter here.
class FakeAdvanced final : public ComObject<IWMReaderAdvanced2> {
public:
  HRESULT SetOutputSetting(DWORD inOutput, LPCWSTR inName, WMT_ATTR_DATATYPE inType, const BYTE* inValue,
                           WORD inLength) override {
    EXPECT_EQ(inOutput, kAudioOutput);
    EXPECT_EQ(std::u16string(inName), u"EarlyDataDelivery");
    EXPECT_EQ(inType, WMT_TYPE_DWORD);
    EXPECT_EQ(inLength, 4);
    DWORD value = 0;
    std::memcpy(&value, inValue, 4);
    mEarly.push_back(value);
    return S_OK;
  }
  HRESULT SetAllocateForOutput(DWORD, BOOL) override { return E_NOTIMPL; }
  HRESULT GetAllocateForOutput(DWORD, BOOL*) override { return E_NOTIMPL; }
  HRESULT GetMaxOutputSampleSize(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT OpenStream(IStream*, IWMReaderCallback*, void*) override { return E_NOTIMPL; }
  HRESULT GetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override { return E_NOTIMPL; }
  HRESULT GetBufferProgress(DWORD*, QWORD*) override { return E_NOTIMPL; }

  std::vector<DWORD> mEarly;
};

class FakeHost final : public WMSSoundHost {
public:
  bool IsOpened() override { return mOpened; }
  bool IsRateNonZero() override { return mPlaying; }
  bool IsOnCommandThread() override { return mCommandThread; }
  void PostStartSound() override { ++mStartPosts; }

  bool mOpened = true;
  bool mPlaying = true;
  bool mCommandThread = true;
  int mStartPosts = 0;
};

class WMSSoundTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VEK_AUDIO_OUTPUT", "null", 1);
    // The output's clock in nanoseconds follows the stream clock.
    NullOutput::SetClock([this] { return mClock->mNow.load() * 100; });
    mSound = std::make_unique<WMSSound>(mHost);
    mSound->SetReader(mAdvanced.Get(), mClock.Get(), kAudioOutput);
    mSound->SetRawDuration(QWORD(600) * kSecond);
  }
  void TearDown() override {
    mSound.reset();
    NullOutput::SetClock(nullptr);
  }

  void SetUpSound(const WAVEFORMATEX& inFormat) {
    mSound->SetAudioFormat(&inFormat, sizeof inFormat);
    mSound->Setup();
  }
  void SetUpStereo() { SetUpSound(Format(platform::dsound::WAVE_FORMAT_PCM, 2, 44100, 16)); }

  // The ring's bytes at an absolute position.
  std::vector<uint8_t> RingBytes(int64_t inPosition, uint32_t inCount) {
    std::vector<uint8_t> bytes(inCount);
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    EXPECT_EQ(mSound->GetBuffer()->Lock(DWORD(inPosition % kRing), inCount, &part1, &bytes1, &part2, &bytes2, 0), S_OK);
    std::memcpy(bytes.data(), part1, bytes1);
    if (bytes2 > 0) std::memcpy(bytes.data() + bytes1, part2, bytes2);
    mSound->GetBuffer()->Unlock(part1, bytes1, part2, bytes2);
    return bytes;
  }
  void FillRing(uint8_t inValue) {
    void* part1 = nullptr;
    DWORD bytes1 = 0;
    ASSERT_EQ(mSound->GetBuffer()->Lock(0, DWORD(kRing), &part1, &bytes1, nullptr, nullptr, 0), S_OK);
    std::memset(part1, inValue, bytes1);
    mSound->GetBuffer()->Unlock(part1, bytes1, nullptr, 0);
  }
  static bool All(const std::vector<uint8_t>& inBytes, uint8_t inValue) {
    for (uint8_t byte : inBytes)
      if (byte != inValue) return false;
    return true;
  }
  void Sample(int64_t inTime, uint8_t inValue, uint32_t inLength, DWORD inFlags = 0) {
    const std::vector<uint8_t> bytes(inLength, inValue);
    vek::AutoLock lock(mSound->GetLock());
    mSound->OnAudioSample(QWORD(inTime), bytes.data(), inLength, inFlags);
  }
  // The smallest stream time whose byte offset is inOffset (a whole number of blocks).
  static int64_t TimeOf(int64_t inOffset) { return (inOffset * kSecond + kB - 1) / kB; }
  // Playing at stream time inNow, with the clock running.
  void PlayAt(int64_t inNow) {
    mClock->mNow = inNow;
    mSound->SetClockRunning(true);
    mSound->StartAudio();
    ASSERT_TRUE(mSound->IsPlaying());
  }

  FakeHost mHost;
  ComPtr<FakeStreamClock> mClock = ComPtr<FakeStreamClock>::Adopt(new FakeStreamClock);
  ComPtr<FakeAdvanced> mAdvanced = ComPtr<FakeAdvanced>::Adopt(new FakeAdvanced);
  std::unique_ptr<WMSSound> mSound;
};

TEST_F(WMSSoundTest, RingHoldsThreeSecondsAndTimesBecomeWholeBlocks) {
  SetUpStereo();
  ASSERT_TRUE(mSound->HasBuffer());
  EXPECT_EQ(mSound->GetRingSize(), uint32_t(kRing));
  DWORD status = 1;
  ASSERT_EQ(mSound->GetBuffer()->GetStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);  // made, played once, stopped
  // t x 176400 / 10^7, less its remainder of 4 (R is a whole number of blocks).
  const std::pair<int64_t, int64_t> offsets[] = {
      {0, 0}, {kSecond, 176400}, {57, 0}, {2267, 36}, {-200000, -3528}, {kSecond / 3, 58796},
  };
  for (const auto& [time, offset] : offsets) EXPECT_EQ(mSound->TimeToRingOffset(time), offset) << time;

  // 8-bit mono: whole blocks are bytes. 24-bit stereo at 48 kHz: blocks of 6.
  WMSSound mono(mHost);
  const WAVEFORMATEX eight = Format(platform::dsound::WAVE_FORMAT_PCM, 1, 8000, 8);
  mono.SetAudioFormat(&eight, sizeof eight);
  mono.Setup();
  EXPECT_EQ(mono.GetRingSize(), 24000u);
  EXPECT_EQ(mono.TimeToRingOffset(12345), 9);
  WMSSound deep(mHost);
  const WAVEFORMATEX wide = Format(platform::dsound::WAVE_FORMAT_PCM, 2, 48000, 24);
  deep.SetAudioFormat(&wide, sizeof wide);
  deep.Setup();
  EXPECT_EQ(deep.GetRingSize(), 864000u);
  EXPECT_EQ(deep.TimeToRingOffset(10000), 288);
  EXPECT_EQ(deep.TimeToRingOffset(100), 0);
  EXPECT_EQ(deep.TimeToRingOffset(400), 6);  // 11.52 bytes
}

TEST_F(WMSSoundTest, SamplesFollowOnWithinATenthOfASecondElseTakeTheirOwnPlace) {
  SetUpStereo();
  mSound->ResetAudio();
  FillRing(0xEE);
  Sample(0, 0x11, 1000);  // the first after a reset takes its own place
  EXPECT_EQ(mSound->GetWritePosition(), 1000);
  EXPECT_TRUE(All(RingBytes(0, 1000), 0x11));

  // 50 ms after the end of the previous sample: written right after it.
  Sample(TimeOf(1000 + 8820), 0x22, 1000);
  EXPECT_TRUE(All(RingBytes(1000, 1000), 0x22));
  EXPECT_TRUE(All(RingBytes(9820, 8), 0xEE));
  EXPECT_EQ(mSound->GetWritePosition(), 2000);

  // 150 ms after it: silence fills the gap and the sample goes to its own place.
  Sample(TimeOf(2000 + 26460), 0x33, 1000);
  EXPECT_TRUE(All(RingBytes(2000, 26460), 0x00));
  EXPECT_TRUE(All(RingBytes(28460, 1000), 0x33));
  EXPECT_TRUE(All(RingBytes(29460, 8), 0xEE));
  EXPECT_EQ(mSound->GetWritePosition(), 29460);

  // A discontinuity takes its own place even within the tolerance; silence goes before it.
  Sample(TimeOf(29460 + 400), 0x44, 1000, WM_SF_DISCONTINUITY);
  EXPECT_TRUE(All(RingBytes(29460, 400), 0x00));
  EXPECT_TRUE(All(RingBytes(29860, 1000), 0x44));
  // So does a sample after lost data; one that came early within the tolerance follows on.
  Sample(TimeOf(30860 + 100), 0x55, 100, WM_SF_DATALOSS);
  EXPECT_TRUE(All(RingBytes(30960, 100), 0x55));
  Sample(TimeOf(31060 - 8000), 0x66, 100);
  EXPECT_TRUE(All(RingBytes(31060, 100), 0x66));

  // Round the end of the ring: the sample is split across it.
  mSound->ResetAudio();
  Sample(TimeOf(2 * kRing - 400), 0x77, 1000);
  EXPECT_TRUE(All(RingBytes(kRing - 400, 400), 0x77));
  EXPECT_TRUE(All(RingBytes(0, 600), 0x77));
}

TEST_F(WMSSoundTest, ResetStartsANewPlayNumberOverASilentRing) {
  SetUpStereo();
  const int before = mSound->GetPlayNumber();
  FillRing(0xEE);
  ASSERT_EQ(mSound->GetBuffer()->SetCurrentPosition(4000), S_OK);
  Sample(kSecond, 0x11, 400);
  mSound->ResetAudio();
  EXPECT_EQ(mSound->GetPlayNumber(), before + 1);
  EXPECT_EQ(mSound->GetWritePosition(), WMSSound::kNoWritePosition);
  EXPECT_EQ(mSound->GetSilenceEnd(), 0);
  EXPECT_EQ(mSound->GetPendingAlarm(), 0);
  EXPECT_TRUE(All(RingBytes(0, uint32_t(kRing)), 0x00));
  DWORD play = 1;
  ASSERT_EQ(mSound->GetBuffer()->GetCurrentPosition(&play, nullptr), S_OK);
  EXPECT_EQ(play, 0u);
  mSound->AdvancePlayNumber();
  EXPECT_EQ(mSound->GetPlayNumber(), before + 2);
}

TEST_F(WMSSoundTest, SoundStartsAtTheClocksPlaceOnTheCommandThreadOnly) {
  SetUpStereo();
  mClock->mNow = kSecond;
  mHost.mCommandThread = false;
  mSound->StartAudio();
  EXPECT_EQ(mHost.mStartPosts, 1);
  EXPECT_FALSE(mSound->IsPlaying());

  mHost.mCommandThread = true;
  mHost.mOpened = false;
  mSound->StartAudio();
  EXPECT_FALSE(mSound->IsPlaying());
  mHost.mOpened = true;
  mSound->StartAudio();
  ASSERT_TRUE(mSound->IsPlaying());
  DWORD play = 0;
  ASSERT_EQ(mSound->GetBuffer()->GetCurrentPosition(&play, nullptr), S_OK);
  EXPECT_EQ(play, 172872u);  // 0.98 s
  mSound->StartAudio();  // playing already: nothing
  EXPECT_EQ(mHost.mStartPosts, 1);
  mSound->StopAudio();
  EXPECT_FALSE(mSound->IsPlaying());
  DWORD status = 1;
  ASSERT_EQ(mSound->GetBuffer()->GetStatus(&status), S_OK);
  EXPECT_EQ(status, 0u);

  // At the very start the listener is before the ring's start: one round back.
  mClock->mNow = 0;
  mSound->StartAudio();
  ASSERT_EQ(mSound->GetBuffer()->GetCurrentPosition(&play, nullptr), S_OK);
  EXPECT_EQ(play, uint32_t(kRing - 3528));
}

TEST_F(WMSSoundTest, PlayPositionIsAbsoluteNextToTheClock) {
  SetUpStereo();
  // Not running: the raw cursors.
  ASSERT_EQ(mSound->GetBuffer()->SetCurrentPosition(4000), S_OK);
  int64_t write = 0;
  EXPECT_EQ(mSound->GetPlayPosition(&write), 4000);
  EXPECT_EQ(write, 4000);

  // 10 s: the listener at 9.98 s is 1760472 bytes in, three rounds and a bit.
  PlayAt(10 * kSecond);
  EXPECT_EQ(mSound->GetPlayPosition(&write), 1760472);
  EXPECT_EQ(write, 1760472 + kWriteLead);
  mClock->mNow += kSecond / 4;
  EXPECT_EQ(mSound->GetPlayPosition(&write), 1760472 + 44100);

  // The listener 1000 bytes before the end of the second round: the write cursor has gone round.
  mSound->StopAudio();
  PlayAt(TimeOf(2 * kRing - 1000) + WMSSound::kOutputLatency);
  EXPECT_EQ(mSound->GetPlayPosition(&write), 2 * kRing - 1000);
  EXPECT_EQ(write, 2 * kRing - 1000 + kWriteLead);
}

TEST_F(WMSSoundTest, AlarmsKeepSilenceAheadOfTheListenerAndWakeBeforeItRunsOut) {
  SetUpStereo();
  mSound->ResetAudio();
  const int play = mSound->GetPlayNumber();
  mClock->mNow = 10 * kSecond;
  Sample(10 * kSecond, 0x11, 3528);  // 20 ms at 1764000; not playing yet, so no alarm
  EXPECT_TRUE(mClock->mTimers.empty());
  FillRing(0xEE);
  PlayAt(10 * kSecond);

  // Listener at 1760472, written up to 1767528: less than 100 ms ahead, so 0.25 s (44100 bytes)
  // of silence follows; the alarm when the listener is 50 ms (8820 bytes) before its end:
  // 10 s + (1811628 - 8820 - 1760472) / 176400 s = 10.24 s.
  mSound->ScheduleAlarm(play, 0);
  EXPECT_EQ(mSound->GetSilenceEnd(), 1811628);
  EXPECT_TRUE(All(RingBytes(1767528, 44100), 0x00));
  EXPECT_TRUE(All(RingBytes(1811628, 8), 0xEE));
  ASSERT_EQ(mClock->mTimers.size(), 1u);
  EXPECT_EQ(mClock->mTimers[0].mWhen, QWORD(102400000));
  const MediaCommand& command = *mClock->mTimers[0].mCommand;
  EXPECT_EQ(command.mType, kWMSAlarm);
  EXPECT_EQ(AlarmCommand::GetSession(command), play);
  EXPECT_EQ(AlarmCommand::GetTime(command), 102400000);
  EXPECT_EQ(mSound->GetPendingAlarm(), 102400000);

  // Asked again at once: enough is written and the pending alarm is not later.
  mSound->ScheduleAlarm(play, 0);
  EXPECT_EQ(mClock->mTimers.size(), 1u);
  EXPECT_EQ(mSound->GetSilenceEnd(), 1811628);

  // The alarm fires at 10.24 s: the listener is at 1802808, 8820 before the end; another quarter
  // second of silence and the next alarm 0.25 s on.
  mClock->mNow = 102400000;
  mSound->ScheduleAlarm(play, 102400000);
  EXPECT_EQ(mSound->GetSilenceEnd(), 1855728);
  ASSERT_EQ(mClock->mTimers.size(), 2u);
  EXPECT_EQ(mClock->mTimers[1].mWhen, QWORD(104900000));

  // An alarm that never fired goes stale after 0.25 s: a later one replaces it.
  mClock->mNow = 108000000;
  mSound->ScheduleAlarm(play, 0);
  ASSERT_EQ(mClock->mTimers.size(), 3u);
  EXPECT_GT(mClock->mTimers[2].mWhen, QWORD(104900000));

  // An alarm of an older play number (a seek came between) does nothing.
  mSound->ResetAudio();
  mSound->ScheduleAlarm(play, 0);
  EXPECT_EQ(mClock->mTimers.size(), 3u);
  EXPECT_EQ(mSound->GetSilenceEnd(), 0);
}

TEST_F(WMSSoundTest, AlarmAtOrAfterTheEndIsRememberedButNotSet) {
  SetUpStereo();
  mSound->SetRawDuration(QWORD(102400000));
  mSound->ResetAudio();
  const int play = mSound->GetPlayNumber();
  mClock->mNow = 10 * kSecond;
  Sample(10 * kSecond, 0x11, 3528);
  PlayAt(10 * kSecond);
  mSound->ScheduleAlarm(play, 0);
  EXPECT_EQ(mSound->GetPendingAlarm(), 102400000);
  EXPECT_TRUE(mClock->mTimers.empty());
  // Remembered: asked again, nothing is set either.
  mSound->ScheduleAlarm(play, 0);
  EXPECT_TRUE(mClock->mTimers.empty());
  EXPECT_EQ(mSound->GetSilenceEnd(), 1811628);
}

TEST_F(WMSSoundTest, AlarmsNeedTheClockARateSoundAndAnOpenMovie) {
  SetUpStereo();
  mSound->ResetAudio();
  const int play = mSound->GetPlayNumber();
  PlayAt(10 * kSecond);
  struct Case {
    const char* mName;
    bool mClockRunning, mRate, mOpened;
  };
  for (const Case& c : {Case{"clock stands", false, true, true}, Case{"paused", true, false, true},
                        Case{"closed", true, true, false}}) {
    mSound->SetClockRunning(c.mClockRunning);
    mHost.mPlaying = c.mRate;
    mHost.mOpened = c.mOpened;
    mSound->ScheduleAlarm(play, 0);
    EXPECT_TRUE(mClock->mTimers.empty()) << c.mName;
    EXPECT_EQ(mSound->GetSilenceEnd(), 0) << c.mName;
  }
  mSound->SetClockRunning(true);
  mHost.mPlaying = mHost.mOpened = true;
  mSound->StopAudio();
  mSound->ScheduleAlarm(play, 0);
  EXPECT_TRUE(mClock->mTimers.empty());
}

// The one test that makes sound late: the lead is the process's and only grows.
TEST_F(WMSSoundTest, LateSoundStopsPlayingAndAsksForItEarlier) {
  ASSERT_DOUBLE_EQ(WMSSound::GetEarlyDeliveryLead(), 0.1);
  SetUpStereo();
  ASSERT_EQ(mAdvanced->mEarly, std::vector<DWORD>({88}));
  mSound->ResetAudio();

  // A sample written where the output has taken sound already: stopped, and L grows by 0.025.
  const std::vector<DWORD> expected = {116, 143, 171, 198};
  for (int i = 0; i < 4; ++i) {
    PlayAt((10 + i) * kSecond);
    Sample((10 + i) * kSecond - kSecond / 2, 0x11, 400);
    EXPECT_FALSE(mSound->IsPlaying()) << i;
    EXPECT_EQ(mAdvanced->mEarly.back(), expected[size_t(i)]) << i;
  }
  EXPECT_DOUBLE_EQ(WMSSound::GetEarlyDeliveryLead(), 0.2);

  // Sound in time plays on.
  mSound->ResetAudio();
  PlayAt(20 * kSecond);
  Sample(20 * kSecond + kSecond / 10, 0x11, 400);
  EXPECT_TRUE(mSound->IsPlaying());
  EXPECT_EQ(mAdvanced->mEarly.size(), 5u);

  // A lost buffer is restored once and the sample written after all.
  mSound->StopAudio();
  NullOutput::LoseAll(true);
  Sample(20 * kSecond + kSecond / 10 + TimeOf(400), 0x22, 400);
  EXPECT_TRUE(All(RingBytes(3545640 + 400, 400), 0x22));
  EXPECT_EQ(mAdvanced->mEarly.size(), 5u);
  // A contiguous sample that cannot be written is late.
  PlayAt(21 * kSecond);
  Sample(21 * kSecond, 0x33, 400, WM_SF_DISCONTINUITY);
  ASSERT_TRUE(mSound->IsPlaying());
  NullOutput::LoseAll(false);
  Sample(21 * kSecond + TimeOf(400), 0x44, 400);
  EXPECT_FALSE(mSound->IsPlaying());
  EXPECT_EQ(mAdvanced->mEarly.back(), 226u);
  EXPECT_DOUBLE_EQ(WMSSound::GetEarlyDeliveryLead(), 0.225);
  NullOutput::LoseAll(true);
}

TEST_F(WMSSoundTest, FormatsOutsideTheirBoundsPlaySilently) {
  const auto tag = platform::dsound::WAVE_FORMAT_PCM;
  WAVEFORMATEX noBlock = Format(tag, 2, 44100, 16);
  noBlock.nBlockAlign = 0;
  WAVEFORMATEX ragged = Format(tag, 2, 44100, 16);
  ragged.nAvgBytesPerSec += 2;
  WAVEFORMATEX extensible = Format(tag, 2, 44100, 16);
  extensible.wFormatTag = platform::dsound::WAVE_FORMAT_EXTENSIBLE;
  extensible.cbSize = 22;  // but the block ends here
  struct Case {
    const char* mName;
    WAVEFORMATEX mFormat;
    uint32_t mSize;
  };
  const Case cases[] = {
      {"block alignment 0", noBlock, sizeof(WAVEFORMATEX)},
      {"byte rate not whole blocks", ragged, sizeof(WAVEFORMATEX)},
      {"beyond 8 x 192 kHz x 4", Format(tag, 8, 200000, 32), sizeof(WAVEFORMATEX)},
      {"short block", Format(tag, 2, 44100, 16), 16},
      {"extension missing", extensible, sizeof(WAVEFORMATEX)},
  };
  for (const Case& c : cases) {
    FakeAdvanced* advanced = new FakeAdvanced;
    WMSSound sound(mHost);
    sound.SetReader(advanced, mClock.Get(), kAudioOutput);
    sound.SetAudioFormat(&c.mFormat, c.mSize);
    sound.Setup();
    EXPECT_FALSE(sound.HasBuffer()) << c.mName;
    EXPECT_TRUE(advanced->mEarly.empty()) << c.mName;
    EXPECT_EQ(sound.TimeToRingOffset(kSecond), 0) << c.mName;
    sound.ResetAudio();
    const uint8_t bytes[4] = {};
    vek::AutoLock lock(sound.GetLock());
    sound.OnAudioSample(0, bytes, 4, 0);
    sound.SetReader(nullptr, nullptr, 0);
    advanced->Release();
  }
  // The limit itself plays; a format the output cannot play (compressed) leaves no buffer but
  // still asks for early sound.
  WMSSound fastest(mHost);
  const WAVEFORMATEX limit = Format(3, 8, 192000, 32);
  fastest.SetAudioFormat(&limit, sizeof limit);
  fastest.Setup();
  EXPECT_TRUE(fastest.HasBuffer());
  const WAVEFORMATEX compressed = Format(0x55, 2, 44100, 16);
  mSound->SetAudioFormat(&compressed, sizeof compressed);
  mSound->Setup();
  EXPECT_FALSE(mSound->HasBuffer());
  EXPECT_EQ(mAdvanced->mEarly.size(), 1u);
}

TEST(AlarmCommandTest, CarriesItsPlayNumberAndAllSixtyFourBitsOfItsTime) {
  for (const int64_t time : {int64_t(0), int64_t(102400000), int64_t(0x7FFFFFFF), int64_t(0x80000000),
                             int64_t(0x123456789ABCDEF0)}) {
    const MediaCommand command = MakeAlarmCommand(42, time);
    EXPECT_EQ(command.mType, kWMSAlarm);
    EXPECT_EQ(AlarmCommand::GetSession(command), 42);
    EXPECT_EQ(AlarmCommand::GetTime(command), time);
  }
}

}  // namespace
}  // namespace lumora
