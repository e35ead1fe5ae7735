// The checks that go through COM: the registered DirectShow filters and the DirectSound audio
// renderer.
#include "unit_install_manager/system_checker/SystemChecker.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/com/IPropertyBag.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/dsound/DSoundRenderer.h"
#include "unit_install_manager/system_checker/CheckerCodes.h"
#include "vek/Registry.h"
#include "vek/VersionResources.h"

namespace vek {

namespace com = platform::com;
namespace dshow = platform::dshow;
using platform::com::FAILED;
using platform::com::SUCCEEDED;

namespace {

constexpr com::DWORD kCoInit = com::COINIT_MULTITHREADED | com::COINIT_SPEED_OVER_MEMORY;

// COM on this thread for the length of one step.
class ComScope {
public:
  ComScope() : mInitialised(SUCCEEDED(com::CoInitializeEx(nullptr, kCoInit))) {}
  ~ComScope() {
    if (mInitialised) com::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

private:
  bool mInitialised;
};

bool ReadBagText(com::IPropertyBag* inBag, const char16_t* inName, std::string& outText) {
  com::VARIANT value;
  com::VariantInit(&value);
  const bool read = SUCCEEDED(inBag->Read(inName, &value, nullptr)) && value.vt == com::VT_BSTR && value.bstrVal;
  if (read) outText = MBString(value.bstrVal).ToUTF8();
  com::VariantClear(&value);
  return read;
}

}  // namespace

const Status& SystemChecker::ListDirectShowFilters() {
  if (!mStatus.IsOK()) return mStatus;
  Variant filters(Variant::kStringMap);
  {
    ComScope com;
    com::ComPtr<dshow::ICreateDevEnum> devices;
    com::ComPtr<dshow::IEnumMoniker> monikers;
    dshow::ICreateDevEnum* created = nullptr;
    if (SUCCEEDED(com::CoCreateInstanceAs(dshow::CLSID_SystemDeviceEnum, &created))) {
      devices.Attach(created);
      dshow::IEnumMoniker* listed = nullptr;
      if (devices->CreateClassEnumerator(dshow::CLSID_LegacyAmFilterCategory, &listed, 0) == com::S_OK)
        monikers.Attach(listed);
    }
    while (monikers.Get()) {
      dshow::IMoniker* moniker = nullptr;
      if (monikers->Next(1, &moniker, nullptr) != com::S_OK) break;
      const auto held = com::ComPtr<dshow::IMoniker>::Adopt(moniker);
      void* storage = nullptr;
      if (FAILED(moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, &storage))) continue;
      const auto bag = com::ComPtr<com::IPropertyBag>::Adopt(static_cast<com::IPropertyBag*>(storage));
      std::string name;
      std::string clsid;
      if (!ReadBagText(bag.Get(), u"FriendlyName", name) || !ReadBagText(bag.Get(), u"CLSID", clsid)) continue;
      Variant entry(Variant::kStringMap);
      const std::string file = RegistryGetString(4, MBString("CLSID\\" + clsid + "\\InprocServer32\\"), true, 1);
      entry["CLSID"] = clsid;
      entry["Filename"] = file;
      entry["Version"] = GetVersionInfoString(MBString(file), MBString("FileVersion"));
      filters[name] = entry;
    }
  }
  Variant details(Variant::kStringMap);
  details["Filters"] = filters;
  Record("DSFilters", TestNode(&details));
  return EndTest();
}

const Status& SystemChecker::CheckDirectSound() {
  if (!mStatus.IsOK()) return mStatus;
  {
    ComScope com;
    void* object = nullptr;
    const com::HRESULT hr = com::CoCreateInstance(platform::dsound::CLSID_DSoundRender, nullptr,
                                                  com::CLSCTX_INPROC_SERVER, dshow::IID_IBaseFilter, &object);
    mStatus.CheckHR(hr, ecCheckerDXSound);
    if (object) static_cast<dshow::IBaseFilter*>(object)->Release();
  }
  Record("DXSound", TestNode(nullptr));
  return EndTest();
}

}  // namespace vek
