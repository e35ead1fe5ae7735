#include "platform/mf/session/MfSessionApi.h"

#include "platform/mf/MfInject.h"
#include "platform/mf/session/AudioOutput.h"
#include "platform/mf/session/AudioRendererActivateImpl.h"
#include "platform/mf/session/AudioRendererImpl.h"
#include "platform/mf/session/MediaSessionImpl.h"
#include "platform/mf/session/SourceResolverImpl.h"
#include "platform/mf/session/TopologyImpl.h"
#include "platform/mf/session/TopologyNodeImpl.h"

namespace platform::mf {

HRESULT MFCreateMediaSession(IMFAttributes*, IMFMediaSession** outSession) {
  if (outSession == nullptr) return E_POINTER;
  *outSession = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateMediaSession");
  return MediaSessionImpl::Create(outSession);
}

HRESULT MFCreateSourceResolver(IMFSourceResolver** outResolver) {
  if (outResolver == nullptr) return E_POINTER;
  *outResolver = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateSourceResolver");
  *outResolver = new SourceResolverImpl;
  return S_OK;
}

HRESULT MFCreateTopology(IMFTopology** outTopology) {
  if (outTopology == nullptr) return E_POINTER;
  *outTopology = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateTopology");
  *outTopology = new TopologyImpl;
  return S_OK;
}

HRESULT MFCreateTopologyNode(MF_TOPOLOGY_TYPE inType, IMFTopologyNode** outNode) {
  if (outNode == nullptr) return E_POINTER;
  *outNode = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateTopologyNode");
  if (inType < MF_TOPOLOGY_OUTPUT_NODE || inType > MF_TOPOLOGY_TEE_NODE) return E_INVALIDARG;
  *outNode = new TopologyNodeImpl(inType);
  return S_OK;
}

HRESULT MFCreateAudioRenderer(IMFAttributes*, IMFMediaSink** outSink) {
  if (outSink == nullptr) return E_POINTER;
  *outSink = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateAudioRenderer");
  gst::ElementPtr output;
  const HRESULT result = OpenAudioOutput(output);
  if (FAILED(result)) return result;
  *outSink = new AudioRendererImpl(std::move(output));
  return S_OK;
}

HRESULT MFCreateAudioRendererActivate(IMFActivate** outActivate) {
  if (outActivate == nullptr) return E_POINTER;
  *outActivate = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateAudioRendererActivate");
  *outActivate = new AudioRendererActivateImpl;
  return S_OK;
}

}  // namespace platform::mf
