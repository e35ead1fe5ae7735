#include "unit_webcam_service/win/MFSStreamSink.h"

#include "platform/mf/MfApi.h"
#include "unit_webcam_service/win/MFImageSurface.h"
#include "unit_webcam_service/win/MFMediaTypeHelpers.h"
#include "vek/AutoLock.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace lumora {

using namespace platform::com;
using namespace platform::mf;
using vek::AutoLock;

namespace {

// The clock's rate below which the stream shows single pictures.
constexpr double kScrubRate = 0.000001;

}  // namespace

vek::Duration MFSStreamSink::ScheduleUpdateTime::GetTime() {
  AutoLock lock(mLock);
  return mTime;
}

MFSStreamSink* MFSStreamSink::Create(MFSOwner* inOwner, DWORD inIdentifier, IMFMediaSink* inMediaSink,
                                     vek::CriticalSection& inSharedLock) {
  ComPtr<IMFMediaEventQueue> events;
  if (FAILED(MFCreateEventQueue(events.ReleaseAndGetAddressOf())) || !events) return nullptr;
  return new (std::nothrow) MFSStreamSink(inOwner, inIdentifier, inMediaSink, inSharedLock, events.Get());
}

MFSStreamSink::MFSStreamSink(MFSOwner* inOwner, DWORD inIdentifier, IMFMediaSink* inMediaSink,
                             vek::CriticalSection& inSharedLock, IMFMediaEventQueue* inEvents)
    : mOwner(inOwner), mSharedLock(inSharedLock), mIdentifier(inIdentifier), mMediaSink(inMediaSink),
      mEvents(inEvents) {}

MFSStreamSink::~MFSStreamSink() {
  // The last reference may go without a shutdown (a sink that never entered a media sink).
  if (mEvents) mEvents->Shutdown();
  mQueue.Stop();
}

// ---- IMFMediaEventGenerator

HRESULT MFSStreamSink::GetEvent(DWORD inFlags, IMFMediaEvent** outEvent) {
  ComPtr<IMFMediaEventQueue> events;
  {
    AutoLock guard(mGuard);
    if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
    AutoLock shared(mSharedLock);
    events = mEvents;
  }
  if (!events) return MF_E_SHUTDOWN;
  return events->GetEvent(inFlags, outEvent);
}

HRESULT MFSStreamSink::BeginGetEvent(IMFAsyncCallback* inCallback, IUnknown* inState) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  return mEvents ? mEvents->BeginGetEvent(inCallback, inState) : MF_E_SHUTDOWN;
}

HRESULT MFSStreamSink::EndGetEvent(IMFAsyncResult* inResult, IMFMediaEvent** outEvent) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  return mEvents ? mEvents->EndGetEvent(inResult, outEvent) : MF_E_SHUTDOWN;
}

HRESULT MFSStreamSink::QueueEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                                  const PROPVARIANT* inValue) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  return mEvents ? mEvents->QueueEventParamVar(inType, inExtendedType, inStatus, inValue) : MF_E_SHUTDOWN;
}

void MFSStreamSink::QueueEventLocked(MediaEventType inType, const PROPVARIANT* inValue) {
  if (mEvents) mEvents->QueueEventParamVar(inType, GUID_NULL, S_OK, inValue);
}

// ---- IMFStreamSink

HRESULT MFSStreamSink::GetMediaSink(IMFMediaSink** outMediaSink) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outMediaSink == nullptr) return E_POINTER;
  AutoLock shared(mSharedLock);
  *outMediaSink = nullptr;
  if (!mMediaSink) return MF_E_SHUTDOWN;
  return mMediaSink.CopyTo(outMediaSink);
}

HRESULT MFSStreamSink::GetIdentifier(DWORD* outIdentifier) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outIdentifier == nullptr) return E_POINTER;
  *outIdentifier = mIdentifier;
  return S_OK;
}

HRESULT MFSStreamSink::GetMediaTypeHandler(IMFMediaTypeHandler** outHandler) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  return QueryInterfaceAs(Unknown(), outHandler);
}

HRESULT MFSStreamSink::ProcessSample(IMFSample* inSample) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (inSample == nullptr) return E_POINTER;
  AutoLock shared(mSharedLock);
  if (mState != kPrerolling && mState != kStarted && mState != kPaused) return MF_E_INVALIDREQUEST;
  const bool prerolling = mState == kPrerolling;
  // A sample that cannot be wrapped, or has no time, is dropped without an error.
  if (auto* made = new (std::nothrow) MFImageSurface(inSample, mFormat)) {
    auto surface = ComPtr<vek::gfx::IImageSurface>::Adopt(made);
    if (mHasVisibleArea) surface->SetRect(mVisibleArea.x0, mVisibleArea.y0, mVisibleArea.x1, mVisibleArea.y1);
    LONGLONG time = 0;
    if (SUCCEEDED(inSample->GetSampleTime(&time))) {
      mQueue.Push(surface.Get(), vek::Duration(vek::Duration::kTicks, double(time)), prerolling);
    }
  }
  if (mState == kPrerolling && mQueue.GetCount() > 2) QueueEventLocked(MEStreamSinkPrerolled);
  if (mScrubbing) QueueEventLocked(MEStreamSinkScrubSampleComplete);
  return S_OK;
}

