#include "unit_webcam_service/sources/AnimatedSourceImpl.h"

#include "vek/AutoLock.h"
#include "vek/TimerQueue.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace lumora {

bool AnimatedSourceImpl::IsZero(double inValue) { return std::fabs(inValue) <= std::max(1e-6, DBL_EPSILON); }

double AnimatedSourceImpl::ClockSeconds() { return vek::TimerQueue::Now() / 1000.0; }

void AnimatedSourceImpl::UpdatePosition() {
  const double now = ClockSeconds();
  double time = 0.0;
  if (!IsZero(mLastUpdate)) {
    time = mPosition.GetSeconds() + (now - mLastUpdate) * mRate;
    if (!IsZero(mRate)) WrapPosition(time);
  }
  mPosition.SetSeconds(time);
  mLastUpdate = now;
  mPosition.mFrame = static_cast<int>(time * mFrameRate + 0.001);
}

void AnimatedSourceImpl::WrapPosition(double& ioTime) {
  const double end = GetDuration().GetSeconds() - 1e-6;
  if (mLoop && end > 0) {
    if (ioTime > end) ioTime = std::fmod(ioTime, end);
    while (ioTime < 0) ioTime += end;
  } else if (ioTime > end) {
    ioTime = end;
  } else if (ioTime < 0) {
    ioTime = 0;
  }
}

void AnimatedSourceImpl::SetDuration(const vek::MediaPosition& inDuration, bool inForce) {
  vek::AutoLock lock(mTimelineLock);
  if (!IsZero(mDuration.GetSeconds()) && !inForce) return;
  mDuration = inDuration;
  if (inDuration.mByFrame && mFrameRate > 0) mDuration.SetSeconds(inDuration.mFrame / mFrameRate);
  if (IsZero(mFrameRate) && mDuration.GetSeconds() > 0) mFrameRate = 1.0 / mDuration.GetSeconds();
  mDurationForced = inForce;
}

void AnimatedSourceImpl::SetFrameRate(double inRate, bool inForce) {
  vek::AutoLock lock(mTimelineLock);
  // A rate found by the source does not replace one that is already known, unless forced.
  if (mFrameRate <= 0 || inForce) mFrameRate = inRate;
}

vek::MediaPosition AnimatedSourceImpl::GetDuration() {
  vek::AutoLock lock(mTimelineLock);
  return mDuration;
}

double AnimatedSourceImpl::GetFrameRate() {
  vek::AutoLock lock(mTimelineLock);
  return mFrameRate;
}

void AnimatedSourceImpl::SetRate(double inRate) {
  vek::AutoLock lock(mTimelineLock);
  UpdatePosition();
  mRate = inRate;
}

double AnimatedSourceImpl::GetRate() {
  vek::AutoLock lock(mTimelineLock);
  return mRate;
}

void AnimatedSourceImpl::Seek(const vek::MediaPosition& inPosition) {
  {
    vek::AutoLock lock(mTimelineLock);
    double time = inPosition.GetSeconds();
    if (inPosition.mByFrame && mFrameRate > 0) time = inPosition.mFrame / mFrameRate;
    if (inPosition.mRelative) time += mPosition.GetSeconds();
    WrapPosition(time);
    mPosition.SetSeconds(time);
    mLastUpdate = ClockSeconds();
  }
  // Outside the timeline lock: a consumer's frame callback reads the position and frames, which
  // take that lock, possibly on another thread.
  InvokeFrameCallback();
}

vek::MediaPosition AnimatedSourceImpl::GetPosition() {
  vek::AutoLock lock(mTimelineLock);
  UpdatePosition();
  return mPosition;
}

bool AnimatedSourceImpl::IsAtEnd() {
  vek::AutoLock lock(mTimelineLock);
  UpdatePosition();
  const double end = mDuration.GetSeconds() - 2e-6;
  return !IsZero(mRate) && !mLoop && end > 0 && end <= mPosition.GetSeconds();
}

void AnimatedSourceImpl::SetPositionCallback(std::unique_ptr<vek::VirtualCallback<void>> inCallback) {
  vek::AutoLock lock(mPositionCallbackMutex);
  mPositionCallback = std::move(inCallback);
}

void AnimatedSourceImpl::InvokePositionCallback() {
  vek::AutoLock lock(mPositionCallbackMutex);
  if (mPositionCallback) mPositionCallback->Invoke();
}

void AnimatedSourceImpl::ScheduleNextFrame(double inSeconds) {
  if (IsZero(GetRate())) return;
  double seconds = inSeconds;
  if (seconds < 0) {
    const double frameRate = GetFrameRate();
    seconds = frameRate > 0 ? 1.0 / frameRate : 0.0;
  }
  ScheduleFrameCallback(seconds);
}

}  // namespace lumora
