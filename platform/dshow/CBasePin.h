// CBasePin: connection (agreeing a media type with the peer), the pin's reference counting through
// its filter, media type enumeration and the segment of the stream. Input and output pins build on
// it (CBaseInputPin, CBaseOutputPin).
#pragma once

#include <string>

#include "platform/com/Unknown.h"
#include "platform/dshow/CritSec.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/MediaType.h"

namespace platform::dshow {

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
  CBasePin(const char* inObjectName, CBaseFilter* inFilter, CCritSec* inLock, HRESULT* outResult,
           LPCOLESTR inName, PIN_DIRECTION inDirection);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;
  // A pin lives as long as its filter: its count is the filter's.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin
  HRESULT Connect(IPin* inReceivePin, const AM_MEDIA_TYPE* inType) override;
  HRESULT ReceiveConnection(IPin* inConnector, const AM_MEDIA_TYPE* inType) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** outPin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* outType) override;
  HRESULT QueryPinInfo(PIN_INFO* outInfo) override;
  HRESULT QueryDirection(PIN_DIRECTION* outDirection) override;
  HRESULT QueryId(LPOLESTR* outId) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* inType) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** outEnum) override;
  HRESULT QueryInternalConnections(IPin** outPins, ULONG* ioCount) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override = 0;
  HRESULT EndFlush() override = 0;
  HRESULT NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) override;

  // IQualityControl: quality messages are not passed on by default.
  HRESULT Notify(IBaseFilter* inSender, Quality inQuality) override;
  HRESULT SetSink(IQualityControl* inSink) override;

  // What a derived pin decides.
  virtual HRESULT CheckMediaType(const CMediaType* inType) = 0;
  // The n-th preferred type; VFW_S_NO_MORE_ITEMS after the last.
  virtual HRESULT GetMediaType(int inPosition, CMediaType* outType);
  virtual HRESULT SetMediaType(const CMediaType* inType);
  virtual HRESULT CheckConnect(IPin* inPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* inReceivePin);
  // The filter goes paused from stopped, or stopped.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME inStart);

  bool IsConnected() const { return mConnected != nullptr; }
  IPin* GetConnected() const { return mConnected; }
  bool IsStopped();
  const CMediaType& CurrentMediaType() const { return mMediaType; }
  CBaseFilter* Filter() const { return mFilter; }
  const std::u16string& PinName() const { return mName; }
  REFERENCE_TIME CurrentStartTime() const { return mSegmentStart; }
  REFERENCE_TIME CurrentStopTime() const { return mSegmentStop; }
  double CurrentRate() const { return mSegmentRate; }

protected:
  HRESULT AgreeMediaType(IPin* inReceivePin, const CMediaType* inType);
  HRESULT TryMediaTypes(IPin* inReceivePin, const CMediaType* inType, IEnumMediaTypes* inEnum);
  HRESULT AttemptConnection(IPin* inReceivePin, const CMediaType* inType);
  void ForgetConnection();

  std::u16string mName;
  CBaseFilter* const mFilter;
  CCritSec* const mLock;
  const PIN_DIRECTION mDirection;
  IPin* mConnected = nullptr;  // held
  CMediaType mMediaType;
  IQualityControl* mQualitySink = nullptr;  // weak
  REFERENCE_TIME mSegmentStart = 0;
  REFERENCE_TIME mSegmentStop = INT64_MAX;
  double mSegmentRate = 1.0;
  // Whether to offer our own types before the peer's when no type is given.
  bool mTryMyTypesFirst = false;
};

}  // namespace platform::dshow
