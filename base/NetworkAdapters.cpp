#include "vek/SystemQueries.h"

#include "platform/osversion/OsVersion.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "platform/sysinfo/NetworkDevices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vek {

namespace reg = platform::registry;
namespace sys = platform::sysinfo;
namespace os = platform::osversion;

namespace {

// The platform, asked once for the process.
struct Platform {
  bool mNt = false;
  bool mWindows9x = false;
};

const Platform& ProcessPlatform() {
  static const Platform platform = []() {
    Platform answer;
    os::OSVERSIONINFOEXW info;
    info.dwOSVersionInfoSize = os::kBasicVersionInfoSize;
    if (os::GetVersionEx(&info)) {
      answer.mNt = info.dwPlatformId == os::VER_PLATFORM_WIN32_NT;
      answer.mWindows9x = info.dwPlatformId == os::VER_PLATFORM_WIN32_WINDOWS;
    }
    return answer;
  }();
  return platform;
}

// One network card: texts of at most 259 characters.
struct NetworkCard {
  std::string mDescription = "Unknown";
  std::string mTitle = "Unknown";
  std::string mServiceName = "Unknown";
};

bool ReadText(reg::HKEY inKey, const char16_t* inName, std::string& outText) {
  char16_t buffer[260] = {};
  uint32_t type = 0;
  uint32_t size = sizeof buffer - sizeof(char16_t);
  if (reg::RegQueryValueEx(inKey, inName, &type, buffer, &size) != reg::ERROR_SUCCESS || type != reg::REG_SZ) {
    return false;
  }
  std::u16string text(buffer, size / sizeof(char16_t));
  while (!text.empty() && text.back() == 0) text.pop_back();
  outText = reg::ToUtf8(text.substr(0, 259));
  return true;
}

// Entry inIndex of the list; false when there is none (or the platform has no list).
bool ReadNetworkCard(uint32_t inIndex, NetworkCard& outCard) {
  const Platform& platform = ProcessPlatform();
  const char16_t* listKey = platform.mNt        ? u"Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards"
                            : platform.mWindows9x ? u"System\\CurrentControlSet\\Services\\Class\\Net"
                                                  : nullptr;
  if (!listKey) return false;
  reg::HKEY list = nullptr;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, listKey, 0, reg::KEY_READ, &list) != reg::ERROR_SUCCESS) return false;
  char16_t name[16];
  uint32_t length = 16;
  const bool found = reg::RegEnumKeyEx(list, inIndex, name, &length) == reg::ERROR_SUCCESS;
  outCard = NetworkCard();
  if (found) {
    const std::u16string subKeyName(name, length);
    reg::HKEY entry = nullptr;
    if (reg::RegOpenKeyEx(list, subKeyName, 0, reg::KEY_READ, &entry) == reg::ERROR_SUCCESS) {
      if (platform.mNt) {
        ReadText(entry, u"ServiceName", outCard.mServiceName);
        ReadText(entry, u"Description", outCard.mDescription);
        if (!ReadText(entry, u"Title", outCard.mTitle)) {
          char title[300];
          std::snprintf(title, sizeof title, "[%d] %s", std::atoi(reg::ToUtf8(subKeyName).c_str()),
                        outCard.mDescription.c_str());
          outCard.mTitle = std::string(title).substr(0, 259);
        }
      } else {
        outCard.mServiceName = reg::ToUtf8(subKeyName);
        if (!ReadText(entry, u"DriverDesc", outCard.mDescription)) ReadText(entry, u"DeviceDesc", outCard.mDescription);
      }
      reg::RegCloseKey(entry);
    }
  }
  reg::RegCloseKey(list);
  return found;
}

}  // namespace

void GetNetworkAdapters(std::vector<std::string>& ioNames) {
  if (!ProcessPlatform().mNt) return;
  NetworkCard card;
  for (uint32_t i = 0; ReadNetworkCard(i, card); ++i) ioNames.push_back(card.mServiceName);
}

uint32_t QueryAdapterOid(const std::string& inAdapterName, uint32_t inOid, void* outBuffer, uint32_t inSize,
                         uint32_t& outCount) {
  outCount = 0;
  const std::string target = "\\Device\\" + inAdapterName;
  bool defined = false;
  char targets[512];
  if (!sys::QueryDosDeviceA(inAdapterName.c_str(), targets, sizeof targets)) {
    const uint32_t error = sys::GetLastError();
    if (error != sys::ERROR_FILE_NOT_FOUND) return error;
    if (!sys::DefineDosDeviceA(sys::DDD_RAW_TARGET_PATH, inAdapterName.c_str(), target.c_str())) {
      return sys::GetLastError();
    }
    defined = true;
  }
  const std::string device = "\\\\.\\" + inAdapterName;
  if (sys::DeviceHandle handle =
          sys::CreateFileA(device.c_str(), 0, sys::FILE_SHARE_READ, nullptr, sys::OPEN_EXISTING, 0, nullptr)) {
    sys::DWORD returned = 0;
    if (sys::DeviceIoControl(handle, sys::IOCTL_NDIS_QUERY_GLOBAL_STATS, &inOid, sizeof inOid, outBuffer, inSize,
                             &returned, nullptr)) {
      outCount = returned;
    }
    sys::CloseHandle(handle);
  }
  if (defined && !sys::DefineDosDeviceA(sys::DDD_RAW_TARGET_PATH | sys::DDD_REMOVE_DEFINITION |
                                            sys::DDD_EXACT_MATCH_ON_REMOVE,
                                        inAdapterName.c_str(), target.c_str())) {
    return sys::GetLastError();
  }
  return 0;
}

bool GetNetworkAdapterInfo(const std::string& inServiceName, ByteBuffer& outBytes) {
  uint8_t answer[4096];
  uint32_t count = 0;
  if (QueryAdapterOid(inServiceName, OID_GEN_MEDIA_IN_USE, answer, sizeof answer, count) != 0) return false;
  uint32_t medium = 1;  // nothing read: not 802.3
  if (count >= 4) std::memcpy(&medium, answer, 4);
  if (medium == 0) {
    if (QueryAdapterOid(inServiceName, OID_802_3_PERMANENT_ADDRESS, answer, sizeof answer, count) != 0) return false;
    if (count == 6) {
      outBytes.Clear();
      outBytes.Append(answer, 6);
    }
  }
  return true;
}

}  // namespace vek