HRESULT MFSStreamSink::PlaceMarker(MFSTREAMSINK_MARKER_TYPE, const PROPVARIANT*, const PROPVARIANT* inContext) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  if (mState == kNoType) return MF_E_INVALIDREQUEST;
  QueueEventLocked(MEStreamSinkMarker, inContext);
  return S_OK;
}

HRESULT MFSStreamSink::Flush() {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  mQueue.Flush();
  return S_OK;
}

// ---- IMFMediaTypeHandler

bool MFSStreamSink::IsSupported(IMFMediaType* inType) {
  BOOL compressed = TRUE;
  if (FAILED(inType->IsCompressedFormat(&compressed)) || compressed) return false;
  bool alphaValid = false;
  return PixelFormatFromMediaType(inType, alphaValid) != vek::gfx::PixelFormat_Unknown;
}

HRESULT MFSStreamSink::IsMediaTypeSupported(IMFMediaType* inType, IMFMediaType** outClosest) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outClosest != nullptr) *outClosest = nullptr;
  if (inType == nullptr) return E_POINTER;
  return IsSupported(inType) ? S_OK : MF_E_INVALIDMEDIATYPE;
}

HRESULT MFSStreamSink::GetMediaTypeCount(DWORD* outCount) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return S_OK;
}

HRESULT MFSStreamSink::GetMediaTypeByIndex(DWORD, IMFMediaType** outType) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outType != nullptr) *outType = nullptr;
  return MF_E_NO_MORE_TYPES;
}

HRESULT MFSStreamSink::SetCurrentMediaType(IMFMediaType* inType) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (inType == nullptr) return E_POINTER;
  AutoLock shared(mSharedLock);
  if (mCurrentType) {
    DWORD flags = 0;
    if (mCurrentType->IsEqual(inType, &flags) == S_OK) return S_OK;
  }
  mCurrentType = nullptr;
  vek::gfx::ImageDescriptor format;
  if (!IsSupported(inType) || !DescribeMediaType(format, inType, 0.0)) {
    // Without a current type there is no layout either.
    mFormat = vek::gfx::ImageDescriptor();
    mVisibleArea = vek::Rect();
    mHasVisibleArea = false;
    return MF_E_INVALIDMEDIATYPE;
  }
  mFormat = format;
  vek::Rect area;
  mHasVisibleArea = GetVideoDisplayArea(inType, area);
  // The area comes from the stream: only the part inside the frame is ever shown.
  area.x0 = std::max(area.x0, 0);
  area.y0 = std::max(area.y0, 0);
  area.x1 = int32_t(std::min<int64_t>(area.x1, format.mWidth));
  area.y1 = int32_t(std::min<int64_t>(area.y1, format.mHeight));
  if (area.IsEmpty() || (area.Width() == int32_t(format.mWidth) && area.Height() == int32_t(format.mHeight))) {
    mHasVisibleArea = false;
  }
  mVisibleArea = mHasVisibleArea ? area : vek::Rect();
  UINT32 numerator = 0, denominator = 0;
  if (SUCCEEDED(MFGetAttributeRatio(inType, MF_MT_FRAME_RATE, &numerator, &denominator)) && numerator != 0 &&
      denominator != 0) {
    mFrameRate = double(numerator) / double(denominator);
  }
  if (mState == kNoType) mState = kStopped;
  mCurrentType = ComPtr<IMFMediaType>(inType);
  return S_OK;
}

HRESULT MFSStreamSink::GetCurrentMediaType(IMFMediaType** outType) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outType == nullptr) return E_POINTER;
  AutoLock shared(mSharedLock);
  *outType = nullptr;
  if (!mCurrentType) return MF_E_NOT_INITIALIZED;
  return mCurrentType.CopyTo(outType);
}

HRESULT MFSStreamSink::GetMajorType(GUID* outMajorType) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outMajorType == nullptr) return E_POINTER;
  *outMajorType = MFMediaType_Video;
  return S_OK;
}

// ---- IMFAsyncCallback

HRESULT MFSStreamSink::GetParameters(DWORD*, DWORD*) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  return E_NOTIMPL;
}

HRESULT MFSStreamSink::Invoke(IMFAsyncResult* inResult) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (inResult == nullptr) return E_POINTER;
  // A timer the clock gave up on (its shutdown) did not fire.
  if (FAILED(inResult->GetStatus())) return S_OK;
  ComPtr<IUnknown> state;
  inResult->GetState(state.ReleaseAndGetAddressOf());
  auto* wakeUp = dynamic_cast<ScheduleUpdateTime*>(state.Get());
  AutoLock shared(mSharedLock);
  if (wakeUp != nullptr) {
    mQueue.Update(wakeUp->GetTime());
  } else {
    mQueue.Update();
  }
  return S_OK;
}

// ---- Clock changes

