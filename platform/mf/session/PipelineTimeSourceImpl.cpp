#include "platform/mf/session/PipelineTimeSourceImpl.h"

#include <cmath>

#include "platform/mf/MfApi.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

void PipelineTimeSourceImpl::SetMapping(MFTIME inBase, MFTIME inRunningBase, double inRate) {
  std::lock_guard lock(mMutex);
  mBase = inBase;
  mRunningBase = inRunningBase;
  mRate = std::isfinite(inRate) && inRate >= 0 ? inRate : 0.0;
}

void PipelineTimeSourceImpl::SetRunningTime(RunningTime inRunningTime) {
  std::lock_guard lock(mMutex);
  mRunningTime = std::move(inRunningTime);
}

MFTIME PipelineTimeSourceImpl::MappedTime() {
  std::lock_guard lock(mMutex);
  return MappedTimeLocked();
}

MFTIME PipelineTimeSourceImpl::MappedTimeLocked() {
  if (!mRunningTime) return mBase;
  const MFTIME running = mRunningTime();
  // A running time behind the base (the pipeline not yet reset after a seek) stands at the base.
  const MFTIME passed = running > mRunningBase ? running - mRunningBase : 0;
  return mBase + static_cast<MFTIME>(std::llround(static_cast<double>(passed) * mRate));
}

HRESULT PipelineTimeSourceImpl::GetClockCharacteristics(DWORD* outCharacteristics) {
  if (outCharacteristics == nullptr) return E_POINTER;
  *outCharacteristics = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::GetCorrelatedTime(DWORD, LONGLONG* outClockTime, MFTIME* outSystemTime) {
  if (outClockTime == nullptr || outSystemTime == nullptr) return E_POINTER;
  *outClockTime = 0;
  *outSystemTime = 0;
  VEK_MF_INJECTION_POINT("IMFPresentationTimeSource::GetCorrelatedTime");
  *outSystemTime = MFGetSystemTime();
  std::lock_guard lock(mMutex);
  *outClockTime = mState == MFCLOCK_STATE_STOPPED || mState == MFCLOCK_STATE_INVALID ? 0 : MappedTimeLocked();
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::GetContinuityKey(DWORD* outKey) {
  if (outKey == nullptr) return E_POINTER;
  *outKey = 0;
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::GetState(DWORD, MFCLOCK_STATE* outState) {
  if (outState == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outState = mState;
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::OnClockStart(MFTIME, LONGLONG) {
  std::lock_guard lock(mMutex);
  mState = MFCLOCK_STATE_RUNNING;
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::OnClockStop(MFTIME) {
  std::lock_guard lock(mMutex);
  mState = MFCLOCK_STATE_STOPPED;
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::OnClockPause(MFTIME) {
  std::lock_guard lock(mMutex);
  mState = MFCLOCK_STATE_PAUSED;
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::OnClockRestart(MFTIME) {
  std::lock_guard lock(mMutex);
  mState = MFCLOCK_STATE_RUNNING;
  return S_OK;
}

HRESULT PipelineTimeSourceImpl::OnClockSetRate(MFTIME, float) { return S_OK; }

}  // namespace platform::mf
