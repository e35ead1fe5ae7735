// The sink side of a playback topology: media sinks, their stream sinks, the media types a stream
// accepts, and prerolling.
#pragma once

#include "platform/mf/MfClockInterfaces.h"

namespace platform::mf {

class IMFMediaSink;

class IMFMediaTypeHandler : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("E93DCF6C-4B07-4E1E-8123-AA16ED6EADF5");
  // outClosest (may be null) gets a type the handler would take instead, when it proposes one.
  virtual HRESULT IsMediaTypeSupported(IMFMediaType* inType, IMFMediaType** outClosest) = 0;
  virtual HRESULT GetMediaTypeCount(DWORD* outCount) = 0;
  virtual HRESULT GetMediaTypeByIndex(DWORD inIndex, IMFMediaType** outType) = 0;
  virtual HRESULT SetCurrentMediaType(IMFMediaType* inType) = 0;
  virtual HRESULT GetCurrentMediaType(IMFMediaType** outType) = 0;
  virtual HRESULT GetMajorType(GUID* outMajorType) = 0;
};

// One stream of a media sink. It asks for samples with MEStreamSinkRequestSample events and
// reports its state changes as events.
class IMFStreamSink : public IMFMediaEventGenerator {
public:
  using Base = IMFMediaEventGenerator;
  static constexpr IID kIid = MakeGuid("0A97B3CF-8E7C-4A3D-8F8C-0C843DC247FB");
  virtual HRESULT GetMediaSink(IMFMediaSink** outMediaSink) = 0;
  virtual HRESULT GetIdentifier(DWORD* outIdentifier) = 0;
  virtual HRESULT GetMediaTypeHandler(IMFMediaTypeHandler** outHandler) = 0;
  virtual HRESULT ProcessSample(IMFSample* inSample) = 0;
  virtual HRESULT PlaceMarker(MFSTREAMSINK_MARKER_TYPE inType, const PROPVARIANT* inValue,
                              const PROPVARIANT* inContext) = 0;
  virtual HRESULT Flush() = 0;
};

class IMFMediaSink : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("6EF2A660-47C0-4666-B13D-CBB717F2FA2C");
  virtual HRESULT GetCharacteristics(DWORD* outCharacteristics) = 0;
  virtual HRESULT AddStreamSink(DWORD inIdentifier, IMFMediaType* inType, IMFStreamSink** outStreamSink) = 0;
  virtual HRESULT RemoveStreamSink(DWORD inIdentifier) = 0;
  virtual HRESULT GetStreamSinkCount(DWORD* outCount) = 0;
  virtual HRESULT GetStreamSinkByIndex(DWORD inIndex, IMFStreamSink** outStreamSink) = 0;
  virtual HRESULT GetStreamSinkById(DWORD inIdentifier, IMFStreamSink** outStreamSink) = 0;
  virtual HRESULT SetPresentationClock(IMFPresentationClock* inClock) = 0;
  virtual HRESULT GetPresentationClock(IMFPresentationClock** outClock) = 0;
  virtual HRESULT Shutdown() = 0;
};

// A media sink that can be given samples ahead of a start (MEDIASINK_CAN_PREROLL).
class IMFMediaSinkPreroll : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("5DFD4B2A-7674-4110-A4E6-8A68FD5F3688");
  virtual HRESULT NotifyPreroll(MFTIME inUpcomingStartTime) = 0;
};

}  // namespace platform::mf
