#include "unit_webcam_service/service/CameraItemImpl.h"

#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/dialog/PropertyFrame.h"
#include "platform/dshow/BaseFilter.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"

namespace lumora {

using namespace platform::com;
using platform::dialog::CAUUID;
using platform::dialog::ISpecifyPropertyPages;
using platform::dshow::IBaseFilter;
using platform::dshow::ICreateDevEnum;
using platform::dshow::IEnumMoniker;
using platform::dshow::IMoniker;

namespace {

const vek::MBString kRealSense(u"RealSense");

// Shows the filter's pages under the device's name; the filter is the one object of the frame.
HRESULT ShowFilterPages(IBaseFilter* inFilter, const vek::MBString& inCaption) {
  ComPtr<ISpecifyPropertyPages> specify;
  HRESULT hr = inFilter->QueryInterface(IidOf<ISpecifyPropertyPages>, specify.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> object;
  hr = inFilter->QueryInterface(IID_IUnknown, object.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  CAUUID pages{0, nullptr};
  hr = specify->GetPages(&pages);
  if (FAILED(hr)) return hr;
  IUnknown* objects[1] = {object.Get()};
  hr = platform::dialog::OleCreatePropertyFrame(nullptr, 0, 0, inCaption.c_str(), 1, objects, pages.cElems,
                                                pages.pElems, 0, 0, nullptr);
  CoTaskMemFree(pages.pElems);
  return hr;
}

}  // namespace

CameraItemImpl::CameraItemImpl(const vek::MBString& inName, const vek::MBString& inStoredURI)
    : mName(inName), mStoredURI(inStoredURI) {}

vek::MBString CameraItemImpl::GetURI() const {
  if (!mStoredURI.IsEmpty()) return mStoredURI;
  const vek::MBString scheme(mName.Contains(kRealSense) ? u"IntelPXC://" : u"capture://");
  return scheme + mName;
}

HRESULT CameraItemImpl::ShowProperties() {
  ComPtr<ICreateDevEnum> devEnum;
  HRESULT hr = CoCreateInstanceAs(platform::dshow::CLSID_SystemDeviceEnum, devEnum.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IEnumMoniker> monikers;
  if (devEnum->CreateClassEnumerator(platform::dshow::CLSID_VideoInputDeviceCategory,
                                     monikers.ReleaseAndGetAddressOf(), 0) != S_OK)
    return platform::dshow::VFW_E_NOT_FOUND;

  // The depth camera's own pages live on its colour sensor's device.
  const bool depthCamera = mName.Contains(kRealSense);
  HRESULT result = platform::dshow::VFW_E_NOT_FOUND;
  ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress()))) continue;
    vek::MBString name;
    ReadPropertyBagString(bag.Get(), vek::MBString(u"FriendlyName"), name);
    const bool matches = depthCamera ? name.Contains(kRealSense) && name.Contains(vek::MBString(u"RGB"))
                                     : name == mName;
    if (!matches) continue;
    ComPtr<IBaseFilter> filter;
    result = moniker->BindToObject(nullptr, nullptr, IidOf<IBaseFilter>, filter.ReleaseAndGetVoidAddress());
    if (FAILED(result)) continue;
    return ShowFilterPages(filter.Get(), name);
  }
  return result;
}

}  // namespace lumora
