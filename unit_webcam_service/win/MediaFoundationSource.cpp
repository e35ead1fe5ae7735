// The Media Foundation source's life, its commands, the session's events and what consumers call.
// Opening is in MediaFoundationSourceOpen.cpp.
#include "unit_webcam_service/win/MediaFoundationSource.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/mf/MfApi.h"
#include "platform/mf/session/MfSessionApi.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/win/MFMediaTypeHelpers.h"
#include "unit_webcam_service/win/MFSCallback.h"
#include "unit_webcam_service/win/MFSErrorCodes.h"
#include "unit_webcam_service/win/MFSMediaSink.h"
#include "unit_webcam_service/win/MFSStreamSink.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"
#include "vek/WindowsVersion.h"

namespace lumora {

using namespace platform::com;
using namespace platform::mf;
namespace sync = platform::sync;

namespace {

constexpr double kTicksPerSecond = 10000000.0;
constexpr int kWindows7Level = 19;

// The foreign codes of a session event's status that have codes of their own.
constexpr vek::StatusCodeMap kEventStatusMap[] = {
    {int(MF_E_TOPO_CANNOT_FIND_DECRYPTOR), int(ecMFSEventStatusNoDecryptor)},
    {int(MF_E_TOPO_CODEC_NOT_FOUND), int(ecMFSEventStatusNoCodec)},
    {int(MF_E_TOPO_CANNOT_CONNECT), int(ecMFSEventStatusCannotConnect)},
    {0, 0},
};

bool IsUsable(const vek::gfx::ImageDescriptor& inFormat) {
  return inFormat.mWidth != 0 && inFormat.mHeight != 0 && inFormat.mFormat != 0 && inFormat.mStride > 0 &&
         !(inFormat.mPixelAspect < 0);
}

}  // namespace

MediaFoundationSource::MediaFoundationSource(const SourceURI& inLocator)
    : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator) {
  for (int key = 0; key < kStepEventCount; ++key)
    sync::CreateEvent(mStepEvents[key], sync::EventReset::Manual, false);

  // A file opened for the source is there by construction; a path is asked without opening it.
  const vek::Path path = GetPath();
  if (path.IsLocator() || HasOpenedFile() || path.Exists()) {
    SetState(kSourceStarting);
    mThreadStarted = mThread.Start(
        std::make_unique<vek::MemberCallback<MediaFoundationSource, void>>(this, &MediaFoundationSource::Run),
        vek::Thread::kNormal);
    if (!mThreadStarted) SetState(kSourceFailed);
  } else {
    {
      std::lock_guard lock(mStatusLock);
      mStatus.CheckSuccess(false, vek::StatusCode(ecMFSMediaFileDoesNotExist));
      mStatus.SetDetail("FILE", vek::Variant(GetURL(false)));
      SetLastError(mStatus);
    }
    SetState(kSourceFailed);
  }
}

MediaFoundationSource::~MediaFoundationSource() {
  if (mThreadStarted) {
    if (mThread.IsCurrentThread()) {
      // Deleted from within its own stopped notification: the thread leaves without touching the
      // source again.
      mThread.MarkFinished();
    } else {
      if (GetState() != kSourceStopped) {
        MediaCommand close;
        close.mType = kMFSClose;
        PostCommand(close);
      }
      mThread.Wait(vek::Thread::kInfinite);
    }
  }
  {
    vek::AutoLock lock(mTimelineLock);
    mClock.Reset();
  }
  mRateControl.Reset();
  mPresentation.Reset();
  mMediaSource.Reset();
  mSession.Reset();
}

FrameSource* CreateMediaFoundationSource(const SourceURI& inLocator) {
  if (!vek::ProcessWindowsVersion().IsAtLeast(kWindows7Level)) return nullptr;
  return new (std::nothrow) MediaFoundationSource(inLocator);
}

