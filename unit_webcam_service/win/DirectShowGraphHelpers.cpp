#include "unit_webcam_service/win/DirectShowGraphHelpers.h"

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"

namespace lumora {

using namespace platform::com;

bool ReadPropertyBagString(IPropertyBag* inBag, const vek::MBString& inName, vek::MBString& outText) {
  if (inBag == nullptr) return false;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;  // ask for text whatever the stored type
  value.bstrVal = nullptr;
  bool read = false;
  if (SUCCEEDED(inBag->Read(inName.c_str(), &value, nullptr)) && value.vt == VT_BSTR) {
    outText = vek::MBString(value.bstrVal, SysStringLen(value.bstrVal));
    read = true;
  }
  VariantClear(&value);
  return read;
}

}  // namespace lumora

namespace vek {

bool GetPropertyBagCLSID(platform::com::IPropertyBag* inBag, platform::com::CLSID& outClsid) {
  MBString text;
  if (!lumora::ReadPropertyBagString(inBag, MBString(u"CLSID"), text)) return false;
  platform::com::CLSID clsid{};
  if (platform::com::FAILED(platform::com::CLSIDFromString(text.c_str(), &clsid))) return false;
  outClsid = clsid;
  return true;
}

}  // namespace vek
