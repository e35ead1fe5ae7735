// The entry points of the media session side: the session, the source resolver, topologies and
// their nodes, the audio renderer and its activation object.
#pragma once

#include "platform/mf/MfApi.h"
#include "platform/mf/session/MfSessionCodes.h"
#include "platform/mf/session/MfSessionGuids.h"
#include "platform/mf/session/MfSessionInterfaces.h"

namespace platform::mf {

// inConfiguration is not used (null is fine).
HRESULT MFCreateMediaSession(IMFAttributes* inConfiguration, IMFMediaSession** outSession);
HRESULT MFCreateSourceResolver(IMFSourceResolver** outResolver);
HRESULT MFCreateTopology(IMFTopology** outTopology);
HRESULT MFCreateTopologyNode(MF_TOPOLOGY_TYPE inType, IMFTopologyNode** outNode);
// Opens the default audio device now: MF_E_NO_AUDIO_PLAYBACK_DEVICE when there is none (a cheap
// test whether sound can be played). inAttributes is not used.
HRESULT MFCreateAudioRenderer(IMFAttributes* inAttributes, IMFMediaSink** outSink);
// The audio renderer made when the session activates it.
HRESULT MFCreateAudioRendererActivate(IMFActivate** outActivate);

}  // namespace platform::mf