void RegisterMediaFoundationSource() {
  RegisterSourceClass("MediaFoundation", [](const SourceURI& inLocator) {
    return std::unique_ptr<FrameSource>(CreateMediaFoundationSource(inLocator));
  });
}

vek::Status MediaFoundationSource::GetStatus() {
  std::lock_guard lock(mStatusLock);
  return mStatus;
}

bool MediaFoundationSource::StatusOK() {
  std::lock_guard lock(mStatusLock);
  return mStatus.IsOK();
}

bool MediaFoundationSource::CheckHR(HRESULT inResult, uint32_t inCode) {
  std::lock_guard lock(mStatusLock);
  return mStatus.CheckHR(inResult, vek::StatusCode(inCode));
}

bool MediaFoundationSource::CheckHR(HRESULT inResult, uint32_t inCode, const vek::Variant& inDetails) {
  std::lock_guard lock(mStatusLock);
  return mStatus.CheckHR(inResult, vek::StatusCode(inCode), inDetails);
}

bool MediaFoundationSource::CheckSuccess(bool inCondition, uint32_t inCode) {
  std::lock_guard lock(mStatusLock);
  return mStatus.CheckSuccess(inCondition, vek::StatusCode(inCode));
}

bool MediaFoundationSource::CheckSuccess(bool inCondition, uint32_t inCode, const vek::Variant& inDetails) {
  std::lock_guard lock(mStatusLock);
  return mStatus.CheckSuccess(inCondition, vek::StatusCode(inCode), inDetails);
}

// ---- Command thread ---------------------------------------------------------------------------

void MediaFoundationSource::Shutdown() {
  mThread.MarkFinished();
  MediaCommand close;
  close.mType = kMFSClose;
  PostCommand(close);
}

void MediaFoundationSource::Run() {
  Open();
  while (GetState() != kSourceStopping) ProcessCommand(mCommands.Pop());
  if (mStarted) MFShutdown();
  // The owner may delete the source from within this notification: nothing follows it.
  SetState(kSourceStopped);
}

void MediaFoundationSource::ProcessCommand(const MediaCommand& inCommand) {
  switch (inCommand.mType) {
    case kMFSClose:
      SetState(kSourceStopping);
      Close();
      break;
    case kMFSSeek:
    case kMFSForcedSeek: ProcessSeek(inCommand); break;
    case kMFSRate: ProcessRate(inCommand); break;
    case kMFSVolume: ProcessVolume(inCommand.mValue.AsDouble(0.0)); break;
    default: DebugTrace("MFS: Invalid command type %d", inCommand.mType); break;
  }
}

void MediaFoundationSource::ProcessSeek(const MediaCommand& inCommand) {
  if (!mOpened || !mSeekable || !mSession) return;
  if (inCommand.mType == kMFSSeek && mBuffering) return;

  vek::MediaPosition target = inCommand.mPosition;
  double frameRate, duration;
  {
    vek::AutoLock lock(mTimelineLock);
    frameRate = mFrameRate;
    duration = mDuration.GetSeconds();
  }
  bool step = false;
  if (target.mRelative && target.mByFrame && target.mFrame >= 1 && target.mFrame <= 4 && !IsAtLastFrame() &&
      !HasUnrequestedSample()) {
    step = true;
    if (target.mFrame > 1) {
      MediaCommand rest = inCommand;
      rest.mType = kMFSSeek;
      rest.mPosition.mFrame = target.mFrame - 1;
      rest.mFrameRate = frameRate;
      PostCommand(rest);
      target.mFrame = 1;
    }
  }
  if (target.mByFrame && frameRate > 0) {
    target.SetSeconds(target.mFrame / frameRate);
    target.mByFrame = false;
  }
  double seconds = target.GetSeconds();
  if (target.mRelative) seconds += GetPosition().GetSeconds();
  // A frame count without a frame rate, or a time that is no number, goes nowhere.
  if (!std::isfinite(seconds)) return;
  if (seconds < 0) seconds = 0;
  const double last = frameRate != 0 ? duration - 1.0 / frameRate : duration;
  if (seconds > last) seconds = std::max(last, 0.0);
  if (std::fabs(seconds - GetPosition().GetSeconds()) <= 0.001) return;

  target.mRelative = false;
  target.SetSeconds(seconds);
  if (frameRate > 0) target.mFrame = int(seconds * frameRate + 0.5);

  ComPtr<MFSMediaSink> sink;
  {
    vek::AutoLock lock(mTimelineLock);
    mPosition = target;
    mClockValid = false;
    sink = mMediaSink;
    if (sink) sink->FlushAll();
    mStepCount = step ? mStepCount + 1 : 0;
  }
  if (mSessionState == kPaused && !mScrubbing) {
    mScrubbing = true;
    SetSessionRate(false, 0.0f);
  }
  double start;
  {
    vek::AutoLock lock(mTimelineLock);
    start = mPosition.GetSeconds();
  }
  StartAt(start);
}

