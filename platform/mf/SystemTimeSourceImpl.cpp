#include "platform/mf/SystemTimeSourceImpl.h"

#include <cmath>
#include <ctime>

#include "platform/mf/MfInject.h"

namespace platform::mf {

MFTIME SystemTimeSourceImpl::MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<MFTIME>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

SystemTimeSourceImpl::SystemTimeSourceImpl() : SystemTimeSourceImpl(&SystemTimeSourceImpl::MonotonicNow) {}

SystemTimeSourceImpl::SystemTimeSourceImpl(SystemClock inSystemClock) : mSystemClock(std::move(inSystemClock)) {}

MFTIME SystemTimeSourceImpl::TimeAtLocked(MFTIME inSystemTime) const {
  if (mState != MFCLOCK_STATE_RUNNING) return mState == MFCLOCK_STATE_PAUSED ? mBaseTime : 0;
  const double passed = static_cast<double>(inSystemTime - mBaseSystemTime) * mRate;
  return mBaseTime + static_cast<MFTIME>(std::llround(passed));
}

HRESULT SystemTimeSourceImpl::GetClockCharacteristics(DWORD* outCharacteristics) {
  if (outCharacteristics == nullptr) return E_POINTER;
  *outCharacteristics = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ | MFCLOCK_CHARACTERISTICS_FLAG_IS_SYSTEM_CLOCK;
  return S_OK;
}

HRESULT SystemTimeSourceImpl::GetCorrelatedTime(DWORD inReserved, LONGLONG* outClockTime, MFTIME* outSystemTime) {
  if (outClockTime == nullptr || outSystemTime == nullptr) return E_POINTER;
  *outClockTime = 0;
  *outSystemTime = 0;
  VEK_MF_INJECTION_POINT("IMFPresentationTimeSource::GetCorrelatedTime");
  std::lock_guard lock(mMutex);
  const MFTIME now = mSystemClock();
  *outSystemTime = now;
  *outClockTime = TimeAtLocked(now);
  return S_OK;
}

HRESULT SystemTimeSourceImpl::GetContinuityKey(DWORD* outKey) {
  if (outKey == nullptr) return E_POINTER;
  *outKey = 0;
  return S_OK;
}

HRESULT SystemTimeSourceImpl::GetState(DWORD inReserved, MFCLOCK_STATE* outState) {
  if (outState == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outState = mState;
  return S_OK;
}

HRESULT SystemTimeSourceImpl::OnClockStart(MFTIME inSystemTime, LONGLONG inStartOffset) {
  std::lock_guard lock(mMutex);
  const MFTIME start = inStartOffset == PRESENTATION_CURRENT_POSITION ? TimeAtLocked(inSystemTime) : inStartOffset;
  mState = MFCLOCK_STATE_RUNNING;
  mBaseTime = start;
  mBaseSystemTime = inSystemTime;
  return S_OK;
}

HRESULT SystemTimeSourceImpl::OnClockStop(MFTIME inSystemTime) {
  std::lock_guard lock(mMutex);
  mState = MFCLOCK_STATE_STOPPED;
  mBaseTime = 0;
  mBaseSystemTime = inSystemTime;
  return S_OK;
}

HRESULT SystemTimeSourceImpl::OnClockPause(MFTIME inSystemTime) {
  std::lock_guard lock(mMutex);
  mBaseTime = TimeAtLocked(inSystemTime);
  mBaseSystemTime = inSystemTime;
  mState = MFCLOCK_STATE_PAUSED;
  return S_OK;
}

HRESULT SystemTimeSourceImpl::OnClockRestart(MFTIME inSystemTime) {
  std::lock_guard lock(mMutex);
  mBaseTime = TimeAtLocked(inSystemTime);
  mBaseSystemTime = inSystemTime;
  mState = MFCLOCK_STATE_RUNNING;
  return S_OK;
}

HRESULT SystemTimeSourceImpl::OnClockSetRate(MFTIME inSystemTime, float inRate) {
  if (!std::isfinite(inRate) || inRate < 0) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  // The time reached so far stays; the new rate counts from here.
  mBaseTime = TimeAtLocked(inSystemTime);
  mBaseSystemTime = inSystemTime;
  mRate = inRate;
  return S_OK;
}

}  // namespace platform::mf
