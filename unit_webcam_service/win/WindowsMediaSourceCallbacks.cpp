// What the Windows Media source does with the reader's calls: statuses, decoded samples (the video
// path here, the sound in WMSSound) and requests for buffers to decode into. All run on the
// reader's threads, one at a time under the callback object's lock.
#include <cstring>
#include <new>

#include "platform/media/MovieReadLimits.h"
#include "unit_webcam_service/win/AlarmCommand.h"
#include "unit_webcam_service/win/WMSBuffer.h"
#include "unit_webcam_service/win/WMSCommandTypes.h"
#include "unit_webcam_service/win/WMSErrorCodes.h"
#include "unit_webcam_service/win/WindowsMediaSource.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

namespace lumora {

using namespace platform::com;
using namespace platform::wm;

namespace {

int PlaneCount(int32_t inFormat) {
  switch (inFormat) {
    case vek::gfx::PixelFormat_YV12:
    case vek::gfx::PixelFormat_I420:
    case vek::gfx::PixelFormat_I422:
    case vek::gfx::PixelFormat_I444: return 3;
    case vek::gfx::PixelFormat_NV12: return 2;
    default: return 1;
  }
}

}  // namespace

void WindowsMediaSource::OnStatus(WMT_STATUS inStatus, HRESULT inResult, void* inContext) {
  // Any status ends a seek's wait for its first sample.
  if (mAwaitingFirstSample.exchange(false)) SetStatusEvent(kEventFirstSample);

  switch (inStatus) {
    case WMT_ERROR: SetFailed(ecWMSOnStatusError); break;
    case WMT_OPENED: {
      std::lock_guard lock(mStatusLock);
      mStatus.CheckHR(inResult, vek::StatusCode(ecWMSOnStatusOpened));
      break;
    }
    case WMT_BUFFERING_START: mBuffering = true; break;
    case WMT_BUFFERING_STOP: mBuffering = false; break;
    case WMT_EOF:
      if (GetLoop() && !mPictureThisPass.exchange(false)) {
        // A pass through the whole movie gave no picture (its packets decode to nothing, or it
        // is all junk): played again it would give none either, as fast as it can be read.
        {
          std::lock_guard lock(mStatusLock);
          mStatus.CheckHR(platform::media::kNoPictureWithinReach, vek::StatusCode(ecWMSOnStatusError));
          SetLastError(mStatus);
        }
        SetState(kSourceFailed);
      } else if (GetLoop()) {
        double rate, frameRate;
        {
          vek::AutoLock lock(mTimelineLock);
          rate = mRate;
          frameRate = mFrameRate;
        }
        if (IsZero(rate)) {
          mEndWhilePaused = true;
        } else {
          MediaCommand command;
          command.mType = kWMSSeek;
          command.mFrameRate = frameRate;
          PostCommand(command);  // absolute, 0 s, frame 0
        }
      } else {
        mReaderState = kReaderStopped;
        mEndReached = true;
        InvokeFrameCallback();
      }
      break;
    case WMT_END_OF_SEGMENT: mReaderState = kReaderEndOfSegment; break;
    case WMT_STARTED:
      mReaderState = kReaderStarted;
      mAwaitingFirstSample = true;
      break;
    case WMT_STOPPED: mReaderState = kReaderStopped; break;
    case WMT_TIMER:
      if (inContext != nullptr) {
        // The alarm command was handed to the timer by the sound path; the timer's status ends it.
        std::unique_ptr<MediaCommand> command(static_cast<MediaCommand*>(inContext));
        mSound.SetClockRunning(true);
        if (command->mType == kWMSStartSound)
          mSound.StartAudio();
        else if (command->mType == kWMSAlarm)
          mSound.ScheduleAlarm(AlarmCommand::GetSession(*command), AlarmCommand::GetTime(*command));
      }
      break;
    default: break;
  }

  if (mSound.HasBuffer()) {
    const bool started = mReaderState == kReaderStarted;
    if (started && IsRateNonZero() && !mSound.IsPlaying())
      mSound.StartAudio();
    else if (!started && mSound.IsPlaying())
      mSound.StopAudio();
  }

  if (inStatus == WMT_BUFFERING_START) InvokeFrameCallback();
  if (inStatus == WMT_STARTED || inStatus == WMT_BUFFERING_START) {
    RefreshAttributes();
    SetStatusEvent(kEventStarted);
  }
  if (inStatus == WMT_OPENED) SetStatusEvent(kEventOpened);
  if (inStatus == WMT_CLOSED) SetStatusEvent(kEventClosed);
}

void WindowsMediaSource::OnSample(DWORD inOutput, QWORD inTime, QWORD, DWORD inFlags, INSSBuffer* inSample,
                                  void* inContext) {
  if (inSample == nullptr) return;
  vek::AutoLock sound(mSound.GetLock());
  // Samples of a start before the last seek or close.
  if (inContext != ContextOf(mSound.GetPlayNumber())) return;
  const bool video = int64_t(inOutput) == mVideoOutput;
  if (video) mSound.SetClockRunning(true);
  if (video) mPictureThisPass = true;
  const double time = double(inTime) / 10000000.0;
  BYTE* bytes = nullptr;
  DWORD length = 0;
  if (FAILED(inSample->GetBufferAndLength(&bytes, &length)) || bytes == nullptr) return;
  if (video)
    DeliverVideo(time, bytes, length, inSample);
  else if (int64_t(inOutput) == mAudioOutput && mSound.HasBuffer())
    mSound.OnAudioSample(inTime, bytes, length, inFlags);
}

void WindowsMediaSource::DeliverVideo(double inTime, const uint8_t* inBytes, DWORD inLength, INSSBuffer* inSample) {
  bool running = false;
  double rate;
  {
    vek::AutoLock lock(mTimelineLock);
    bool emptied = false;
    running = mSteps.CountDown(emptied) > 0;
    if (emptied) PauseReader();
    rate = mRate;
  }
  // Stepping by n frames shows only the n-th.
  if (running) return;
  if (!IsZero(rate) && mSound.HasBuffer()) mSound.StartAudio();

  ComPtr<INSSBuffer3> properties;
  ComPtr<INSSBuffer>(inSample).As(properties);
  vek::gfx::ImageDescriptor format;
  {
    vek::AutoLock lock(mTimelineLock);
    if (properties) {
      BYTE aspect[2] = {0, 0};
      DWORD size = sizeof aspect;
      if (SUCCEEDED(properties->GetProperty(WM_SampleExtensionGUID_PixelAspectRatio, aspect, &size)) && size >= 2 &&
          aspect[1] != 0)
        mOutputFormat.mPixelAspect = double(aspect[0]) / aspect[1];
    }
    format = mOutputFormat;
  }

  // A sample shorter than a frame is never read past its end, on either path.
  // Only a buffer of our own allocator can be shared; any other goes with the sample.
  const auto* own = dynamic_cast<WMSBuffer*>(inSample);
  if (mOwnBuffers && !mFlipRows && own != nullptr && own->GetAllocator() == mAllocator) {
    if (inLength >= format.GetDataSize()) {
      // Our own buffer: the image shares it (no pixel copy) and keeps it from the allocator.
      vek::gfx::Image image(format, const_cast<uint8_t*>(inBytes), vek::gfx::ImageDataKind_Shared, mAllocator);
      if (image.IsValid()) mFrames.Push(image, vek::Duration(vek::Duration::kSeconds, inTime));
    }
  } else {
    CopySample(format, inTime, inBytes, inLength, mFlipRows);
  }

  double frameRate;
  {
    vek::AutoLock lock(mTimelineLock);
    frameRate = mFrameRate;
  }
  {
    vek::AutoLock lock(mFrameLock);
    ++mLatestFrame;
    if (mLastSampleTime > inTime) {
      mStatistics.Reset();
    } else if (mLastSampleTime >= 0 && frameRate > 0) {
      const int gap = int((inTime - mLastSampleTime) * frameRate + 0.5);
      if (gap > 0) mStatistics.mDropped += gap - 1;
      if (gap > 1) ++mStatistics.mDropEvents;
    }
    ++mStatistics.mReceived;
    mLastSampleTime = inTime;
  }
  InvokeFrameCallback();
  {
    vek::AutoLock lock(mTimelineLock);
    mPosition.SetSeconds(inTime);
    mPosition.mFrame = int(inTime * mFrameRate + 0.5);
  }
  if (mAwaitingFirstSample.exchange(false)) SetStatusEvent(kEventFirstSample);
}

bool WindowsMediaSource::CopySample(const vek::gfx::ImageDescriptor& inFormat, double inTime, const uint8_t* inBytes,
                                    DWORD inLength, bool inFlip) {
  vek::gfx::Image image;
  const int slot = mFrames.AcquireWrite(inFormat, image, false);
  if (slot < 0) return false;
  if (!::VerifyCondition(image.IsValid() && inLength >= image.GetDescriptor().GetDataSize(), __FILE__, __LINE__,
                         "sampleLength >= receiveIm.NumBytes()")) {
    // The slot goes back unfilled, so short samples never use the buffer up.
    mFrames.AbortWrite(slot);
    return false;
  }
  vek::gfx::ImageDescriptor plane0;
  uint8_t* base = nullptr;
  image.GetPlane(0, plane0, base);
  for (int p = 0; p < PlaneCount(inFormat.mFormat); ++p) {
    vek::gfx::ImageDescriptor plane;
    uint8_t* target = nullptr;
    if (!image.GetPlane(p, plane, target) || target == nullptr) continue;
    const uint8_t* source = inBytes + (target - base);
    const size_t rowBytes = size_t(plane.mWidth) * size_t(plane.GetBytesPerPixel());
    const int64_t stride = plane.mStride;
    const int64_t rows = plane.mHeight;
    for (int64_t j = 0; j < rows; ++j)
      std::memcpy(target + j * stride, source + (inFlip ? rows - 1 - j : j) * stride, rowBytes);
  }
  mFrames.SetTime(slot, vek::Duration(vek::Duration::kSeconds, inTime));
  mFrames.Release(slot);
  return true;
}

HRESULT WindowsMediaSource::AllocateForOutput(DWORD inSize, INSSBuffer** outBuffer) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = nullptr;
  void* data = mAllocator->Alloc(inSize);
  if (data == nullptr) return E_OUTOFMEMORY;
  auto* buffer = new (std::nothrow) WMSBuffer(static_cast<BYTE*>(data), inSize, mAllocator);
  if (buffer == nullptr) {
    mAllocator->Free(data);
    return E_OUTOFMEMORY;
  }
  buffer->AddRef();
  *outBuffer = buffer;
  return S_OK;
}

}  // namespace lumora