void MediaFoundationSource::ProcessRate(const MediaCommand& inCommand) {
  if (!mOpened || !mSession) return;
  if (mBuffering) {
    std::lock_guard lock(mDeferredLock);
    mDeferred = inCommand;
    return;
  }
  const double rate = inCommand.mValue.AsDouble(0.0);
  if (std::fabs(rate) <= 0.000001) {
    if (mSessionState != kPaused) PauseSession();
    return;
  }
  if (mSessionState == kStarted) return;
  double start = -1.0;
  if (mScrubbing) {
    int steps;
    {
      vek::AutoLock lock(mTimelineLock);
      steps = mStepCount;
    }
    if (IsAtLastFrame() && GetLoop())
      start = 0.0;
    else if (steps > 10)
      start = GetPosition().GetSeconds();
    PauseSession();
    mScrubbing = false;
    {
      vek::AutoLock lock(mTimelineLock);
      mStepCount = 0;
    }
    SetSessionRate(false, 1.0f);
  }
  StartAt(start);
}

void MediaFoundationSource::ProcessVolume(double inVolume) {
  if (!mOpened || !mSession) return;
  ComPtr<IMFGetService> service;
  if (FAILED(mSession.As(service)) || !service) return;
  ComPtr<IMFSimpleAudioVolume> volume;
  if (FAILED(service->GetService(MR_POLICY_VOLUME_SERVICE, IidOf<IMFSimpleAudioVolume>,
                                 volume.ReleaseAndGetVoidAddress())) ||
      !volume)
    return;
  const double level = std::isfinite(inVolume) ? std::clamp(inVolume, 0.0, 1.0) : 0.0;
  volume->SetMasterVolume(float(level));
}

void MediaFoundationSource::StartAt(double inSeconds) {
  if (!mSession) return;
  {
    vek::AutoLock lock(mTimelineLock);
    mClockValid = false;
  }
  const bool scrubbing = mScrubbing;
  ResetEvents(kStepStarted, true);
  if (scrubbing) ResetEvents(kStepScrubComplete, true);
  PROPVARIANT position;
  PropVariantInit(&position);
  if (!(inSeconds < 0)) {
    position.vt = VT_I8;
    position.hVal = int64_t(std::llround(inSeconds * kTicksPerSecond));
  }
  if (SUCCEEDED(mSession->Start(&GUID_NULL, &position))) {
    WaitEvent(kStepStarted, sync::kInfinite, true);
    if (scrubbing) WaitEvent(kStepScrubComplete, sync::kInfinite, true);
  }
}

void MediaFoundationSource::PauseSession() {
  if (!mSession) return;
  ResetEvents(kStepPaused, true);
  if (SUCCEEDED(mSession->Pause())) WaitEvent(kStepPaused, sync::kInfinite, true);
}

