// The interfaces of the media session side: the session itself, the source resolver, media sources
// with their presentation and stream descriptors, topologies and their nodes, activation objects,
// the transforms a full topology names, the master volume and property stores.
#pragma once

#include "platform/mf/MfSinkInterfaces.h"
#include "platform/mf/session/MfSessionTypes.h"

namespace platform::mf {

class IMFTopology;

// Read access to keyed values (here: the network source's statistics).
class IPropertyStore : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99");
  virtual HRESULT GetCount(DWORD* outCount) = 0;
  virtual HRESULT GetAt(DWORD inIndex, PROPERTYKEY* outKey) = 0;
  // VT_EMPTY for a key the store does not hold.
  virtual HRESULT GetValue(REFPROPERTYKEY inKey, PROPVARIANT* outValue) = 0;
  virtual HRESULT SetValue(REFPROPERTYKEY inKey, const PROPVARIANT* inValue) = 0;
  virtual HRESULT Commit() = 0;
};

// What a stream of a media source is: its identifier, whether and how it is described, through
// its media-type handler.
class IMFStreamDescriptor : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("56C03D9C-9DBB-45F5-AB4B-D80F47C05938");
  virtual HRESULT GetStreamIdentifier(DWORD* outIdentifier) = 0;
  virtual HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** outHandler) = 0;
};

// The streams of a presentation and which of them play. Attributes: MF_PD_DURATION.
class IMFPresentationDescriptor : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("03CB2711-24D7-4DB6-A17F-F3A7A479A536");
  virtual HRESULT GetStreamDescriptorCount(DWORD* outCount) = 0;
  virtual HRESULT GetStreamDescriptorByIndex(DWORD inIndex, BOOL* outSelected,
                                             IMFStreamDescriptor** outDescriptor) = 0;
  virtual HRESULT SelectStream(DWORD inIndex) = 0;
  virtual HRESULT DeselectStream(DWORD inIndex) = 0;
};

// A media source as the resolver makes it. Each presentation descriptor it hands out is a copy
// with the default selection (the first video and the first audio stream).
class IMFMediaSource : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("279A808D-AEC7-40C8-9C6B-A6B492C78A66");
  virtual HRESULT CreatePresentationDescriptor(IMFPresentationDescriptor** outDescriptor) = 0;
  virtual HRESULT Shutdown() = 0;
};

class IMFSourceResolver : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("FBE5A32D-A497-4B61-BB85-97B1A848A6E3");
  // A local path or a URL; inFlags must ask for a media source.
  virtual HRESULT CreateObjectFromURL(const char16_t* inUrl, DWORD inFlags, IPropertyStore* inProperties,
                                      MF_OBJECT_TYPE* outObjectType, IUnknown** outObject) = 0;
};

// Makes an object on request (the audio renderer is handed to a topology this way).
class IMFActivate : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("7FEE9E9A-4A89-47A6-899C-B6A53A70FB67");
  // The same object on every call until ShutdownObject or DetachObject.
  virtual HRESULT ActivateObject(REFIID inIid, void** outObject) = 0;
  virtual HRESULT ShutdownObject() = 0;
  virtual HRESULT DetachObject() = 0;
};

// One node of a topology: a source stream, a transform or an output, with numbered inputs and
// outputs connected to other nodes. Attributes: the MF_TOPONODE_ keys.
class IMFTopologyNode : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("83CF873A-F6DA-4BC8-823F-BACFD55DC430");
  virtual HRESULT SetObject(IUnknown* inObject) = 0;
  // E_FAIL when the node holds no object.
  virtual HRESULT GetObject(IUnknown** outObject) = 0;
  virtual HRESULT GetNodeType(MF_TOPOLOGY_TYPE* outType) = 0;
  virtual HRESULT GetTopoNodeID(TOPOID* outId) = 0;
  // Connects this node's output to an input of another node (replacing what either had there).
  virtual HRESULT ConnectOutput(DWORD inOutputIndex, IMFTopologyNode* inDownstream, DWORD inInputIndex) = 0;
  virtual HRESULT DisconnectOutput(DWORD inOutputIndex) = 0;
  virtual HRESULT GetInputCount(DWORD* outCount) = 0;
  virtual HRESULT GetOutputCount(DWORD* outCount) = 0;
  // MF_E_NOT_FOUND when nothing is connected there.
  virtual HRESULT GetInput(DWORD inInputIndex, IMFTopologyNode** outUpstream, DWORD* outUpstreamOutput) = 0;
  virtual HRESULT GetOutput(DWORD inOutputIndex, IMFTopologyNode** outDownstream, DWORD* outDownstreamInput) = 0;
};

