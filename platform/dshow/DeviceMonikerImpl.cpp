#include "platform/dshow/DeviceMonikerImpl.h"

#include "platform/com/ComPtr.h"
#include "platform/com/PropertyBagImpl.h"
#include "platform/com/TaskMemory.h"

#include <algorithm>

namespace platform::dshow {

HRESULT DeviceMonikerImpl::MakeBag(bool inForObject, IPropertyBag** outBag) const {
  auto bag = ComPtr<PropertyBagImpl>::Adopt(new PropertyBagImpl);
  for (const auto& [name, text] : mEntry.mValues)
    if (HRESULT hr = bag->WriteText(name, text); FAILED(hr)) return hr;
  if (inForObject) {
    for (const auto& [name, text] : mEntry.mBindValues)
      if (HRESULT hr = bag->WriteText(name, text); FAILED(hr)) return hr;
  }
  *outBag = bag.Detach();
  return S_OK;
}

HRESULT DeviceMonikerImpl::BindToObject(IBindCtx*, IMoniker*, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (!mEntry.mClsid) return MK_E_NOOBJECT;
  ComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(*mEntry.mClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                object.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  ComPtr<IPersistPropertyBag> persist;
  if (SUCCEEDED(object.As(persist))) {
    ComPtr<IPropertyBag> bag;
    if (hr = MakeBag(true, bag.ReleaseAndGetAddressOf()); FAILED(hr)) return hr;
    if (hr = persist->Load(bag.Get(), nullptr); FAILED(hr)) return hr;
  }
  return object->QueryInterface(inIid, outObject);
}

HRESULT DeviceMonikerImpl::BindToStorage(IBindCtx*, IMoniker*, REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (!(inIid == IID_IPropertyBag)) return E_NOINTERFACE;
  return MakeBag(false, reinterpret_cast<IPropertyBag**>(outObject));
}

HRESULT DeviceMonikerImpl::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* outName) {
  if (outName == nullptr) return E_POINTER;
  const std::u16string& name = mEntry.mDisplayName;
  auto* text = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  if (text == nullptr) {
    *outName = nullptr;
    return E_OUTOFMEMORY;
  }
  std::copy(name.begin(), name.end(), text);
  text[name.size()] = u'\0';
  *outName = text;
  return S_OK;
}

}  // namespace platform::dshow
