#include "unit_webcam_service/win/WMSSound.h"

#include <algorithm>
#include <cstring>

#include "unit_webcam_service/win/AlarmCommand.h"
#include "vek/AutoLock.h"

namespace lumora {

using namespace platform::com;
using namespace platform::dsound;
using namespace platform::wm;

namespace {

// L: written by the callback threads of every source.
std::atomic<double> gLead{WMSSound::kInitialLead};

}  // namespace

WMSSound::WMSSound(WMSSoundHost& inHost) : mHost(inHost) {}

WMSSound::~WMSSound() {
  mHasBuffer = false;
  mBuffer.Reset();
  mDevice.Reset();
}

void WMSSound::SetReader(IWMReaderAdvanced2* inAdvanced2, IWMReaderStreamClock* inClock, DWORD inAudioOutput) {
  // Samples may still arrive while the source lets the reader's sides go.
  vek::AutoLock lock(mLock);
  mAdvanced2 = ComPtr<IWMReaderAdvanced2>(inAdvanced2);
  mClock = ComPtr<IWMReaderStreamClock>(inClock);
  mAudioOutput = inAudioOutput;
}

void WMSSound::SetAudioFormat(const void* inBlock, uint32_t inSize) {
  const auto* bytes = static_cast<const uint8_t*>(inBlock);
  mFormat.assign(bytes, bytes + (bytes != nullptr ? inSize : 0));
}

double WMSSound::GetEarlyDeliveryLead() { return gLead.load(std::memory_order_relaxed); }

void WMSSound::RaiseLead() {
  double lead = gLead.load(std::memory_order_relaxed);
  while (lead < kLeadLimit && !gLead.compare_exchange_weak(lead, lead + kLeadStep, std::memory_order_relaxed)) {
  }
}

int64_t WMSSound::ClockNow() {
  vek::AutoLock lock(mLock);
  QWORD now = 0;
  if (!mClock || FAILED(mClock->GetTime(&now))) return 0;
  return int64_t(now);
}

bool WMSSound::FormatIsPlayable() const {
  // The format comes from the file: its numbers divide and size the ring.
  if (mFormat.size() < sizeof(WAVEFORMATEX)) return false;
  WAVEFORMATEX format;
  std::memcpy(&format, mFormat.data(), sizeof format);
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mFormat.size() < sizeof(WAVEFORMATEXTENSIBLE)) return false;
  const uint32_t align = format.nBlockAlign;
  const uint32_t rate = format.nAvgBytesPerSec;
  return align >= 1 && rate >= align && rate % align == 0 && rate <= kMaxBytesPerSecond;
}