class IMFTopology : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("83CF873A-F6DA-4BC8-823F-BACFD55DC433");
  virtual HRESULT GetTopologyID(TOPOID* outId) = 0;
  // E_INVALIDARG for a node that is already in the topology.
  virtual HRESULT AddNode(IMFTopologyNode* inNode) = 0;
  virtual HRESULT RemoveNode(IMFTopologyNode* inNode) = 0;
  virtual HRESULT GetNodeCount(WORD* outCount) = 0;
  virtual HRESULT GetNode(WORD inIndex, IMFTopologyNode** outNode) = 0;
};

// A transform of a full topology (a decoder or converter the session put in), as far as it can be
// inspected: its streams and their current media types.
class IMFTransform : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("BF94C121-5B05-4E6F-8000-BA598961414D");
  virtual HRESULT GetStreamCount(DWORD* outInputs, DWORD* outOutputs) = 0;
  // E_NOTIMPL: the streams are numbered from 0.
  virtual HRESULT GetStreamIDs(DWORD inInputSize, DWORD* outInputIds, DWORD inOutputSize, DWORD* outOutputIds) = 0;
  virtual HRESULT GetInputCurrentType(DWORD inStreamId, IMFMediaType** outType) = 0;
  virtual HRESULT GetOutputCurrentType(DWORD inStreamId, IMFMediaType** outType) = 0;
};

// The volume of everything the session plays, 0 to 1.
class IMFSimpleAudioVolume : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("089EDF13-CF71-4338-8D13-9E569DBDC319");
  // E_INVALIDARG outside 0..1.
  virtual HRESULT SetMasterVolume(float inLevel) = 0;
  virtual HRESULT GetMasterVolume(float* outLevel) = 0;
  virtual HRESULT SetMute(BOOL inMute) = 0;
  virtual HRESULT GetMute(BOOL* outMute) = 0;
};

// Plays a topology. Every call that changes the session's state answers at once and completes
// later with its event (a failure completes with the event's status): SetTopology with
// MESessionTopologySet and, when it is ready, MESessionTopologyStatus (MF_TOPOSTATUS_READY); Start
// with MESessionStarted; Pause with MESessionPaused; Stop with MESessionStopped; Close with
// MESessionClosed. The end of the presentation gives MESessionTopologyStatus (MF_TOPOSTATUS_ENDED)
// and MESessionEnded. Services (IMFGetService): MF_RATE_CONTROL_SERVICE (IMFRateControl),
// MR_POLICY_VOLUME_SERVICE (IMFSimpleAudioVolume) and, for a network source,
// MFNETSOURCE_STATISTICS_SERVICE (IPropertyStore).
class IMFMediaSession : public IMFMediaEventGenerator {
public:
  using Base = IMFMediaEventGenerator;
  static constexpr IID kIid = MakeGuid("90377834-21D0-4DEE-8214-BA2E3E6C1127");
  virtual HRESULT SetTopology(DWORD inFlags, IMFTopology* inTopology) = 0;
  // inTimeFormat GUID_NULL (or null): VT_I8 in 100-ns units, or VT_EMPTY for the current position.
  virtual HRESULT Start(const GUID* inTimeFormat, const PROPVARIANT* inStartPosition) = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Close() = 0;
  // Ends the session at once: its event queue and clock shut down, every later call answers
  // MF_E_SHUTDOWN.
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT GetClock(IMFClock** outClock) = 0;
  // The topology with the decoders and converters the session added.
  virtual HRESULT GetFullTopology(DWORD inFlags, TOPOID inTopologyId, IMFTopology** outTopology) = 0;
};

}  // namespace platform::mf
