// One video stream of the Media Foundation source's media sink. It takes the uncompressed video
// types of the pixel formats it knows, follows the presentation clock (preroll, start, pause, stop,
// rate and scrubbing), asks for samples, and queues the decoded ones until the clock reaches them;
// a due sample becomes the current frame and the owner is told.
//
// Mutual exclusion is the owner's shared lock (its timeline lock), taken by everything that
// touches the type, state, events or queue; the owner lock guards the owner, the clock lock the
// clock and its timer. A shutdown guard lets Shutdown wait for calls in progress: after it every
// method answers MF_E_SHUTDOWN. Never shut a stream sink down while holding the shared lock.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/mf/MfSinkInterfaces.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/win/MFSOwner.h"
#include "unit_webcam_service/win/SampleQueue.h"
#include "vek/CriticalSection.h"
#include "vek/Duration.h"
#include "vek/Rect.h"
#include "vek/ShutdownManager.h"

#include <atomic>

namespace lumora {

class MFSStreamSink
    : public platform::com::ComObject<platform::mf::IMFStreamSink, platform::mf::IMFMediaTypeHandler,
                                      platform::mf::IMFAsyncCallback>,
      public SampleQueueClient {
public:
  using HRESULT = platform::com::HRESULT;
  using DWORD = platform::com::DWORD;

  // The state object of a presentation timer: the clock time the queue asked to be woken at.
  class ScheduleUpdateTime : public platform::com::ComObject<platform::com::IUnknown> {
  public:
    explicit ScheduleUpdateTime(const vek::Duration& inTime) : mTime(inTime) {}
    vek::Duration GetTime();

  private:
    vek::CriticalSection mLock;
    vek::Duration mTime;
  };

  // States of the stream.
  enum State : int { kNoType = 0, kStopped = 1, kPrerolling = 2, kStarted = 3, kPaused = 4 };

  // Null when its event queue cannot be made. inMediaSink is held counted until shutdown.
  static MFSStreamSink* Create(MFSOwner* inOwner, DWORD inIdentifier, platform::mf::IMFMediaSink* inMediaSink,
                               vek::CriticalSection& inSharedLock);

  // IMFMediaEventGenerator. GetEvent waits without holding the shared lock.
  HRESULT GetEvent(DWORD inFlags, platform::mf::IMFMediaEvent** outEvent) override;
  HRESULT BeginGetEvent(platform::mf::IMFAsyncCallback* inCallback, platform::com::IUnknown* inState) override;
  HRESULT EndGetEvent(platform::mf::IMFAsyncResult* inResult, platform::mf::IMFMediaEvent** outEvent) override;
  HRESULT QueueEvent(platform::mf::MediaEventType inType, platform::com::REFGUID inExtendedType, HRESULT inStatus,
                     const platform::com::PROPVARIANT* inValue) override;

  // IMFStreamSink
  HRESULT GetMediaSink(platform::mf::IMFMediaSink** outMediaSink) override;
  HRESULT GetIdentifier(DWORD* outIdentifier) override;
  HRESULT GetMediaTypeHandler(platform::mf::IMFMediaTypeHandler** outHandler) override;
  // Queues the sample (it must carry a time) while prerolling, started or paused.
  HRESULT ProcessSample(platform::mf::IMFSample* inSample) override;
  // The marker event goes out at once, not after the queued samples.
  HRESULT PlaceMarker(platform::mf::MFSTREAMSINK_MARKER_TYPE inType, const platform::com::PROPVARIANT* inValue,
                      const platform::com::PROPVARIANT* inContext) override;
  HRESULT Flush() override;

  // IMFMediaTypeHandler: uncompressed video of the known pixel formats only; no closest type is
  // ever proposed, and no type is offered.
  HRESULT IsMediaTypeSupported(platform::mf::IMFMediaType* inType, platform::mf::IMFMediaType** outClosest) override;
  HRESULT GetMediaTypeCount(DWORD* outCount) override;
  HRESULT GetMediaTypeByIndex(DWORD inIndex, platform::mf::IMFMediaType** outType) override;
  HRESULT SetCurrentMediaType(platform::mf::IMFMediaType* inType) override;
  HRESULT GetCurrentMediaType(platform::mf::IMFMediaType** outType) override;
  HRESULT GetMajorType(platform::com::GUID* outMajorType) override;

  // IMFAsyncCallback: the presentation timer fired.
  HRESULT GetParameters(DWORD* outFlags, DWORD* outQueue) override;
  HRESULT Invoke(platform::mf::IMFAsyncResult* inResult) override;

  // The presentation clock's changes, passed on by the media sink.
  HRESULT Preroll(platform::mf::MFTIME inStartTime);
  // PRESENTATION_CURRENT_POSITION continues from where the queue is.
  HRESULT ClockStart(platform::mf::MFTIME inStartOffset);
  HRESULT ClockStop();
  HRESULT ClockPause();
  HRESULT ClockSetRate(float inRate);

  // For the media sink and the source.
  void SetClock(platform::mf::IMFPresentationClock* inClock);
  // Null shuts the stream sink down.
  void SetOwner(MFSOwner* inOwner);
  void Shutdown();
  // The current layout, sized to the visible area when the type names one; all empty after shutdown.
  void GetFormat(vek::gfx::ImageDescriptor& outFormat);
  double GetFrameRate();
  void GetStatistics(FrameStatistics& outStatistics);
  // The frames: ReadCurrent, ReleaseRead, GetCurrentImage and the counters.
  SampleQueue& GetQueue() { return mQueue; }
  int GetState();

private:
  MFSStreamSink(MFSOwner* inOwner, DWORD inIdentifier, platform::mf::IMFMediaSink* inMediaSink,
                vek::CriticalSection& inSharedLock, platform::mf::IMFMediaEventQueue* inEvents);
  ~MFSStreamSink() override;

  // SampleQueueClient
  void RequestSamples(uint32_t inCount) override;
  void OnNewFrame() override;
  void ScheduleUpdate(const vek::Duration& inTime) override;
  bool GetTime(vek::Duration& outTime) override;

  // Under the shared lock; nothing once the events are gone.
  void QueueEventLocked(platform::mf::MediaEventType inType, const platform::com::PROPVARIANT* inValue = nullptr);
  static bool IsSupported(platform::mf::IMFMediaType* inType);

  MFSOwner* mOwner;
  vek::CriticalSection& mSharedLock;
  vek::CriticalSection mClockLock;
  vek::CriticalSection mOwnerLock;
  vek::ShutdownManager mGuard;
  std::atomic<bool> mShutdownBegun{false};
  const DWORD mIdentifier;
  platform::com::ComPtr<platform::mf::IMFMediaSink> mMediaSink;
  platform::com::ComPtr<platform::mf::IMFMediaEventQueue> mEvents;
  platform::com::ComPtr<platform::mf::IMFMediaType> mCurrentType;
  platform::com::ComPtr<platform::mf::IMFPresentationClock> mClock;
  platform::com::ComPtr<platform::mf::IMFTimer> mTimer;
  vek::gfx::ImageDescriptor mFormat;
  vek::Rect mVisibleArea;
  bool mHasVisibleArea = false;
  double mFrameRate = 0.0;
  int mState = kNoType;
  SampleQueue mQueue{this, SampleQueue::kDefaultCapacity};
  bool mScrubbing = false;
};

}  // namespace lumora
