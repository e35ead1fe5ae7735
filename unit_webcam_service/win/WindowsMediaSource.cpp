// The Windows Media source's life, its commands and what consumers call. Opening is in
// WindowsMediaSourceOpen.cpp, the reader's callbacks in WindowsMediaSourceCallbacks.cpp.
#include "unit_webcam_service/win/WindowsMediaSource.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/com/ClassTable.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/win/WMSCommandTypes.h"
#include "unit_webcam_service/win/WMSErrorCodes.h"
#include "unit_webcam_service/win/WMSReaderCallback.h"
#include "unit_webcam_service/win/WMSStream.h"
#include "vek/AutoLock.h"
#include "vek/AutoUnlock.h"
#include "vek/Diagnostics.h"

namespace lumora {

using namespace platform::com;
using namespace platform::wm;
namespace sync = platform::sync;

namespace {

constexpr double kTicksPerSecond = 10000000.0;

// A frame-based position takes its time from the frame rate.
void ToTime(vek::MediaPosition& ioPosition, double inFrameRate) {
  if (!ioPosition.mByFrame) return;
  ioPosition.SetSeconds(inFrameRate > 0 ? ioPosition.mFrame / inFrameRate : 0.0);
  ioPosition.mByFrame = false;
}

// The frame at the position's time, the position then counting by frame.
void ToFrames(vek::MediaPosition& ioPosition, double inFrameRate) {
  ioPosition.mFrame = int(ioPosition.GetSeconds() * inFrameRate + 0.5);
  ioPosition.mByFrame = true;
}

}  // namespace

WindowsMediaSource::WindowsMediaSource(const SourceURI& inLocator, bool inStart)
    : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator), mSound(*this) {
  mAllocator = vek::SmartAllocator::Create(10, 0, 0);
  sync::CreateEvent(mStopEvent, sync::EventReset::Manual, false);
  for (int key : {kEventOpened, kEventClosed, kEventStarted, kEventFirstSample})
    sync::CreateEvent(mStatusEvents[key], sync::EventReset::Manual, false);

  const vek::Path path = GetPath();
  if (path.IsLocator() || path.Exists()) {
    mMayStart = true;
    SetState(kSourceStarting);
    if (inStart) StartCommandThread();
  } else {
    {
      std::lock_guard lock(mStatusLock);
      mStatus.SetError(vek::StatusCode(ecWMSMediaFileDoesNotExist));
      mStatus.SetDetail("FILE", vek::Variant(path.GetParts(vek::kPathFull)));
      SetLastError(mStatus);
    }
    SetState(kSourceFailed);
  }
}

WindowsMediaSource::~WindowsMediaSource() {
  if (mThreadStarted) {
    if (mThread.IsCurrentThread()) {
      // Deleted from within its own closed notification: the thread leaves without touching the
      // source again.
      mThread.MarkFinished();
    } else {
      if (GetState() != kSourceStopped) Shutdown();
      mThread.Wait(vek::Thread::kInfinite);
    }
  }
  DetachCallback();
  {
    std::lock_guard lock(mInterfaceLock);
    mStream.Reset();
    mClock.Reset();
    mAdvanced.Reset();
  }
  mSound.SetReader(nullptr, nullptr, 0);
  {
    vek::AutoLock lock(mFrameLock);
    mReadImage.Reset();
  }
  // Buffers still held by images keep the allocator alive until they go.
  mAllocator->Release();
}

void WindowsMediaSource::StartCommandThread() {
  if (!mMayStart || mThreadStarted) return;
  mThreadStarted =
      mThread.Start(std::make_unique<vek::MemberCallback<WindowsMediaSource, void>>(this, &WindowsMediaSource::Run),
                    vek::Thread::kNormal);
  if (!mThreadStarted) SetState(kSourceFailed);
}

FrameSource* CreateWindowsMediaSource(const SourceURI& inLocator) {
  return new (std::nothrow) WindowsMediaSource(inLocator);
}

void RegisterWindowsMediaSource() {
  RegisterSourceClass("WindowsMedia", [](const SourceURI& inLocator) {
    return std::unique_ptr<FrameSource>(CreateWindowsMediaSource(inLocator));
  });
}

// ---- Command thread ---------------------------------------------------------------------------

void WindowsMediaSource::Shutdown() {
  mStopRequested = true;
  sync::SetEvent(mStopEvent);
  MediaCommand command;
  command.mType = kWMSShutDown;
  PostCommand(command);
}

