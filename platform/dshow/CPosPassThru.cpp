#include "platform/dshow/CPosPassThru.h"

#include "platform/com/ComPtr.h"

namespace platform::dshow {

CPosPassThru::CPosPassThru(const char* inName, IUnknown* inOuter, HRESULT* outResult, IPin* inInputPin)
    : CUnknown(inName, inOuter), mInputPin(inInputPin) {
  if (outResult != nullptr && inInputPin == nullptr) *outResult = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), outObject);
  return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** outSeeking) {
  *outSeeking = nullptr;
  ComPtr<IPin> peer;
  if (FAILED(mInputPin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) return VFW_E_NOT_CONNECTED;
  if (FAILED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(outSeeking)))) return E_NOTIMPL;
  return S_OK;
}

#define VEK_PASS_THRU(call)                                          \
  IMediaSeeking* seeking = nullptr;                                  \
  if (HRESULT hr = GetPeerSeeking(&seeking); FAILED(hr)) return hr;  \
  const HRESULT result = seeking->call;                              \
  seeking->Release();                                                \
  return result

HRESULT CPosPassThru::GetCapabilities(DWORD* outCapabilities) { VEK_PASS_THRU(GetCapabilities(outCapabilities)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* ioCapabilities) { VEK_PASS_THRU(CheckCapabilities(ioCapabilities)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* inFormat) { VEK_PASS_THRU(IsFormatSupported(inFormat)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* outFormat) { VEK_PASS_THRU(QueryPreferredFormat(outFormat)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* outFormat) { VEK_PASS_THRU(GetTimeFormat(outFormat)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* inFormat) { VEK_PASS_THRU(IsUsingTimeFormat(inFormat)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* inFormat) { VEK_PASS_THRU(SetTimeFormat(inFormat)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* outDuration) { VEK_PASS_THRU(GetDuration(outDuration)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* outStop) { VEK_PASS_THRU(GetStopPosition(outStop)); }
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* outCurrent) { VEK_PASS_THRU(GetCurrentPosition(outCurrent)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* outTarget, const GUID* inTargetFormat, LONGLONG inSource,
                                        const GUID* inSourceFormat) {
  VEK_PASS_THRU(ConvertTimeFormat(outTarget, inTargetFormat, inSource, inSourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* ioCurrent, DWORD inCurrentFlags, LONGLONG* ioStop, DWORD inStopFlags) {
  VEK_PASS_THRU(SetPositions(ioCurrent, inCurrentFlags, ioStop, inStopFlags));
}
HRESULT CPosPassThru::GetPositions(LONGLONG* outCurrent, LONGLONG* outStop) {
  VEK_PASS_THRU(GetPositions(outCurrent, outStop));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* outEarliest, LONGLONG* outLatest) {
  VEK_PASS_THRU(GetAvailable(outEarliest, outLatest));
}
HRESULT CPosPassThru::SetRate(double inRate) { VEK_PASS_THRU(SetRate(inRate)); }
HRESULT CPosPassThru::GetRate(double* outRate) { VEK_PASS_THRU(GetRate(outRate)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* outPreroll) { VEK_PASS_THRU(GetPreroll(outPreroll)); }

#undef VEK_PASS_THRU

CRendererPosPassThru::CRendererPosPassThru(const char* inName, IUnknown* inOuter, HRESULT* outResult,
                                           IPin* inInputPin)
    : CPosPassThru(inName, inOuter, outResult, inInputPin) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* inSample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  const HRESULT hr = inSample->GetTime(&start, &end);
  if (FAILED(hr)) return hr;
  return RegisterMediaTime(start, end);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG inStart, LONGLONG) {
  std::lock_guard lock(mMutex);
  mStartMedia = inStart;
  mTimeValid = true;
  return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
  std::lock_guard lock(mMutex);
  mTimeValid = false;
  return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
  LONGLONG stop = 0;
  if (FAILED(GetStopPosition(&stop))) return ResetMediaTime();
  std::lock_guard lock(mMutex);
  // Stored so that segment start + time x rate gives the stop position.
  mStartMedia = mSegmentRate != 0.0 ? static_cast<LONGLONG>((stop - mSegmentStart) / mSegmentRate) : 0;
  mTimeValid = true;
  return S_OK;
}

void CRendererPosPassThru::SetSegment(REFERENCE_TIME inStart, double inRate) {
  std::lock_guard lock(mMutex);
  mSegmentStart = inStart;
  mSegmentRate = inRate;
  mTimeValid = false;
}

HRESULT CRendererPosPassThru::GetCurrentPosition(LONGLONG* outCurrent) {
  if (outCurrent == nullptr) return E_POINTER;
  GUID format{};
  const bool mediaTime = SUCCEEDED(GetTimeFormat(&format)) && format == TIME_FORMAT_MEDIA_TIME;
  if (mediaTime) {
    std::lock_guard lock(mMutex);
    if (mTimeValid) {
      *outCurrent = mSegmentStart + static_cast<LONGLONG>(static_cast<double>(mStartMedia) * mSegmentRate);
      return S_OK;
    }
  }
  return CPosPassThru::GetCurrentPosition(outCurrent);
}

}  // namespace platform::dshow
