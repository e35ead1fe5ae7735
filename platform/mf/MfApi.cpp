#include "platform/mf/MfApi.h"

#include <array>
#include <new>

#include "platform/mf/AsyncResultImpl.h"
#include "platform/mf/AttributesImpl.h"
#include "platform/mf/EventQueueImpl.h"
#include "platform/mf/MediaEventImpl.h"
#include "platform/mf/MediaTypeImpl.h"
#include "platform/mf/MemoryBufferImpl.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/PresentationClockImpl.h"
#include "platform/mf/SampleImpl.h"
#include "platform/mf/SystemTimeSourceImpl.h"
#include "platform/mf/WorkQueueRegistry.h"

namespace platform::mf {

namespace {

// Bytes per pixel of each bitmap format code; 0 marks a planar 4:2:0 format (stride = width).
struct StrideFormat {
  uint32_t mCode;
  int mBytesPerPixel;
};
constexpr std::array kStrideFormats = {
    StrideFormat{kFormatCodeRGB8, 1},     StrideFormat{kFormatCodeRGB555, 2}, StrideFormat{kFormatCodeRGB565, 2},
    StrideFormat{kFormatCodeRGB24, 3},    StrideFormat{kFormatCodeRGB32, 4},  StrideFormat{kFormatCodeARGB32, 4},
    StrideFormat{FourCC("YUY2"), 2},      StrideFormat{FourCC("UYVY"), 2},    StrideFormat{FourCC("YVYU"), 2},
    StrideFormat{FourCC("AYUV"), 4},      StrideFormat{FourCC("YV12"), 0},    StrideFormat{FourCC("I420"), 0},
    StrideFormat{FourCC("IYUV"), 0},      StrideFormat{FourCC("NV12"), 0},
};

// Hands a new object out through an out-parameter: E_OUTOFMEMORY when it could not be made.
template <typename Interface, typename Object>
HRESULT HandOut(Object* inObject, Interface** outObject) {
  if (inObject == nullptr) return E_OUTOFMEMORY;
  *outObject = inObject;
  return S_OK;
}

}  // namespace

HRESULT MFStartup(ULONG inVersion, DWORD inFlags) {
  VEK_MF_INJECTION_POINT("MFStartup");
  const ULONG sdk = inVersion >> 16;
  if ((inVersion & 0xFFFF) != MF_API_VERSION || (sdk != 1 && sdk != 2)) return MF_E_BAD_STARTUP_VERSION;
  WorkQueueRegistry::Instance().Startup();
  return S_OK;
}

HRESULT MFShutdown() {
  VEK_MF_INJECTION_POINT("MFShutdown");
  WorkQueueRegistry::Instance().Shutdown();
  return S_OK;
}

HRESULT MFCreateAttributes(IMFAttributes** outAttributes, UINT32 inInitialSize) {
  if (outAttributes == nullptr) return E_POINTER;
  *outAttributes = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateAttributes");
  return HandOut(new (std::nothrow) AttributesImpl, outAttributes);
}

HRESULT MFCreateMediaType(IMFMediaType** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateMediaType");
  return HandOut(new (std::nothrow) MediaTypeImpl, outType);
}

HRESULT MFCreateMediaEvent(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus,
                           const PROPVARIANT* inValue, IMFMediaEvent** outEvent) {
  if (outEvent == nullptr) return E_POINTER;
  *outEvent = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateMediaEvent");
  auto* made = new (std::nothrow) MediaEventImpl(inType, inExtendedType, inStatus, inValue);
  if (made == nullptr) return E_OUTOFMEMORY;
  auto event = ComPtr<MediaEventImpl>::Adopt(made);
  if (FAILED(event->Valid())) return event->Valid();
  *outEvent = event.Detach();
  return S_OK;
}

HRESULT MFCreateMemoryBuffer(DWORD inMaxLength, IMFMediaBuffer** outBuffer) {
  if (outBuffer == nullptr) return E_POINTER;
  *outBuffer = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateMemoryBuffer");
  return HandOut(MemoryBufferImpl::Create(inMaxLength), outBuffer);
}

HRESULT MFCreateSample(IMFSample** outSample) {
  if (outSample == nullptr) return E_POINTER;
  *outSample = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateSample");
  return HandOut(new (std::nothrow) SampleImpl, outSample);
}

HRESULT MFCreateEventQueue(IMFMediaEventQueue** outQueue) {
  if (outQueue == nullptr) return E_POINTER;
  *outQueue = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateEventQueue");
  return HandOut(new (std::nothrow) EventQueueImpl, outQueue);
}

HRESULT MFCreateAsyncResult(IUnknown* inObject, IMFAsyncCallback* inCallback, IUnknown* inState,
                            IMFAsyncResult** outResult) {
  if (outResult == nullptr) return E_POINTER;
  *outResult = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateAsyncResult");
  return HandOut(new (std::nothrow) AsyncResultImpl(inObject, inCallback, inState), outResult);
}

HRESULT MFInvokeCallback(IMFAsyncResult* inResult) {
  if (inResult == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("MFInvokeCallback");
  auto* ours = dynamic_cast<AsyncResultImpl*>(inResult);
  if (ours == nullptr) return E_INVALIDARG;
  ComPtr<IMFAsyncCallback> callback = ours->Callback();
  if (!callback) return E_INVALIDARG;
  DWORD flags = 0;
  DWORD queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  if (FAILED(callback->GetParameters(&flags, &queue))) queue = MFASYNC_CALLBACK_QUEUE_STANDARD;
  WorkQueueRegistry::Instance().PutOrStandard(queue, std::move(callback), ComPtr<IMFAsyncResult>(inResult));
  return S_OK;
}

HRESULT MFPutWorkItem(DWORD inQueue, IMFAsyncCallback* inCallback, IUnknown* inState) {
  if (inCallback == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("MFPutWorkItem");
  auto* made = new (std::nothrow) AsyncResultImpl(nullptr, inCallback, inState);
  if (made == nullptr) return E_OUTOFMEMORY;
  auto result = ComPtr<IMFAsyncResult>::Adopt(made);
  return WorkQueueRegistry::Instance().Put(inQueue, ComPtr<IMFAsyncCallback>(inCallback), std::move(result));
}

HRESULT MFAllocateWorkQueue(DWORD* outQueue) {
  if (outQueue == nullptr) return E_POINTER;
  *outQueue = 0;
  VEK_MF_INJECTION_POINT("MFAllocateWorkQueue");
  *outQueue = WorkQueueRegistry::Instance().Allocate();
  return S_OK;
}

HRESULT MFUnlockWorkQueue(DWORD inQueue) {
  VEK_MF_INJECTION_POINT("MFUnlockWorkQueue");
  return WorkQueueRegistry::Instance().Unlock(inQueue);
}

HRESULT MFCreatePresentationClock(IMFPresentationClock** outClock) {
  if (outClock == nullptr) return E_POINTER;
  *outClock = nullptr;
  VEK_MF_INJECTION_POINT("MFCreatePresentationClock");
  return HandOut(new (std::nothrow) PresentationClockImpl, outClock);
}

HRESULT MFCreateSystemTimeSource(IMFPresentationTimeSource** outTimeSource) {
  if (outTimeSource == nullptr) return E_POINTER;
  *outTimeSource = nullptr;
  VEK_MF_INJECTION_POINT("MFCreateSystemTimeSource");
  return HandOut(new (std::nothrow) SystemTimeSourceImpl, outTimeSource);
}

MFTIME MFGetSystemTime() { return SystemTimeSourceImpl::MonotonicNow(); }

HRESULT MFGetStrideForBitmapInfoHeader(DWORD inFormat, DWORD inWidth, LONG* outStride) {
  if (outStride == nullptr) return E_POINTER;
  *outStride = 0;
  VEK_MF_INJECTION_POINT("MFGetStrideForBitmapInfoHeader");
  for (const StrideFormat& format : kStrideFormats) {
    if (format.mCode != inFormat) continue;
    const int64_t stride = format.mBytesPerPixel == 0
                               ? static_cast<int64_t>(inWidth)
                               : (static_cast<int64_t>(inWidth) * format.mBytesPerPixel + 3) / 4 * 4;
    if (stride > INT32_MAX) return E_INVALIDARG;
    *outStride = static_cast<LONG>(stride);
    return S_OK;
  }
  return MF_E_INVALIDMEDIATYPE;
}

HRESULT MFGetService(IUnknown* inObject, REFGUID inService, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (inObject == nullptr) return E_POINTER;
  VEK_MF_INJECTION_POINT("MFGetService");
  ComPtr<IMFGetService> services;
  if (FAILED(QueryInterfaceAs(inObject, services.ReleaseAndGetAddressOf()))) return MF_E_UNSUPPORTED_SERVICE;
  return services->GetService(inService, inIid, outObject);
}

}  // namespace platform::mf
