#include "platform/dshow/CBaseRenderer.h"

#include "platform/dshow/CRendererInputPin.h"
#include "platform/ks/IKsControl.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"

namespace platform::dshow {

CBaseRenderer::CBaseRenderer(REFCLSID inClsid, const char* inName, IUnknown* inOuter, HRESULT* outResult)
    : CBaseFilter(inName, inOuter, &mInterfaceLock, inClsid) {
  const bool made = sync::CreateEvent(mInterruptEvent, sync::EventReset::Auto, false) == sync::kSuccess &&
                    sync::CreateEvent(mAdviseEvent, sync::EventReset::Auto, false) == sync::kSuccess;
  if (!made && outResult != nullptr) *outResult = E_OUTOFMEMORY;
}

CBaseRenderer::~CBaseRenderer() {
  if (CRendererPosPassThru* position = mPosition.load()) position->NonDelegatingRelease();
  if (mOwnsInputPin) delete m_pInputPin;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMediaSeeking) return GetMediaPositionInterface(inIid, outObject);
  if (inIid == IAMFilterMiscFlags::kIid) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), outObject);
  return CBaseFilter::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID inIid, void** outObject) {
  CAutoLock lock(mInterfaceLock);
  CRendererPosPassThru* position = mPosition.load();
  if (position == nullptr) {
    HRESULT hr = S_OK;
    auto* pin = static_cast<CBasePin*>(GetPin(0));
    if (pin == nullptr) return E_UNEXPECTED;
    position = new CRendererPosPassThru("Renderer seeking", GetOwner(), &hr, static_cast<IPin*>(pin));
    position->NonDelegatingAddRef();
    if (FAILED(hr)) {
      position->NonDelegatingRelease();
      return hr;
    }
    mPosition = position;
  }
  return position->NonDelegatingQueryInterface(inIid, outObject);
}

CBasePin* CBaseRenderer::GetPin(int inIndex) {
  CAutoLock lock(mInterfaceLock);
  if (inIndex != 0) return nullptr;
  if (m_pInputPin == nullptr) {
    HRESULT hr = S_OK;
    m_pInputPin = new CRendererInputPin(this, &hr, u"In");
    mOwnsInputPin = true;
    if (FAILED(hr)) {
      delete m_pInputPin;
      m_pInputPin = nullptr;
      mOwnsInputPin = false;
    }
  }
  return m_pInputPin;
}

void CBaseRenderer::Interrupt() { sync::SetEvent(mInterruptEvent); }

HRESULT CBaseRenderer::Stop() {
  CAutoLock lock(mInterfaceLock);
  if (mState == State_Stopped) return S_OK;
  {
    std::lock_guard render(mRenderMutex);
    mRunState = State_Stopped;
    mReady = false;
    mEndOfStream = false;
    mCompleteSent = false;
    mRunClock = nullptr;
    mRenderChanged.notify_all();
  }
  Interrupt();
  // The pins go inactive after the streaming thread was let go.
  const HRESULT hr = CBaseFilter::Stop();
  if (CRendererPosPassThru* position = mPosition.load()) position->ResetMediaTime();
  OnStopStreaming();
  return hr;
}

HRESULT CBaseRenderer::Pause() {
  CAutoLock lock(mInterfaceLock);
  const FILTER_STATE previous = mState;
  if (previous == State_Paused) return GetState(0, nullptr) == VFW_S_STATE_INTERMEDIATE ? S_FALSE : S_OK;
  if (const HRESULT hr = CBaseFilter::Pause(); FAILED(hr)) return hr;
  CBasePin* input = GetPin(0);
  const bool connected = input != nullptr && input->IsConnected();
  bool ready = true;
  {
    std::lock_guard render(mRenderMutex);
    if (previous == State_Stopped) {
      mEndOfStream = false;
      mCompleteSent = false;
    }
    // From stop or run, the pause completes when a sample is held: one waiting for its time, or
    // the next to arrive. A sample being rendered now is not held.
    mReady = !connected;
    mRunState = State_Paused;
    ready = mReady || mEndOfStream;
    mRenderChanged.notify_all();
  }
  Interrupt();
  if (previous == State_Stopped) OnStartStreaming();
  return ready ? S_OK : S_FALSE;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME inStart) {
  CAutoLock lock(mInterfaceLock);
  if (mState == State_Running) return S_OK;
  if (mState == State_Stopped) {
    if (const HRESULT hr = Pause(); FAILED(hr)) return hr;
  }
  if (const HRESULT hr = CBaseFilter::Run(inStart); FAILED(hr)) return hr;
  {
    std::lock_guard render(mRenderMutex);
    mRunState = State_Running;
    mRunStart = inStart;
    mRunClock = ComPtr<IReferenceClock>(mClock);
    mRenderChanged.notify_all();
  }
  Interrupt();
  // A stream that ended while paused completes as soon as the graph runs.
  SendCompleteIfDue();
  return S_OK;
}