HRESULT MFSStreamSink::Preroll(MFTIME inStartTime) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  if (mState == kNoType) return S_OK;
  mState = kPrerolling;
  mQueue.Start(vek::Duration(vek::Duration::kTicks, double(inStartTime)), mScrubbing);
  return S_OK;
}

HRESULT MFSStreamSink::ClockStart(MFTIME inStartOffset) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  if (mState == kNoType) return S_OK;
  if (!mScrubbing) mState = kStarted;
  QueueEventLocked(MEStreamSinkStarted);
  const vek::Duration start = inStartOffset == PRESENTATION_CURRENT_POSITION
                                  ? vek::Duration(vek::Duration::kSeconds, -1.0)
                                  : vek::Duration(vek::Duration::kTicks, double(inStartOffset));
  mQueue.Start(start, mScrubbing);
  mQueue.Update();
  return S_OK;
}

HRESULT MFSStreamSink::ClockStop() {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  if (mState == kNoType) return S_OK;
  mState = kStopped;
  QueueEventLocked(MEStreamSinkStopped);
  return S_OK;
}

HRESULT MFSStreamSink::ClockPause() {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  mState = kPaused;
  QueueEventLocked(MEStreamSinkPaused);
  return S_OK;
}

HRESULT MFSStreamSink::ClockSetRate(float inRate) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  mScrubbing = std::fabs(double(inRate)) <= kScrubRate;
  QueueEventLocked(MEStreamSinkRateChanged);
  return S_OK;
}

// ---- SampleQueueClient (called by the queue, under the shared lock of the calling operation)

void MFSStreamSink::RequestSamples(uint32_t inCount) {
  AutoLock shared(mSharedLock);
  for (uint32_t i = 0; i < inCount; ++i) QueueEventLocked(MEStreamSinkRequestSample);
}

void MFSStreamSink::OnNewFrame() {
  AutoLock lock(mOwnerLock);
  if (mOwner != nullptr) mOwner->PublishFrame();
}

void MFSStreamSink::ScheduleUpdate(const vek::Duration& inTime) {
  AutoLock lock(mClockLock);
  if (!mTimer) return;
  auto* made = new (std::nothrow) ScheduleUpdateTime(inTime);
  if (made == nullptr) return;
  auto state = ComPtr<ScheduleUpdateTime>::Adopt(made);
  // The timer keeps its own reference to the state until it calls back.
  mTimer->SetTimer(0, std::llround(inTime.Get(vek::Duration::kTicks)), static_cast<IMFAsyncCallback*>(this),
                   state->Unknown(), nullptr);
}

bool MFSStreamSink::GetTime(vek::Duration& outTime) {
  AutoLock lock(mClockLock);
  return GetPresentationClockTime(mClock.Get(), outTime);
}

// ---- For the media sink and the source

void MFSStreamSink::SetClock(IMFPresentationClock* inClock) {
  AutoLock lock(mClockLock);
  mClock = ComPtr<IMFPresentationClock>(inClock);
  mTimer = nullptr;
  if (mClock) mClock.As(mTimer);
}

void MFSStreamSink::SetOwner(MFSOwner* inOwner) {
  if (inOwner == nullptr) {
    Shutdown();
    return;
  }
  AutoLock lock(mOwnerLock);
  mOwner = inOwner;
}

void MFSStreamSink::Shutdown() {
  if (mShutdownBegun.exchange(true)) return;
  mGuard.RequestShutdown();
  {
    AutoLock lock(mOwnerLock);
    mOwner = nullptr;
  }
  ComPtr<IMFTimer> timer;
  ComPtr<IMFPresentationClock> clock;
  {
    AutoLock lock(mClockLock);
    timer.Swap(mTimer);
    clock.Swap(mClock);
  }
  ComPtr<IMFMediaEventQueue> events;
  ComPtr<IMFMediaSink> mediaSink;
  ComPtr<IMFMediaType> type;
  {
    AutoLock shared(mSharedLock);
    events.Swap(mEvents);
    mediaSink.Swap(mMediaSink);
    type.Swap(mCurrentType);
    mQueue.Stop();
    if (events) events->Shutdown();
  }
  mGuard.WaitUntilFinished();
}

void MFSStreamSink::GetFormat(vek::gfx::ImageDescriptor& outFormat) {
  AutoLock shared(mSharedLock);
  if (mShutdownBegun.load()) {
    outFormat = vek::gfx::ImageDescriptor();
    return;
  }
  outFormat = mFormat;
  if (mHasVisibleArea) {
    outFormat.mWidth = uint32_t(mVisibleArea.Width());
    outFormat.mHeight = uint32_t(mVisibleArea.Height());
  }
}

double MFSStreamSink::GetFrameRate() {
  AutoLock shared(mSharedLock);
  return mFrameRate;
}

void MFSStreamSink::GetStatistics(FrameStatistics& outStatistics) { outStatistics = mQueue.GetStatistics(); }

int MFSStreamSink::GetState() {
  AutoLock shared(mSharedLock);
  return mState;
}

}  // namespace lumora