void WindowsMediaSource::Run() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_SPEED_OVER_MEMORY);
  mThreadId = vek::GetCurrentThreadId();
  Open();
  while (GetState() != kSourceStopping) ProcessCommand(mCommands.Pop());
  // A movie that never opened (or was shut down while opening) still has the callback attached.
  if (!mOpened) DetachCallback();
  CoUninitialize();
  // The owner may delete the source from within this notification: nothing follows it.
  SetState(kSourceStopped);
}

void WindowsMediaSource::ProcessCommand(const MediaCommand& inCommand) {
  switch (inCommand.mType) {
    case kWMSShutDown:
      SetState(kSourceStopping);
      if (mOpened) Close();
      break;
    case kWMSSeek: ProcessSeek(inCommand.mPosition); break;
    case kWMSSetRate: ProcessSetRate(inCommand.mValue.AsDouble(0.0)); break;
    case kWMSSetVolume: ProcessSetVolume(inCommand.mValue.AsDouble(0.0)); break;
    case kWMSStartSound: mSound.StartAudio(); break;
    case kWMSRefreshBuffering: RefreshBufferingProgress(); break;
    default: DebugTrace("WMS: Invalid command type %d", inCommand.mType); break;
  }
}

void WindowsMediaSource::ProcessSeek(vek::MediaPosition inPosition) {
  if (!mOpened || !mSeekable || !mReader || !mAdvanced3) return;
  vek::MediaPosition target = inPosition;

  if (mReaderState == kReaderStarted) {
    bool pause;
    {
      vek::AutoLock lock(mTimelineLock);
      if (mAwaitingFirstSample) {
        ResetStatusEvent(kEventFirstSample);
        vek::AutoUnlock unlock(lock);
        WaitFor(kEventFirstSample, kFirstSampleWaitMs);
      }
      pause = !mAwaitingFirstSample;
    }
    if (pause) PauseReader();
  }
  {
    vek::AutoLock lock(mFrameLock);
    mStatistics.Reset();
    mLastSampleTime = -1.0;
  }
  mSound.StopAudio();

  if (mEndWhilePaused && target.mRelative) {
    // Past the end while looping and paused: a step forward starts again at the beginning.
    target.mRelative = false;
    if (target.mByFrame && target.mFrame > 0) target.mFrame -= 1;
  }
  mEndWhilePaused = false;

  int32_t stepSum;
  double rate, frameRate, positionSeconds;
  int positionFrame;
  bool stepped = false;
  {
    vek::AutoLock lock(mTimelineLock);
    stepSum = mSteps.Sum();
    rate = mRate;
    frameRate = mFrameRate;
    positionSeconds = mPosition.GetSeconds();
    positionFrame = mPosition.mFrame;
    if (IsZero(rate) && target.mByFrame && target.mRelative && target.mFrame >= 1 && target.mFrame <= 10 &&
        stepSum < 20) {
      mSteps.Push(target.mFrame);
      stepped = true;
    } else {
      mSteps.Clear();
    }
  }
  if (stepped) {
    ResumeReader();
    return;
  }

  const auto startRate = [&]() {
    if (!IsZero(rate)) return rate;
    mSteps.Push(1);  // paused: one frame at the new place, then pause again
    return mLastNonZeroRate;
  };

  if (target.mByFrame && mHasFrameCount) {
    int64_t frame = int64_t(target.mFrame) + 1;
    if (target.mRelative) frame += int64_t(stepSum) + positionFrame;
    frame = std::max<int64_t>(frame, 1);
    const double start = startRate();
    {
      vek::AutoLock lock(mTimelineLock);
      mPosition.mFrame = int(std::min<int64_t>(frame, INT32_MAX));
      ToTime(mPosition, mFrameRate);
    }
    ResetStatusEvent(kEventFirstSample);
    mAwaitingFirstSample = false;
    mSound.ResetAudio();
    QWORD first = QWORD(frame), duration = 0;
    const HRESULT hr = mAdvanced3->StartAtPosition(mVideoStream, &first, &duration, WMT_OFFSET_FORMAT_FRAME_NUMBERS,
                                                   float(start), ContextOf(mSound.GetPlayNumber()));
    if (SUCCEEDED(hr)) {
      // A refused start sends no started status: only an accepted one is waited for.
      WaitFor(kEventStarted, sync::kInfinite);
      WaitFor(kEventFirstSample, kFirstSampleWaitMs);
      return;
    }
    if (IsZero(rate)) mSteps.Clear();
  }

  // Time seek.
  if (target.mByFrame && frameRate > 0) target.SetSeconds(target.mFrame / frameRate);
  double ticks = std::trunc(target.GetSeconds() * kTicksPerSecond);
  if (target.mRelative) ticks += std::trunc(positionSeconds * kTicksPerSecond);
  if (!std::isfinite(ticks)) return;
  double end = double(mSound.GetRawDuration());
  if (end <= 0) {
    vek::AutoLock lock(mTimelineLock);
    end = std::trunc(mDuration.GetSeconds() * kTicksPerSecond);
  }
  ticks = std::clamp(ticks, 0.0, std::max(end, 0.0));
  const double start = startRate();
  {
    vek::AutoLock lock(mTimelineLock);
    mPosition.SetSeconds(ticks / kTicksPerSecond);
    ToFrames(mPosition, mFrameRate);
  }
  ResetStatusEvent(kEventFirstSample);
  mAwaitingFirstSample = false;
  mSound.ResetAudio();
  if (SUCCEEDED(mReader->Start(QWORD(ticks), 0, float(start), ContextOf(mSound.GetPlayNumber())))) {
    WaitFor(kEventStarted, sync::kInfinite);
    WaitFor(kEventFirstSample, kFirstSampleWaitMs);
  } else if (IsZero(rate)) {
    mSteps.Clear();
  }
}