HRESULT CBaseRenderer::GetState(DWORD inMilliseconds, FILTER_STATE* outState) {
  FILTER_STATE state = State();
  if (outState != nullptr) *outState = state;
  if (state != State_Paused) return S_OK;
  std::unique_lock render(mRenderMutex);
  const bool done = mRenderChanged.wait_for(render, std::chrono::milliseconds(inMilliseconds), [&] {
    return mReady || mEndOfStream || mRunState != State_Paused;
  });
  return done ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

void CBaseRenderer::SendCompleteIfDue() {
  bool send = false;
  {
    std::lock_guard render(mRenderMutex);
    if (mRunState == State_Running && mEndOfStream && !mCompleteSent) {
      mCompleteSent = true;
      send = true;
    }
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType*) { return S_OK; }
void CBaseRenderer::OnReceiveFirstSample(IMediaSample*) {}
HRESULT CBaseRenderer::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBaseRenderer::BreakConnect() { return S_OK; }
HRESULT CBaseRenderer::OnStartStreaming() { return S_OK; }
HRESULT CBaseRenderer::OnStopStreaming() { return S_OK; }
void CBaseRenderer::OnRenderStart(IMediaSample*) {}
void CBaseRenderer::OnRenderEnd(IMediaSample*) {}
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) { return S_FALSE; }
HRESULT CBaseRenderer::Active() { return S_OK; }
HRESULT CBaseRenderer::Inactive() { return S_OK; }

HRESULT CBaseRenderer::Receive(IMediaSample* inSample) {
  {
    std::lock_guard render(mRenderMutex);
    if (mEndOfStream) return VFW_E_SAMPLE_REJECTED_EOS;
    if (mRunState == State_Stopped) return VFW_E_WRONG_STATE;
    if (mFlushing) return S_FALSE;
    mInReceive = true;
  }

  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  const bool timed = SUCCEEDED(inSample->GetTime(&start, &end));
  const bool now = ShouldDrawSampleNow(inSample, &start, &end) == S_OK;
  bool render = false;
  for (;;) {
    ComPtr<IReferenceClock> clock;
    REFERENCE_TIME base = 0;
    bool firstWhilePaused = false;
    {
      std::lock_guard lock(mRenderMutex);
      if (mFlushing || mRunState == State_Stopped) break;
      if (mRunState == State_Running) {
        if (!timed || now || !mRunClock) {
          render = true;
          break;
        }
        clock = mRunClock;
        base = mRunStart;
      } else {
        // Held while paused, also when it arrived running and the pause came before its time.
        firstWhilePaused = !mReady;
      }
    }
    if (!clock) {
      if (firstWhilePaused) {
        OnReceiveFirstSample(inSample);
        std::lock_guard lock(mRenderMutex);
        mReady = true;
        mRenderChanged.notify_all();
      }
      // Paused: the sample waits for run, stop or a flush.
      sync::WaitForOne(mInterruptEvent, sync::kInfinite);
      continue;
    }
    REFERENCE_TIME time = 0;
    if (FAILED(clock->GetTime(&time)) || time >= base + start) {
      render = true;
      break;
    }
    ULONG_PTR cookie = 0;
    if (FAILED(clock->AdviseTime(base, start, ks::ToHANDLE(mAdviseEvent), &cookie))) {
      render = true;
      break;
    }
    sync::WaitForAny({&mInterruptEvent, &mAdviseEvent}, sync::kInfinite);
    clock->Unadvise(cookie);
  }

  HRESULT hr = S_OK;
  if (render) {
    if (CRendererPosPassThru* position = mPosition.load(); position != nullptr && timed)
      position->RegisterMediaTime(start, end);
    OnRenderStart(inSample);
    hr = DoRenderSample(inSample);
    OnRenderEnd(inSample);
  }
  std::lock_guard lock(mRenderMutex);
  mInReceive = false;
  mRenderChanged.notify_all();
  return hr;
}

HRESULT CBaseRenderer::EndOfStream() {
  {
    std::lock_guard render(mRenderMutex);
    if (mRunState == State_Stopped) return VFW_E_WRONG_STATE;
    if (mFlushing) return S_OK;
    mEndOfStream = true;
    mRenderChanged.notify_all();
  }
  if (CRendererPosPassThru* position = mPosition.load()) position->EOS();
  SendCompleteIfDue();
  return S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
  {
    std::lock_guard render(mRenderMutex);
    mFlushing = true;
    mEndOfStream = false;
    mCompleteSent = false;
    mRenderChanged.notify_all();
  }
  Interrupt();
  if (CRendererPosPassThru* position = mPosition.load()) position->ResetMediaTime();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  std::unique_lock render(mRenderMutex);
  // The sample that was held leaves before streaming starts again (it saw the flush).
  mRenderChanged.wait(render, [&] { return !mInReceive; });
  mFlushing = false;
  // A paused renderer waits for a new sample again.
  if (mRunState == State_Paused) mReady = false;
  return S_OK;
}

HRESULT CBaseRenderer::NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME, double inRate) {
  if (CRendererPosPassThru* position = mPosition.load()) position->SetSegment(inStart, inRate);
  return S_OK;
}

bool CBaseRenderer::IsEndOfStream() {
  std::lock_guard render(mRenderMutex);
  return mEndOfStream;
}

}  // namespace platform::dshow
