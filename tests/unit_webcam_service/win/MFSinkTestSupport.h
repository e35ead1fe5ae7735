// Test doubles of the Media Foundation sink suites: video types and samples over memory buffers
// filled with one byte, a buffer that counts its locks, an owner that records what the sinks tell
// it, and a reader of a stream sink's events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/mf/MfApi.h"
#include "unit_webcam_service/win/MFSOwner.h"
#include "vek/Duration.h"

namespace mfsinktest {

using namespace platform::mf;

inline constexpr MFTIME kSecond = 10'000'000;
inline constexpr MFTIME kMillisecond = 10'000;

// A video type of a subtype and frame size (nothing else set).
inline ComPtr<IMFMediaType> VideoType(const GUID& inSubtype, UINT32 inWidth, UINT32 inHeight) {
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(S_OK, MFCreateMediaType(type.ReleaseAndGetAddressOf()));
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, inSubtype);
  if (inWidth != 0 || inHeight != 0) MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, inWidth, inHeight);
  return type;
}

// A sample of one memory buffer of inLength valid bytes, each inFill; with a time when given.
inline ComPtr<IMFSample> MemorySample(DWORD inLength, uint8_t inFill, std::optional<MFTIME> inTime) {
  ComPtr<IMFMediaBuffer> buffer;
  EXPECT_EQ(S_OK, MFCreateMemoryBuffer(inLength, buffer.ReleaseAndGetAddressOf()));
  BYTE* data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  std::memset(data, inFill, inLength);
  buffer->Unlock();
  buffer->SetCurrentLength(inLength);
  ComPtr<IMFSample> sample;
  EXPECT_EQ(S_OK, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  sample->AddBuffer(buffer.Get());
  if (inTime) sample->SetSampleTime(*inTime);
  return sample;
}

// The address of a sample's first buffer (locked and unlocked again to read it).
inline const uint8_t* BufferAddress(IMFSample* inSample) {
  ComPtr<IMFMediaBuffer> buffer;
  inSample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf());
  BYTE* data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  buffer->Unlock();
  return data;
}

// A buffer over memory of its own that counts its Lock and Unlock calls and how many locks are held.
class CountingBuffer : public platform::com::ComObject<IMFMediaBuffer> {
public:
  CountingBuffer(DWORD inMaxLength, DWORD inCurrentLength)
      : mBytes(inMaxLength, 0x5A), mCurrentLength(inCurrentLength) {}

  HRESULT Lock(BYTE** outBuffer, DWORD* outMaxLength, DWORD* outCurrentLength) override {
    std::lock_guard lock(mMutex);
    ++mLockCalls;
    ++mHeld;
    *outBuffer = mBytes.data();
    if (outMaxLength != nullptr) *outMaxLength = DWORD(mBytes.size());
    if (outCurrentLength != nullptr) *outCurrentLength = mCurrentLength;
    return S_OK;
  }
  HRESULT Unlock() override {
    std::lock_guard lock(mMutex);
    ++mUnlockCalls;
    if (mHeld == 0) return MF_E_INVALIDREQUEST;
    --mHeld;
    return S_OK;
  }
  HRESULT GetCurrentLength(DWORD* outLength) override {
    *outLength = mCurrentLength;
    return S_OK;
  }
  HRESULT SetCurrentLength(DWORD inLength) override {
    mCurrentLength = inLength;
    return S_OK;
  }
  HRESULT GetMaxLength(DWORD* outLength) override {
    *outLength = DWORD(mBytes.size());
    return S_OK;
  }

  const uint8_t* Data() const { return mBytes.data(); }
  int LockCalls() {
    std::lock_guard lock(mMutex);
    return mLockCalls;
  }
  int UnlockCalls() {
    std::lock_guard lock(mMutex);
    return mUnlockCalls;
  }
  int Held() {
    std::lock_guard lock(mMutex);
    return mHeld;
  }

private:
  std::mutex mMutex;
  std::vector<uint8_t> mBytes;
  DWORD mCurrentLength;
  int mLockCalls = 0;
  int mUnlockCalls = 0;
  int mHeld = 0;
};

// A sample carrying one counting buffer.
inline ComPtr<IMFSample> CountingSample(CountingBuffer* inBuffer) {
  ComPtr<IMFSample> sample;
  EXPECT_EQ(S_OK, MFCreateSample(sample.ReleaseAndGetAddressOf()));
  sample->AddBuffer(inBuffer);
  return sample;
}

// Records what the sinks tell their owner. inOnPublish (optional) runs inside PublishFrame.
class RecordingOwner : public lumora::MFSOwner {
public:
  std::function<void()> mOnPublish;

  void PublishFrame() override {
    if (mOnPublish) mOnPublish();
    {
      std::lock_guard lock(mMutex);
      ++mFrames;
    }
    mChanged.notify_all();
  }
  HRESULT OnSessionEvent(IMFAsyncResult* inResult) override {
    std::lock_guard lock(mMutex);
    mSessionEvents.push_back(inResult);
    return S_OK;
  }

  int Frames() {
    std::lock_guard lock(mMutex);
    return mFrames;
  }
  // Waits until at least inCount frames were published; false after 20 s.
  bool WaitForFrames(int inCount) {
    std::unique_lock lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(20), [&] { return mFrames >= inCount; });
  }
  std::vector<IMFAsyncResult*> SessionEvents() {
    std::lock_guard lock(mMutex);
    return mSessionEvents;
  }

private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  int mFrames = 0;
  std::vector<IMFAsyncResult*> mSessionEvents;
};

// The events a generator has ready now, oldest first.
inline std::vector<MediaEventType> TakeEvents(IMFMediaEventGenerator* inGenerator) {
  std::vector<MediaEventType> types;
  for (;;) {
    ComPtr<IMFMediaEvent> event;
    if (FAILED(inGenerator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()))) return types;
    MediaEventType type = MEUnknown;
    event->GetType(&type);
    types.push_back(type);
  }
}

inline int CountOf(const std::vector<MediaEventType>& inEvents, MediaEventType inType) {
  return int(std::count(inEvents.begin(), inEvents.end(), inType));
}

inline vek::Duration Seconds(double inSeconds) { return vek::Duration(vek::Duration::kSeconds, inSeconds); }

}  // namespace mfsinktest