void WMSSound::Setup() {
  {
    vek::AutoLock lock(mLock);
    mHasBuffer.store(false, std::memory_order_release);
    mBuffer.Reset();
  }
  if (!FormatIsPlayable()) return;
  WAVEFORMATEX format;
  std::memcpy(&format, mFormat.data(), sizeof format);
  mBytesPerSecond = format.nAvgBytesPerSec;
  mBlockAlign = format.nBlockAlign;
  mRingSize = uint32_t(double(mBytesPerSecond) * kRingSeconds + 0.5);
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(mFormat.data());
  // Made and primed aside; the reader's threads see it only once it is whole.
  ComPtr<IDirectSoundBuffer8> made;

  if (SUCCEEDED(DirectSoundCreate8(nullptr, mDevice.ReleaseAndGetAddressOf(), nullptr)) && mDevice) {
    mDevice->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    DSBUFFERDESC primary{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
    ComPtr<IDirectSoundBuffer> primaryBuffer;
    if (SUCCEEDED(mDevice->CreateSoundBuffer(&primary, primaryBuffer.ReleaseAndGetAddressOf(), nullptr)))
      primaryBuffer->SetFormat(wave);
    primaryBuffer.Reset();

    if (mRingSize > 0) {
      DSBUFFERDESC secondary{sizeof(DSBUFFERDESC),
                             DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME, mRingSize, 0,
                             wave, GUID_NULL};
      ComPtr<IDirectSoundBuffer> buffer;
      if (SUCCEEDED(mDevice->CreateSoundBuffer(&secondary, buffer.ReleaseAndGetAddressOf(), nullptr)))
        buffer.As(made);
    }
    if (made) {
      void* part1 = nullptr;
      void* part2 = nullptr;
      DWORD bytes1 = 0, bytes2 = 0;
      if (SUCCEEDED(made->Lock(0, kPrimingBytes, &part1, &bytes1, &part2, &bytes2, 0))) {
        std::memset(part1, 0, bytes1);
        if (part2 != nullptr) std::memset(part2, 0, bytes2);
        made->Unlock(part1, bytes1, part2, bytes2);
      }
      made->Play(0, 0, DSBPLAY_LOOPING);
      made->Stop();
      made->SetCurrentPosition(0);
    }
  }
  {
    vek::AutoLock lock(mLock);
    mBuffer = made;
    mHasBuffer.store(bool(mBuffer), std::memory_order_release);
  }
  ApplyEarlyDelivery();
}

int64_t WMSSound::TimeToRingOffset(int64_t inTime) const {
  if (mBytesPerSecond == 0) return 0;
  const int64_t offset = int64_t((__int128)inTime * mBytesPerSecond / 10000000);
  // Whole blocks: the remainder is taken of the offset counted from one ring back, so that it is
  // never negative.
  return offset - (offset + mRingSize) % mBlockAlign;
}

int64_t WMSSound::GetPlayPosition(int64_t* outWrite) {
  DWORD play = 0, write = 0;
  if (!mBuffer || FAILED(mBuffer->GetCurrentPosition(&play, &write))) play = write = 0;
  if (!mClockRunning || mRingSize == 0) {
    if (outWrite != nullptr) *outWrite = write;
    return play;
  }
  const int64_t ring = mRingSize;
  const int64_t clock = TimeToRingOffset(ClockNow() - kOutputLatency);
  const auto rounds = int64_t(double(clock - int64_t(play)) / double(ring) + 0.5);
  if (outWrite != nullptr) *outWrite = (write < play ? rounds + 1 : rounds) * ring + write;
  return rounds * ring + play;
}

bool WMSSound::WriteAudio(int64_t inPosition, uint32_t inCount, const uint8_t* inBytes) {
  if (!mBuffer || mRingSize == 0) return false;
  if (inCount == 0) return true;
  const DWORD offset = DWORD(((inPosition % mRingSize) + mRingSize) % mRingSize);
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  HRESULT hr = mBuffer->Lock(offset, inCount, &part1, &bytes1, &part2, &bytes2, 0);
  if (hr == DSERR_BUFFERLOST) {
    mBuffer->Restore();
    hr = mBuffer->Lock(offset, inCount, &part1, &bytes1, &part2, &bytes2, 0);
  }
  if (FAILED(hr)) return false;
  if (inBytes != nullptr) {
    std::memcpy(part1, inBytes, bytes1);
    if (part2 != nullptr && bytes2 > 0) std::memcpy(part2, inBytes + bytes1, bytes2);
  } else {
    std::memset(part1, 0, bytes1);
    if (part2 != nullptr && bytes2 > 0) std::memset(part2, 0, bytes2);
  }
  mBuffer->Unlock(part1, bytes1, part2, bytes2);
  return true;
}

void WMSSound::FillSilence(int64_t inFrom, int64_t inTo) {
  const int64_t from = std::max(inFrom, inTo - int64_t(mRingSize));
  if (inTo > from) WriteAudio(from, uint32_t(inTo - from), nullptr);
}

void WMSSound::ResetAudio() {
  vek::AutoLock lock(mLock);
  ++mPlayNumber;
  mSilenceEnd = 0;
  mPendingAlarm = 0;
  mWritePosition = kNoWritePosition;
  if (mBuffer) {
    mBuffer->SetCurrentPosition(0);
    WriteAudio(0, mRingSize, nullptr);
  }
}

void WMSSound::StartAudio() {
  if (mPlaying) return;
  if (!mHost.IsOnCommandThread()) {
    mHost.PostStartSound();
    return;
  }
  if (!mHost.IsOpened() || !mBuffer) return;
  const int64_t ring = mRingSize;
  int64_t position = (TimeToRingOffset(ClockNow() - kOutputLatency) + ring) % ring;
  if (position < 0) position = 0;
  mBuffer->SetCurrentPosition(DWORD(position));
  mBuffer->Play(0, 0, DSBPLAY_LOOPING);
  mPlaying = true;
}

void WMSSound::StopAudio() {
  if (mPlaying && mBuffer) {
    mBuffer->Stop();
    mPlaying = false;
  }
}

void WMSSound::StopBuffer() {
  if (mBuffer) mBuffer->Stop();
}

void WMSSound::ScheduleAlarm(int inPlayNumber, int64_t inAlarmTime) {
  if (!mClockRunning || !mHost.IsRateNonZero() || !mPlaying || !mHost.IsOpened()) return;
  vek::AutoLock lock(mLock);
  if (inPlayNumber != mPlayNumber) return;
  const int64_t play = GetPlayPosition();
  int64_t end = std::max(mWritePosition, mSilenceEnd);
  const int64_t now = ClockNow();
  if (mPendingAlarm == inAlarmTime || mPendingAlarm < now - kStaleAlarmAge) mPendingAlarm = 0;
  const auto margin = int64_t(double(mBytesPerSecond) * kMarginSeconds);
  if (play > end - 2 * margin) {
    // Less than twice the margin written ahead of the listener: a quarter of a second of silence.
    auto topUp = int64_t(double(mBytesPerSecond) * kTopUpSeconds);
    topUp -= (topUp + mRingSize) % mBlockAlign;
    WriteAudio(end, uint32_t(topUp), nullptr);
    end += topUp;
    mSilenceEnd = end;
  }
  // When the listener will be a margin before the end of what was written.
  const int64_t due = now + int64_t((__int128)(end - margin - play) * 10000000 / mBytesPerSecond);
  if (mPendingAlarm == 0 || due < mPendingAlarm) {
    mPendingAlarm = due;
    if (due < int64_t(mRawDuration.load()) && mClock) {
      auto* command = new MediaCommand(MakeAlarmCommand(inPlayNumber, due));
      DWORD id = 0;
      // The timer owns the command once it is set.
      if (FAILED(mClock->SetTimer(QWORD(std::max<int64_t>(due, 0)), command, &id))) delete command;
    }
  }
}

void WMSSound::ApplyEarlyDelivery() {
  vek::AutoLock lock(mLock);
  const double lead = GetEarlyDeliveryLead();
  if (!mAdvanced2 || lead - 0.02 <= 0) return;
  DWORD milliseconds = DWORD((lead - 0.02) * kEarlyDeliveryFactor * 1000 + 0.5);
  mAdvanced2->SetOutputSetting(mAudioOutput, kSettingEarlyDataDelivery, WMT_TYPE_DWORD,
                               reinterpret_cast<const BYTE*>(&milliseconds), sizeof milliseconds);
}

void WMSSound::OnAudioSample(QWORD inTime, const uint8_t* inBytes, uint32_t inLength, DWORD inFlags) {
  vek::AutoLock lock(mLock);
  if (!mBuffer) return;
  const int64_t at = TimeToRingOffset(int64_t(inTime));
  bool discontinuous = (inFlags & (WM_SF_DISCONTINUITY | WM_SF_DATALOSS)) != 0;
  const int64_t tolerance = mBytesPerSecond / 10;
  int64_t position = at;
  if (!discontinuous && at - mWritePosition >= -tolerance && at - mWritePosition <= tolerance) {
    // It follows the previous sample.
    position = mWritePosition;
  } else {
    discontinuous = true;
    if (mWritePosition >= 0) {
      const int64_t end = std::max(mWritePosition, mSilenceEnd);
      if (at > end) FillSilence(end, at);
    }
  }
  const bool written = WriteAudio(position, inLength, inBytes);
  mWritePosition = position + inLength;
  const bool late = !discontinuous && !written;
  ScheduleAlarm(mPlayNumber, 0);
  if (mClockRunning && mPlaying) {
    int64_t writeCursor = 0;
    GetPlayPosition(&writeCursor);
    if (late || position < writeCursor) {
      StopAudio();
      RaiseLead();
      ApplyEarlyDelivery();
    }
  }
}

int WMSSound::GetPlayNumber() {
  vek::AutoLock lock(mLock);
  return mPlayNumber;
}

void WMSSound::AdvancePlayNumber() {
  vek::AutoLock lock(mLock);
  ++mPlayNumber;
}

int64_t WMSSound::GetWritePosition() {
  vek::AutoLock lock(mLock);
  return mWritePosition;
}

int64_t WMSSound::GetSilenceEnd() {
  vek::AutoLock lock(mLock);
  return mSilenceEnd;
}

int64_t WMSSound::GetPendingAlarm() {
  vek::AutoLock lock(mLock);
  return mPendingAlarm;
}

}  // namespace lumora
