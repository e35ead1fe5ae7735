// The Windows Media source's sound: a looping sound buffer of three seconds into which each audio
// sample is written at the ring position its time stamp gives, so that the sound follows the
// reader's stream clock. Gaps are filled with silence, silence is kept ahead of the play cursor,
// and an alarm on the stream clock wakes the sound before what was written runs out. Sound that
// comes too late stops playing until the next start, and the reader is asked for it earlier by a
// lead that grows for the life of the process.
//
// Ring positions are absolute byte counts (the buffer's offset is the value modulo the ring size):
// W is where the next contiguous sample goes, Z where written silence ends.
//
// Lock order: the sound lock comes before the source's timeline, frame and frame-source locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/wm/WMInterfaces.h"
#include "unit_webcam_service/win/WMSSoundHost.h"
#include "vek/CriticalSection.h"

namespace lumora {

class WMSSound {
public:
  using QWORD = platform::wm::QWORD;
  using DWORD = platform::com::DWORD;

  static constexpr double kRingSeconds = 3.0;
  static constexpr double kTopUpSeconds = 0.25;
  static constexpr double kMarginSeconds = 0.05;
  static constexpr int64_t kOutputLatency = 200000;  // 0.02 s of the stream clock
  static constexpr uint32_t kPrimingBytes = 192000;
  static constexpr int64_t kStaleAlarmAge = 2500000;  // 0.25 s
  static constexpr int64_t kNoWritePosition = -10000000;
  static constexpr double kInitialLead = 0.1;
  static constexpr double kLeadStep = 0.025;
  static constexpr double kLeadLimit = 1.0;
  static constexpr double kEarlyDeliveryFactor = 1.1;
  // The fastest sound played: 8 channels of 4-byte samples at 192 kHz.
  static constexpr uint32_t kMaxBytesPerSecond = 8 * 192000 * 4;

  explicit WMSSound(WMSSoundHost& inHost);
  ~WMSSound();
  WMSSound(const WMSSound&) = delete;
  WMSSound& operator=(const WMSSound&) = delete;

  // The reader's sides the sound uses (either may be null; the advanced side goes at close, the
  // clock stays) and the number of its audio output.
  void SetReader(platform::wm::IWMReaderAdvanced2* inAdvanced2, platform::wm::IWMReaderStreamClock* inClock,
                 DWORD inAudioOutput);
  // The movie's duration in 100-ns units (0 when unknown): no alarm is set beyond it.
  void SetRawDuration(QWORD inDuration) { mRawDuration = inDuration; }
  QWORD GetRawDuration() const { return mRawDuration.load(); }
  // The audio output's format block (a WAVEFORMATEX and what follows it), copied whole.
  void SetAudioFormat(const void* inBlock, uint32_t inSize);
  bool HasAudioFormat() const { return !mFormat.empty(); }

  // Makes the sound buffer for the audio format and asks for early sound. A format whose block
  // alignment is 0, whose byte rate is not a whole number of blocks or is beyond
  // kMaxBytesPerSecond, or whose block is shorter than it says, makes no sound at all.
  void Setup();

  // 0 when the byte rate is 0; else the time's byte offset, rounded down to whole blocks.
  int64_t TimeToRingOffset(int64_t inTime) const;
  // The absolute play position next to where the stream clock says playing is (the raw play cursor
  // while the clock does not run); outWrite gets the write cursor likewise.
  int64_t GetPlayPosition(int64_t* outWrite = nullptr);
  // Writes inCount bytes (silence for null) at the absolute position, restoring a lost buffer
  // once; false when the buffer cannot be locked.
  bool WriteAudio(int64_t inPosition, uint32_t inCount, const uint8_t* inBytes);
  // A new play number; the ring is silent and plays from its start.
  void ResetAudio();
  // Starts playing at the stream clock's ring position; off the command thread it asks the source
  // to start it there.
  void StartAudio();
  void StopAudio();
  // Keeps silence ahead of the play cursor and sets the next alarm; alarms of an older play number
  // do nothing.
  void ScheduleAlarm(int inPlayNumber, int64_t inAlarmTime);
  void ApplyEarlyDelivery();
  // A decoded sample of the audio output. The caller holds the sound lock.
  void OnAudioSample(QWORD inTime, const uint8_t* inBytes, uint32_t inLength, DWORD inFlags);

  vek::CriticalSection& GetLock() { return mLock; }
  int GetPlayNumber();
  // A new play number only, so that samples still on their way are let go (closing).
  void AdvancePlayNumber();
  // Set last by Setup, so the reader's threads may ask while the command thread opens.
  bool HasBuffer() const { return mHasBuffer.load(std::memory_order_acquire); }
  platform::dsound::IDirectSoundBuffer8* GetBuffer() const { return mBuffer.Get(); }
  // Stops the buffer, whether or not the sound counts as playing (closing).
  void StopBuffer();
  bool IsPlaying() const { return mPlaying.load(); }
  bool IsClockRunning() const { return mClockRunning.load(); }
  void SetClockRunning(bool inRunning) { mClockRunning = inRunning; }

  uint32_t GetRingSize() const { return mRingSize; }
  int64_t GetWritePosition();
  int64_t GetSilenceEnd();
  int64_t GetPendingAlarm();

  // The lead L, in seconds, shared by every source of the process.
  static double GetEarlyDeliveryLead();

private:
  int64_t ClockNow();
  bool FormatIsPlayable() const;
  // Silence from inFrom up to inTo; the ring holds at most its size of it.
  void FillSilence(int64_t inFrom, int64_t inTo);
  static void RaiseLead();

  WMSSoundHost& mHost;
  platform::com::ComPtr<platform::wm::IWMReaderAdvanced2> mAdvanced2;
  platform::com::ComPtr<platform::wm::IWMReaderStreamClock> mClock;
  DWORD mAudioOutput = 0;
  std::atomic<QWORD> mRawDuration{0};
  std::vector<uint8_t> mFormat;
  int64_t mBytesPerSecond = 0;  // B
  int64_t mBlockAlign = 0;      // A
  uint32_t mRingSize = 0;       // R

  platform::com::ComPtr<platform::dsound::IDirectSound8> mDevice;
  platform::com::ComPtr<platform::dsound::IDirectSoundBuffer8> mBuffer;

  vek::CriticalSection mLock;  // the play number, W, Z, the pending alarm and the reader's sides
  int mPlayNumber = 0;
  int64_t mWritePosition = kNoWritePosition;  // W
  int64_t mSilenceEnd = 0;                    // Z
  int64_t mPendingAlarm = 0;                  // 0: none
  std::atomic<bool> mPlaying{false};
  std::atomic<bool> mClockRunning{false};
  std::atomic<bool> mHasBuffer{false};
};

}  // namespace lumora
