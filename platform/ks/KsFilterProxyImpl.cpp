#include "platform/ks/KsFilterProxyImpl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/ClassTable.h"
#include "platform/com/NtStatus.h"
#include "platform/registry/WideText.h"

namespace platform::ks {

namespace {

// Reads a text value of the bag; empty when it is missing or not text.
std::u16string ReadText(IPropertyBag* inBag, const char16_t* inName) {
  VARIANT value;
  VariantInit(&value);
  std::u16string text;
  if (SUCCEEDED(inBag->Read(inName, &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
    text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  }
  VariantClear(&value);
  return text;
}

// What the caller learns of a request: the answer's size for a success and for a size query
// (STATUS_BUFFER_OVERFLOW, a warning that carries the size), nothing for an error.
HRESULT Result(NTSTATUS inStatus, ULONG inInformation, ULONG* outReturned) {
  if (outReturned != nullptr) {
    *outReturned = (NT_SUCCESS(inStatus) || inStatus == STATUS_BUFFER_OVERFLOW) ? inInformation : 0;
  }
  return HResultFromNtStatus(inStatus);
}

}  // namespace

KsFilterProxyImpl::KsFilterProxyImpl(std::unique_ptr<KsClient> inOpening) : mOpening(std::move(inOpening)) {}

std::shared_ptr<KsClient> KsFilterProxyImpl::Opening() const {
  std::lock_guard lock(mMutex);
  return mOpening;
}

HRESULT KsFilterProxyImpl::GetClassID(CLSID* outClassId) {
  if (outClassId == nullptr) return E_POINTER;
  *outClassId = CLSID_Proxy;
  return S_OK;
}

HRESULT KsFilterProxyImpl::QueryInterface(REFIID inIid, void** outObject) {
  if (inIid == dialog::IID_ISpecifyPropertyPages) {
    std::lock_guard lock(mMutex);
    if (mPages.empty()) {
      if (outObject != nullptr) *outObject = nullptr;
      return outObject != nullptr ? E_NOINTERFACE : E_POINTER;
    }
  }
  return ComObject::QueryInterface(inIid, outObject);
}

HRESULT KsFilterProxyImpl::GetPages(dialog::CAUUID* outPages) {
  std::lock_guard lock(mMutex);
  return dshow::CopyPages(mPages, outPages);
}

HRESULT KsFilterProxyImpl::InitNew() { return S_OK; }

HRESULT KsFilterProxyImpl::Load(IPropertyBag* inBag, IErrorLog*) {
  if (inBag == nullptr) return E_POINTER;
  if (Opening()) return E_UNEXPECTED;
  if (ReadText(inBag, u"Transport") != u"ks") return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
  std::u16string endpoint = ReadText(inBag, u"Endpoint");
  if (endpoint.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  NTSTATUS status = STATUS_SUCCESS;
  std::unique_ptr<KsClient> opening = KsClient::Connect(registry::ToUtf8(endpoint), &status);
  if (!opening) return HResultFromNtStatus(NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status);
  std::lock_guard lock(mMutex);
  if (mOpening) return E_UNEXPECTED;  // another thread loaded it meanwhile
  mOpening = std::move(opening);
  mName = ReadText(inBag, u"FriendlyName");
  mPages = dshow::ReadPageList(inBag);
  return S_OK;
}

HRESULT KsFilterProxyImpl::Save(IPropertyBag*, BOOL, BOOL) { return E_NOTIMPL; }

HRESULT KsFilterProxyImpl::Stop() {
  std::lock_guard lock(mMutex);
  mState = dshow::State_Stopped;
  return S_OK;
}

HRESULT KsFilterProxyImpl::Pause() {
  std::lock_guard lock(mMutex);
  mState = dshow::State_Paused;
  return S_OK;
}

HRESULT KsFilterProxyImpl::Run(REFERENCE_TIME) {
  std::lock_guard lock(mMutex);
  mState = dshow::State_Running;
  return S_OK;
}

HRESULT KsFilterProxyImpl::GetState(DWORD, dshow::FILTER_STATE* outState) {
  if (outState == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outState = mState;
  return S_OK;
}

HRESULT KsFilterProxyImpl::SetSyncSource(dshow::IReferenceClock* inClock) {
  std::lock_guard lock(mMutex);
  mClock = ComPtr<dshow::IReferenceClock>(inClock);
  return S_OK;
}

HRESULT KsFilterProxyImpl::GetSyncSource(dshow::IReferenceClock** outClock) {
  if (outClock == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  return mClock.CopyTo(outClock);
}

HRESULT KsFilterProxyImpl::EnumPins(dshow::IEnumPins** outEnum) {
  if (outEnum == nullptr) return E_POINTER;
  *outEnum = nullptr;
  return E_NOTIMPL;
}

HRESULT KsFilterProxyImpl::FindPin(LPCOLESTR, dshow::IPin** outPin) {
  if (outPin == nullptr) return E_POINTER;
  *outPin = nullptr;
  return dshow::VFW_E_NOT_FOUND;
}

HRESULT KsFilterProxyImpl::QueryFilterInfo(dshow::FILTER_INFO* outInfo) {
  if (outInfo == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  size_t length = std::min(mName.size(), dshow::MAX_FILTER_NAME - 1);
  std::copy_n(mName.data(), length, outInfo->achName);
  outInfo->achName[length] = u'\0';
  outInfo->pGraph = nullptr;
  return S_OK;
}

HRESULT KsFilterProxyImpl::JoinFilterGraph(dshow::IFilterGraph* inGraph, LPCOLESTR inName) {
  // Leaving a graph is always fine; joining one is not, the proxy's pins being no DirectShow pins.
  if (inGraph != nullptr) return E_NOTIMPL;
  return S_OK;
}

HRESULT KsFilterProxyImpl::QueryVendorInfo(LPOLESTR* outVendorInfo) {
  if (outVendorInfo == nullptr) return E_POINTER;
  *outVendorInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT KsFilterProxyImpl::Request(REFGUID inSet, DWORD inId, ULONG inFlags, const void* inInstanceData,
                                   DWORD inInstanceLength, void* ioData, DWORD inDataLength, ULONG* outReturned) {
  if (outReturned != nullptr) *outReturned = 0;
  if ((inInstanceLength != 0 && inInstanceData == nullptr) || (inDataLength != 0 && ioData == nullptr)) {
    return E_POINTER;
  }
  std::shared_ptr<KsClient> opening = Opening();
  if (!opening) return E_UNEXPECTED;
  if (inInstanceLength > (16u << 20)) return E_INVALIDARG;
  // The identifier with the instance data behind it, 8-byte aligned as the driver expects.
  std::vector<uint64_t> request((sizeof(KSPROPERTY) + inInstanceLength + 7) / 8);
  auto* property = reinterpret_cast<KSPROPERTY*>(request.data());
  property->Set = inSet;
  property->Id = inId;
  property->Flags = inFlags;
  if (inInstanceLength != 0) std::memcpy(property + 1, inInstanceData, inInstanceLength);
  ULONG information = 0;
  NTSTATUS status = opening->Property(property, sizeof(KSPROPERTY) + inInstanceLength, ioData, inDataLength,
                                      &information);
  return Result(status, information, outReturned);
}

HRESULT KsFilterProxyImpl::Set(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength,
                               void* inPropertyData, DWORD inDataLength) {
  return Request(inSet, inId, KSPROPERTY_TYPE_SET, inInstanceData, inInstanceLength, inPropertyData, inDataLength,
                 nullptr);
}

HRESULT KsFilterProxyImpl::Get(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength,
                               void* outPropertyData, DWORD inDataLength, DWORD* outBytesReturned) {
  ULONG returned = 0;
  HRESULT hr = Request(inSet, inId, KSPROPERTY_TYPE_GET, inInstanceData, inInstanceLength, outPropertyData,
                       inDataLength, &returned);
  if (outBytesReturned != nullptr) *outBytesReturned = returned;
  return hr;
}

HRESULT KsFilterProxyImpl::QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) {
  if (outTypeSupport == nullptr) return E_POINTER;
  *outTypeSupport = 0;
  ULONG access = 0;
  ULONG returned = 0;
  HRESULT hr = Request(inSet, inId, KSPROPERTY_TYPE_BASICSUPPORT, nullptr, 0, &access, sizeof access, &returned);
  if (FAILED(hr)) return hr;
  if (returned < sizeof access) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  *outTypeSupport = access & (KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
  return S_OK;
}

HRESULT KsFilterProxyImpl::KsProperty(PKSPROPERTY inProperty, ULONG inPropertyLength, void* ioPropertyData,
                                      ULONG inDataLength, ULONG* outBytesReturned) {
  if (outBytesReturned != nullptr) *outBytesReturned = 0;
  if (inProperty == nullptr || inPropertyLength < sizeof(KSPROPERTY)) return E_INVALIDARG;
  if (inDataLength != 0 && ioPropertyData == nullptr) return E_POINTER;
  std::shared_ptr<KsClient> opening = Opening();
  if (!opening) return E_UNEXPECTED;
  ULONG information = 0;
  NTSTATUS status = opening->Property(inProperty, inPropertyLength, ioPropertyData, inDataLength, &information);
  return Result(status, information, outBytesReturned);
}

HRESULT KsFilterProxyImpl::KsMethod(PKSMETHOD, ULONG, void*, ULONG, ULONG* outBytesReturned) {
  // The host dispatches no method sets: every set is unknown.
  if (outBytesReturned != nullptr) *outBytesReturned = 0;
  return HResultFromNtStatus(STATUS_PROPSET_NOT_FOUND);
}

HRESULT KsFilterProxyImpl::KsEvent(PKSEVENT inEvent, ULONG inEventLength, void* ioEventData, ULONG inDataLength,
                                   ULONG* outBytesReturned) {
  if (outBytesReturned != nullptr) *outBytesReturned = 0;
  if (ioEventData == nullptr || inDataLength < sizeof(KSEVENTDATA)) return E_INVALIDARG;
  std::shared_ptr<KsClient> opening = Opening();
  if (!opening) return E_UNEXPECTED;
  // The record's identity names the enabling, so a disable passes the same record.
  const uint64_t cookie = reinterpret_cast<uintptr_t>(ioEventData);
  if (inEvent == nullptr) {
    if (inEventLength != 0) return E_INVALIDARG;
    return HResultFromNtStatus(opening->DisableEvent(cookie));
  }
  if (inEventLength < sizeof(KSEVENT)) return E_INVALIDARG;
  KSEVENTDATA data;
  std::memcpy(&data, ioEventData, sizeof data);
  // Only notification through the caller's own event is served.
  if (data.NotificationType != KSEVENTF_EVENT_HANDLE) return E_INVALIDARG;
  const sync::Handle* event = FromHANDLE(data.EventHandle.Event);
  if (event == nullptr || !event->IsValid() || event->Type() != sync::HandleType::Event) return E_HANDLE;
  KSEVENT request;
  std::memcpy(&request, inEvent, sizeof request);
  return HResultFromNtStatus(opening->EnableEvent(request, *event, cookie, inDataLength));
}

HRESULT KsFilterProxyImpl::IsConnected() {
  std::shared_ptr<KsClient> opening = Opening();
  if (!opening) return E_UNEXPECTED;
  return opening->IsConnected() ? S_OK : S_FALSE;
}

HRESULT KsFilterProxyImpl::GetDisconnectEvent(HANDLE* outEvent) {
  if (outEvent == nullptr) return E_POINTER;
  *outEvent = nullptr;
  std::shared_ptr<KsClient> opening = Opening();
  if (!opening) return E_UNEXPECTED;
  if (!opening->DisconnectedEvent().IsValid()) return E_OUTOFMEMORY;
  // The opening stays with the proxy once loaded, so the event lives as long as the proxy.
  *outEvent = ToHANDLE(opening->DisconnectedEvent());
  return S_OK;
}

void RegisterKsProxy() {
  RegisterClass(CLSID_Proxy, [](REFIID inIid, void** outObject) -> HRESULT {
    auto proxy = ComPtr<KsFilterProxyImpl>::Adopt(new KsFilterProxyImpl);
    return proxy->QueryInterface(inIid, outObject);
  });
}

HRESULT CreateKsFilterProxy(std::unique_ptr<KsClient> inOpening, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (!inOpening) return E_INVALIDARG;
  auto proxy = ComPtr<KsFilterProxyImpl>::Adopt(new KsFilterProxyImpl(std::move(inOpening)));
  return proxy->QueryInterface(inIid, outObject);
}

}  // namespace platform::ks
