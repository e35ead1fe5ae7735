#include "vek/SystemQueries.h"

#include "platform/com/ComPtr.h"

#include <map>

namespace vek {

namespace wmi = platform::wmi;
namespace com = platform::com;

namespace {

using Services = com::ComPtr<wmi::IWbemServices>;
using com::FAILED;
using com::SUCCEEDED;

// Namespaces opened once stay open for the process; the checker asks from one worker thread.
std::map<std::u16string, Services>& ServicesTable() {
  static std::map<std::u16string, Services> table;
  return table;
}

Services Connect(const std::u16string& inNamespace) {
  Services services;
  wmi::IWbemLocator* locator = nullptr;
  if (FAILED(com::CoCreateInstance(wmi::CLSID_WbemLocator, nullptr, com::CLSCTX_ALL, wmi::IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator)))) {
    return services;
  }
  if (SUCCEEDED(locator->ConnectServer(inNamespace.c_str(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       services.ReleaseAndGetAddressOf())) &&
      FAILED(wmi::CoSetProxyBlanket(services.Get(), wmi::RPC_C_AUTHN_WINNT, wmi::RPC_C_AUTHZ_NONE, nullptr,
                                    wmi::RPC_C_AUTHN_LEVEL_CALL, wmi::RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                    wmi::EOAC_NONE))) {
    services = nullptr;
  }
  locator->Release();
  return services;
}

}  // namespace

Variant WmiObjectToVariant(wmi::IWbemClassObject* inObject) {
  Variant map(Variant::kStringMap);
  if (!inObject || FAILED(inObject->BeginEnumeration(wmi::WBEM_FLAG_NONSYSTEM_ONLY))) return map;
  for (;;) {
    com::BSTR name = nullptr;
    com::VARIANT value;
    com::VariantInit(&value);
    if (inObject->Next(0, &name, &value, nullptr, nullptr) != wmi::WBEM_S_NO_ERROR) break;
    map[MBString(name ? name : u"").GetUTF8()] = Variant(value);
    com::SysFreeString(name);
    com::VariantClear(&value);
  }
  inObject->EndEnumeration();
  return map;
}

Variant WmiQuery(const MBString& inNamespace, const MBString& inText) {
  Variant result(Variant::kArray);
  if (inText.GetWide().empty()) return result;
  wmi::RegisterWbemLocator();
  std::map<std::u16string, Services>& table = ServicesTable();
  const std::u16string& space = inNamespace.GetWide();
  Services services;
  bool startedCom = false;
  const auto known = table.find(space);
  if (known != table.end()) {
    services = known->second;
  } else {
    services = Connect(space);
    if (!services) {
      // The locator may need COM on this thread first.
      startedCom = SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_SPEED_OVER_MEMORY));
      services = Connect(space);
    }
  }
  if (services) {
    const std::u16string& text = inText.GetWide();
    if (text.find(u'.') != std::u16string::npos) {
      // A path that cannot be read still answers as an object would: an empty map.
      result = Variant(Variant::kStringMap);
      com::ComPtr<wmi::IWbemClassObject> object;
      if (SUCCEEDED(services->GetObject(text.c_str(), 0, nullptr, object.ReleaseAndGetAddressOf(), nullptr))) {
        result = WmiObjectToVariant(object.Get());
      }
    } else {
      com::ComPtr<wmi::IEnumWbemClassObject> objects;
      if (SUCCEEDED(services->CreateInstanceEnum(text.c_str(), wmi::WBEM_FLAG_FORWARD_ONLY, nullptr,
                                                 objects.ReleaseAndGetAddressOf()))) {
        for (;;) {
          wmi::IWbemClassObject* object = nullptr;
          com::ULONG returned = 0;
          if (FAILED(objects->Next(wmi::WBEM_INFINITE, 1, &object, &returned)) || returned == 0) break;
          result[result.GetCount()] = WmiObjectToVariant(object);
          object->Release();
        }
      }
    }
    if (!startedCom && known == table.end()) table[space] = services;
  }
  if (startedCom) {
    services = nullptr;
    com::CoUninitialize();
  }
  return result;
}

Variant WmiQueryCimV2(const MBString& inText) { return WmiQuery(MBString("\\\\.\\root\\CIMV2"), inText); }

const char* VideoOutputTechnologyName(int64_t inValue) {
  switch (inValue) {
    case -2: return "Uninitialized";
    case -1: return "Other";
    case 0: return "HD15";
    case 1: return "S-Video";
    case 2: return "Composite Video";
    case 3: return "Component Video";
    case 4: return "DVI";
    case 5: return "HDMI";
    case 6: return "LVDS";
    case 8: return "D-Jpn";
    case 9: return "SDI";
    case 10: return "DisplayPort External";
    case 11: return "DisplayPort Embedded";
    case 12: return "UDI External";
    case 13: return "UDI Embedded";
    case 14: return "SDTV Dongle";
    case 15: return "Miracast";
    case 0x80000000ll: return "Internal";
    default: return "?";
  }
}

Variant QueryMonitorConnections() {
  Variant connections = WmiQuery(MBString("\\\\.\\root\\WMI"), MBString("WmiMonitorConnectionParams"));
  for (int i = 0; i < connections.GetCount(); ++i) {
    Variant& connection = connections[i];
    const Variant* technology = connection.Find("VideoOutputTechnology");
    // The property is an unsigned 32-bit value: "Internal" is 0x80000000, not a negative number.
    const int64_t value = technology ? static_cast<int64_t>(static_cast<uint32_t>(technology->AsInt(0))) : 0;
    const int64_t asSigned = static_cast<int32_t>(static_cast<uint32_t>(value));
    connection["VideoOutputTechnologyStr"] =
        VideoOutputTechnologyName(asSigned == -1 || asSigned == -2 ? asSigned : value);
  }
  return connections;
}

}  // namespace vek