void MediaFoundationSource::SetSessionRate(bool inThin, float inRate) {
  if (!mRateControl) return;
  ResetEvents(kStepRateChanged, true);
  if (SUCCEEDED(mRateControl->SetRate(inThin ? TRUE : FALSE, inRate)))
    WaitEvent(kStepRateChanged, sync::kInfinite, true);
}

void MediaFoundationSource::Close() {
  mOpened = false;
  if (mSession) {
    ResetEvents(kStepClosed, true);
    if (SUCCEEDED(mSession->Close())) WaitEvent(kStepClosed, sync::kInfinite, true);
  }
  ComPtr<MFSMediaSink> sink;
  {
    vek::AutoLock lock(mTimelineLock);
    sink = std::move(mMediaSink);
    mClock.Reset();
    mClockValid = false;
  }
  // Shut down outside the shared lock: the sink waits for calls in progress, which take it.
  if (sink) sink->SetOwner(nullptr);
  sink.Reset();
  if (mCallback) {
    mCallback->SetOwner(nullptr);
    mCallback.Reset();
  }
  if (mMediaSource) mMediaSource->Shutdown();
  if (mSession) mSession->Shutdown();
  mRateControl.Reset();
}

bool MediaFoundationSource::IsAtLastFrame() {
  if (!mScrubbing) return false;
  vek::AutoLock lock(mTimelineLock);
  double last = mDuration.GetSeconds() - 0.000001;
  if (mFrameRate != 0) last -= 1.0 / mFrameRate;
  return mPosition.GetSeconds() >= last;
}

void MediaFoundationSource::FreezePosition() {
  // The session stops its clock at the end, and a stopped clock reads 0: the presentation's end is
  // where it stands, so that a restart at 0 is not taken for no move at all.
  vek::AutoLock lock(mTimelineLock);
  if (mClockValid && mDuration.GetSeconds() > 0) {
    mPosition.mByFrame = false;
    mPosition.SetSeconds(mDuration.GetSeconds());
    mPosition.mFrame = mDuration.mFrame;
  }
  mClockValid = false;
}

bool MediaFoundationSource::HasUnrequestedSample() {
  vek::AutoLock lock(mTimelineLock);
  for (const auto& stream : StreamSinksLocked()) {
    if (stream->GetQueue().HasUnrequestedSample()) return true;
  }
  return false;
}

void MediaFoundationSource::UpdateBufferingProgress() {
  ComPtr<IMFMediaSession> session = mSession;
  if (!session) return;
  ComPtr<IPropertyStore> store;
  if (FAILED(MFGetService(session.Get(), MFNETSOURCE_STATISTICS_SERVICE, IidOf<IPropertyStore>,
                          store.ReleaseAndGetVoidAddress())) ||
      !store)
    return;
  const PROPERTYKEY key{MFNETSOURCE_STATISTICS, MFNETSOURCE_BUFFERPROGRESS_ID};
  PROPVARIANT value;
  PropVariantInit(&value);
  if (FAILED(store->GetValue(key, &value))) return;
  int32_t percent = 0;
  if (value.vt == VT_I4)
    percent = value.lVal;
  else if (value.vt == VT_UI4)
    percent = int32_t(value.ulVal);
  else
    return;
  if (percent == 50 || percent == 100) return;
  vek::AutoLock lock(mTimelineLock);
  mBufferingProgress = percent / 100.0;
}

void MediaFoundationSource::ResetEvents(int inKey, bool inAlsoError) {
  sync::ResetEvent(mStepEvents[inKey]);
  if (inAlsoError) sync::ResetEvent(mStepEvents[kStepError]);
}

bool MediaFoundationSource::WaitEvent(int inKey, uint32_t inMilliseconds, bool inAlsoError) {
  // A session that sends no events any more would leave the wait without an end.
  if (!mEventsArmed) return false;
  const sync::Handle& event = mStepEvents[inKey];
  uint32_t result;
  if (inAlsoError)
    result = sync::WaitForAny({&event, &mStepEvents[kStepError]}, inMilliseconds);
  else
    result = sync::WaitForOne(event, inMilliseconds);
  return result != sync::kWaitTimeout;
}