void WindowsMediaSource::ProcessSetRate(double inRate) {
  if (!mOpened || !mReader) return;
  const bool zero = IsZero(inRate);
  bool handled = false;
  {
    vek::AutoLock lock(mTimelineLock);
    mRate = inRate;
    if (mSteps.HasSteps()) {
      mSteps.Clear();
      if (zero) {
        // A step was running: let one frame through so that the picture stands where it paused.
        ResetStatusEvent(kEventFirstSample);
        mAwaitingFirstSample = true;
        mSteps.Push(1);
        vek::AutoUnlock unlock(lock);
        WaitFor(kEventFirstSample, kFirstSampleWaitMs);
        handled = true;
      }
    }
  }
  if (zero) {
    if (!handled && mReaderState == kReaderStarted) {
      mSound.StopAudio();
      PauseReader();
    }
    return;
  }

  bool start = true;
  QWORD from = kStartAtCurrentPosition;
  if (mEndWhilePaused) {
    ResetStatusEvent(kEventStarted);
    from = 0;
  } else if (mReaderState == kReaderPaused && inRate == mLastNonZeroRate) {
    ResumeReader();
    if (mSound.HasBuffer()) mSound.StartAudio();
    start = false;
  } else if (mReaderState == kReaderStarted) {
    start = false;
  } else {
    if (mReaderState == kReaderStopped) {
      vek::AutoLock lock(mTimelineLock);
      from = QWORD(std::max(0.0, std::trunc(mPosition.GetSeconds() * kTicksPerSecond)));
    }
    ResetStatusEvent(kEventStarted);
  }
  if (start && SUCCEEDED(mReader->Start(from, 0, float(inRate), ContextOf(mSound.GetPlayNumber()))))
    WaitFor(kEventStarted, sync::kInfinite);
  mEndWhilePaused = false;
  mLastNonZeroRate = inRate;
  mSound.ScheduleAlarm(mSound.GetPlayNumber(), 0);
}

void WindowsMediaSource::ProcessSetVolume(double inVolume) {
  if (!mOpened || !mSound.HasBuffer()) return;
  double decibels = -100.0;
  if (inVolume > 1.0)
    decibels = 0.0;
  else if (inVolume > 1e-5)
    decibels = 20.0 * std::log10(inVolume);
  mSound.GetBuffer()->SetVolume(LONG(decibels * 100.0));
}

void WindowsMediaSource::PauseReader() {
  if (mReader && SUCCEEDED(mReader->Pause())) {
    mReaderState = kReaderPaused;
    mSound.SetClockRunning(false);
  }
}

void WindowsMediaSource::ResumeReader() {
  if (mReader && SUCCEEDED(mReader->Resume())) mReaderState = kReaderStarted;
}

