// The entry points of the media layer: start-up, making its objects, work items and callbacks,
// services, bitmap strides, and the helpers for packed attribute pairs.
#pragma once

#include "platform/mf/FailureInjection.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/MfEventTypes.h"
#include "platform/mf/MfGuids.h"
#include "platform/mf/MfSinkInterfaces.h"

namespace platform::mf {

// Counted: the last MFShutdown runs every work item and callback still queued before it returns.
// The layer's objects work without a start-up as well. MF_E_BAD_STARTUP_VERSION unless the
// version's lower half is MF_API_VERSION and its upper half 1 or 2.
HRESULT MFStartup(ULONG inVersion, DWORD inFlags = MFSTARTUP_FULL);
HRESULT MFShutdown();

HRESULT MFCreateAttributes(IMFAttributes** outAttributes, UINT32 inInitialSize);
HRESULT MFCreateMediaType(IMFMediaType** outType);
// inValue (may be null) is copied into the event.
HRESULT MFCreateMediaEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                           const PROPVARIANT* inValue, IMFMediaEvent** outEvent);
// Zero-filled memory of inMaxLength bytes, current length 0.
HRESULT MFCreateMemoryBuffer(DWORD inMaxLength, IMFMediaBuffer** outBuffer);
HRESULT MFCreateSample(IMFSample** outSample);
HRESULT MFCreateEventQueue(IMFMediaEventQueue** outQueue);

// Asynchronous results and work items. A callback runs on the work queue its GetParameters names
// (the standard queue when it does not say, or names a queue that is gone).
HRESULT MFCreateAsyncResult(IUnknown* inObject, IMFAsyncCallback* inCallback, IUnknown* inState,
                            IMFAsyncResult** outResult);
// Invokes the callback of a result made by MFCreateAsyncResult on its work queue.
HRESULT MFInvokeCallback(IMFAsyncResult* inResult);
HRESULT MFPutWorkItem(DWORD inQueue, IMFAsyncCallback* inCallback, IUnknown* inState);
// A queue of one thread: its items run one after another, in order.
HRESULT MFAllocateWorkQueue(DWORD* outQueue);
// Ends an allocated queue once its items have run.
HRESULT MFUnlockWorkQueue(DWORD inQueue);

HRESULT MFCreatePresentationClock(IMFPresentationClock** outClock);
HRESULT MFCreateSystemTimeSource(IMFPresentationTimeSource** outTimeSource);
// The monotonic system clock in 100-ns units.
MFTIME MFGetSystemTime();

// The row stride in bytes of a bitmap of a format code (the first 32 bits of a subtype: a bitmap
// format number or a four-character code) and width: packed rows rounded up to 4 bytes, planar
// 4:2:0 formats the width of their luma plane. MF_E_INVALIDMEDIATYPE for a format the layer does
// not know.
HRESULT MFGetStrideForBitmapInfoHeader(DWORD inFormat, DWORD inWidth, LONG* outStride);

// The object's IMFGetService asked for a service.
HRESULT MFGetService(IUnknown* inObject, REFGUID inService, REFIID inIid, void** outObject);

// Pairs packed into one 64-bit attribute (the first value in the upper half).
inline HRESULT MFGetAttributeSize(IMFAttributes* inAttributes, REFGUID inKey, UINT32* outWidth, UINT32* outHeight) {
  UINT64 packed = 0;
  HRESULT result = inAttributes->GetUINT64(inKey, &packed);
  Unpack2UINT32AsUINT64(packed, outWidth, outHeight);
  return result;
}
inline HRESULT MFSetAttributeSize(IMFAttributes* inAttributes, REFGUID inKey, UINT32 inWidth, UINT32 inHeight) {
  return inAttributes->SetUINT64(inKey, Pack2UINT32AsUINT64(inWidth, inHeight));
}
inline HRESULT MFGetAttributeRatio(IMFAttributes* inAttributes, REFGUID inKey, UINT32* outNumerator,
                                   UINT32* outDenominator) {
  return MFGetAttributeSize(inAttributes, inKey, outNumerator, outDenominator);
}
inline HRESULT MFSetAttributeRatio(IMFAttributes* inAttributes, REFGUID inKey, UINT32 inNumerator,
                                   UINT32 inDenominator) {
  return MFSetAttributeSize(inAttributes, inKey, inNumerator, inDenominator);
}
// The value, or inDefault when it cannot be read.
inline UINT32 MFGetAttributeUINT32(IMFAttributes* inAttributes, REFGUID inKey, UINT32 inDefault) {
  UINT32 value = 0;
  return SUCCEEDED(inAttributes->GetUINT32(inKey, &value)) ? value : inDefault;
}
inline UINT64 MFGetAttributeUINT64(IMFAttributes* inAttributes, REFGUID inKey, UINT64 inDefault) {
  UINT64 value = 0;
  return SUCCEEDED(inAttributes->GetUINT64(inKey, &value)) ? value : inDefault;
}

}  // namespace platform::mf
