#include "tools/vistaro-view/CameraProperties.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Variant.h"
#include "platform/dialog/PropertyFrame.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dshow/filters/MediaFilters.h"
#include "platform/ks/KsFilterProxyImpl.h"
#include "platform/registry/WideText.h"

namespace lumora::view {

using namespace platform::com;
using platform::dialog::CAUUID;
using platform::dialog::ISpecifyPropertyPages;
using platform::dshow::IBaseFilter;
using platform::dshow::ICreateDevEnum;
using platform::dshow::IEnumMoniker;
using platform::dshow::IMoniker;

namespace {

std::u16string FriendlyName(IMoniker* inMoniker) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(inMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress()))) return {};
  VARIANT value;
  VariantInit(&value);
  std::u16string name;
  if (SUCCEEDED(bag->Read(u"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR && value.bstrVal != nullptr) {
    name.assign(value.bstrVal, SysStringLen(value.bstrVal));
  }
  VariantClear(&value);
  return name;
}

}  // namespace

HRESULT ShowCameraProperties(const std::string& inName, std::string& outCamera) {
  platform::dshow::RegisterSystemDeviceEnum();
  platform::ks::RegisterKsProxy();
  // Cameras that are not kernel-streaming devices (V4L2 nodes, test patterns) bind to the capture
  // filter; without its class they could not even say that they have no pages.
  platform::dshow::RegisterMediaFilters();
  ComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstanceAs(platform::dshow::CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(platform::dshow::CLSID_VideoInputDeviceCategory, monikers.ReleaseAndGetAddressOf(),
                                     0) != S_OK) {
    return platform::dshow::VFW_E_NOT_FOUND;
  }
  const std::u16string wanted = platform::registry::ToUtf16(inName);
  for (;;) {
    ComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK) return platform::dshow::VFW_E_NOT_FOUND;
    const std::u16string name = FriendlyName(moniker.Get());
    if (name.find(wanted) == std::u16string::npos) continue;
    outCamera = platform::registry::ToUtf8(name);
    ComPtr<IBaseFilter> filter;
    hr = moniker->BindToObject(nullptr, nullptr, platform::dshow::IID_IBaseFilter, filter.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    ComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(hr = filter.As(specify))) return hr;
    ComPtr<IUnknown> object;
    if (FAILED(hr = filter.As(object))) return hr;
    CAUUID pages{0, nullptr};
    if (FAILED(hr = specify->GetPages(&pages))) return hr;
    IUnknown* objects[1] = {object.Get()};
    hr = platform::dialog::OleCreatePropertyFrame(nullptr, 0, 0, name.c_str(), 1, objects, pages.cElems, pages.pElems, 0, 0,
                                                  nullptr);
    CoTaskMemFree(pages.pElems);
    return hr;
  }
}

}  // namespace lumora::view
