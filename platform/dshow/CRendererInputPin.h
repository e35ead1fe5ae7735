// CRendererInputPin: the input pin of a CBaseRenderer; it hands samples, end of stream, flushing,
// segments, connection and media types to its renderer.
#pragma once

#include "platform/dshow/CBaseInputPin.h"

namespace platform::dshow {

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
  CRendererInputPin(CBaseRenderer* inRenderer, HRESULT* outResult, LPCOLESTR inName);

  HRESULT Receive(IMediaSample* inSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) override;
  HRESULT CheckMediaType(const CMediaType* inType) override;
  HRESULT SetMediaType(const CMediaType* inType) override;
  HRESULT CompleteConnect(IPin* inReceivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  CBaseRenderer* Renderer() const { return mRenderer; }

protected:
  CBaseRenderer* const mRenderer;
};

}  // namespace platform::dshow
