// One video-capture pin: its state, its place in the client list, the one stream-source record
// the service most recently sent for it, the tokens waiting to go back, and the picture counters.
// Owned by the pin's object bag. The pin's processing mutex guards the record, the token list and
// the picture counters; the frame sections kept open while the pin runs have a lock of their own,
// held across a frame copy, so the copy never holds the processing mutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "unit_webcam_driver/protocol/StreamSourceRecord.h"
#include "unit_webcam_driver/webcam-driver/FrameSectionCache.h"
#include "unit_webcam_driver/webcam-driver/PinContextBase.h"
#include "unit_webcam_driver/webcam-driver/TokenList.h"

namespace lumora::driver {

class DeviceContextBase;
class FilterContext;

class PinContext final : public PinContextBase {
public:
  PinContext(platform::ks::PKSPIN inPin, FilterContext* inFilter, DeviceContextBase* inDevice);
  ~PinContext() override;
  PinContext(const PinContext&) = delete;
  PinContext& operator=(const PinContext&) = delete;

  void TakeTokens(TokenList& ioList) override;
  platform::com::NTSTATUS OnRun() override;
  platform::com::NTSTATUS OnPause() override;
  platform::com::NTSTATUS OnAcquire() override;
  platform::com::NTSTATUS OnStop() override;
  void Process(platform::ks::PKSPROCESSPIN inProcessPin) override;
  virtual platform::com::NTSTATUS SetSource(const StreamSourceRecord& inRecord);

  // The clock is obtained on the change from STOP to ACQUIRE and released on the change to STOP.
  void AcquireClock();
  void ReleaseClock();

  int32_t PinInstanceId() const { return mPinInstanceId; }
  int64_t ProcessId() const { return mProcessId; }
  platform::ks::KSSTATE State() const { return mState; }
  void SetState(platform::ks::KSSTATE inState) { mState = inState; }

private:
  // Copies the record's frame into the buffer when everything matches; answers the bytes copied.
  uint32_t CopyRecordFrame(const StreamSourceRecord& inRecord, platform::ks::PKSPROCESSPIN inProcessPin);

  platform::ks::PIKSREFERENCECLOCK mClock = nullptr;
  platform::ks::PKSPIN mPin;
  FilterContext* mFilter;
  DeviceContextBase* mDevice;  // the device, through the operations pins may call
  platform::ks::KSSTATE mState = platform::ks::KSSTATE_STOP;
  int32_t mPinInstanceId;
  int64_t mProcessId;
  StreamSourceRecord mRecord;
  TokenList mTokens;
  std::mutex mSectionsMutex;
  FrameSectionCache mSections;  // (mSectionsMutex)
  int64_t mLastPictureNumber = 0;
  int64_t mDroppedFrames = 0;
  uint64_t mStopGeneration = 0;  // counts stops, so a copy that straddles one leaves the counters alone
};

inline PinContext* PinContextOf(platform::ks::PKSPIN inPin) {
  return inPin == nullptr ? nullptr : static_cast<PinContext*>(inPin->Context);
}

}  // namespace lumora::driver
