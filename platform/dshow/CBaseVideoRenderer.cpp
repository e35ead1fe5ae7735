#include "platform/dshow/CBaseVideoRenderer.h"

#include <cmath>

#include "platform/dshow/CRendererInputPin.h"

namespace platform::dshow {

CBaseVideoRenderer::CBaseVideoRenderer(REFCLSID inClsid, const char* inName, IUnknown* inOuter, HRESULT* outResult)
    : CBaseRenderer(inClsid, inName, inOuter, outResult) {}

HRESULT CBaseVideoRenderer::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IQualProp) return GetInterface(static_cast<IQualProp*>(this), outObject);
  if (inIid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), outObject);
  return CBaseRenderer::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT CBaseVideoRenderer::get_FramesDroppedInRenderer(int* outFrames) {
  if (outFrames == nullptr) return E_POINTER;
  std::lock_guard lock(mStatsMutex);
  *outFrames = mFramesDropped;
  return S_OK;
}

HRESULT CBaseVideoRenderer::get_FramesDrawn(int* outFrames) {
  if (outFrames == nullptr) return E_POINTER;
  std::lock_guard lock(mStatsMutex);
  *outFrames = mFramesDrawn;
  return S_OK;
}

HRESULT CBaseVideoRenderer::get_AvgFrameRate(int* outRate) {
  if (outRate == nullptr) return E_POINTER;
  std::lock_guard lock(mStatsMutex);
  // Frames per second x 100 over the span of stream time the drawn frames covered.
  *outRate = 0;
  if (mGaps > 0 && mSumGap > 0.0) *outRate = static_cast<int>(100000.0 * mGaps / mSumGap);
  return S_OK;
}

HRESULT CBaseVideoRenderer::get_Jitter(int* outJitter) {
  if (outJitter == nullptr) return E_POINTER;
  std::lock_guard lock(mStatsMutex);
  *outJitter = 0;
  if (mGaps > 1) {
    const double mean = mSumGap / mGaps;
    *outJitter = static_cast<int>(std::sqrt(std::max(0.0, mSumGapSquared / mGaps - mean * mean)));
  }
  return S_OK;
}

HRESULT CBaseVideoRenderer::get_AvgSyncOffset(int* outOffset) {
  if (outOffset == nullptr) return E_POINTER;
  std::lock_guard lock(mStatsMutex);
  *outOffset = mFramesTimed > 0 ? static_cast<int>(mSumLate / mFramesTimed) : 0;
  return S_OK;
}

HRESULT CBaseVideoRenderer::get_DevSyncOffset(int* outDeviation) {
  if (outDeviation == nullptr) return E_POINTER;
  std::lock_guard lock(mStatsMutex);
  *outDeviation = 0;
  if (mFramesTimed > 1) {
    const double mean = mSumLate / mFramesTimed;
    *outDeviation = static_cast<int>(std::sqrt(std::max(0.0, mSumLateSquared / mFramesTimed - mean * mean)));
  }
  return S_OK;
}

HRESULT CBaseVideoRenderer::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBaseVideoRenderer::SetSink(IQualityControl* inSink) {
  std::lock_guard lock(mStatsMutex);
  mQualitySink = inSink;
  return S_OK;
}

HRESULT CBaseVideoRenderer::OnStartStreaming() {
  std::lock_guard lock(mStatsMutex);
  mFramesDrawn = 0;
  mFramesDropped = 0;
  mFramesTimed = 0;
  mFirstFrameTime = -1;
  mLastFrameTime = -1;
  mSumLate = mSumLateSquared = mSumGap = mSumGapSquared = 0.0;
  mGaps = 0;
  return S_OK;
}

void CBaseVideoRenderer::OnRenderStart(IMediaSample* inSample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  if (FAILED(inSample->GetTime(&start, &end))) return;
  REFERENCE_TIME streamTime = 0;
  const bool clocked = SUCCEEDED(StreamTime(streamTime));
  REFERENCE_TIME late = 0;
  {
    std::lock_guard lock(mStatsMutex);
    if (clocked) {
      late = streamTime - start;
      const double lateMs = late / 10000.0;
      mSumLate += lateMs;
      mSumLateSquared += lateMs * lateMs;
      ++mFramesTimed;
    }
    if (mLastFrameTime >= 0 && start > mLastFrameTime) {
      const double gap = (start - mLastFrameTime) / 10000.0;
      mSumGap += gap;
      mSumGapSquared += gap * gap;
      ++mGaps;
    }
    if (mFirstFrameTime < 0) mFirstFrameTime = start;
    mLastFrameTime = start;
  }
  // More than a frame's worth late (or 30 ms without a duration): ask upstream for less.
  const REFERENCE_TIME threshold = end > start ? end - start : 300000;
  if (clocked && late > threshold) SendQuality(late, start);
}

void CBaseVideoRenderer::OnRenderEnd(IMediaSample*) {
  std::lock_guard lock(mStatsMutex);
  ++mFramesDrawn;
}

void CBaseVideoRenderer::SendQuality(REFERENCE_TIME inLate, REFERENCE_TIME inStart) {
  Quality quality{Famine, 1000, inLate, inStart};
  IQualityControl* sink = nullptr;
  {
    std::lock_guard lock(mStatsMutex);
    sink = mQualitySink;
    if (sink != nullptr) sink->AddRef();
  }
  if (sink == nullptr && m_pInputPin != nullptr) {
    IPin* peer = nullptr;
    if (SUCCEEDED(m_pInputPin->ConnectedTo(&peer)) && peer != nullptr) {
      peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&sink));
      peer->Release();
    }
  }
  if (sink != nullptr) {
    sink->Notify(static_cast<IBaseFilter*>(this), quality);
    sink->Release();
  }
}

}  // namespace platform::dshow
