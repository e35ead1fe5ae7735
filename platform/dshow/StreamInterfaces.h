// The interfaces between connected pins: pins and their enumerators, media samples, allocators
// and the input side that receives samples.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DShowCodes.h"

namespace platform::dshow {

using ks::AM_MEDIA_TYPE;

enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

inline constexpr size_t MAX_PIN_NAME = 128;

// QueryPinInfo's answer; pFilter carries a reference the caller releases.
struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  OLECHAR achName[MAX_PIN_NAME];
};

class IEnumMediaTypes : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("89C31040-846B-11CE-97D3-00AA0055595A");
  // Each type is allocated with CoTaskMem; the caller frees it with DeleteMediaType.
  virtual HRESULT Next(ULONG inCount, AM_MEDIA_TYPE** outTypes, ULONG* outFetched) = 0;
  virtual HRESULT Skip(ULONG inCount) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** outEnum) = 0;
};

class IPin : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A86891-0AD4-11CE-B03A-0020AF0BA770");
  // Called on an output pin: connect to inReceivePin, with the type when one is given.
  virtual HRESULT Connect(IPin* inReceivePin, const AM_MEDIA_TYPE* inType) = 0;
  // Called on an input pin by the output pin that connects to it.
  virtual HRESULT ReceiveConnection(IPin* inConnector, const AM_MEDIA_TYPE* inType) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** outPin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* outType) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* outInfo) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* outDirection) = 0;
  virtual HRESULT QueryId(LPOLESTR* outId) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* inType) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** outEnum) = 0;
  virtual HRESULT QueryInternalConnections(IPin** outPins, ULONG* ioCount) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME inStart, REFERENCE_TIME inStop, double inRate) = 0;
};

class IEnumPins : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A86892-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT Next(ULONG inCount, IPin** outPins, ULONG* outFetched) = 0;
  virtual HRESULT Skip(ULONG inCount) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** outEnum) = 0;
};

class IMediaSample : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A8689A-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT GetPointer(BYTE** outBuffer) = 0;
  virtual long GetSize() = 0;
  // S_OK with start and end, VFW_S_NO_STOP_TIME with the start only, VFW_E_SAMPLE_TIME_NOT_SET.
  virtual HRESULT GetTime(REFERENCE_TIME* outStart, REFERENCE_TIME* outEnd) = 0;
  virtual HRESULT SetTime(REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd) = 0;
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(BOOL inSyncPoint) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(BOOL inPreroll) = 0;
  virtual long GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(long inLength) = 0;
  // S_OK with a copy the caller deletes (DeleteMediaType), S_FALSE when the type did not change.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** outType) = 0;
  virtual HRESULT SetMediaType(AM_MEDIA_TYPE* inType) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL inDiscontinuity) = 0;
  virtual HRESULT GetMediaTime(LONGLONG* outStart, LONGLONG* outEnd) = 0;
  virtual HRESULT SetMediaTime(LONGLONG* inStart, LONGLONG* inEnd) = 0;
};

inline constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHResult(0x00040270);

struct AM_SAMPLE2_PROPERTIES {
  DWORD cbData;
  DWORD dwTypeSpecificFlags;
  DWORD dwSampleFlags;
  LONG lActual;
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStreamId;
  AM_MEDIA_TYPE* pMediaType;
  BYTE* pbBuffer;
  LONG cbBuffer;
};

class IMediaSample2 : public IMediaSample {
public:
  using Base = IMediaSample;
  static constexpr IID kIid = MakeGuid("36B73884-C2C8-11CF-8B46-00805F6CEF60");
  // Copies the first inSize bytes of the properties (cbData is set to what was copied).
  virtual HRESULT GetProperties(DWORD inSize, BYTE* outProperties) = 0;
  virtual HRESULT SetProperties(DWORD inSize, const BYTE* inProperties) = 0;
};

struct ALLOCATOR_PROPERTIES {
  long cBuffers;
  long cbBuffer;
  long cbAlign;
  long cbPrefix;
};

class IMemAllocator : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A8689C-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* inRequest, ALLOCATOR_PROPERTIES* outActual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* outProperties) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  // Waits for a free buffer unless AM_GBF_NOWAIT; a decommit ends the wait (VFW_E_NOT_COMMITTED).
  virtual HRESULT GetBuffer(IMediaSample** outSample, REFERENCE_TIME* inStart, REFERENCE_TIME* inEnd,
                            DWORD inFlags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* inSample) = 0;
};

class IMemInputPin : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("56A8689D-0AD4-11CE-B03A-0020AF0BA770");
  virtual HRESULT GetAllocator(IMemAllocator** outAllocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* inAllocator, BOOL inReadOnly) = 0;
  virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* outProperties) = 0;
  virtual HRESULT Receive(IMediaSample* inSample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** inSamples, long inCount, long* outProcessed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;
};

inline constexpr IID IID_IPin = IPin::kIid;
inline constexpr IID IID_IEnumPins = IEnumPins::kIid;
inline constexpr IID IID_IEnumMediaTypes = IEnumMediaTypes::kIid;
inline constexpr IID IID_IMediaSample = IMediaSample::kIid;
inline constexpr IID IID_IMediaSample2 = IMediaSample2::kIid;
inline constexpr IID IID_IMemAllocator = IMemAllocator::kIid;
inline constexpr IID IID_IMemInputPin = IMemInputPin::kIid;

}  // namespace platform::dshow
