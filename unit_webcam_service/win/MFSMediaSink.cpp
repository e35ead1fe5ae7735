#include "unit_webcam_service/win/MFSMediaSink.h"

#include "platform/mf/MfApi.h"
#include "vek/AutoLock.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace lumora {

using namespace platform::com;
using namespace platform::mf;
using vek::AutoLock;

MFSMediaSink::MFSMediaSink(MFSOwner* inOwner, vek::CriticalSection& inSharedLock)
    : mOwner(inOwner), mSharedLock(inSharedLock) {}

MFSMediaSink::~MFSMediaSink() {
  // Stream sinks hold this sink counted until their shutdown, so none is left running here.
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->Shutdown();
}

std::vector<ComPtr<MFSStreamSink>> MFSMediaSink::StreamSinksLocked() {
  std::vector<ComPtr<MFSStreamSink>> sinks;
  sinks.reserve(mStreamSinks.size());
  for (const auto& [identifier, streamSink] : mStreamSinks) sinks.push_back(streamSink);
  return sinks;
}

// ---- IMFMediaSink

HRESULT MFSMediaSink::GetCharacteristics(DWORD* outCharacteristics) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outCharacteristics == nullptr) return E_POINTER;
  *outCharacteristics = MEDIASINK_CAN_PREROLL;
  return S_OK;
}

HRESULT MFSMediaSink::AddStreamSink(DWORD inIdentifier, IMFMediaType*, IMFStreamSink** outStreamSink) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outStreamSink != nullptr) *outStreamSink = nullptr;
  AutoLock owner(mOwnerLock);
  AutoLock shared(mSharedLock);
  if (mStreamSinks.count(inIdentifier) != 0) return MF_E_STREAMSINK_EXISTS;
  auto* made = MFSStreamSink::Create(mOwner, inIdentifier, this, mSharedLock);
  if (made == nullptr) return E_OUTOFMEMORY;
  auto streamSink = ComPtr<MFSStreamSink>::Adopt(made);
  streamSink->SetClock(mClock.Get());
  mStreamSinks.emplace(inIdentifier, streamSink);
  if (outStreamSink == nullptr) return E_POINTER;
  *outStreamSink = streamSink.Detach();
  return S_OK;
}

HRESULT MFSMediaSink::RemoveStreamSink(DWORD inIdentifier) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  ComPtr<MFSStreamSink> removed;
  {
    AutoLock shared(mSharedLock);
    auto found = mStreamSinks.find(inIdentifier);
    if (found == mStreamSinks.end()) return MF_E_INVALIDSTREAMNUMBER;
    removed = std::move(found->second);
    mStreamSinks.erase(found);
  }
  removed->Shutdown();
  return S_OK;
}

HRESULT MFSMediaSink::GetStreamSinkCount(DWORD* outCount) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outCount == nullptr) return E_POINTER;
  AutoLock shared(mSharedLock);
  *outCount = DWORD(mStreamSinks.size());
  return S_OK;
}

HRESULT MFSMediaSink::GetStreamSinkByIndex(DWORD inIndex, IMFStreamSink** outStreamSink) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outStreamSink == nullptr) return E_POINTER;
  *outStreamSink = nullptr;
  AutoLock shared(mSharedLock);
  if (inIndex >= mStreamSinks.size()) return MF_E_INVALIDINDEX;
  auto position = mStreamSinks.begin();
  std::advance(position, inIndex);
  *outStreamSink = ComPtr<IMFStreamSink>(position->second.Get()).Detach();
  return S_OK;
}

HRESULT MFSMediaSink::GetStreamSinkById(DWORD inIdentifier, IMFStreamSink** outStreamSink) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outStreamSink == nullptr) return E_POINTER;
  *outStreamSink = nullptr;
  AutoLock shared(mSharedLock);
  auto found = mStreamSinks.find(inIdentifier);
  if (found == mStreamSinks.end()) return MF_E_INVALIDSTREAMNUMBER;
  *outStreamSink = ComPtr<IMFStreamSink>(found->second.Get()).Detach();
  return S_OK;
}

HRESULT MFSMediaSink::SetPresentationClock(IMFPresentationClock* inClock) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  if (mClock) mClock->RemoveClockStateSink(this);
  mClock = ComPtr<IMFPresentationClock>(inClock);
  if (mClock) {
    ComPtr<IMFPresentationTimeSource> timeSource;
    if (mClock->GetTimeSource(timeSource.ReleaseAndGetAddressOf()) == MF_E_CLOCK_NO_TIME_SOURCE) {
      return MF_E_CLOCK_NO_TIME_SOURCE;
    }
    mClock->AddClockStateSink(this);
  }
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->SetClock(inClock);
  return S_OK;
}

