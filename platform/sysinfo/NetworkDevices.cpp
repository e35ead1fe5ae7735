#include "platform/sysinfo/NetworkDevices.h"

#include "platform/sysinfo/Hardware.h"
#include "platform/sysinfo/SysInfoError.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <mutex>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::sysinfo {

class NetworkDevice {
public:
  explicit NetworkDevice(std::string inInterface) : mInterface(std::move(inInterface)) {}
  const std::string& Interface() const { return mInterface; }

private:
  std::string mInterface;
};

namespace {

std::mutex gLock;
// Name -> its definitions, newest first.
std::vector<std::pair<std::string, std::vector<std::string>>> gNames;

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string>* FindName(const std::string& inName) {
  for (auto& [name, targets] : gNames) {
    if (SameName(name, inName)) return &targets;
  }
  return nullptr;
}

BOOL Fail(DWORD inError) {
  detail::SetLastError(inError);
  return com::FALSE;
}

std::optional<NetworkInterface> FindInterface(const std::string& inName) {
  for (NetworkInterface& net : ListNetworkInterfaces()) {
    if (net.mName == inName) return net;
  }
  return std::nullopt;
}

// The address the card was made with; only the machine's own kernel knows it.
constexpr uint32_t kMaxAddressLength = 32;  // the kernel's MAX_ADDR_LEN

bool ReadPermanentAddress(const std::string& inInterface, uint8_t outBytes[6]) {
  if (!IsLiveHardware() || inInterface.size() >= IFNAMSIZ) return false;
  // The header with room for the address behind it (its data member has no size of its own).
  alignas(ethtool_perm_addr) uint8_t buffer[sizeof(ethtool_perm_addr) + kMaxAddressLength] = {};
  auto* request = reinterpret_cast<ethtool_perm_addr*>(buffer);
  const uint8_t* data = buffer + sizeof(ethtool_perm_addr);
  request->cmd = ETHTOOL_GPERMADDR;
  request->size = kMaxAddressLength;
  ifreq query{};
  std::memcpy(query.ifr_name, inInterface.c_str(), inInterface.size());
  query.ifr_data = reinterpret_cast<char*>(buffer);
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ioctl(fd, SIOCETHTOOL, &query) == 0 && request->size == 6;
  close(fd);
  if (!ok || std::all_of(data, data + 6, [](uint8_t b) { return b == 0; })) return false;
  std::memcpy(outBytes, data, 6);
  return true;
}

}  // namespace

DWORD QueryDosDeviceA(const char* inName, char* outTargets, DWORD inSize) {
  std::lock_guard<std::mutex> lock(gLock);
  const std::vector<std::string>* targets = inName ? FindName(inName) : nullptr;
  if (!targets || targets->empty()) return Fail(ERROR_FILE_NOT_FOUND), 0;
  std::string list;
  for (const std::string& target : *targets) list += target + '\0';
  list += '\0';
  if (!outTargets || list.size() > inSize) return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
  std::memcpy(outTargets, list.data(), list.size());
  return static_cast<DWORD>(list.size());
}

BOOL DefineDosDeviceA(DWORD inFlags, const char* inName, const char* inTarget) {
  if (!inName || !*inName) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> lock(gLock);
  std::vector<std::string>* targets = FindName(inName);
  if (inFlags & DDD_REMOVE_DEFINITION) {
    if (!targets || targets->empty()) return Fail(ERROR_FILE_NOT_FOUND);
    if (inFlags & DDD_EXACT_MATCH_ON_REMOVE) {
      const auto found = std::find(targets->begin(), targets->end(), std::string(inTarget ? inTarget : ""));
      if (found == targets->end()) return Fail(ERROR_FILE_NOT_FOUND);
      targets->erase(found);
    } else {
      targets->erase(targets->begin());
    }
    return com::TRUE;
  }
  if (!inTarget || !*inTarget) return Fail(ERROR_INVALID_PARAMETER);
  if (!targets) {
    gNames.emplace_back(inName, std::vector<std::string>());
    targets = &gNames.back().second;
  }
  targets->insert(targets->begin(), inTarget);
  return com::TRUE;
}

DeviceHandle CreateFileA(const char* inPath, DWORD, DWORD, void*, DWORD, DWORD, void*) {
  static const std::string kPrefix = "\\\\.\\";
  static const std::string kDevice = "\\Device\\";
  const std::string path = inPath ? inPath : "";
  if (path.compare(0, kPrefix.size(), kPrefix) != 0) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
  std::string target;
  {
    std::lock_guard<std::mutex> lock(gLock);
    const std::vector<std::string>* targets = FindName(path.substr(kPrefix.size()));
    if (!targets || targets->empty()) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
    target = targets->front();
  }
  if (target.compare(0, kDevice.size(), kDevice) != 0) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
  const std::optional<NetworkInterface> net = FindInterface(target.substr(kDevice.size()));
  if (!net) return Fail(ERROR_FILE_NOT_FOUND), nullptr;
  return new NetworkDevice(net->mName);
}

BOOL DeviceIoControl(DeviceHandle inDevice, DWORD inCode, const void* inInput, DWORD inInputSize, void* outOutput,
                     DWORD inOutputSize, DWORD* outReturned, void*) {
  if (outReturned) *outReturned = 0;
  if (!inDevice) return Fail(ERROR_INVALID_HANDLE);
  if (inCode != IOCTL_NDIS_QUERY_GLOBAL_STATS) return Fail(ERROR_INVALID_FUNCTION);
  if (!inInput || inInputSize != 4) return Fail(ERROR_INVALID_PARAMETER);
  DWORD oid = 0;
  std::memcpy(&oid, inInput, 4);
  const std::optional<NetworkInterface> net = FindInterface(inDevice->Interface());
  if (!net) return Fail(ERROR_FILE_NOT_FOUND);  // the adapter went away
  uint8_t answer[6];
  DWORD size = 0;
  if (oid == OID_GEN_MEDIA_IN_USE) {
    // ARPHRD_ETHER covers wired and wireless cards alike; ARPHRD_IEEE80211 links are raw 802.11.
    const DWORD medium = net->mType == 1 ? 0 : (net->mType >= 801 && net->mType <= 803 ? 16 : 3);
    std::memcpy(answer, &medium, 4);
    size = 4;
  } else if ((oid == OID_802_3_PERMANENT_ADDRESS || oid == OID_802_3_CURRENT_ADDRESS) && net->mType == 1) {
    const bool permanent = oid == OID_802_3_PERMANENT_ADDRESS && ReadPermanentAddress(net->mName, answer);
    if (!permanent && !ParseHardwareAddress(net->mAddress, answer)) return Fail(ERROR_NOT_SUPPORTED);
    size = 6;
  } else {
    return Fail(ERROR_NOT_SUPPORTED);
  }
  if (!outOutput || inOutputSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(outOutput, answer, size);
  if (outReturned) *outReturned = size;
  return com::TRUE;
}

BOOL CloseHandle(DeviceHandle inDevice) {
  if (!inDevice) return Fail(ERROR_INVALID_HANDLE);
  delete inDevice;
  return com::TRUE;
}

}  // namespace platform::sysinfo