void MediaFoundationSource::SignalEvent(int inKey) { sync::SetEvent(mStepEvents[inKey]); }

// ---- The session's events and the sinks' frames -----------------------------------------------

HRESULT MediaFoundationSource::OnSessionEvent(IMFAsyncResult* inResult) {
  ComPtr<IMFMediaSession> session = mSession;
  if (!session) return E_FAIL;
  ComPtr<IMFMediaEvent> event;
  MediaEventType type = MEUnknown;
  HRESULT eventStatus = S_OK;
  bool handle;
  {
    std::lock_guard lock(mStatusLock);
    mStatus.CheckHR(session->EndGetEvent(inResult, event.ReleaseAndGetAddressOf()), vek::StatusCode(ecMFSEndGetEvent));
    mStatus.CheckSuccess(bool(event), vek::StatusCode(ecMFSEventNull));
    if (mStatus.IsOK()) mStatus.CheckHR(event->GetType(&type), vek::StatusCode(ecMFSEventGetType));
    if (mStatus.IsOK()) mStatus.CheckHR(event->GetStatus(&eventStatus), vek::StatusCode(ecMFSEventGetStatus));
    mStatus.CheckHR(eventStatus, vek::StatusCode(ecMFSEventStatus, kEventStatusMap));
    handle = mStatus.IsOK();
  }

  if (handle) {
    switch (type) {
      case MESessionStarted:
        if (!mScrubbing) {
          mSessionState = kStarted;
          vek::AutoLock lock(mTimelineLock);
          mClockValid = true;
        }
        SignalEvent(kStepStarted);
        break;
      case MESessionPaused:
        mSessionState = kPaused;
        SignalEvent(kStepPaused);
        break;
      case MESessionStopped:
        mSessionState = kStopped;
        SignalEvent(kStepStopped);
        break;
      case MESessionClosed:
        mSessionState = kClosed;
        SignalEvent(kStepClosed);
        break;
      case MESessionEnded: {
        FreezePosition();
        double frameRate;
        {
          vek::AutoLock lock(mTimelineLock);
          frameRate = mFrameRate;
        }
        if (GetLoop()) {
          MediaCommand restart;
          restart.mType = kMFSSeek;
          restart.mFrameRate = frameRate;
          PostCommand(restart);
        } else {
          mSessionState = kStopped;
          mAtEnd = true;
          PublishFrame();
        }
        break;
      }
      case MESessionRateChanged: SignalEvent(kStepRateChanged); break;
      case MESessionScrubSampleComplete: SignalEvent(kStepScrubComplete); break;
      case MESessionTopologyStatus: {
        UINT32 status = 0;
        event->GetUINT32(MF_EVENT_TOPOLOGY_STATUS, &status);
        if (status == MF_TOPOSTATUS_READY) {
          SignalEvent(kStepTopologyReady);
        } else if (status == MF_TOPOSTATUS_ENDED) {
          FreezePosition();
        }
        break;
      }
      case MEBufferingStarted: {
        {
          vek::AutoLock lock(mTimelineLock);
          mBufferingProgress = 0.0;
        }
        mBufferingFrameCount = 0;
        mBuffering = true;
        break;
      }
      case MEBufferingStopped: {
        mBuffering = false;
        MediaCommand deferred;
        {
          std::lock_guard lock(mDeferredLock);
          deferred = mDeferred;
          mDeferred = MediaCommand();
        }
        if (deferred.mType >= kMFSClose && deferred.mType <= kMFSVolume) PostCommand(deferred);
        break;
      }
      case MEAudioSessionDeviceRemoved: {
        std::lock_guard lock(mStatusLock);
        mStatus.SetError(vek::StatusCode(ecMFSBeginGetEventInvoke));
        break;
      }
      default: break;
    }
  }

  bool failed;
  int foreign;
  {
    std::lock_guard lock(mStatusLock);
    if (type != MESessionClosed) {
      const HRESULT armed = session->BeginGetEvent(mCallback.Get(), nullptr);
      if (FAILED(armed)) mEventsArmed = false;
      mStatus.CheckHR(armed, vek::StatusCode(ecMFSBeginGetEventInvoke));
    } else {
      mEventsArmed = false;
    }
    failed = !mStatus.IsOK();
    foreign = mStatus.GetForeignCode();
    if (failed) SetLastError(mStatus);
  }
  if (failed) {
    SignalEvent(kStepError);
    if (foreign == int(MF_E_AUDIO_PLAYBACK_DEVICE_INVALIDATED)) SetState(kSourceFailed);
  }
  return S_OK;
}