void WindowsMediaSource::Close() {
  mOpened = false;
  mSound.AdvancePlayNumber();  // samples still on their way are let go
  {
    std::lock_guard lock(mInterfaceLock);
    mStream.Reset();
  }
  if (mReader) {
    ResetStatusEvent(kEventClosed);
    if (SUCCEEDED(mReader->Close())) WaitFor(kEventClosed, sync::kInfinite);
  }
  mSound.StopBuffer();
  mSound.SetReader(nullptr, mClock.Get(), DWORD(mAudioOutput));
  {
    std::lock_guard lock(mInterfaceLock);
    mReader.Reset();
    mAdvanced2.Reset();
    mAdvanced3.Reset();
    mProfile.Reset();
    mHeader.Reset();
  }
  DetachCallback();
}

void WindowsMediaSource::DetachCallback() {
  ComPtr<WMSReaderCallback> callback;
  {
    std::lock_guard lock(mInterfaceLock);
    callback = std::move(mCallback);
  }
  if (callback) callback->Detach();
}

bool WindowsMediaSource::WaitFor(int inKey, uint32_t inMilliseconds) {
  const sync::Handle& event = mStatusEvents[inKey];
  if (inKey != kEventOpened) return sync::WaitForOne(event, inMilliseconds) == sync::kWaitObject0;
  return sync::WaitForAny({&event, &mStopEvent}, inMilliseconds) == sync::kWaitObject0;
}

void WindowsMediaSource::ResetStatusEvent(int inKey) { sync::ResetEvent(mStatusEvents[inKey]); }

void WindowsMediaSource::SetStatusEvent(int inKey) { sync::SetEvent(mStatusEvents[inKey]); }

bool WindowsMediaSource::IsRateNonZero() {
  vek::AutoLock lock(mTimelineLock);
  return !IsZero(mRate);
}

bool WindowsMediaSource::IsOnCommandThread() { return vek::GetCurrentThreadId() == mThreadId.load(); }

void WindowsMediaSource::PostStartSound() {
  MediaCommand command;
  command.mType = kWMSStartSound;
  PostCommand(command);
}

int64_t WindowsMediaSource::ClockNow() {
  ComPtr<IWMReaderStreamClock> clock;
  {
    std::lock_guard lock(mInterfaceLock);
    clock = mClock;
  }
  QWORD now = 0;
  if (!clock || FAILED(clock->GetTime(&now))) return 0;
  return int64_t(now);
}

void WindowsMediaSource::SetFailed(uint32_t inCode) {
  {
    std::lock_guard lock(mStatusLock);
    mStatus.SetError(vek::StatusCode(inCode));
    SetLastError(mStatus);
  }
  SetState(kSourceFailed);
}

bool WindowsMediaSource::HasStream() const {
  std::lock_guard lock(mInterfaceLock);
  return bool(mStream);
}

void WindowsMediaSource::RefreshBufferingProgress() {
  if (!mBuffering) return;
  if (!IsOnCommandThread()) {
    MediaCommand command;
    command.mType = kWMSRefreshBuffering;
    PostCommand(command);
    return;
  }
  if (!mOpened || !mAdvanced2) return;
  DWORD percent = 0;
  QWORD buffering = 0;
  if (SUCCEEDED(mAdvanced2->GetBufferProgress(&percent, &buffering))) {
    vek::AutoLock lock(mTimelineLock);
    mBufferingFraction = percent / 100.0;
    mBufferingTime = vek::Duration(vek::Duration::kTicks, double(buffering));
  }
}

// ---- Consumers --------------------------------------------------------------------------------

bool WindowsMediaSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  vek::AutoLock lock(mTimelineLock);
  if (mOpened) outDescriptor = mOutputFormat;
  return outDescriptor.IsValid();
}

int WindowsMediaSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  vek::AutoLock lock(mFrameLock);
  outViews.resize(1);
  mReadSlot = mFrames.AcquireRead(outViews[0], true);
  if (mReadSlot < 0) return -1;
  mReadImage = outViews[0];
  if (mReadSlot != mLastReadSlot) {
    if (mStatistics.mReceived != 0) {
      ++mStatistics.mRead;
      mStatistics.mSkippedByReader = mStatistics.mReceived - mStatistics.mRead;
    }
    mStatistics.mReadSlotTime = mFrames.GetTime(mReadSlot);
    mStatistics.mStreamTimeAtRead = ClockNow();
    mLastReadSlot = mReadSlot;
    mStatistics.mReadPosition = mStatistics.mReadSlotTime;
    double frameRate;
    {
      vek::AutoLock timeline(mTimelineLock);
      frameRate = mFrameRate;
    }
    mStatistics.mReadFrameNumber = int(mStatistics.mReadSlotTime.GetSeconds() * frameRate + 0.5);
  }
  return mLatestFrame;
}

