#include "platform/dshow/filters/V4l2CaptureFilter.h"

#include "platform/com/Variant.h"
#include "platform/devices/V4l2Scan.h"
#include "platform/dshow/filters/CaptureStream.h"
#include "platform/registry/WideText.h"

namespace platform::dshow {

namespace {

std::u16string ReadBagText(IPropertyBag* inBag, const char16_t* inName) {
  com::VARIANT value;
  com::VariantInit(&value);
  std::u16string text;
  if (SUCCEEDED(inBag->Read(inName, &value, nullptr)) && value.vt == com::VT_BSTR && value.bstrVal != nullptr)
    text = value.bstrVal;
  com::VariantClear(&value);
  return text;
}

}  // namespace

V4l2CaptureFilter::V4l2CaptureFilter(HRESULT* outResult)
    : CSource("Capture filter", nullptr, devices::CLSID_V4l2CaptureFilter, outResult) {
  mStream = new CaptureStream(outResult, this);
}

V4l2CaptureFilter::~V4l2CaptureFilter() = default;

CUnknown* V4l2CaptureFilter::CreateInstance(IUnknown*, HRESULT* outResult) { return new V4l2CaptureFilter(outResult); }

HRESULT V4l2CaptureFilter::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IPersistPropertyBag::kIid) return GetInterface(static_cast<IPersistPropertyBag*>(this), outObject);
  if (inIid == IAMFilterMiscFlags::kIid) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), outObject);
  if (inIid == dialog::IID_ISpecifyPropertyPages) {
    std::lock_guard lock(mMutex);
    if (!mPages.empty()) return GetInterface(static_cast<dialog::ISpecifyPropertyPages*>(this), outObject);
  }
  return CSource::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT V4l2CaptureFilter::GetPages(dialog::CAUUID* outPages) {
  std::lock_guard lock(mMutex);
  return CopyPages(mPages, outPages);
}

HRESULT V4l2CaptureFilter::Load(IPropertyBag* inBag, IErrorLog*) {
  if (inBag == nullptr) return E_POINTER;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  const std::u16string transport = ReadBagText(inBag, u"Transport");
  std::unique_ptr<GstCaptureDevice> device;
  HRESULT hr = E_INVALIDARG;
  if (transport == u"v4l2") {
    hr = GstCaptureDevice::OpenV4l2(registry::ToUtf8(ReadBagText(inBag, u"Endpoint")), device);
  } else if (transport == u"testpattern") {
    std::vector<devices::DeviceFormat> formats;
    if (!devices::ParseFormatList(registry::ToUtf8(ReadBagText(inBag, u"Formats")), formats)) return E_INVALIDARG;
    hr = GstCaptureDevice::OpenTestPattern(registry::ToUtf8(ReadBagText(inBag, u"Pattern")), formats, device);
  }
  if (FAILED(hr)) return hr;
  {
    std::lock_guard lock(mMutex);
    mFriendlyName = ReadBagText(inBag, u"FriendlyName");
    mPages = ReadPageList(inBag);
  }
  if (mStream->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  mStream->SetDevice(std::move(device));
  return S_OK;
}

HRESULT V4l2CaptureFilter::Pause() {
  mStream->Halt();
  return CSource::Pause();
}

HRESULT V4l2CaptureFilter::Stop() {
  mStream->Halt();
  return CSource::Stop();
}

HRESULT V4l2CaptureFilter::Save(IPropertyBag*, BOOL, BOOL) { return E_NOTIMPL; }

std::u16string V4l2CaptureFilter::FriendlyName() {
  std::lock_guard lock(mMutex);
  return mFriendlyName;
}

}  // namespace platform::dshow