void MediaFoundationSource::PublishFrame() {
  InvokeFrameCallback();
  if (!mBuffering) return;
  if (++mBufferingFrameCount >= 3) {
    MediaCommand back;
    back.mType = kMFSForcedSeek;
    back.mPosition.mRelative = true;
    back.mPosition.mByFrame = true;
    back.mPosition.mFrame = -1;
    {
      vek::AutoLock lock(mTimelineLock);
      back.mFrameRate = mFrameRate;
    }
    PostCommand(back);
  }
}

// ---- Consumers --------------------------------------------------------------------------------

std::vector<ComPtr<MFSStreamSink>> MediaFoundationSource::StreamSinksLocked() {
  std::vector<ComPtr<MFSStreamSink>> sinks;
  if (!mMediaSink) return sinks;
  ComPtr<MFSStreamSink> stream;
  for (DWORD i = 0; mMediaSink->GetStreamSink(i, stream); ++i) sinks.push_back(stream);
  return sinks;
}

bool MediaFoundationSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  vek::AutoLock lock(mTimelineLock);
  const auto sinks = StreamSinksLocked();
  if (sinks.empty()) return false;
  sinks[0]->GetFormat(outDescriptor);
  return IsUsable(outDescriptor);
}

bool MediaFoundationSource::GetFrame(vek::gfx::Image& outImage) {
  if (!mOpened) return false;
  vek::AutoLock lock(mTimelineLock);
  const auto sinks = StreamSinksLocked();
  if (sinks.empty()) return false;
  vek::gfx::Image image;
  sinks[0]->GetQueue().GetCurrentImage(image);
  if (!IsUsable(image.GetDescriptor())) return false;
  outImage = image;
  return true;
}

int MediaFoundationSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  if (!mOpened) return -1;
  vek::AutoLock lock(mTimelineLock);
  const auto sinks = StreamSinksLocked();
  if (sinks.empty()) return -1;
  outViews.assign(sinks.size(), vek::gfx::Image());
  int sum = 0;
  bool valid = true;
  for (size_t i = 0; i < sinks.size(); ++i) {
    const int sequence = sinks[i]->GetQueue().ReadCurrent(outViews[i]);
    if (sequence < 0 || !IsUsable(outViews[i].GetDescriptor()))
      valid = false;
    else
      sum += sequence;
  }
  return valid ? sum : -1;
}

void MediaFoundationSource::ReleaseFrame() {
  vek::AutoLock lock(mTimelineLock);
  for (const auto& stream : StreamSinksLocked()) stream->GetQueue().ReleaseRead();
}

int MediaFoundationSource::GetLatestFrameNumber() {
  if (!mOpened) return -1;
  vek::AutoLock lock(mTimelineLock);
  const auto sinks = StreamSinksLocked();
  if (sinks.empty()) return -1;
  int sum = 0;
  for (const auto& stream : sinks) {
    const int sequence = stream->GetQueue().GetCurrentSequence();
    if (sequence < 0) return -1;
    sum += sequence;
  }
  return sum;
}

