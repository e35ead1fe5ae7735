#include "platform/dshow/CRendererInputPin.h"

#include "platform/dshow/CBaseRenderer.h"

namespace platform::dshow {

CRendererInputPin::CRendererInputPin(CBaseRenderer* inRenderer, HRESULT* outResult, LPCOLESTR inName)
    : CBaseInputPin("Renderer input pin", inRenderer, inRenderer->InterfaceLock(), outResult, inName),
      mRenderer(inRenderer) {}

HRESULT CRendererInputPin::Receive(IMediaSample* inSample) {
  const HRESULT hr = CBaseInputPin::Receive(inSample);
  if (hr != S_OK) return hr;
  return mRenderer->Receive(inSample);
}

HRESULT CRendererInputPin::EndOfStream() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (mFlushing) return S_OK;
  return mRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return mRenderer->BeginFlush();
}

HRESULT CRendererInputPin::EndFlush() {
  const HRESULT hr = mRenderer->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CRendererInputPin::NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) {
  CBaseInputPin::NewSegment(inStart, inStop, inRate);
  return mRenderer->NewSegment(inStart, inStop, inRate);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* inType) { return mRenderer->CheckMediaType(inType); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* inType) {
  if (HRESULT hr = CBaseInputPin::SetMediaType(inType); FAILED(hr)) return hr;
  return mRenderer->SetMediaType(inType);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* inReceivePin) {
  if (HRESULT hr = mRenderer->CompleteConnect(inReceivePin); FAILED(hr)) return hr;
  return CBaseInputPin::CompleteConnect(inReceivePin);
}

HRESULT CRendererInputPin::BreakConnect() {
  if (HRESULT hr = mRenderer->BreakConnect(); FAILED(hr)) return hr;
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Active() { return mRenderer->Active(); }

HRESULT CRendererInputPin::Inactive() {
  mRenderer->Inactive();
  return CBaseInputPin::Inactive();
}

}  // namespace platform::dshow
