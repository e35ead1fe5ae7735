// Seeking, rate and volume as the command thread applies them, and the timeline callers read.
#include "unit_webcam_service/win/DirectShowSourceInternal.h"

namespace lumora {

using namespace dss;

template <class T>
void DirectShowSource<T>::ApplyRate(double inRate) {
  if (!mReader.IsGraphReady() || !mMediaControl) return;
  bool paused = false;
  {
    vek::AutoLock lock(mTimelineLock);
    paused = std::fabs(mRate) <= 1e-6;
    mRate = inRate;
  }
  if (std::fabs(inRate) <= 1e-6) {
    if (!paused && mMediaControl->Pause() == S_FALSE) WaitForGraphState(10);
  } else {
    if (paused && mMediaControl->Run() == S_FALSE) WaitForGraphState(10);
    if (mIsDVD) {
      DVDPlayForwards(inRate);
    } else if (inRate != mRateSent && mMediaSeeking) {
      mRateSent = inRate;
      mMediaSeeking->SetRate(inRate);
    }
  }
  mDVDStepping = -1;
}

template <class T>
void DirectShowSource<T>::ApplySeek(const vek::MediaPosition& inPosition) {
  vek::MediaPosition position = inPosition;
  double frameRate = 0.0;
  double duration = 0.0;
  {
    vek::AutoLock lock(mTimelineLock);
    frameRate = mFrameRate;
    duration = mDuration.GetSeconds();
  }
  auto setBase = [&](double inSeconds) {
    mSeekTarget.Set(vek::Duration::kSeconds, inSeconds);
    if (!mRenderers.empty()) mRenderers.front()->SetPositionBase(mSeekTarget);
  };
  if (position.mByFrame) {
    if (SUCCEEDED(mMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
      LONGLONG target = position.mFrame;
      LONGLONG current = 0;
      if (position.mRelative && SUCCEEDED(mMediaSeeking->GetCurrentPosition(&current))) target += current;
      target = std::max<LONGLONG>(target, 0);
      if (frameRate != 0.0) setBase(double(target) / frameRate);
      mMediaSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      mMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
      return;
    }
    if (frameRate > 1e-6) position.SetSeconds(position.mFrame / frameRate);
  }
  LONGLONG time = std::llround(position.GetSeconds() * 1e7);
  LONGLONG current = 0;
  if (position.mRelative && SUCCEEDED(mMediaSeeking->GetCurrentPosition(&current))) time += current;
  if (frameRate > 0.0) time = std::llround(int(double(time) / 1e7 * frameRate + 0.5) / frameRate * 1e7);
  time = std::max<LONGLONG>(time, 0);
  time = std::min<LONGLONG>(time, std::llround(duration * 1e7));
  setBase(double(time) / 1e7);
  mMediaSeeking->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

template <class T>
void DirectShowSource<T>::ApplyVolume(double inVolume) {
  if (!mReader.IsGraphReady()) return;
  const double level = inVolume > 1.0 ? 0.0 : inVolume > 1e-5 ? 20.0 * std::log10(inVolume) : -100.0;
  for (IBaseFilter* filter : SnapshotFilters()) {
    ComPtr<IBasicAudio> audio;
    if (SUCCEEDED(filter->QueryInterface(IBasicAudio::kIid, reinterpret_cast<void**>(audio.ReleaseAndGetAddressOf()))) &&
        audio)
      audio->put_Volume(long(level * 100.0));
  }
}

template <class T>
void DirectShowSource<T>::FollowPosition() {
  LONGLONG current = 0;
  if (FAILED(mMediaSeeking->GetCurrentPosition(&current))) return;
  vek::AutoLock lock(mTimelineLock);
  mPosition.SetSeconds(double(current) / 1e7);
  mPosition.mFrame = int(std::lround(mPosition.GetSeconds() * mFrameRate));
}

template <class T>
void DirectShowSource<T>::PrepareTiming() {
  if (mIsDVD || !mMediaSeeking || mRenderers.empty()) return;
  LONGLONG frames = 0;
  LONGLONG time = 0;
  if (SUCCEEDED(mMediaSeeking->SetTimeFormat(&TIME_FORMAT_FRAME)) && FAILED(mMediaSeeking->GetDuration(&frames)))
    frames = 0;
  if (SUCCEEDED(mMediaSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)) && FAILED(mMediaSeeking->GetDuration(&time)))
    time = 0;
  const PinConnectionInfo info = mRenderers.front()->GetConnectionInfo();
  double frameRate = 0.0;
  {
    vek::AutoLock lock(mTimelineLock);
    const double seconds = double(time) / 1e7;
    mDuration.SetSeconds(seconds);
    mDuration.mFrame = int(frames);
    if (info.mFrameDuration.GetSeconds() > 1e-6) mFrameRate = 1.0 / info.mFrameDuration.GetSeconds();
    if (mDuration.mFrame != 0) {
      if (std::fabs(mFrameRate) <= 1e-6 && frames > 0 && time > 0) mFrameRate = double(frames) / seconds;
    } else {
      mDuration.mFrame = int(std::lround(seconds * mFrameRate));
    }
    frameRate = mFrameRate;
    if (mSubtitlesLoaded) mSubtitles.ConvertFrameTimes(frameRate);
  }
  if (frameRate > 1e-6) mRenderers.front()->SetStreamFrameRate(frameRate);
  if (GetPath().GetParts(vek::kPathExtension).IsEqual(MBString(".wtv"), true)) ScheduleDurationRefresh();
}

template <class T>
void DirectShowSource<T>::RefreshDuration() {
  if (mIsDVD || !mMediaSeeking || mRenderers.empty()) return;
  LONGLONG time = 0;
  if (FAILED(mMediaSeeking->GetDuration(&time))) return;
  vek::AutoLock lock(mTimelineLock);
  mDuration.SetSeconds(double(time) / 1e7);
  mDuration.mFrame = int(std::lround(mDuration.GetSeconds() * mFrameRate));
}

template <class T>
void DirectShowSource<T>::ScheduleDurationRefresh() {
  vek::TimerQueue::Cancel(mDurationRefreshKey);
  vek::TimerQueue::Schedule(-mDurationRefreshPeriod,
                            std::make_unique<vek::MemberCallback<DirectShowSource<T>, void>>(
                                this, &DirectShowSource<T>::PostDurationRefresh),
                            mDurationRefreshKey);
}

template <class T>
void DirectShowSource<T>::PostDurationRefresh() {
  PostCommand(kDSSRefreshDuration);
}

// ---- The timeline --------------------------------------------------------------------------------

template <class T>
void DirectShowSource<T>::SetRate(double inRate) {
  PostCommand(kDSSSetRate, Variant(inRate));
}

template <class T>
void DirectShowSource<T>::Seek(const vek::MediaPosition& inPosition) {
  mEndReached = false;
  PostCommand(kDSSSeek, inPosition);
}

template <class T>
vek::MediaPosition DirectShowSource<T>::GetPosition() {
  vek::AutoLock lock(mTimelineLock);
  return mPosition;
}

template <class T>
bool DirectShowSource<T>::IsAtEnd() {
  if (mEndReached.load()) return true;
  vek::AutoLock lock(mTimelineLock);
  return mDurationForced && mPosition.GetSeconds() >= mDuration.GetSeconds();
}

template <class T>
bool DirectShowSource<T>::CanSeek() {
  if (!mIsDVD) return true;
  return mTitleTimeKnown.load() && (mProhibitedOperations.load() & (kUopPlayTitleOrAtTime | kUopPlayChapterOrAtTime)) == 0;
}

template <class T>
void DirectShowSource<T>::SetVolume(double inVolume) {
  PostCommand(kDSSSetVolume, Variant(inVolume));
}

template <class T>
bool DirectShowSource<T>::HasDecoderStereoInterface() {
  if (!mGraphBuilder) return false;
  for (IBaseFilter* filter : SnapshotFilters()) {
    ComPtr<IUnknown> stereo;
    if (SUCCEEDED(filter->QueryInterface(kDecoderStereoInterface, reinterpret_cast<void**>(stereo.ReleaseAndGetAddressOf()))) &&
        stereo)
      return true;
  }
  return false;
}

template class DirectShowSource<CBaseRenderer>;
template class DirectShowSource<CBaseVideoRenderer>;

}  // namespace lumora