HRESULT MFSMediaSink::GetPresentationClock(IMFPresentationClock** outClock) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outClock == nullptr) return E_POINTER;
  *outClock = nullptr;
  AutoLock shared(mSharedLock);
  if (!mClock) return MF_E_NO_CLOCK;
  return mClock.CopyTo(outClock);
}

HRESULT MFSMediaSink::Shutdown() {
  if (mShutdownBegun.exchange(true)) return MF_E_SHUTDOWN;
  mGuard.RequestShutdown();
  {
    AutoLock owner(mOwnerLock);
    mOwner = nullptr;
  }
  std::map<DWORD, ComPtr<MFSStreamSink>> streamSinks;
  {
    AutoLock shared(mSharedLock);
    streamSinks.swap(mStreamSinks);
  }
  // Outside the shared lock: a stream sink waits for its calls in progress, which may want it.
  for (auto& [identifier, streamSink] : streamSinks) streamSink->Shutdown();
  streamSinks.clear();
  ComPtr<IMFPresentationClock> clock;
  {
    AutoLock shared(mSharedLock);
    clock.Swap(mClock);
    // The clock would otherwise keep this sink alive until its own end.
    if (clock) clock->RemoveClockStateSink(this);
  }
  mGuard.WaitUntilFinished();
  return S_OK;
}

// ---- IMFClockStateSink

HRESULT MFSMediaSink::OnClockStart(MFTIME, LONGLONG inStartOffset) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->ClockStart(inStartOffset);
  return S_OK;
}

HRESULT MFSMediaSink::OnClockStop(MFTIME) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->ClockStop();
  return S_OK;
}

HRESULT MFSMediaSink::OnClockPause(MFTIME) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->ClockPause();
  return S_OK;
}

HRESULT MFSMediaSink::OnClockRestart(MFTIME) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->ClockStart(PRESENTATION_CURRENT_POSITION);
  return S_OK;
}

HRESULT MFSMediaSink::OnClockSetRate(MFTIME, float inRate) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->ClockSetRate(inRate);
  return S_OK;
}

// ---- IMFGetService

HRESULT MFSMediaSink::GetService(REFGUID inService, REFIID inIid, void** outObject) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (inService != MF_RATE_CONTROL_SERVICE) return MF_E_UNSUPPORTED_SERVICE;
  return QueryInterface(inIid, outObject);
}

// ---- IMFMediaSinkPreroll

HRESULT MFSMediaSink::NotifyPreroll(MFTIME inUpcomingStartTime) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  AutoLock shared(mSharedLock);
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->Preroll(inUpcomingStartTime);
  return S_OK;
}

// ---- IMFRateSupport

HRESULT MFSMediaSink::GetSlowestRate(MFRATE_DIRECTION, BOOL, float* outRate) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outRate == nullptr) return E_POINTER;
  *outRate = 0.0f;
  return S_OK;
}

HRESULT MFSMediaSink::GetFastestRate(MFRATE_DIRECTION inDirection, BOOL, float* outRate) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (outRate == nullptr) return E_POINTER;
  *outRate = inDirection == MFRATE_REVERSE ? -FLT_MAX : FLT_MAX;
  return S_OK;
}

HRESULT MFSMediaSink::IsRateSupported(BOOL, float inRate, float* outNearestRate) {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return MF_E_SHUTDOWN;
  if (std::fabs(inRate) > FLT_MAX) {
    if (outNearestRate != nullptr) *outNearestRate = std::signbit(inRate) ? -FLT_MAX : FLT_MAX;
    return MF_E_UNSUPPORTED_RATE;
  }
  if (outNearestRate != nullptr) *outNearestRate = inRate;
  return S_OK;
}

// ---- For the source

void MFSMediaSink::SetOwner(MFSOwner* inOwner) {
  if (inOwner == nullptr) {
    Shutdown();
    return;
  }
  {
    AutoLock owner(mOwnerLock);
    mOwner = inOwner;
  }
  std::vector<ComPtr<MFSStreamSink>> sinks;
  {
    AutoLock shared(mSharedLock);
    sinks = StreamSinksLocked();
  }
  for (auto& streamSink : sinks) streamSink->SetOwner(inOwner);
}

bool MFSMediaSink::GetStreamSink(DWORD inIndex, ComPtr<MFSStreamSink>& outStreamSink) {
  outStreamSink = nullptr;
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return false;
  AutoLock shared(mSharedLock);
  if (inIndex >= mStreamSinks.size()) return false;
  auto position = mStreamSinks.begin();
  std::advance(position, inIndex);
  outStreamSink = position->second;
  return true;
}

void MFSMediaSink::FlushAll() {
  AutoLock guard(mGuard);
  if (mGuard.IsShutdownRequested()) return;
  AutoLock shared(mSharedLock);
  for (auto& [identifier, streamSink] : mStreamSinks) streamSink->Flush();
}

}  // namespace lumora
