// CBaseVideoRenderer: a CBaseRenderer that keeps the quality statistics of a video renderer
// (IQualProp: frames drawn and dropped, frame rate, jitter, sync offset) and sends quality messages
// upstream when samples arrive late (IQualityControl).
#pragma once

#include "platform/dshow/CBaseRenderer.h"
#include "platform/dshow/FilterInterfaces.h"

namespace platform::dshow {

class CBaseVideoRenderer : public CBaseRenderer, public IQualProp, public IQualityControl {
public:
  CBaseVideoRenderer(REFCLSID inClsid, const char* inName, IUnknown* inOuter, HRESULT* outResult);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  // IQualProp
  HRESULT get_FramesDroppedInRenderer(int* outFrames) override;
  HRESULT get_FramesDrawn(int* outFrames) override;
  HRESULT get_AvgFrameRate(int* outRate) override;
  HRESULT get_Jitter(int* outJitter) override;
  HRESULT get_AvgSyncOffset(int* outOffset) override;
  HRESULT get_DevSyncOffset(int* outDeviation) override;

  // IQualityControl: messages from downstream are not expected; the sink replaces the upstream pin
  // as the receiver of our messages.
  HRESULT Notify(IBaseFilter* inSender, Quality inQuality) override;
  HRESULT SetSink(IQualityControl* inSink) override;

  HRESULT OnStartStreaming() override;
  void OnRenderStart(IMediaSample* inSample) override;
  void OnRenderEnd(IMediaSample* inSample) override;

private:
  void SendQuality(REFERENCE_TIME inLate, REFERENCE_TIME inStart);

  std::mutex mStatsMutex;
  IQualityControl* mQualitySink = nullptr;  // weak, as the graph sets it
  int mFramesDrawn = 0;
  int mFramesDropped = 0;
  int mFramesTimed = 0;
  REFERENCE_TIME mFirstFrameTime = -1;
  REFERENCE_TIME mLastFrameTime = -1;
  double mSumLate = 0.0;          // ms
  double mSumLateSquared = 0.0;   // ms^2
  double mSumGap = 0.0;           // ms between frames
  double mSumGapSquared = 0.0;
  int mGaps = 0;
};

}  // namespace platform::dshow