std::vector<vek::MBString> MediaFoundationSource::GetInfoLines() {
  std::lock_guard lock(mInfoLock);
  return mInfoLines;
}

void MediaFoundationSource::SetRate(double inRate) {
  MediaCommand command;
  command.mType = kMFSRate;
  command.mValue = inRate;
  PostCommand(command);
}

void MediaFoundationSource::Seek(const vek::MediaPosition& inPosition) {
  mAtEnd = false;
  MediaCommand command;
  command.mType = kMFSSeek;
  command.mPosition = inPosition;
  {
    vek::AutoLock lock(mTimelineLock);
    command.mFrameRate = mFrameRate;
  }
  PostCommand(command);
}

vek::MediaPosition MediaFoundationSource::GetPosition() {
  vek::AutoLock lock(mTimelineLock);
  vek::Duration now;
  if (mClockValid && GetPresentationClockTime(mClock.Get(), now)) {
    mPosition.SetSeconds(now.GetSeconds());
    if (mPosition.mByFrame) {
      if (mFrameRate > 0) mPosition.SetSeconds(mPosition.mFrame / mFrameRate);
    } else {
      const double frame = mPosition.GetSeconds() * mFrameRate + 0.5;
      mPosition.mFrame = std::isfinite(frame) && std::fabs(frame) < 2e9 ? int(frame) : 0;
    }
  }
  return mPosition;
}

bool MediaFoundationSource::IsAtEnd() {
  if (mAtEnd) return true;
  vek::AutoLock lock(mTimelineLock);
  return mDurationForced && !(mPosition.GetSeconds() < mDuration.GetSeconds());
}

void MediaFoundationSource::SetVolume(double inVolume) {
  MediaCommand command;
  command.mType = kMFSVolume;
  command.mValue = inVolume;
  PostCommand(command);
}

bool MediaFoundationSource::GetMovieInfo(FrameStatistics& outStatistics) {
  vek::AutoLock lock(mTimelineLock);
  const auto sinks = StreamSinksLocked();
  if (sinks.empty()) return false;
  sinks[0]->GetStatistics(outStatistics);
  outStatistics.mDropped = 0;
  outStatistics.mDropEvents = 0;
  if (outStatistics.mRead > 0) {
    const double frame = outStatistics.mReadSlotTime.GetSeconds() * mFrameRate + 0.5;
    outStatistics.mReadFrameNumber = std::isfinite(frame) && std::fabs(frame) < 2e9 ? int(frame) : 0;
  } else {
    outStatistics.mReadFrameNumber = -1;
  }
  return true;
}

bool MediaFoundationSource::GetStreamInfo(PinConnectionInfo&) {
  vek::AutoLock lock(mTimelineLock);
  return true;
}

bool MediaFoundationSource::GetBufferState(int&, int&) { return false; }

bool MediaFoundationSource::GetBufferingProgress(double& outFraction, vek::Duration& outDuration) {
  if (!mBuffering) return false;
  UpdateBufferingProgress();
  vek::AutoLock lock(mTimelineLock);
  outFraction = mBufferingProgress;
  outDuration = vek::Duration();
  return true;
}

bool MediaFoundationSource::GetSubtitle(vek::MBString& outText) {
  if (!mSubtitlesAvailable) return false;
  const vek::MediaPosition position = GetPosition();
  vek::AutoLock lock(mTimelineLock);
  const double milliseconds =
      std::round(position.GetSeconds() * 1000.0) + std::round(mSubtitleDelay.GetSeconds() * 1000.0);
  vek::MediaPosition at;
  at.SetSeconds(milliseconds / 1000.0);
  return mSubtitles.GetText(at, outText);
}

void MediaFoundationSource::SetDelay(const vek::MediaPosition& inDelay) {
  vek::AutoLock lock(mTimelineLock);
  mSubtitleDelay = inDelay;
}

}  // namespace lumora