bool WindowsMediaSource::GetFrame(vek::gfx::Image& outImage) {
  vek::AutoLock lock(mFrameLock);
  if (mReadSlot >= 0 && mFrames.GetState(mReadSlot) == vek::gfx::TripleBuffer::kReading) outImage = mReadImage;
  return outImage.GetDescriptor().IsValid();
}

void WindowsMediaSource::ReleaseFrame() {
  vek::AutoLock lock(mFrameLock);
  if (mReadSlot >= 0 && mFrames.GetState(mReadSlot) == vek::gfx::TripleBuffer::kReading) {
    mFrames.Release(mReadSlot);
    mReadImage.Reset();
  }
}

int WindowsMediaSource::GetLatestFrameNumber() {
  vek::AutoLock lock(mFrameLock);
  return mLatestFrame;
}

std::vector<vek::MBString> WindowsMediaSource::GetInfoLines() {
  const double bitrate = GetAttribute(0, kAttributeCurrentBitrate).AsDouble(0.0);
  vek::MBString line;
  line.Format("Bitrate: %0.2fMbps", bitrate / 1048576.0);
  std::lock_guard lock(mInfoLock);
  if (mInfoLines.empty()) mInfoLines.resize(1);
  mInfoLines[0] = line;
  return mInfoLines;
}

void WindowsMediaSource::SetRate(double inRate) {
  MediaCommand command;
  command.mType = kWMSSetRate;
  command.mValue = inRate;
  PostCommand(command);
}

void WindowsMediaSource::Seek(const vek::MediaPosition& inPosition) {
  mEndReached = false;
  MediaCommand command;
  command.mType = kWMSSeek;
  command.mPosition = inPosition;
  {
    vek::AutoLock lock(mTimelineLock);
    command.mFrameRate = mFrameRate;
  }
  PostCommand(command);
}

vek::MediaPosition WindowsMediaSource::GetPosition() {
  vek::AutoLock lock(mTimelineLock);
  return mPosition;
}

bool WindowsMediaSource::IsAtEnd() {
  if (mEndReached) return true;
  vek::AutoLock lock(mTimelineLock);
  return mDurationForced && mPosition.GetSeconds() >= mDuration.GetSeconds();
}

void WindowsMediaSource::SetVolume(double inVolume) {
  MediaCommand command;
  command.mType = kWMSSetVolume;
  command.mValue = inVolume;
  PostCommand(command);
}

bool WindowsMediaSource::GetMovieInfo(FrameStatistics& outStatistics) {
  vek::AutoLock lock(mFrameLock);
  outStatistics = mStatistics;
  return true;
}

bool WindowsMediaSource::GetStreamInfo(PinConnectionInfo&) { return true; }

bool WindowsMediaSource::GetBufferState(int& outOutstanding, int& outCount) {
  if (!mOwnBuffers) return false;
  outCount = mAllocator->GetBufferCount();
  outOutstanding = outCount - mAllocator->GetIdleCount();
  return true;
}

bool WindowsMediaSource::GetBufferingProgress(double& outFraction, vek::Duration& outDuration) {
  if (!mBuffering) return false;
  {
    vek::AutoLock lock(mTimelineLock);
    outFraction = mBufferingFraction;
    outDuration = mBufferingTime;
  }
  RefreshBufferingProgress();
  return true;
}

bool WindowsMediaSource::GetSubtitle(vek::MBString& outText) {
  if (!mSubtitlesLoaded) return false;
  vek::AutoLock lock(mTimelineLock);
  const double milliseconds =
      std::round(mPosition.GetSeconds() * 1000.0) + std::round(mSubtitleDelay.GetSeconds() * 1000.0);
  vek::MediaPosition at;
  at.SetSeconds(milliseconds / 1000.0);
  return mSubtitles.GetText(at, outText);
}

void WindowsMediaSource::SetDelay(const vek::MediaPosition& inDelay) {
  vek::AutoLock lock(mTimelineLock);
  mSubtitleDelay = inDelay;
}

}  // namespace lumora
