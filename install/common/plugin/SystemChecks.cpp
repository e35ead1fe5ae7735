#include "SystemChecks.h"

#include "platform/com/ClassTable.h"
#include "platform/com/ComPtr.h"
#include "platform/fs/FileSystem.h"
#include "platform/osversion/FsRedirection.h"
#include "platform/fs/SpecialFolders.h"
#include "platform/osversion/OsVersion.h"
#include "platform/registry/WideText.h"
#include "platform/wmi/Wbem.h"
#include "vek/LanguageTag.h"
#include "vek/ServiceHelpers.h"
#include "vek/Translation.h"
#include "vek/VersionResources.h"

namespace vek::installer {

namespace wmi = platform::wmi;
namespace com = platform::com;

int GetDriverSigningKind() {
  using platform::osversion::IsWindowsVersionOrGreater;
  const bool wow64 = IsWow64();
  if (IsWindowsVersionOrGreater(10, 0, 0)) return wow64 ? 5 : 4;
  if (IsWindowsVersionOrGreater(6, 2, 0)) return wow64 ? 3 : 2;
  if (IsWindowsVersionOrGreater(6, 1, 1)) {
    if (IsWindows7SigningUpdateMissing()) return 1;
    return wow64 ? 3 : 2;
  }
  return 0;
}

bool IsWindows7SigningUpdateMissing() {
  const FileVersion version = GetFileVersion(MBString(GetSystemFilePath(MBString("wintrust.dll"))));
  if (version.major != 6 || version.minor != 1) return false;
  if (version.build == 7600) return true;
  if (version.build != 7601) return false;
  return version.revision < 18741 || (version.revision >= 22000 && version.revision <= 22947);
}

bool FileReadable(const std::u16string& inPath, bool inWithoutRedirection) {
  if (inPath.empty()) return false;
  const std::string path = platform::registry::ToUtf8(inPath);
  auto plainTest = [&path] {
    FILE* file = platform::fs::OpenFile(path, "r");
    if (!file) return false;
    std::fclose(file);
    return true;
  };
  if (!inWithoutRedirection) return plainTest();
  const auto disable = platform::osversion::LookupWow64DisableWow64FsRedirection();
  const auto revert = platform::osversion::LookupWow64RevertWow64FsRedirection();
  void* previous = nullptr;
  if (!disable || !revert || !disable(&previous)) return plainTest();
  const bool readable = plainTest();
  revert(previous);
  return readable;
}

bool SystemFilesReadable(const std::vector<std::u16string>& inNames) {
  const std::string folder = platform::fs::SystemDirectory(260);
  if (folder.empty()) return false;
  const std::u16string prefix = platform::registry::ToUtf16(folder) + u"\\";
  for (const bool withoutRedirection : {false, true}) {
    for (const auto& name : inNames) {
      if (!FileReadable(prefix + name, withoutRedirection)) return false;
    }
  }
  return true;
}

bool ContainsNonPrintableAscii(const std::u16string& inText) {
  for (char16_t c : inText) {
    if (c < 32 || c > 126) return true;
  }
  return false;
}

bool HasPnpDeviceWithSubsystem(const std::vector<std::u16string>& inPatterns, int inMinimum) {
  wmi::RegisterWbemLocator();
  com::ComPtr<wmi::IWbemLocator> locator;
  bool startedCom = false;
  auto createLocator = [&locator] {
    return com::SUCCEEDED(com::CoCreateInstance(wmi::CLSID_WbemLocator, nullptr, com::CLSCTX_INPROC_SERVER,
                                           wmi::IID_IWbemLocator,
                                           reinterpret_cast<void**>(locator.ReleaseAndGetAddressOf())));
  };
  if (!createLocator()) {
    startedCom = com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED | com::COINIT_SPEED_OVER_MEMORY));
    if (!createLocator()) {
      if (startedCom) com::CoUninitialize();
      return false;
    }
  }
  bool found = false;
  {
    com::ComPtr<wmi::IWbemServices> services;
    if (com::SUCCEEDED(locator->ConnectServer(u"\\\\.\\root\\cimv2", nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                         services.ReleaseAndGetAddressOf())) &&
        com::SUCCEEDED(wmi::CoSetProxyBlanket(services.Get(), wmi::RPC_C_AUTHN_WINNT, wmi::RPC_C_AUTHZ_NONE, nullptr,
                                         wmi::RPC_C_AUTHN_LEVEL_CALL, wmi::RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                         wmi::EOAC_NONE))) {
      std::u16string query = u"SELECT Status FROM Win32_PNPEntity WHERE DeviceID LIKE '%%SUBSYS_";
      for (size_t i = 0; i < inPatterns.size(); ++i) {
        if (i) query += u"%%' OR DeviceID LIKE '%%SUBSYS_";
        query += inPatterns[i];
      }
      query += u"%%'";
      com::ComPtr<wmi::IEnumWbemClassObject> objects;
      if (query.size() <= 10239 &&
          com::SUCCEEDED(services->ExecQuery(u"WQL", query.c_str(), wmi::WBEM_FLAG_FORWARD_ONLY, nullptr,
                                        objects.ReleaseAndGetAddressOf()))) {
        int count = 0;
        for (;;) {
          wmi::IWbemClassObject* object = nullptr;
          com::ULONG returned = 0;
          if (com::FAILED(objects->Next(wmi::WBEM_INFINITE, 1, &object, &returned)) || returned == 0) break;
          object->Release();
          ++count;
        }
        found = count >= inMinimum;
      }
    }
  }
  locator = nullptr;
  if (startedCom) com::CoUninitialize();
  return found;
}

bool IsUILanguageEnglish() { return SelectUILanguage(false, true).MatchLevel(LanguageTag(std::u16string(u"en"))) >= 1; }

}  // namespace vek::installer
